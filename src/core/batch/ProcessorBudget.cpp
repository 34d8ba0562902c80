/*
 * Tracks reducers and checks running against the processor count, and decides from them how many
 * threads an engine may take and what lies idle.
 */
#include "core/batch/ProcessorBudget.h"

#include <algorithm>

namespace Core {

ProcessorBudget::ProcessorBudget(int jobs, int processors)
    : m_jobs(std::max(1, jobs))
    , m_processors(std::max(1, processors))
    , m_places(std::max(m_jobs, processors))
{
}

void ProcessorBudget::checkStarted(qint64 bytes)
{
    m_waitingBytes -= bytes;
    ++m_checks;
}

void ProcessorBudget::checkEnded()
{
    --m_checks;
}

int ProcessorBudget::engineThreads(bool moreToStart) const
{
    if (moreToStart)
        return std::max(1, m_processors / m_jobs);
    // With 8 processors, 3 reducers counting this one and 1 check, the engine gets 8 - 2 - 1 = 5
    // threads.
    return std::max(1, m_processors - (m_reducers - 1) - m_checks);
}

int ProcessorBudget::idleProcessors(bool moreToStart) const
{
    if (moreToStart || m_stopping)
        return 0;
    return std::max(0, m_processors - m_reducers - m_checks);
}

} // namespace Core
