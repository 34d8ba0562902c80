#include "UnprivilegedCopy.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <unistd.h>

namespace {

const char kMarker[] = "TAMBERLOW_TEST_UNPRIVILEGED_COPY";

const QStringList kAsNobody {
    QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups")};

// Why the user nobody may not run the program at path (a build folder below a private
// folder, such as root's home, is out of its reach); empty when it may.
QString whyNobodyCannotRun(const QString& path)
{
    QProcess probe;
    probe.start(
        QStringLiteral("setpriv"), kAsNobody + QStringList {QStringLiteral("test"), QStringLiteral("-x"), path});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("cannot run a process as the user nobody here");
    return probe.exitCode() == 0 ? QString() : QStringLiteral("the user nobody cannot reach ") + path;
}

// Runs the current test function (its current data row, if any) again in a copy as
// nobody, and checks that it passed there. Returns why the copy could not run as nobody;
// empty when it ran.
QString runThisTestAsNobody()
{
    const QByteArray function = QTest::currentTestFunction();
    QString test = QString::fromLatin1(function);
    if (const char* tag = QTest::currentDataTag(); tag && *tag)
        test += QLatin1Char(':') + QString::fromLatin1(tag);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kMarker), QStringLiteral("1"));
    environment.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
    // Root's runtime folder is not nobody's.
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    QProcess copy;
    copy.setProcessEnvironment(environment);
    copy.setProcessChannelMode(QProcess::MergedChannels);
    copy.start(QStringLiteral("setpriv"), kAsNobody + QStringList {QCoreApplication::applicationFilePath(), test});
    if (!copy.waitForFinished(120000) || copy.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("cannot run a process as the user nobody here");
    const QByteArray said = copy.readAll();
    if (copy.exitCode() == 127 || said.contains("setpriv:"))
        return QStringLiteral("cannot become the user nobody: ") + QString::fromLocal8Bit(said);
    [&] {
        QVERIFY2(copy.exitCode() == 0, said.constData());
        bool passed = false;
        for (const QByteArray& line : said.split('\n'))
            passed = passed || (line.startsWith("PASS   : ") && line.contains("::" + function + '('));
        QVERIFY2(passed, said.constData());
    }();
    return {};
}

} // namespace

bool goesOnAsUser(const QString& program, AsRoot asRoot)
{
    if (::geteuid() != 0)
        return true;
    if (qEnvironmentVariableIsSet(kMarker)) {
        QTest::qFail("still root after dropping privileges", __FILE__, __LINE__);
        return false;
    }
    QString notRun = program.isEmpty() ? QString() : whyNobodyCannotRun(program);
    if (notRun.isEmpty())
        notRun = runThisTestAsNobody();
    if (QTest::currentTestFailed())
        return false;
    if (notRun.isEmpty())
        return asRoot == AsRoot::AlsoRuns;
    const QString why = QStringLiteral("running as root, and not as the user nobody: ") + notRun;
    if (asRoot == AsRoot::AlsoRuns) {
        qWarning("%s", qPrintable(why));
        return true;
    }
    QTest::qSkip(qPrintable(why), __FILE__, __LINE__);
    return false;
}
