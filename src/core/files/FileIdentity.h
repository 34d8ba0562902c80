#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace Core {

// Which file a path reaches, whatever name it goes by: the device and the file number
// (inode) on it; on Windows the volume serial number and the file index.
struct FileIdentity
{
    quint64 device = 0;
    quint64 file = 0;

    friend bool operator==(const FileIdentity& a, const FileIdentity& b)
    {
        return a.device == b.device && a.file == b.file;
    }
    friend size_t qHash(const FileIdentity& identity, size_t seed = 0)
    {
        return qHashMulti(seed, identity.device, identity.file);
    }
};

// The identity of the file or folder a path names, links followed; none when nothing is
// there or it cannot be asked.
std::optional<FileIdentity> fileIdentity(const QString& path);

} // namespace Core
