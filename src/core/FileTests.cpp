#include "core/FileTests.h"

#include "core/FileAttributes.h"

#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace Main {

bool FolderExists(const QString& path)
{
    const std::optional<int> attributes = fileAttributes(path);
    return attributes && (*attributes & FileAttribute::Directory);
}

bool FileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).lastModified().isValid();
}

} // namespace Main

namespace AddFolder {

bool FileExistsStrict(const QString& path)
{
    // The path is taken literally: "*" and "?" are ordinary characters of a name here.
    if (path.isEmpty())
        return false;
#ifdef Q_OS_WIN
    HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(handle);
    return true;
#else
    // Regular files only: a pipe or a device would make a copy hang or never end.
    return QFileInfo(path).isFile();
#endif
}

} // namespace AddFolder
