/*
 * Runs the built tamberlow program as a child process for batch tests, and prepares copies of it
 * with shell scripts standing in as the optimiser beside them. Every run gets the system
 * environment without display variables, HOME and XDG_CONFIG_HOME set under the given home, and
 * the given working folder. copiedTo copies the program with its engine worker. whenWorkingOn and
 * othersWaitFor build script bodies that pick files by their bytes.
 */
#include "BatchProgram.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>

BatchProgram::BatchProgram(const QString& workingFolder, const QString& home, const QString& program)
    : m_workingFolder(workingFolder)
    , m_home(home)
    , m_program(program)
{
}

QString BatchProgram::builtProgram()
{
    return QStringLiteral(TAMBERLOW_TEST_BUILD_DIR "/tamberlow");
}

QString BatchProgram::copiedTo(const QString& folder)
{
    QDir().mkpath(folder);
    for (const char* name : {"tamberlow", "tamberlow-engine"}) {
        const QString copy = folder + QLatin1Char('/') + QLatin1String(name);
        // QFile::copy does not overwrite an existing file, so an old copy is removed first.
        QFile::remove(copy);
        if (!QFile::copy(QStringLiteral(TAMBERLOW_TEST_BUILD_DIR "/") + QLatin1String(name), copy))
            return {};
    }
    return folder + QStringLiteral("/tamberlow");
}

QString BatchProgram::withOptimiser(const QString& folder, const QByteArray& scriptBody)
{
    const QString program = copiedTo(folder);
    if (program.isEmpty() || !writeScript(folder + QStringLiteral("/optipng"), scriptBody))
        return {};
    return program;
}

QByteArray BatchProgram::whenWorkingOn(const QString& source, const QByteArray& command)
{
    // cmp -s compares the script's first argument with source byte for byte without printing, and
    // its status alone decides.
    return "if cmp -s \"$1\" '" + QFile::encodeName(source) + "'; then " + command + "; fi\n";
}

QByteArray BatchProgram::othersWaitFor(const QString& first, const QString& flag)
{
    // The copy of first goes straight to the real optimiser through exec. Any other file polls for
    // the flag every 0.05 seconds, then execs the real optimiser with the same arguments.
    return whenWorkingOn(first, "exec \"" TAMBERLOW_TEST_OPTIPNG "\" \"$@\"") + "while [ ! -e '"
        + QFile::encodeName(flag) + "' ]; do sleep 0.05; done\n" + "exec \"" TAMBERLOW_TEST_OPTIPNG "\" \"$@\"\n";
}

QProcessEnvironment BatchProgram::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without these the program finds no display, as from a console without one.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), m_home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/.config"));
    return environment;
}

void BatchProgram::start(QProcess& process, const QStringList& arguments) const
{
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(m_workingFolder);
    process.start(m_program, arguments);
    // Standard input is closed at once, so a program that reads it sees end of file instead of
    // waiting.
    process.closeWriteChannel();
}

BatchResult BatchProgram::run(const QStringList& arguments, const QByteArray& input) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(m_workingFolder);
    process.start(m_program, arguments);
    process.write(input);
    process.closeWriteChannel();
    BatchResult result;
    // A timeout or a crash returns exitCode -1 with empty output.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}
