#include "UnprivilegedCopy.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <unistd.h>

namespace {

const char kMarker[] = "TAMBERLOW_TEST_UNPRIVILEGED_COPY";

} // namespace

bool runCopyAsNobody(QProcess& copy, const QStringList& arguments)
{
    QProcessEnvironment environment = copy.processEnvironment();
    if (environment.isEmpty())
        environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kMarker), QStringLiteral("1"));
    copy.setProcessEnvironment(environment);
    copy.setProcessChannelMode(QProcess::MergedChannels);
    copy.start(QStringLiteral("setpriv"),
        QStringList {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
            QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath()}
            + arguments);
    return copy.waitForFinished(120000);
}

bool nobodyCanRun(const QString& path)
{
    QProcess probe;
    probe.start(QStringLiteral("setpriv"),
        {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
            QStringLiteral("test"), QStringLiteral("-x"), path});
    return probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

bool isUnprivilegedCopy()
{
    return qEnvironmentVariableIsSet(kMarker);
}

QString runThisTestAsNobody()
{
    const QByteArray function = QTest::currentTestFunction();
    QString argument = QString::fromLatin1(function);
    if (const char* tag = QTest::currentDataTag(); tag && *tag)
        argument += QLatin1Char(':') + QString::fromLatin1(tag);
    QProcess copy;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
    copy.setProcessEnvironment(environment);
    if (!runCopyAsNobody(copy, {argument}) || copy.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("cannot run a process as the user nobody here");
    const QByteArray said = copy.readAll();
    if (copy.exitCode() == 127 || said.contains("setpriv:"))
        return QStringLiteral("cannot run as the user nobody: ") + QString::fromLocal8Bit(said);
    [&] {
        QVERIFY2(copy.exitCode() == 0, said.constData());
        bool passed = false;
        for (const QByteArray& line : said.split('\n'))
            passed = passed || (line.startsWith("PASS   : ") && line.contains("::" + function + '('));
        QVERIFY2(passed, said.constData());
    }();
    return {};
}

bool goesOnAsUser(const QString& program)
{
    if (::geteuid() != 0)
        return true;
    if (isUnprivilegedCopy()) {
        QTest::qFail("still root after dropping privileges", __FILE__, __LINE__);
        return false;
    }
    if (!program.isEmpty() && !nobodyCanRun(program)) {
        QTest::qSkip("the user nobody cannot reach the program here", __FILE__, __LINE__);
        return false;
    }
    const QString notRun = runThisTestAsNobody();
    if (!notRun.isEmpty())
        QTest::qSkip(qPrintable(notRun), __FILE__, __LINE__);
    return false;
}
