#include "core/files/FileAttributes.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QFile>
#include <sys/stat.h>
#endif

namespace Core {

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
    // One look at the entry itself, and one more through it when it is a link.
    const QByteArray native = QFile::encodeName(path);
    struct stat status;
    if (::lstat(native.constData(), &status) != 0)
        return std::nullopt;
    const bool isLink = S_ISLNK(status.st_mode);
    const bool leadsSomewhere = !isLink || ::stat(native.constData(), &status) == 0;
    // A property of the file, as on the desktop, not of who asks: root may write anything.
    const bool ownerMayWrite = !leadsSomewhere || (status.st_mode & S_IWUSR);
    return derivedAttributes(
        QFileInfo(QDir::cleanPath(path)).fileName(), leadsSomewhere && S_ISDIR(status.st_mode), isLink, ownerMayWrite);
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

} // namespace Core
