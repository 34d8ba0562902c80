/*
 * Gives a path's attribute flags as an int, or nothing for an empty path or one with nothing
 * there. On Windows the system's attributes pass through unchanged; elsewhere derivedAttributes
 * builds them from the name, the kind of entry and the owner's write permission.
 */
#include "common/FileAttributes.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

std::optional<int> fileAttributes(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
#ifdef Q_OS_WIN
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(path.utf16()));
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return std::nullopt;
    return static_cast<int>(attributes);
#else
    const QFileInfo info(path);
    // A dangling symbolic link still counts, because exists() follows the link and isSymLink()
    // does not.
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    // A property of the file, as on the desktop, not of who asks: root may write anything.
    const bool ownerMayWrite = !info.exists() || (info.permissions() & QFileDevice::WriteOwner);
    // cleanPath drops a trailing separator, so ".cache/" still gives the name ".cache" and the
    // Hidden flag.
    return derivedAttributes(
        QFileInfo(QDir::cleanPath(path)).fileName(), info.isDir(), info.isSymLink(), ownerMayWrite);
#endif
}

#ifndef Q_OS_WIN
int derivedAttributes(const QString& name, bool isFolder, bool isLink, bool ownerMayWrite)
{
    int attributes = isFolder ? FileAttribute::Directory : FileAttribute::Archive;
    if (isLink)
        attributes |= FileAttribute::Alias;
    if (name.startsWith(QLatin1Char('.')))
        attributes |= FileAttribute::Hidden;
    if (!ownerMayWrite)
        attributes |= FileAttribute::ReadOnly;
    return attributes;
}
#endif
