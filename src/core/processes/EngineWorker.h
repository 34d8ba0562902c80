#pragma once

#include "core/processes/EngineAnswer.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <mutex>

namespace Core {

// One worker process of the engine (the program folder's tamberlow-engine), started at
// once and given one file after another. reduce() blocks, so it is meant for a worker
// thread; kill() may come from any other. The worker dies with the thread that started
// it (its parent-death signal), so that no worker outlives the batch, however the batch
// ends: start workers on a thread that lives as long as the run.
class EngineWorker
{
public:
    struct Settings
    {
        QString program;
        // The worker's address space, in bytes; 0 for no limit of its own.
        qint64 memoryLimit = 0;
        // A descriptor of the shared count of idle processors (see EngineWorkerPool), or -1.
        int idleProcessors = -1;
    };

    explicit EngineWorker(const Settings& settings);
    // Ends the worker if it still runs.
    ~EngineWorker();
    EngineWorker(const EngineWorker&) = delete;
    EngineWorker& operator=(const EngineWorker&) = delete;

    // The id the worker was started with, 0 when it did not start.
    qint64 processId() const { return m_processId; }
    // True while the worker runs and may take another file: it has not failed, nor been
    // killed.
    bool isRunning() const;

    // Sends a PNG to the worker and waits for the engine's answer at this effort level
    // (1 to 4), its trials on up to `threads` threads. A worker that has not answered
    // within the time limit is killed. A worker that did not start answers why at once;
    // one that has failed is gone, and answers nothing more.
    EngineAnswer reduce(const QByteArray& source, int level, int threads, std::chrono::milliseconds timeLimit);

    // Ends the worker at once; the file it works on answers Stopped.
    void kill();

    // Moves a descriptor above those a worker is given (0 to 3), so that handing them over
    // cannot overwrite it; answers the descriptor to use, -1 when it could not be moved.
    static int aboveWorkerDescriptors(int descriptor);

private:
    void start(const Settings& settings);
    // Kills and reaps the worker, and answers how it ended.
    EngineAnswer end(EngineAnswer::How how, const QString& detail = {});
    QString memoryLimitText() const;

    qint64 m_processId = 0;
    qint64 m_memoryLimit = 0;
    // The worker's end of the conversation; -1 once it has gone.
    int m_socket = -1;
    // Why the worker did not start, for a worker that did not.
    EngineAnswer m_startFailure;
    // Guards the running worker's id against a kill() while it is reaped.
    mutable std::mutex m_mutex;
    // Started and not yet reaped; killed by kill().
    bool m_running = false;
    bool m_killed = false;
};

} // namespace Core
