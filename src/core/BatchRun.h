#pragma once

#include "core/EngineLimits.h"
#include "core/FileReduction.h"
#include "core/SameFileCheck.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace Core {

class EngineWorker;
class EngineWorkerPool;
class OptimiserProcess;

// Reduces a list of files without a window, several at a time: each file is copied and
// its optimiser started on this thread, while the optimisers run as child processes and
// the outputs are verified on worker threads. The optimisers come first: one check runs
// whenever a file waits for it, so that outputs are placed as the run goes, but more wait,
// within limits, for a processor that no optimiser uses, so that checking takes little
// from the optimisers and fills the processors the last of them leave idle. The outcome
// of every file is the same whatever the number of jobs: the sources are never written,
// and files whose copies share one output path run one after the other in list order. Each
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
    // The engine's worker program and its limits. A worker that crashes, or passes a limit,
    // fails its one file, and a new worker takes its place for the next.
    void setEngineWorker(const QString& program, const EngineLimits& limits)
    {
        m_engineWorker = program;
        m_engineLimits = limits;
    }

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
    const QString& fileName(int index) const;

Q_SIGNALS:
    // The file's optimiser has started.
    void fileStarted(int index);
    // The file is done: reduced and checked, or failed.
    void fileFinished(int index);
    void finished();
    // An optimiser child or an engine's worker has started or ended, for whoever must be
    // able to end it.
    void childStarted(qint64 processId);
    void childEnded(qint64 processId);

private:
    struct Job;

    int nextJob();
    void startMore();
    bool copyNext(bool ahead);
    bool roomToCopyAhead(int index) const;
    void startOptimiser(int index);
    void startOptimiserProcess(int index);
    void startEngine(int index);
    int engineThreads() const;
    void noteIdleProcessors();
    void verify(int index, const OptimiserEnd& end);
    void startChecks();
    void check(int index);
    qint64 checkedBytes(int index) const;
    void decodeSourceAhead(int index);
    void holdSpace(int index);
    void renew(int index);
    bool putBackForRoom(int index);
    void endJob(int index);
    void finishIfStopped();
    void finishRun();
    bool isFirstForOutput(int index) const;

    std::vector<std::unique_ptr<Job>> m_jobs;
    QString m_outputFolder;
    // The output folder, held for the whole run, and its work folder.
    std::shared_ptr<OutputPlacement> m_placement;
    QString m_optimiser;
    bool m_optimiserAvailable = false;
    int m_engineLevel = 0;
    bool m_overwrite = false;
    QString m_engineWorker;
    EngineLimits m_engineLimits;
    int m_parallel = 1;
    // Optimisers and checks that may run at once: the jobs, or more where there are
    // more processors.
    int m_places = 1;
    // Optimisers running, and checks (or decodings of a running optimiser's source).
    int m_running = 0;
    int m_checking = 0;
    // Of those, the checks of finished files.
    int m_checks = 0;
    int m_done = 0;
    bool m_starting = false;
    bool m_stopping = false;
    bool m_finished = false;
    std::function<bool()> m_stopCheck;
    // The optimisers running, by file.
    QHash<int, OptimiserProcess*> m_processes;
    // Jobs are taken in list order; one that must wait for an earlier job with the same
    // output is passed over and released into m_released when that job ends.
    int m_cursor = 0;
    std::set<int> m_released;
    // Files copied ahead of a free optimiser, in the order they were taken.
    std::deque<int> m_copied;
    // A copy found the disk full while other files held space: none is made until one
    // of them has ended.
    bool m_waitingForSpace = false;
    // Files that hold space in the output folder: copied and not yet done.
    std::set<int> m_holders;
    // Files whose copy or optimiser found the disk full while others held space, in the
    // order put back; and the one of them that now runs alone, or -1.
    std::deque<int> m_putBack;
    int m_alone = -1;
    // Files whose optimiser has ended, waiting for a place for their check, in order.
    std::deque<int> m_unchecked;
    qint64 m_uncheckedBytes = 0;
    // Files whose optimiser runs, in the order they started.
    std::deque<int> m_optimising;
    QHash<QString, QList<int>> m_byOutput;
    SameFileCheck m_sources;
    // The engine's workers, with the count of processors that no optimiser, engine or check
    // uses while no file waits to start, for the running engines to take on.
    std::unique_ptr<EngineWorkerPool> m_workers;
    // The threads that wait for the workers; last, so that it waits for them before the
    // workers and the jobs go.
    QThreadPool m_enginePool;
};

} // namespace Core
