#pragma once

#include "core/placement/Provenance.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

#ifdef Q_OS_WIN
#include <QTemporaryDir>
#endif

namespace Core {

// The output folder of one run, taken once and held open, with a private work folder
// inside it. Every output is made and optimised in the work folder and reaches its public
// name only by one rename, once it is finished.
//
// The output folder may belong to someone else, who can rename or replace any entry in it
// at any moment, the work folder's own name included. So every step works relative to the
// two folders held open, never through a path: the work folder is made with mode 0700 and
// checked to be ours, its files are opened without following links, and the final rename
// replaces whatever entry has the public name (a link included) rather than writing
// through it. Nothing at a public name is ever written, truncated or removed.
//
// Every file reaches the disk before it takes its public name: a power cut leaves at the
// name the whole output, or what was there before, never a name (and a record) without
// its bytes.
//
// The work folder holds a lock file, locked while the run lives. A folder left by a run
// that was killed has a lock that nobody holds, and the next run into that folder removes
// it; one that another running program holds stays.
//
// On Windows the work folder is a private temporary folder in the output folder, and an
// output is moved to its name with MoveFileEx, replacing what is there.
class OutputPlacement
{
public:
    // Opens the folder and makes the work folder in it; see error().
    explicit OutputPlacement(const QString& folder);
    // Removes the work folder and everything in it, as removeWorkFolder() does.
    ~OutputPlacement();

    OutputPlacement(const OutputPlacement&) = delete;
    OutputPlacement& operator=(const OutputPlacement&) = delete;

    // 0 when both folders are open, otherwise the error number of the step that failed.
    int error() const { return m_error; }
    const QString& folder() const { return m_folder; }

    // A new name for a file in the work folder: digits and ".png", never a name an
    // optimiser could take for an option.
    QByteArray newWorkName();

    // Writes data to a new file in the work folder with the given permission bits.
    // Returns 0 or the error number.
    int writeWorkFile(const QByteArray& name, const QByteArray& data, unsigned mode);

    // Reads what a work file holds, without following a link, and gives it the permission
    // bits. ENOENT when there is nothing, EINVAL when it is not a regular file.
    int takeWorkFile(const QByteArray& name, unsigned mode, QByteArray& data);

    // Gives a work file a modification time, to the nanosecond, before it is placed.
    // Returns 0 or the error number.
    int setWorkFileTime(const QByteArray& name, qint64 seconds, qint64 nanoseconds);

    // Moves a work file to a path relative to the output folder (a file name, or names
    // joined by "/"), making the folders on its way, each opened without following a
    // link. A file or a link at that path is replaced. Returns 0 or the error number;
    // EINVAL for an absolute path or one with an empty, "." or ".." component.
    int place(const QByteArray& name, const QString& relativePath);

    // The batch's placement: as place(), but the work file takes its record along (see
    // OutputRecords), and a file that has the name already is replaced only when the claim
    // on it allows (mayPlace()): when its record names the same source, or, with overwrite,
    // when it has none. The look at the name and the rename happen under the placement
    // lock that every batch process takes (PlacementLock), so no two decide on one name at
    // once; a new name is taken only if it is still free. The record is completed here with
    // the work file's inode number, size and modification time, which nothing after it
    // changes. Returns 0, the error number, or EEXIST when the name is left alone: claim
    // and found then say why.
    int placeRecorded(const QByteArray& name, const QString& relativePath, Provenance record, bool overwrite,
        NameClaim& claim, std::optional<Provenance>& found);

    // Removes a work file and whatever an optimiser left beside it under a longer name
    // (a backup, a temporary file).
    void removeWorkFiles(const QByteArray& name);

    // True when the output folder or the work folder has been removed since it was taken.
    bool isGone() const;

    // Makes every output placed so far reach the disk, with its record: the output folder's
    // file system is synced once, as a run ends and before it reports its end, rather than
    // each file on its own, which costs a first run over many small files several times its
    // time. A file cut off by a power cut before then has no bytes, or not the size its
    // record holds, so a later run does it again. 0 or the error number.
    int syncOutputs();
    // How many times syncOutputs() reached the disk (or, where files are synced as they are
    // placed, how many files were).
    int syncs() const { return m_syncs; }

    // The room left on the output folder's file system, in bytes; -1 when it cannot be told.
    qint64 availableBytes() const;
    // True when it has no room left: how an optimiser that could not write its file is
    // told apart from one that failed for another reason.
    bool isFull() const { return availableBytes() == 0; }

#ifdef Q_OS_WIN
    QString workFolderPath() const;
#else
    // The work folder, for a child to make its working folder with fchdir().
    int workFolderDescriptor() const
    {
        return m_work;
    }
#endif

    // Removes the work folder and everything in it, and lets go of the output folder; the
    // placement can do nothing more. For a run that ends without its destructors.
    void removeWorkFolder();

    // True for the error numbers that say the disk (or the user's quota) is full.
    static bool isFullError(int error);

    // Makes a missing output folder with its missing parents, as mkdir -p does, the mode
    // of each from the umask. The part of the path that is there is taken as named, links
    // and all; each folder made here is opened without following a link, so a link
    // planted in its place meanwhile is refused. Returns 0 or the error number.
    static int makeFolder(const QString& folder);

    // The prefix of every work folder's name.
    static QByteArray workFolderPrefix();

private:
    void open();
    void clearLeftovers();
    int makeWorkFolder();

    // The components of a relative path, or nothing when it is not one: each platform
    // splits it its own way, and checkedParts() refuses an empty, "." or ".." component.
    static QStringList relativeParts(const QString& relativePath);
    static QStringList checkedParts(const QStringList& parts);
    // A work file's own name, or one an optimiser made beside it (name + "." + more).
    static bool isOwnWorkFile(const QByteArray& entry, const QByteArray& name);

    QString m_folder;
    int m_error = 0;
    std::atomic<int> m_nextName {0};
    std::atomic<int> m_syncs {0};
    // A recorded placement made the records folder, to be tidied away as the run ends.
    std::atomic<bool> m_recordsUsed {false};
#ifdef Q_OS_WIN
    std::unique_ptr<QTemporaryDir> m_workDir;
#else
    int m_output = -1;
    int m_work = -1;
    int m_lock = -1;
    QByteArray m_workName;
#endif
};

} // namespace Core
