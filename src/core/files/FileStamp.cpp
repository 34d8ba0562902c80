#include "core/files/FileStamp.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace Core {

namespace {

// File systems keep times in ticks of a few milliseconds, and NFS servers' clocks stray:
// a change this old is settled.
constexpr qint64 kSettledSeconds = 2;

} // namespace

#ifndef Q_OS_WIN
FileStamp FileStamp::of(const struct stat& status)
{
    FileStamp stamp;
    stamp.identity = FileIdentity {static_cast<quint64>(status.st_dev), static_cast<quint64>(status.st_ino)};
    stamp.size = status.st_size;
    stamp.modifiedSeconds = status.st_mtim.tv_sec;
    stamp.modifiedNanoseconds = status.st_mtim.tv_nsec;
    stamp.changedSeconds = status.st_ctim.tv_sec;
    stamp.changedNanoseconds = status.st_ctim.tv_nsec;
    return stamp;
}
#endif

std::optional<FileStamp> FileStamp::ofPath(const QString& path)
{
#ifndef Q_OS_WIN
    // One look: a run over an unchanged tree does little else.
    struct stat status
    {
    };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return of(status);
#else
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    FileStamp stamp;
    stamp.size = info.size();
    stamp.modifiedSeconds = info.lastModified().toSecsSinceEpoch();
    stamp.modifiedNanoseconds = info.lastModified().time().msec() * 1000000LL;
    stamp.identity = Core::fileIdentity(path);
    return stamp;
#endif
}

bool FileStamp::settled(qint64 changedSeconds)
{
    return changedSeconds >= 0 && changedSeconds < QDateTime::currentSecsSinceEpoch() - kSettledSeconds;
}

FileStamp FileStamp::withSettledChange() const
{
    FileStamp stamp = *this;
    if (!settled(changedSeconds)) {
        stamp.changedSeconds = -1;
        stamp.changedNanoseconds = 0;
    }
    return stamp;
}

} // namespace Core
