#pragma once

#include "core/files/FileIdentity.h"

#include <QString>

#include <optional>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace Core {

// A file as one look found it: which file it is, its size, and its modification and change
// times to the nanosecond (to the millisecond on Windows, which has no change time). Two
// looks that agree saw the same file and, as far as can be told without reading it, the
// same content: the change time moves with every write, and no program can set it.
struct FileStamp
{
    std::optional<FileIdentity> identity;
    qint64 size = -1;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;
    // -1 when not known.
    qint64 changedSeconds = -1;
    qint64 changedNanoseconds = 0;

    // The file a path reaches, links followed; nothing when nothing is there.
    static std::optional<FileStamp> ofPath(const QString& path);
#ifndef Q_OS_WIN
    // What stat() or fstat() found.
    static FileStamp of(const struct stat& status);
#endif

    quint64 inode() const
    {
        return identity ? identity->file : 0;
    }
    bool sameModified(const FileStamp& other) const
    {
        return size == other.size && modifiedSeconds == other.modifiedSeconds
            && modifiedNanoseconds == other.modifiedNanoseconds;
    }
    // A change time far enough in the past that no write within the same tick of the file
    // system's clock can follow it unseen.
    static bool settled(qint64 changedSeconds);
    // This stamp, with its change time kept only when settled: what a record may vouch for.
    FileStamp withSettledChange() const;
};

} // namespace Core
