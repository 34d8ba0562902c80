#include "core/files/FileTests.h"

#include "core/files/FileAttributes.h"

#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace Main {

bool FolderExists(const QString& path)
{
    const std::optional<int> attributes = Core::fileAttributes(path);
    return attributes && (*attributes & Core::FileAttribute::Directory);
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

namespace Core {

bool descriptorsExhausted()
{
#ifdef Q_OS_WIN
    return false;
#else
    // A child being started needs a few descriptors of its own before it runs, so a
    // handful must be free, not just one.
    constexpr int kFewest = 8;
    int probes[kFewest];
    int opened = 0;
    int error = 0;
    while (opened < kFewest) {
        probes[opened] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (probes[opened] < 0) {
            error = errno;
            break;
        }
        ++opened;
    }
    for (int k = 0; k < opened; ++k)
        ::close(probes[k]);
    return error == EMFILE || error == ENFILE;
#endif
}

} // namespace Core
