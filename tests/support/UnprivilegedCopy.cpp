#include "UnprivilegedCopy.h"

#include <QCoreApplication>
#include <QProcess>

bool runCopyAsNobody(QProcess& copy, const QStringList& arguments)
{
    copy.setProcessChannelMode(QProcess::MergedChannels);
    copy.start(QStringLiteral("setpriv"),
        QStringList {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
            QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath()}
            + arguments);
    return copy.waitForFinished(120000);
}
