#pragma once

#include "core/batch/DiskRoom.h"
#include "core/batch/ProcessorBudget.h"
#include "core/batch/SameOutputQueue.h"
#include "core/files/SameFileCheck.h"
#include "core/processes/EngineLimits.h"
#include "core/reduction/FileReduction.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace Core {

class EngineWorkerPool;
class Reducer;

// Reduces a list of files without a window, several at a time: each file is copied and
// its reducer (Reducer: the optimiser child, or the engine's worker) started on this
// thread, and the outputs are checked on worker threads. Its policies are units of their
// own: which file may start (SameOutputQueue), the room on the output disk (DiskRoom) and
// the processors (ProcessorBudget); this class wires them to the files. With more than one
// job, the last few files start largest first (startOrder()). The outcome of every file is
// the same whatever the number of jobs: the sources are never written, and files whose
// copies share one output path run one after the other in list order (a file that gives
// its name up to an earlier one is refused in its turn). Each
// output carries a record of what made it, and takes its name only where that record's
// rule allows (OutputPlacement::placeRecorded()), whatever other processes place there.
class BatchRun : public QObject
{
    Q_OBJECT
public:
    // One file and where its copy goes: a path below the output folder, names joined by
    // "/", the last one the output's.
    struct File
    {
        QString source;
        QString relativeOutput;
        // Set, to that file's source, for a file that gives its output name up to an
        // earlier file with it that can take it: it is refused at its turn, once the files
        // before it with its output have ended, as a clash with nameHolder()'s answer then.
        QString yieldsTo = {};
    };

    // Sources lists every file that must never be written: the files of the run and any
    // others the caller knows of.
    BatchRun(const QList<File>& files, const QString& outputFolder, const QStringList& sources,
        const QString& optimiser, int jobs, QObject* parent = nullptr);
    ~BatchRun() override;

    // Reduces with the program's own PNG engine at this effort level (1 to 4) instead of
    // the optimiser child: each file goes to one of the engine's worker processes, as many
    // at a time as there would be optimisers, reused from file to file. A file that the
    // engine refuses goes to the optimiser, when there is one. 0, the default, runs the
    // optimiser.
    void setEngineLevel(int level) { m_engineLevel = level; }
    // Replaces files with no record at the outputs' names (FileReduction::keepRecord()).
    void setOverwrite(bool overwrite) { m_overwrite = overwrite; }
    // Gives each output its source's modification time (FileReduction::keepSourceTime()).
    void setKeepSourceTime(bool keep) { m_keepSourceTime = keep; }
    // The engine's worker program. A worker that crashes, or passes a limit, fails its one
    // file, and a new worker takes its place for the next.
    void setEngineWorker(const QString& program) { m_engineWorker = program; }
    // The limits of the engine's workers and of the optimiser child alike.
    void setLimits(const EngineLimits& limits) { m_limits = limits; }

    // Starts the work; finished() follows once every file is done (at once for no files).
    void start();
    // Stops early: no file starts any more, running optimisers are asked to end and then
    // killed after a short grace, the engine's busy workers are killed at once, and their
    // files are left undone, their work files removed; the files whose optimiser has ended
    // are still checked. finished() follows once nothing runs, and the work folder has
    // gone. The files never finished get no fileFinished(). May be called from a
    // fileFinished() handler.
    void stop();
    // Asked at each step: when it answers true, the run stops as stop() stops it. A stop
    // that someone asked for is then heard before an optimiser's end is taken for a failure.
    void setStopCheck(std::function<bool()> check) { m_stopCheck = std::move(check); }

    int count() const { return static_cast<int>(m_jobs.size()); }
    const ReductionOutcome& outcome(int index) const;
    // Once finished: 0 when every output placed reached the disk, else the error number.
    int syncError() const { return m_syncError; }
    const QString& fileName(int index) const;

Q_SIGNALS:
    // The file's reducer has started.
    void fileStarted(int index);
    // The file is done: reduced and checked, or failed.
    void fileFinished(int index);
    void finished();
    // An optimiser child or an engine's worker has started or ended, for whoever must be
    // able to end it.
    void childStarted(qint64 processId);
    void childEnded(qint64 processId);

protected:
    // What reduces a file: the optimiser child, or one of the engine's workers (at the
    // engine's level, once the run has started). Each is new for one file, a child of the
    // run; another reducer may take their place.
    virtual Reducer* newOptimiserReducer();
    virtual Reducer* newEngineReducer();

private:
    struct Job;

    void startMore();
    bool copyNext(bool ahead);
    bool moreToStart() const;
    void startReducing(int index);
    void runReducer(int index, Reducer* reducer);
    void reducerEnded(int index, const ToolEnd& end);
    void noteIdleProcessors();
    void startChecks();
    void startCheck(int index);
    void checkEnded(int index);
    qint64 checkedBytes(int index) const;
    void startAfresh(int index);
    void endJob(int index);
    void finishIfStopped();
    void finishRun();

    std::vector<std::unique_ptr<Job>> m_jobs;
    QString m_outputFolder;
    // The output folder, held for the whole run, and its work folder.
    std::shared_ptr<OutputPlacement> m_placement;
    QString m_optimiser;
    bool m_optimiserAvailable = false;
    int m_engineLevel = 0;
    bool m_overwrite = false;
    bool m_keepSourceTime = false;
    QString m_engineWorker;
    EngineLimits m_limits;
    ProcessorBudget m_budget;
    SameOutputQueue m_queue;
    DiskRoom m_room;
    int m_done = 0;
    bool m_starting = false;
    bool m_stopping = false;
    bool m_finished = false;
    int m_syncError = 0;
    std::function<bool()> m_stopCheck;
    // The reducers running, by file.
    QHash<int, Reducer*> m_reducers;
    // Files copied ahead of a free reducer, in the order they were taken.
    std::deque<int> m_copied;
    // Files being reduced, in the order they started.
    std::deque<int> m_reducing;
    // Reduced files waiting for a place for their check, in order.
    std::deque<int> m_unchecked;
    SameFileCheck m_sources;
    // The engine's workers, with the count of processors that the run leaves idle, for
    // the running engines to take on.
    std::unique_ptr<EngineWorkerPool> m_workers;
    // The threads that wait for the workers; last, so that it waits for them before the
    // workers and the jobs go.
    QThreadPool m_workerWaits;
};

} // namespace Core
