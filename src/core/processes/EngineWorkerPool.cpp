/*
 * Keeps the engine's workers of one run in an idle list and a busy list, and owns both. take()
 * moves an idle worker, or a newly started one, to the busy list. giveBack() returns it to the
 * idle list while it runs, and otherwise drops it. Dropping destroys the worker, which ends its
 * process, and then signals its id. On Linux the idle-processor count lives in a shared memfd page
 * that each worker is handed by descriptor; elsewhere, or when that fails, it is the pool's own
 * atomic, which no worker sees.
 */
#include "core/processes/EngineWorkerPool.h"

#include <algorithm>
#include <new>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace Core {

EngineWorkerPool::EngineWorkerPool(const QString& program, qint64 memoryLimit, QObject* parent)
    : QObject(parent)
    , m_idleProcessors(&m_ownIdleProcessors)
{
    m_settings.program = program;
    m_settings.memoryLimit = memoryLimit;
#ifdef Q_OS_LINUX
    // Only a lock-free atomic works across processes in shared memory.
    static_assert(std::atomic<int>::is_always_lock_free);
    const int descriptor
        = EngineWorker::aboveWorkerDescriptors(::memfd_create("tamberlow-idle-processors", MFD_CLOEXEC));
    // Sized to one atomic before mapping, since touching a mapping past the file's end faults.
    if (descriptor >= 0 && ::ftruncate(descriptor, sizeof(std::atomic<int>)) == 0) {
        void* shared = ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
        if (shared != MAP_FAILED) {
            m_idleProcessors = new (shared) std::atomic<int>(0);
            m_sharedDescriptor = descriptor;
            m_settings.idleProcessors = descriptor;
            return;
        }
    }
    if (descriptor >= 0)
        ::close(descriptor);
#endif
}

EngineWorkerPool::~EngineWorkerPool()
{
    // The run has waited for its engines' threads: no busy worker is still worked with.
    for (std::unique_ptr<EngineWorker>& worker : m_busy)
        drop(std::move(worker));
    for (std::unique_ptr<EngineWorker>& worker : m_idle)
        drop(std::move(worker));
#ifdef Q_OS_LINUX
    if (m_sharedDescriptor >= 0) {
        ::munmap(m_idleProcessors, sizeof(std::atomic<int>));
        ::close(m_sharedDescriptor);
    }
#endif
}

EngineWorker* EngineWorkerPool::take()
{
    std::unique_ptr<EngineWorker> worker;
    if (!m_idle.empty()) {
        worker = std::move(m_idle.back());
        m_idle.pop_back();
    } else {
        worker = std::make_unique<EngineWorker>(m_settings);
        // A worker that failed to start is still handed out, so that its reduce() answers why, but
        // no start is signalled.
        if (worker->processId() > 0)
            Q_EMIT workerStarted(worker->processId());
    }
    m_busy.push_back(std::move(worker));
    return m_busy.back().get();
}

void EngineWorkerPool::giveBack(EngineWorker* worker)
{
    const auto busy
        = std::find_if(m_busy.begin(), m_busy.end(), [worker](const auto& it) { return it.get() == worker; });
    // A worker the pool did not hand out, or one already given back, is ignored.
    if (busy == m_busy.end())
        return;
    std::unique_ptr<EngineWorker> back = std::move(*busy);
    m_busy.erase(busy);
    if (back->isRunning())
        m_idle.push_back(std::move(back));
    else
        drop(std::move(back));
}

void EngineWorkerPool::stopBusy()
{
    // Only killed here; each busy reduce() reaps its own worker.
    for (const std::unique_ptr<EngineWorker>& worker : m_busy)
        worker->kill();
}

void EngineWorkerPool::drop(std::unique_ptr<EngineWorker> worker)
{
    // Read before the worker is destroyed.
    const qint64 processId = worker->processId();
    worker.reset();
    if (processId > 0)
        Q_EMIT workerEnded(processId);
}

} // namespace Core
