#include "cli/BatchMode.h"

#include "cli/BatchReport.h"
#include "cli/CommandLine.h"
#include "core/BatchRun.h"
#include "core/FileTests.h"
#include "core/FolderFiles.h"
#include "core/OutputFolderSetting.h"
#include "core/Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

// One path per line; the line break is not part of the name, anything else is.
QStringList readPathsFromStandardInput()
{
    QFile in;
    QStringList paths;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return paths;
    while (!in.atEnd()) {
        QByteArray line = in.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        if (!line.isEmpty())
            paths.append(QFile::decodeName(line));
    }
    return paths;
}

BatchReport::Style reportStyle(bool json)
{
    if (json)
        return BatchReport::Style::Json;
#ifdef Q_OS_UNIX
    if (isatty(STDOUT_FILENO))
        return BatchReport::Style::Terminal;
#endif
    return BatchReport::Style::Lines;
}

int terminalWidth()
{
#ifdef Q_OS_UNIX
    winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#endif
    return 80;
}

} // namespace

int runBatchMode(const CommandLine& commandLine, Platform& platform)
{
    const QString outputFolder
        = commandLine.hasOutputFolder() ? commandLine.outputFolder() : Main::storedOutputFolder(platform);
    if (outputFolder.isEmpty())
        return CommandLine::usageError(QStringLiteral("no output folder is stored; give one with --output"));
    if (!Main::FolderExists(outputFolder))
        return CommandLine::usageError(QStringLiteral("the output folder does not exist: %1").arg(outputFolder));

    QStringList paths;
    for (const QString& path : commandLine.paths()) {
        if (path == QLatin1String("-"))
            paths += readPathsFromStandardInput();
        else
            paths.append(path);
    }
    const QString pattern = QStringLiteral("*.") + commandLine.extension();
    // A folder the walk could not list is not silently left out: its files may be missing.
    QStringList unreadable;
    const QStringList sources = AddFolder::expandPaths(platform, paths, pattern, &unreadable);
    for (const QString& folder : std::as_const(unreadable))
        std::fprintf(stderr, "tamberlow: cannot read the folder %s; its files are left out\n",
            QFile::encodeName(QDir::toNativeSeparators(folder)).constData());

    const int jobs = commandLine.jobs() > 0 ? commandLine.jobs() : QThread::idealThreadCount();
    BatchRun run(sources, outputFolder, platform.optimiserProgram(), jobs);
    run.setEngineLevel(commandLine.level());
    BatchReport report(stdout, reportStyle(commandLine.json()), terminalWidth());
    report.setLevel(commandLine.level());
    QObject::connect(&run, &BatchRun::fileStarted, [&](int index) { report.fileStarted(run, index); });
    QObject::connect(&run, &BatchRun::fileFinished, [&](int index) { report.fileFinished(run, index); });
    bool allReduced = true;
    QObject::connect(&run, &BatchRun::finished, [&] {
        report.runFinished(run);
        for (int i = 0; i < run.count(); ++i)
            allReduced = allReduced && run.outcome(i).reduced();
        QCoreApplication::quit();
    });
    QTimer::singleShot(0, &run, &BatchRun::start);
    QCoreApplication::exec();
    return allReduced && unreadable.isEmpty() ? 0 : 1;
}
