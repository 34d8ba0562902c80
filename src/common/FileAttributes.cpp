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
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    int attributes = 0;
    if (info.isSymLink())
        attributes |= FileAttribute::Alias;
    attributes |= info.isDir() ? FileAttribute::Directory : FileAttribute::Archive;
    if (QFileInfo(QDir::cleanPath(path)).fileName().startsWith(QLatin1Char('.')))
        attributes |= FileAttribute::Hidden;
    // A property of the file, as on the desktop, not of who asks: root may write anything.
    if (info.exists() && !(info.permissions() & QFileDevice::WriteOwner))
        attributes |= FileAttribute::ReadOnly;
    return attributes;
#endif
}
