#include "UnprivilegedCopy.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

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

bool isUnprivilegedCopy()
{
    return qEnvironmentVariableIsSet(kMarker);
}
