#pragma once

#include <QString>
#include <optional>

namespace Core {

// File attribute bits as users of the desktop know them. Where the file system has
// no such bits they are derived: directory for folders, archive for regular files,
// hidden for names starting with ".", read-only when the owner may not write, alias
// for symbolic links; system is never set.
namespace FileAttribute {
inline constexpr int ReadOnly = 1;
inline constexpr int Hidden = 2;
inline constexpr int System = 4;
inline constexpr int Directory = 16;
inline constexpr int Archive = 32;
inline constexpr int Alias = 1024;
} // namespace FileAttribute

// The attributes of a path, or nothing when it cannot be read (missing, empty, malformed).
std::optional<int> fileAttributes(const QString& path);

#ifndef Q_OS_WIN
// The derived attributes of an entry called name, from what one look at it told.
int derivedAttributes(const QString& name, bool isFolder, bool isLink, bool ownerMayWrite);
#endif

} // namespace Core
