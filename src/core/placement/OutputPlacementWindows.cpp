/*
 * Runs output placement on Windows, with a temporary folder as the work folder inside the output
 * folder and moves in place of renames. open must run first: it makes the work folder through
 * QTemporaryDir, and every later call checks that object, since a null one means there is no work
 * folder. Work files are written with QFile. place and placeRecorded flush each work file to the
 * disk, count that in m_syncs, then move it to its relative path with MoveFileExW. There is no
 * lock between processes, and the mode arguments are not used.
 */
#include "core/placement/OutputPlacement.h"

#include "core/files/FileIdentity.h"
#include "core/placement/OutputRecords.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>

#include <windows.h>

namespace Core {

namespace {

// Makes a file's bytes reach the disk. Returns 0 or the error number.
int syncFile(const QString& path)
{
    // Write access is asked for because FlushFileBuffers needs it. Every share mode is given so
    // that another open handle on the file does not make this open fail.
    const HANDLE file = ::CreateFileW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()), GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Any failure to open is reported as EACCES; the Windows error code is not passed on.
    if (file == INVALID_HANDLE_VALUE)
        return EACCES;
    const bool flushed = ::FlushFileBuffers(file);
    ::CloseHandle(file);
    return flushed ? 0 : EIO;
}

} // namespace

// A backslash separates names as a slash does; a colon (a drive, a stream) makes no
// relative path.
QStringList OutputPlacement::relativeParts(const QString& relativePath)
{
    // For example "C:out" or "name:stream" gives an empty list, which place and placeRecorded turn
    // into EINVAL.
    if (relativePath.contains(QLatin1Char(':')))
        return {};
    // For example "a\b/c" becomes "a/b/c" and splits into a, b and c before checkedParts judges
    // the parts.
    return checkedParts(QString(relativePath).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/')));
}

void OutputPlacement::open()
{
    // With no folder, m_workDir stays null, so later calls find no work folder.
    if (!QFileInfo(m_folder).isDir()) {
        m_error = ENOENT;
        return;
    }
    // QTemporaryDir makes the folder, putting random characters in place of XXXXXX. By default it
    // removes the folder and its contents when the object is destroyed.
    m_workDir = std::make_unique<QTemporaryDir>(
        m_folder + QLatin1Char('/') + QString::fromLatin1(workFolderPrefix()) + QStringLiteral("XXXXXX"));
    // Whatever the cause, a failure here is reported as EACCES.
    if (!m_workDir->isValid()) {
        m_workDir.reset();
        m_error = EACCES;
    }
}

// Work folders left behind by killed runs are not cleared here.
void OutputPlacement::clearLeftovers() { }

int OutputPlacement::makeWorkFolder()
{
    // The folder was already made in open; this call only reports whether that worked.
    return m_workDir ? 0 : EACCES;
}

void OutputPlacement::removeWorkFolder()
{
    // Destroying the QTemporaryDir removes the folder and every file still in it.
    m_workDir.reset();
}

QString OutputPlacement::workFolderPath() const
{
    return m_workDir ? m_workDir->path() : QString();
}

int OutputPlacement::writeWorkFile(const QByteArray& name, const QByteArray& data, unsigned)
{
    QFile file(workFolderPath() + QLatin1Char('/') + QString::fromLatin1(name));
    // NewOnly makes the open fail when a file already has the name, so a work file is never
    // written over.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return EACCES;
    // After a short write or a failed flush, the partial file is removed. isFull then picks
    // between ENOSPC and EIO.
    if (file.write(data) != data.size() || !file.flush()) {
        file.remove();
        return isFull() ? ENOSPC : EIO;
    }
    return 0;
}

int OutputPlacement::takeWorkFile(const QByteArray& name, unsigned, QByteArray& data)
{
    const QString path = workFolderPath() + QLatin1Char('/') + QString::fromLatin1(name);
    const QFileInfo info(path);
    // A link whose target is gone does not exist but is still a link, so it falls through to the
    // EINVAL below rather than getting ENOENT.
    if (!info.exists() && !info.isSymLink())
        return ENOENT;
    if (info.isSymLink() || !info.isFile())
        return EINVAL;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return EACCES;
    data = file.readAll();
    return 0;
}

int OutputPlacement::place(const QByteArray& name, const QString& relativePath)
{
    const QStringList parts = relativeParts(relativePath);
    if (parts.isEmpty() || !m_workDir)
        return EINVAL;
    const QString target = m_folder + QLatin1Char('/') + parts.join(QLatin1Char('/'));
    // mkpath also succeeds when the parent folders already exist.
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return EACCES;
    const QString from = QDir::toNativeSeparators(workFolderPath() + QLatin1Char('/') + QString::fromLatin1(name));
    // The flush comes before the move, so the bytes are on the disk before the output has its
    // name. It is counted here because syncOutputs does nothing on this platform.
    if (const int error = syncFile(from))
        return error;
    ++m_syncs;
    if (!::MoveFileExW(reinterpret_cast<LPCWSTR>(from.utf16()),
            reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(target).utf16()), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
            return ENOSPC;
        // A folder standing at the target gives EISDIR; every other failure gives EACCES.
        return QFileInfo(target).isDir() ? EISDIR : EACCES;
    }
    return 0;
}

// Without attributes or a lock between processes: the record goes to the records folder,
// and a new name is taken only if it is still free.
int OutputPlacement::placeRecorded(const QByteArray& name, const QString& relativePath, Provenance record,
    bool overwrite, NameClaim& claim, std::optional<Provenance>& found)
{
    const QStringList parts = relativeParts(relativePath);
    if (parts.isEmpty() || !m_workDir)
        return EINVAL;
    const QString from = workFolderPath() + QLatin1Char('/') + QString::fromLatin1(name);
    if (const int error = syncFile(from))
        return error;
    ++m_syncs;
    // To the millisecond, as the records folder's reader takes the time.
    const std::optional<FileStamp> placed = FileStamp::ofPath(from);
    // A file with no identity cannot be matched to a record later, so it is not placed.
    if (!placed || !placed->identity)
        return ENOENT;
    record.placedAs(*placed);
    const QString target = m_folder + QLatin1Char('/') + parts.join(QLatin1Char('/'));
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return EACCES;
    // The name is looked up by its joined relative path, the same key keep stores the record
    // under.
    const OutputRecords::NameState state = OutputRecords::lookAt(m_folder, parts.join(QLatin1Char('/')));
    claim = claimOf(state.taken, state.record, record);
    found = state.record;
    if (state.folder)
        return EISDIR;
    // The claim is judged before the record is kept, so a refused placement leaves no record
    // behind.
    if (!mayPlace(claim, overwrite))
        return EEXIST;
    // The record is kept before the move, so an output is never at its name while its record is
    // missing.
    if (const int error = OutputRecords::keep(m_folder, record))
        return error;
    // A free name is moved to without the replace flag, so if something takes the name between the
    // look and the move, the move fails and gives EEXIST.
    if (!::MoveFileExW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(from).utf16()),
            reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(target).utf16()),
            claim == NameClaim::Free ? 0 : MOVEFILE_REPLACE_EXISTING))
        return ::GetLastError() == ERROR_ALREADY_EXISTS ? EEXIST : EACCES;
    return 0;
}

int OutputPlacement::makeFolder(const QString& folder)
{
    return QDir().mkpath(folder) ? 0 : EACCES;
}

int OutputPlacement::setWorkFileTime(const QByteArray& name, qint64 seconds, qint64 nanoseconds)
{
    QFile file(workFolderPath() + QLatin1Char('/') + QString::fromLatin1(name));
    // ExistingOnly keeps the open from creating a file that is not there.
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return EACCES;
    // For example, 10 seconds and 2500000 nanoseconds give 10002 milliseconds; anything finer than
    // a millisecond is dropped.
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(seconds * 1000 + nanoseconds / 1000000);
    return file.setFileTime(time, QFileDevice::FileModificationTime) ? 0 : EACCES;
}

void OutputPlacement::removeWorkFiles(const QByteArray& name)
{
    QDir work(workFolderPath());
    // Hidden and system files are listed too; isOwnWorkFile decides which entries belong to the
    // name.
    for (const QString& entry : work.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (isOwnWorkFile(entry.toLatin1(), name))
            work.remove(entry);
    }
}

bool OutputPlacement::isGone() const
{
    // The work folder is gone when it was never made or its path no longer names a folder.
    return !m_workDir || !QFileInfo(m_workDir->path()).isDir();
}

qint64 OutputPlacement::availableBytes() const
{
    // Counts the bytes that QStorageInfo reports as available to the current user on the output
    // folder's volume.
    return QStorageInfo(m_folder).bytesAvailable();
}

// Each file is flushed as it is placed: there is no one call for a whole volume here that
// a user may make.
int OutputPlacement::syncOutputs()
{
    return 0;
}

} // namespace Core
