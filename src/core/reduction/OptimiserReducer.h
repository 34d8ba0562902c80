#pragma once

#include "core/processes/EngineLimits.h"
#include "core/reduction/Reducer.h"

#include <QString>

namespace Core {

class OptimiserProcess;

// Reduces a file with the optimiser program as a child process, started in the work
// folder on the copy's bare name, under the limits of one of this many jobs.
class OptimiserReducer : public Reducer
{
    Q_OBJECT
public:
    OptimiserReducer(const QString& program, const EngineLimits& limits, int jobs, QObject* parent = nullptr);

    void start(FileReduction& file) override;
    // Asks the child to end, and kills it if it has not after a short grace.
    void stop() override;

private:
    QString m_program;
    EngineLimits m_limits;
    int m_jobs = 1;
    OptimiserProcess* m_process = nullptr;
};

} // namespace Core
