#include "core/placement/OutputPlacement.h"

#include "core/placement/OutputRecords.h"
#include "core/placement/PlacementLock.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace Core {

namespace {

constexpr char kLockName[] = "lock";
constexpr int kMostNameTries = 64;

// A folder left by a run that died before it could lock it (a moment's window) is
// cleared only once it is this old, so a run just starting keeps its own.
constexpr time_t kUnlockedLeftoverSeconds = 3600;

int closeKeepingError(int descriptor)
{
    const int error = errno;
    if (descriptor >= 0)
        ::close(descriptor);
    errno = error;
    return -1;
}

// The names in a folder that pass a test.
template<typename Test> QList<QByteArray> namesIn(int folder, Test test)
{
    QList<QByteArray> names;
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return names;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != ".." && test(name))
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

// Empties a work folder: it holds files only, its own and the optimisers'.
void removeEntries(int folder)
{
    for (const QByteArray& name : namesIn(folder, [](const QByteArray&) { return true; }))
        ::unlinkat(folder, name.constData(), 0);
}

// A sub-folder of an open folder, opened without following a link; with make, one that
// is missing is made first. -1 with errno set when it cannot be had.
int openSubFolder(int folder, const QByteArray& name, bool make)
{
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int opened = ::openat(folder, name.constData(), flags);
    if (opened < 0 && errno == ENOENT && make) {
        if (::mkdirat(folder, name.constData(), 0777) == 0 || errno == EEXIST)
            opened = ::openat(folder, name.constData(), flags);
    }
    return opened;
}

// Walks down the folders of a relative path's parts but the last, from folder; the one
// reached, to be closed by the caller unless it is folder itself, or -1 with errno set.
int openFoldersOnTheWay(int folder, const QStringList& parts, bool make)
{
    int current = folder;
    for (qsizetype k = 0; k + 1 < parts.size(); ++k) {
        const int next = openSubFolder(current, QFile::encodeName(parts.at(k)), make);
        if (current != folder)
            closeKeepingError(current);
        if (next < 0)
            return -1;
        current = next;
    }
    return current;
}

// Sets the disk to work on a finished output now, so that the sync as the run ends finds
// little left to wait for. Only a hint: an error here changes nothing.
void startWriteback(int file)
{
    ::sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE);
}

// Renames to a name only if nothing has it. File systems that cannot tell the rename so
// (NFS, some FUSE ones) rename plainly: the placement lock keeps batch processes apart.
int renameToNew(int fromFolder, const char* from, int toFolder, const char* to)
{
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    return ::renameat(fromFolder, from, toFolder, to) == 0 ? 0 : errno;
}

// Tries at a name that something outside the batch keeps taking between a look and a rename.
constexpr int kMostPlacingTries = 3;

} // namespace

QStringList OutputPlacement::relativeParts(const QString& relativePath)
{
    return checkedParts(relativePath.split(QLatin1Char('/')));
}

void OutputPlacement::open()
{
    m_output = ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_output < 0) {
        m_error = errno;
        return;
    }
    clearLeftovers();
    m_error = makeWorkFolder();
}

// Work folders of runs that were killed: ours, and with a lock that nobody holds.
void OutputPlacement::clearLeftovers()
{
    const QByteArray prefix = workFolderPrefix();
    // The records folder shares the prefix, so that walks leave it out; it is no work folder.
    const auto isWorkFolder
        = [&](const QByteArray& name) { return name.startsWith(prefix) && name != OutputRecords::folderName(); };
    for (const QByteArray& name : namesIn(m_output, isWorkFolder)) {
        const int work = ::openat(m_output, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (work < 0)
            continue;
        struct stat info
        {
        };
        const bool ours = ::fstat(work, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
        const int lock = ours ? ::openat(work, kLockName, O_RDWR | O_NOFOLLOW | O_CLOEXEC) : -1;
        bool leftover = false;
        if (lock >= 0)
            leftover = ::flock(lock, LOCK_EX | LOCK_NB) == 0;
        else if (ours && errno == ENOENT)
            leftover = std::time(nullptr) - info.st_mtime > kUnlockedLeftoverSeconds;
        if (leftover) {
            removeEntries(work);
            // Only the folder opened above: the name may have been given to another since.
            struct stat named
            {
            };
            if (::fstatat(m_output, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == info.st_dev
                && named.st_ino == info.st_ino)
                ::unlinkat(m_output, name.constData(), AT_REMOVEDIR);
        }
        if (lock >= 0)
            ::close(lock);
        ::close(work);
    }
}

int OutputPlacement::makeWorkFolder()
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    int error = EEXIST;
    for (int attempt = 0; attempt < kMostNameTries; ++attempt) {
        QByteArray name = workFolderPrefix();
        for (int k = 0; k < 8; ++k)
            name += kLetters[QRandomGenerator::system()->bounded(int(sizeof kLetters) - 1)];
        if (::mkdirat(m_output, name.constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        // The name may already stand for something else: open what is there without
        // following a link, and keep it only if it is a folder of ours that nobody else
        // may enter.
        const int work = ::openat(m_output, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (work < 0) {
            error = errno;
            continue;
        }
        struct stat info
        {
        };
        if (::fstat(work, &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0
            || ::fchmod(work, 0700) != 0) {
            error = EACCES;
            ::close(work);
            continue;
        }
        const int lock = ::openat(work, kLockName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (lock < 0) {
            error = errno;
            closeKeepingError(work);
            return error;
        }
        // Another run clearing leftovers may have taken the folder for one between its
        // making and its lock, and removed it.
        struct stat lockInfo
        {
        };
        if (::flock(lock, LOCK_EX | LOCK_NB) != 0 || ::fstat(lock, &lockInfo) != 0 || lockInfo.st_nlink == 0
            || ::fstat(work, &info) != 0 || info.st_nlink == 0) {
            ::close(lock);
            ::close(work);
            continue;
        }
        m_work = work;
        m_lock = lock;
        m_workName = name;
        return 0;
    }
    return error;
}

void OutputPlacement::removeWorkFolder()
{
    if (m_work >= 0) {
        removeEntries(m_work);
        struct stat held
        {
        };
        struct stat named
        {
        };
        // By name, so only if the name still stands for this folder; a folder renamed
        // elsewhere is left there, empty.
        if (::fstat(m_work, &held) == 0 && ::fstatat(m_output, m_workName.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
            && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            ::unlinkat(m_output, m_workName.constData(), AT_REMOVEDIR);
        ::close(m_work);
        m_work = -1;
    }
    if (m_lock >= 0)
        ::close(m_lock);
    m_lock = -1;
    if (m_output >= 0 && m_recordsUsed.exchange(false))
        PlacementLock::tidy(m_output);
    if (m_output >= 0)
        ::close(m_output);
    m_output = -1;
}

int OutputPlacement::writeWorkFile(const QByteArray& name, const QByteArray& data, unsigned mode)
{
    const int file = ::openat(m_work, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0)
        return errno;
    const char* next = data.constData();
    qint64 left = data.size();
    int error = 0;
    while (left > 0 && error == 0) {
        const ssize_t written = ::write(file, next, static_cast<size_t>(left));
        if (written < 0 && errno != EINTR)
            error = errno;
        else if (written > 0) {
            next += written;
            left -= written;
        }
    }
    if (error == 0 && ::fchmod(file, mode) != 0)
        error = errno;
    if (::close(file) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error != 0)
        ::unlinkat(m_work, name.constData(), 0);
    return error;
}

int OutputPlacement::takeWorkFile(const QByteArray& name, unsigned mode, QByteArray& data)
{
    // Not blocking: a pipe in the file's place must not hang the check.
    const int file = ::openat(m_work, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return errno == ELOOP ? EINVAL : errno;
    struct stat info
    {
    };
    int error = 0;
    if (::fstat(file, &info) != 0 || (S_ISREG(info.st_mode) && ::fchmod(file, mode) != 0))
        error = errno;
    else if (!S_ISREG(info.st_mode))
        error = EINVAL;
    data.clear();
    if (error == 0) {
        QFile reader;
        if (reader.open(file, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            data = reader.readAll();
        if (reader.error() != QFileDevice::NoError)
            error = EIO;
    }
    ::close(file);
    return error;
}

int OutputPlacement::syncOutputs()
{
    if (m_output < 0)
        return EBADF;
    if (::syncfs(m_output) != 0)
        return errno;
    ++m_syncs;
    return 0;
}

int OutputPlacement::place(const QByteArray& name, const QString& relativePath)
{
    const QStringList parts = relativeParts(relativePath);
    if (parts.isEmpty() || m_work < 0)
        return EINVAL;
    const int folder = openFoldersOnTheWay(m_output, parts, true);
    if (folder < 0)
        return errno;
    if (const int file = ::openat(m_work, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); file >= 0) {
        startWriteback(file);
        ::close(file);
    }
    const QByteArray leaf = QFile::encodeName(parts.constLast());
    const int error = ::renameat(m_work, name.constData(), folder, leaf.constData()) == 0 ? 0 : errno;
    if (folder != m_output)
        ::close(folder);
    return error;
}

int OutputPlacement::placeRecorded(const QByteArray& name, const QString& relativePath, Provenance record,
    bool overwrite, NameClaim& claim, std::optional<Provenance>& found)
{
    const QStringList parts = relativeParts(relativePath);
    if (parts.isEmpty() || m_work < 0)
        return EINVAL;
    const int file = ::openat(m_work, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0)
        return errno;
    struct stat info
    {
    };
    if (::fstat(file, &info) != 0) {
        const int error = errno;
        ::close(file);
        return error;
    }
    startWriteback(file);
    // Nothing the batch does from here on moves the output's modification time: the
    // attribute and the rename change only its change time, which is why that is not kept.
    record.placedAs(FileStamp::of(info));
    const bool inRecordsFolder = OutputRecords::attach(file, record.toBytes()) != 0;
    ::close(file);

    m_recordsUsed = true;
    const PlacementLock lock(m_output);
    if (lock.error() != 0)
        return lock.error();
    const int folder = openFoldersOnTheWay(m_output, parts, true);
    if (folder < 0)
        return errno;
    const QByteArray leaf = QFile::encodeName(parts.constLast());
    int error = EEXIST;
    for (int attempt = 0; attempt < kMostPlacingTries && error == EEXIST; ++attempt) {
        const OutputRecords::NameState state = OutputRecords::lookAt(lock.recordsFolder(), folder, leaf, relativePath);
        claim = claimOf(state.taken, state.record, record);
        found = state.record;
        if (state.error != 0 || state.folder || !mayPlace(claim, overwrite)) {
            error = state.error != 0 ? state.error : (state.folder ? EISDIR : EEXIST);
            break;
        }
        // The record first: until the output has the name, a record that names its inode
        // counts for nothing.
        if (inRecordsFolder) {
            if ((error = OutputRecords::keep(lock.recordsFolder(), m_work, name, record)) != 0)
                break;
        }
        if (claim == NameClaim::Free)
            error = renameToNew(m_work, name.constData(), folder, leaf.constData());
        else
            error = ::renameat(m_work, name.constData(), folder, leaf.constData()) == 0 ? 0 : errno;
    }
    if (folder != m_output)
        ::close(folder);
    return error;
}

int OutputPlacement::makeFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (path.isEmpty())
        return ENOENT;
    int current = ::open(path.startsWith('/') ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const QByteArray& part : path.split('/')) {
        if (current < 0)
            return errno;
        if (part.isEmpty())
            continue;
        int next = ::openat(current, part.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (next < 0 && errno == ENOENT)
            next = openSubFolder(current, part, true);
        closeKeepingError(current);
        current = next;
    }
    if (current < 0)
        return errno;
    ::close(current);
    return 0;
}

int OutputPlacement::setWorkFileTime(const QByteArray& name, qint64 seconds, qint64 nanoseconds)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), static_cast<long>(nanoseconds)}};
    return ::utimensat(m_work, name.constData(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

void OutputPlacement::removeWorkFiles(const QByteArray& name)
{
    if (m_work < 0)
        return;
    ::unlinkat(m_work, name.constData(), 0);
    for (const QByteArray& entry : namesIn(m_work, [&](const QByteArray& entry) { return isOwnWorkFile(entry, name); }))
        ::unlinkat(m_work, entry.constData(), 0);
}

bool OutputPlacement::isGone() const
{
    struct stat info
    {
    };
    for (const int folder : {m_output, m_work}) {
        if (folder < 0 || ::fstat(folder, &info) != 0 || info.st_nlink == 0)
            return true;
    }
    return false;
}

qint64 OutputPlacement::availableBytes() const
{
    struct statvfs info
    {
    };
    if (m_output < 0 || ::fstatvfs(m_output, &info) != 0)
        return -1;
    // Root may use the blocks kept for it.
    const auto blocks = ::geteuid() == 0 ? info.f_bfree : info.f_bavail;
    return static_cast<qint64>(blocks) * static_cast<qint64>(info.f_frsize);
}

} // namespace Core
