#pragma once

#include <QtGlobal>

namespace Core {

// Hands out a run's processors. Reducers come first: as many run as the run has jobs.
// Checks of reduced files take the places left: the jobs, or more where there are more processors. One check always may
// run while any waits, so that outputs are placed as the run goes even while every processor is busy; more wait for a
// free place, but only so long: past a limit of bytes waiting, one is checked at once. What the run leaves idle goes to
// the engine.
class ProcessorBudget
{
public:
    // How much may wait for a free place to be checked, in bytes of copied files: about a
    // second of checking on a common machine, so that the files done keep close behind the
    // reducers, and the end of a run has little checking left.
    static constexpr qint64 kMostWaitingBytes = 16 << 20;

    ProcessorBudget(int jobs, int processors);

    int jobs() const { return m_jobs; }
    int reducers() const { return m_reducers; }
    // Checks running.
    int checks() const { return m_checks; }

    bool mayStartReducer() const { return m_reducers < m_jobs; }
    void reducerStarted() { ++m_reducers; }
    void reducerEnded() { --m_reducers; }

    // A place that neither a reducer nor a check uses; every place is free to a stopping
    // run, which has no reducers left to make room for.
    bool hasFreePlace() const { return m_reducers + m_checks < m_places || m_stopping; }
    // Whether a file waiting for its check may be checked now.
    bool mayCheck() const { return hasFreePlace() || m_checks == 0 || m_waitingBytes > kMostWaitingBytes; }
    void checkWaiting(qint64 bytes) { m_waitingBytes += bytes; }
    void checkStarted(qint64 bytes);
    void checkEnded();

    void stop() { m_stopping = true; }

    // The threads for one file's engine as it starts (counted among the reducers): its
    // share of the processors while more files wait to start; once none waits, those the
    // other reducers and the checks leave idle, so that the last, often large, file of a
    // run does not keep one processor busy while the others wait.
    int engineThreads(bool moreToStart) const;
    // The processors that nothing of the run uses, for the running engines to take on:
    // none while more files wait to start, or the run stops.
    int idleProcessors(bool moreToStart) const;

private:
    int m_jobs;
    int m_processors;
    int m_places;
    int m_reducers = 0;
    int m_checks = 0;
    qint64 m_waitingBytes = 0;
    bool m_stopping = false;
};

} // namespace Core
