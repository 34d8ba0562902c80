#pragma once

#include "core/processes/EngineWorker.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

namespace Core {

// The engine's workers of one run, reused from file to file: a file takes an idle worker,
// or a new one when none is idle, and gives it back when the engine has answered; a
// worker that failed is gone, and the next file starts a new one in its place. Workers
// are taken and given back on the run's thread (the thread they die with), and worked
// with on any. Every worker shares one count of the processors that the run leaves idle.
class EngineWorkerPool : public QObject
{
    Q_OBJECT

public:
    EngineWorkerPool(const QString& program, qint64 memoryLimit, QObject* parent = nullptr);
    // Ends every worker.
    ~EngineWorkerPool() override;

    // Processors that nothing of the run uses, for a large file's later stages to take
    // on: written here, read by every worker.
    std::atomic<int>& idleProcessors() { return *m_idleProcessors; }

    // A worker for one file; one that could not be started answers why from its reduce().
    EngineWorker* take();
    // The worker's file is done: it waits for the next while it runs.
    void giveBack(EngineWorker* worker);
    // Ends at once the workers busy with a file; each file answers Stopped.
    void stopBusy();

Q_SIGNALS:
    // A worker process started or ended, for whoever must be able to end it.
    void workerStarted(qint64 processId);
    void workerEnded(qint64 processId);

private:
    void drop(std::unique_ptr<EngineWorker> worker);

    EngineWorker::Settings m_settings;
    std::vector<std::unique_ptr<EngineWorker>> m_idle;
    std::vector<std::unique_ptr<EngineWorker>> m_busy;
    // The shared count: in memory that the workers map, where the system has it.
    int m_sharedDescriptor = -1;
    std::atomic<int>* m_idleProcessors = nullptr;
    std::atomic<int> m_ownIdleProcessors {0};
};

} // namespace Core
