/*
 * Runs one file through an engine worker while a pool thread waits for the answer. start() takes a
 * worker and queues a wait that hands the copied bytes to it and the answer to the FileReduction.
 * The watcher's finished slot, back on this object's thread, returns the worker and emits
 * refused() or an empty ToolEnd.
 */
#include "core/reduction/EngineReducer.h"

#include "core/processes/EngineWorkerPool.h"
#include "core/reduction/FileReduction.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace Core {

EngineReducer::EngineReducer(EngineWorkerPool& workers, QThreadPool& waiters, const Settings& settings, QObject* parent)
    : Reducer(parent)
    , m_workers(workers)
    , m_waiters(waiters)
    , m_settings(settings)
{
}

void EngineReducer::start(FileReduction& file)
{
    m_worker = m_workers.take();
    // Plain copies for the lambda below, so the pool thread reads neither this object nor
    // m_settings.
    EngineWorker* worker = m_worker;
    FileReduction* reduction = &file;
    const int level = m_settings.level;
    const int threads = m_settings.threads;
    const std::chrono::milliseconds timeLimit = m_settings.limits.timeFor(file.copiedBytes(), level);
    const bool optimiserAvailable = m_settings.optimiserAvailable;
    auto* watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher] {
        const bool refused = watcher->result();
        watcher->deleteLater();
        m_workers.giveBack(m_worker);
        // Cleared so a later stop() cannot kill a worker that is back in the pool.
        m_worker = nullptr;
        if (refused)
            Q_EMIT this->refused();
        else
            Q_EMIT ended(ToolEnd {});
    });
    watcher->setFuture(
        QtConcurrent::run(&m_waiters, [reduction, worker, level, threads, timeLimit, optimiserAvailable] {
            const EngineAnswer answer = worker->reduce(reduction->copiedBytes(), level, threads, timeLimit);
            return reduction->takeEngineAnswer(answer, optimiserAvailable) == FileReduction::AfterEngine::RunOptimiser;
        }));
}

void EngineReducer::stop()
{
    if (m_worker)
        m_worker->kill();
}

} // namespace Core
