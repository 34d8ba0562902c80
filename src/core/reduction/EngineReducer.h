#pragma once

#include "core/processes/EngineLimits.h"
#include "core/reduction/Reducer.h"

class QThreadPool;

namespace Core {

class EngineWorker;
class EngineWorkerPool;

// Reduces a file with the program's own PNG engine, in one of the run's worker processes,
// and ends as an optimiser that succeeded would: whatever went wrong is in the file's
// outcome, for the check that follows. A source that the engine refuses is refused() when
// there is an optimiser to take it. The worker is taken and given back on the run's
// thread, which every worker dies with; a thread of the pool only waits for its answer.
class EngineReducer : public Reducer
{
    Q_OBJECT
public:
    struct Settings
    {
        // The effort level (1 to 4), and the threads of the file's trials.
        int level = 1;
        int threads = 1;
        EngineLimits limits;
        bool optimiserAvailable = false;
    };

    EngineReducer(EngineWorkerPool& workers, QThreadPool& waiters, const Settings& settings, QObject* parent = nullptr);

    void start(FileReduction& file) override;
    // Kills the worker at once; the file's outcome says it stopped.
    void stop() override;

private:
    EngineWorkerPool& m_workers;
    QThreadPool& m_waiters;
    Settings m_settings;
    EngineWorker* m_worker = nullptr;
};

} // namespace Core
