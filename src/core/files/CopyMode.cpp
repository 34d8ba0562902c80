#include "core/files/CopyMode.h"

#include <QFile>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace Core {

#ifdef Q_OS_WIN

unsigned copyMode(unsigned sourceMode)
{
    return sourceMode;
}

#else

namespace {

// The process's file-creation mask. Reading it through umask() means setting it, which
// another thread creating a file at that moment would feel; /proc answers without that.
mode_t creationMask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            bool ok = false;
            const uint value = line.startsWith("Umask:") ? line.mid(6).trimmed().toUInt(&ok, 8) : 0;
            if (ok)
                return static_cast<mode_t>(value);
        }
    }
    const mode_t value = ::umask(022);
    ::umask(value);
    return value;
}

} // namespace

unsigned copyMode(unsigned sourceMode)
{
    return ((sourceMode & 0777) & ~creationMask()) | S_IRUSR | S_IWUSR;
}

#endif

} // namespace Core
