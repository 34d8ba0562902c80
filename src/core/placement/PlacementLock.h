#pragma once

#include <QtGlobal>

#ifndef Q_OS_WIN

namespace Core {

// The lock that every batch process placing into one output folder holds while it looks at
// an output's name and renames to it, so that no two decide on one name at once: other
// runs, other workers of one run, and the check threads of one process alike. It is a
// file in the records folder (OutputRecords::folderName()) held with flock(), which NFS
// passes on to its server; each lock opens the file afresh, so threads exclude each other
// too.
//
// A run that ends removes the records folder when the lock file is all it holds (tidy()).
// A process that was waiting for the lock then finds that it holds a file that has gone,
// and takes the lock again on a new one.
class PlacementLock
{
public:
    // Blocks until the lock is held, making the records folder and the lock file where
    // they are missing; see error().
    explicit PlacementLock(int outputFolder);
    ~PlacementLock();

    PlacementLock(const PlacementLock&) = delete;
    PlacementLock& operator=(const PlacementLock&) = delete;

    // 0 when the lock is held, otherwise the error number of the step that failed.
    int error() const { return m_error; }
    // The records folder, open while the lock is held.
    int recordsFolder() const { return m_records; }

    // Removes the records folder of an output folder when it holds nothing but the lock
    // file: for the end of a run.
    static void tidy(int outputFolder);

private:
    PlacementLock(int outputFolder, bool make);
    void take(bool make);
    bool stillNamed() const;
    void release();

    int m_output;
    int m_records = -1;
    int m_lock = -1;
    int m_error = 0;
};

} // namespace Core

#endif
