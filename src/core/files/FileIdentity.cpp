/*
 * Finds which file a path reaches by asking the system for its device and file number. On Windows
 * it opens a handle that asks for no access; elsewhere it uses stat(), which follows links.
 */
#include "core/files/FileIdentity.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace Core {

std::optional<FileIdentity> fileIdentity(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
#ifdef Q_OS_WIN
    // No access asked for: only the file's information is read. Folders need the backup flag.
    HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), 0,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
        nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info {};
    // The handle is closed before ok is tested, so the handle is released whichever way the call
    // went.
    const bool ok = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    if (!ok)
        return std::nullopt;
    // The file index arrives in two 32-bit halves and the high half is shifted above the low one.
    // For example, high 1 and low 5 give 4294967301.
    return Core::FileIdentity {info.dwVolumeSerialNumber, (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
#else
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return Core::FileIdentity {static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino)};
#endif
}

} // namespace Core
