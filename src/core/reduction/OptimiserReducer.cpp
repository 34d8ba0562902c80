/*
 * Runs the optimiser as a child process for one copied file. start() names the method after the
 * program file, runs it in the placement's work folder, and sets limits from the job count and the
 * copied bytes. The process's end is passed on as ended(). stop() asks the child to end and kills
 * it two seconds later if it has not.
 */
#include "core/reduction/OptimiserReducer.h"

#include "core/processes/OptimiserProcess.h"
#include "core/reduction/FileReduction.h"

#include <QFileInfo>
#include <QTimer>

namespace Core {

namespace {

// How long a stopped optimiser may take to end by itself before it is killed.
constexpr int kStopGraceMs = 2000;

} // namespace

OptimiserReducer::OptimiserReducer(const QString& program, const EngineLimits& limits, int jobs, QObject* parent)
    : Reducer(parent)
    , m_program(program)
    , m_limits(limits)
    , m_jobs(jobs)
    , m_process(new OptimiserProcess(this))
{
}

void OptimiserReducer::start(FileReduction& file)
{
    file.setMethod(QFileInfo(m_program).completeBaseName());
    m_process->setWorkingFolder(*file.placement());
    m_process->setLimits(m_limits.memoryFor(m_jobs), m_limits.optimiserTimeFor(file.copiedBytes()));
    connect(m_process, &OptimiserProcess::ended, this, &Reducer::ended);
    m_process->start(m_program, file.optimiserArguments());
    // A process id of zero or less reports no child, so childStarted() and childEnded() are sent
    // only as a pair for a child that did start.
    const qint64 processId = m_process->processId();
    if (processId > 0) {
        Q_EMIT childStarted(processId);
        connect(m_process, &OptimiserProcess::ended, this, [this, processId] { Q_EMIT childEnded(processId); });
    }
}

void OptimiserReducer::stop()
{
    m_process->terminate();
    QTimer::singleShot(kStopGraceMs, m_process, &OptimiserProcess::kill);
}

} // namespace Core
