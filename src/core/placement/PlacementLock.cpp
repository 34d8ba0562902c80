#include "core/placement/PlacementLock.h"

#ifndef Q_OS_WIN

#include "core/placement/OutputRecords.h"

#include <QByteArray>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Core {

namespace {

constexpr char kLockName[] = "placing.lock";
// A lock file removed under a waiting process again and again is no lock to be had.
constexpr int kMostTries = 64;

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

PlacementLock::PlacementLock(int outputFolder)
    : PlacementLock(outputFolder, true)
{
}

PlacementLock::PlacementLock(int outputFolder, bool make)
    : m_output(outputFolder)
{
    take(make);
}

PlacementLock::~PlacementLock()
{
    release();
}

void PlacementLock::take(bool make)
{
    const QByteArray folder = OutputRecords::folderName();
    constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    for (int attempt = 0; attempt < kMostTries; ++attempt) {
        m_records = ::openat(m_output, folder.constData(), folderFlags);
        if (m_records < 0 && errno == ENOENT && make) {
            if (::mkdirat(m_output, folder.constData(), 0777) == 0 || errno == EEXIST) {
                m_records = ::openat(m_output, folder.constData(), folderFlags);
                // Another run's end tidied the folder away between its making and its
                // opening: it is made again.
                if (m_records < 0 && errno == ENOENT)
                    continue;
            }
        }
        if (m_records < 0) {
            m_error = errno;
            return;
        }
        m_lock = ::openat(m_records, kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        // A lock file made by another user may be only readable, which flock() allows.
        if (m_lock < 0 && errno == EACCES)
            m_lock = ::openat(m_records, kLockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        // The folder was tidied away as it was opened: it is made again.
        int error = m_lock < 0 && errno != ENOENT ? errno : 0;
        if (m_lock < 0 && error == 0) {
            release();
            continue;
        }
        while (error == 0 && ::flock(m_lock, LOCK_EX) != 0) {
            if (errno != EINTR)
                error = errno;
        }
        if (error == 0 && stillNamed())
            return;
        release();
        if (error != 0) {
            m_error = error;
            return;
        }
    }
    m_error = EAGAIN;
}

// The lock file held is the one the records folder names, and that folder the one the
// output folder names: a run tidying away may have removed either meanwhile.
bool PlacementLock::stillNamed() const
{
    struct stat held
    {
    };
    struct stat named
    {
    };
    struct stat folder
    {
    };
    struct stat folderNamed
    {
    };
    return ::fstat(m_lock, &held) == 0 && held.st_nlink > 0
        && ::fstatat(m_records, kLockName, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(held, named)
        && ::fstat(m_records, &folder) == 0
        && ::fstatat(m_output, OutputRecords::folderName().constData(), &folderNamed, AT_SYMLINK_NOFOLLOW) == 0
        && sameFile(folder, folderNamed);
}

void PlacementLock::release()
{
    // Closing the file lets go of the lock.
    if (m_lock >= 0)
        ::close(m_lock);
    if (m_records >= 0)
        ::close(m_records);
    m_lock = -1;
    m_records = -1;
}

void PlacementLock::tidy(int outputFolder)
{
    PlacementLock lock(outputFolder, false);
    if (lock.error() != 0)
        return;
    const int listing = ::dup(lock.m_records);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return;
    }
    bool lockAlone = true;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != ".." && name != kLockName)
            lockAlone = false;
    }
    ::closedir(dir);
    if (!lockAlone)
        return;
    // The name goes while the lock is held: whoever waits for it then finds it gone.
    ::unlinkat(lock.m_records, kLockName, 0);
    ::unlinkat(outputFolder, OutputRecords::folderName().constData(), AT_REMOVEDIR);
}

} // namespace Core

#endif
