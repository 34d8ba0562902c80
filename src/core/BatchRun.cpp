#include "core/BatchRun.h"

#include "core/EngineWorkerPool.h"
#include "core/OptimiserProcess.h"
#include "core/OutputPlacement.h"
#include "core/PathKey.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <climits>

namespace Core {

namespace {

// How much may wait for a free place to be checked, in bytes of source files: about a
// second of checking on a common machine, so that the files done keep close behind the
// optimisers, and the end of a run has little checking left.
constexpr qint64 kMostUncheckedBytes = 16 << 20;

// How long a stopping run lets an optimiser end by itself before it is killed.
constexpr int kStopGraceMs = 2000;

} // namespace

struct BatchRun::Job
{
    FileReduction reduction;
    QString outputKey;
    // How the optimiser ended, kept until the check runs.
    OptimiserEnd end;
    // The source is being decoded ahead of the check, on a worker.
    bool decodingSource = false;
    bool sourceDecoded = false;
    // Another file held space in the output folder at some time while this one did.
    bool shared = false;
    // The room left in the output folder as an optimiser that failed ended, or -1.
    qint64 roomAtEnd = -1;
    // The engine refused the source: the optimiser has it next.
    bool optimiserNext = false;
};

BatchRun::BatchRun(const QList<File>& files, const QString& outputFolder, const QStringList& sources,
    const QString& optimiser, int jobs, QObject* parent)
    : QObject(parent)
    , m_outputFolder(outputFolder)
    , m_optimiser(optimiser)
    , m_parallel(std::max(1, jobs))
    , m_places(std::max(m_parallel, QThread::idealThreadCount()))
{
    m_enginePool.setMaxThreadCount(m_parallel);
    m_jobs.reserve(files.size());
    for (const File& file : files) {
        auto job = std::make_unique<Job>();
        job->reduction = FileReduction(file.source);
        job->reduction.setOutputFolder(outputFolder, file.relativeOutput);
        job->outputKey = Main::pathKey(job->reduction.outputPath());
        m_byOutput[job->outputKey].append(static_cast<int>(m_jobs.size()));
        m_jobs.push_back(std::move(job));
    }
    for (const QString& source : sources)
        m_sources.add(source);
}

BatchRun::~BatchRun()
{
    // The engines' threads are waited for before the workers go (m_enginePool goes
    // first): the workers they wait on end at once.
    if (m_workers)
        m_workers->stopBusy();
}

const ReductionOutcome& BatchRun::outcome(int index) const
{
    return m_jobs.at(index)->reduction.outcome();
}

const QString& BatchRun::fileName(int index) const
{
    return m_jobs.at(index)->reduction.fileName();
}

void BatchRun::start()
{
    if (m_jobs.empty()) {
        m_finished = true;
        Q_EMIT finished();
        return;
    }
    m_placement = std::make_shared<OutputPlacement>(m_outputFolder);
    m_optimiserAvailable = !OptimiserProcess::startProblem(m_optimiser).has_value();
    if (m_engineLevel > 0) {
        m_workers = std::make_unique<EngineWorkerPool>(m_engineWorker, m_engineLimits.memoryFor(m_parallel));
        connect(m_workers.get(), &EngineWorkerPool::workerStarted, this, &BatchRun::childStarted);
        connect(m_workers.get(), &EngineWorkerPool::workerEnded, this, &BatchRun::childEnded);
    }
    startMore();
}

bool BatchRun::isFirstForOutput(int index) const
{
    return m_byOutput.value(m_jobs.at(index)->outputKey).constFirst() == index;
}

int BatchRun::nextJob()
{
    const int n = count();
    while (m_cursor < n && !isFirstForOutput(m_cursor))
        ++m_cursor;
    const int released = m_released.empty() ? INT_MAX : *m_released.begin();
    const int fromCursor = m_cursor < n ? m_cursor : INT_MAX;
    if (released < fromCursor) {
        m_released.erase(m_released.begin());
        return released;
    }
    if (fromCursor == INT_MAX)
        return -1;
    ++m_cursor;
    return fromCursor;
}

void BatchRun::startMore()
{
    // A job that ends as it is copied (the copy failed) comes back here; the loops below
    // go on instead, so a long run of such files does not nest.
    if (m_starting)
        return;
    if (!m_stopping && m_stopCheck && m_stopCheck()) {
        stop();
        return;
    }
    m_starting = true;
    while (!m_stopping && m_running < m_parallel) {
        // A file that ends as it is copied may stop the run: no more are taken then.
        while (!m_stopping && m_copied.empty() && copyNext(false)) { }
        if (m_copied.empty())
            break;
        const int index = m_copied.front();
        m_copied.pop_front();
        ++m_running;
        startOptimiser(index);
    }
    // While the optimisers run, the next files are copied, so that a place that comes
    // free starts its optimiser at once; but only into room the running ones will not need.
    while (!m_stopping && static_cast<int>(m_copied.size()) < m_parallel && copyNext(true)) { }
    startChecks();
    noteIdleProcessors();
    m_starting = false;
    finishIfStopped();
}

// Fills the places no optimiser uses: first the checks of files whose optimiser has ended,
// in order, then the decoding of a running optimiser's source, so that its check has only
// the copy left to decode when it ends. One check always runs when any waits, so that each
// output is placed and reported soon after its optimiser ends even while every processor
// is busy; more wait for a free place, but only so long: when too much waits, the oldest
// is checked at once.
void BatchRun::startChecks()
{
    for (;;) {
        // A stopping run has no optimisers left to make room for.
        const bool freePlace = m_running + m_checking < m_places || m_stopping;
        const bool mayCheck = freePlace || m_checks == 0 || m_uncheckedBytes > kMostUncheckedBytes;
        const auto ready = std::find_if(
            m_unchecked.begin(), m_unchecked.end(), [this](int index) { return !m_jobs.at(index)->decodingSource; });
        if (mayCheck && ready != m_unchecked.end()) {
            const int index = *ready;
            m_unchecked.erase(ready);
            m_uncheckedBytes -= checkedBytes(index);
            check(index);
            continue;
        }
        if (!freePlace || m_stopping)
            return;
        const auto ahead = std::find_if(m_optimising.begin(), m_optimising.end(), [this](int index) {
            const Job& job = *m_jobs.at(index);
            return !job.decodingSource && !job.sourceDecoded;
        });
        if (ahead == m_optimising.end())
            return;
        decodeSourceAhead(*ahead);
    }
}

// Takes the next file that may start and copies it; false when there is none, or when it
// is a copy ahead that the disk has no room for. A file whose copy failed is done at once:
// no copy, no optimiser, and the outcome says why. A full disk fails a file only when
// nothing else of the run holds space: otherwise the file waits until something has ended.
// A file put back for want of room (putBackForRoom()) goes first once nothing else holds
// space, and alone: nothing else is copied until it ends.
bool BatchRun::copyNext(bool ahead)
{
    if (m_waitingForSpace || m_alone >= 0)
        return false;
    int index = -1;
    if (!m_putBack.empty() && m_holders.empty() && !ahead) {
        index = m_putBack.front();
        m_putBack.pop_front();
        m_alone = index;
    } else {
        index = nextJob();
    }
    if (index < 0)
        return false;
    Job& job = *m_jobs.at(index);
    if (ahead && !roomToCopyAhead(index)) {
        m_released.insert(index);
        return false;
    }
    job.reduction.keepRecord(Provenance::levelName(m_engineLevel), m_overwrite);
    if (job.reduction.copy(m_placement, [this](const QString& path) { return m_sources.wouldReplace(path); })) {
        m_copied.push_back(index);
        holdSpace(index);
        return true;
    }
    const bool othersHoldSpace = m_running > 0 || m_checking > 0 || !m_unchecked.empty() || !m_copied.empty();
    if (job.reduction.copyFoundDiskFull() && othersHoldSpace) {
        renew(index);
        m_released.insert(index);
        m_waitingForSpace = true;
        return false;
    }
    endJob(index);
    return true;
}

// A copy ahead must leave room for what the running optimisers write: each new file may
// be as large as its source.
bool BatchRun::roomToCopyAhead(int index) const
{
    qint64 needed = QFileInfo(m_jobs.at(index)->reduction.outcome().source).size();
    for (const int running : m_optimising)
        needed += std::max<qint64>(0, m_jobs.at(running)->reduction.outcome().sizeBefore);
    for (const int copied : m_copied)
        needed += std::max<qint64>(0, m_jobs.at(copied)->reduction.outcome().sizeBefore);
    const qint64 available = m_placement->availableBytes();
    return available < 0 || available > needed;
}

void BatchRun::startOptimiser(int index)
{
    Q_EMIT fileStarted(index);
    m_optimising.push_back(index);
    if (m_engineLevel > 0)
        startEngine(index);
    else
        startOptimiserProcess(index);
}

void BatchRun::startOptimiserProcess(int index)
{
    m_jobs.at(index)->reduction.setMethod(QFileInfo(m_optimiser).completeBaseName());
    auto* process = new OptimiserProcess(this);
    process->setWorkingFolder(*m_placement);
    m_processes.insert(index, process);
    connect(process, &OptimiserProcess::ended, this, [this, index, process](const OptimiserEnd& end) {
        m_processes.remove(index);
        process->deleteLater();
        verify(index, end);
    });
    process->start(m_optimiser, m_jobs.at(index)->reduction.optimiserArguments());
    const qint64 processId = process->processId();
    if (processId > 0) {
        Q_EMIT childStarted(processId);
        connect(process, &OptimiserProcess::ended, this, [this, processId] { Q_EMIT childEnded(processId); });
    }
}

// The engine takes the optimiser's place and ends as one that succeeded would: whatever
// went wrong is in the file's outcome, and the check still follows. Its worker is taken
// here, on the run's thread, which every worker dies with; the engine's thread only waits
// for the answer.
void BatchRun::startEngine(int index)
{
    Job* job = m_jobs.at(index).get();
    EngineWorker* worker = m_workers->take();
    const int level = m_engineLevel;
    const int threads = engineThreads();
    const std::chrono::milliseconds timeLimit = m_engineLimits.timeFor(job->reduction.copiedBytes(), level);
    const bool optimiserAvailable = m_optimiserAvailable;
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, index, job, worker, watcher] {
        watcher->deleteLater();
        m_workers->giveBack(worker);
        if (job->optimiserNext && !m_stopping)
            startOptimiserProcess(index);
        else
            verify(index, OptimiserEnd {});
    });
    watcher->setFuture(QtConcurrent::run(&m_enginePool, [job, worker, level, threads, timeLimit, optimiserAvailable] {
        const EngineAnswer answer = worker->reduce(job->reduction.copiedBytes(), level, threads, timeLimit);
        job->optimiserNext = job->reduction.takeEngineAnswer(answer, optimiserAvailable);
    }));
}

// One file's trials get its share of the processors while more files wait; once none
// waits, those that the running files and checks leave idle, so that the last, often
// large, file of a run does not keep one processor busy while the others wait.
int BatchRun::engineThreads() const
{
    const int processors = QThread::idealThreadCount();
    const bool moreToStart = !m_copied.empty() || !m_released.empty() || m_cursor < count();
    if (moreToStart)
        return std::max(1, processors / m_parallel);
    return std::max(1, processors - (m_running - 1) - m_checking);
}

void BatchRun::noteIdleProcessors()
{
    const bool moreToStart = !m_copied.empty() || !m_released.empty() || m_cursor < count();
    const int idle = QThread::idealThreadCount() - m_running - m_checking;
    if (m_workers)
        m_workers->idleProcessors().store(moreToStart || m_stopping ? 0 : std::max(0, idle), std::memory_order_relaxed);
}

// The optimiser's place goes to the next file at once; the check of its output waits for
// a place of its own. The file counts as done once it is checked.
void BatchRun::verify(int index, const OptimiserEnd& end)
{
    if (!m_stopping && m_stopCheck && m_stopCheck())
        stop();
    --m_running;
    m_waitingForSpace = false;
    m_optimising.erase(std::find(m_optimising.begin(), m_optimising.end(), index));
    // Ended by the stop, or cut short by the same signal: the file is not done. The stop
    // ends the engine's workers at once, and takes no time to check an engine's work.
    if (m_stopping && (!end.succeeded() || m_engineLevel > 0)) {
        m_jobs.at(index)->reduction.abandon(ReductionFailure::Interrupted);
        startMore();
        return;
    }
    m_jobs.at(index)->end = end;
    // Checked at once: by the time the file is checked, others may have freed the room it
    // lacked.
    if (!end.succeeded())
        m_jobs.at(index)->roomAtEnd = m_placement->availableBytes();
    m_unchecked.push_back(index);
    m_uncheckedBytes += checkedBytes(index);
    startMore();
}

qint64 BatchRun::checkedBytes(int index) const
{
    return std::max<qint64>(0, m_jobs.at(index)->reduction.outcome().sizeBefore);
}

void BatchRun::check(int index)
{
    ++m_checking;
    ++m_checks;
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, index, watcher] {
        watcher->deleteLater();
        --m_checking;
        --m_checks;
        if (!putBackForRoom(index))
            endJob(index);
    });
    Job* job = m_jobs.at(index).get();
    watcher->setFuture(QtConcurrent::run([job] { job->reduction.finish(job->end); }));
}

// The file's copy is in the output folder: it and the others there share the disk.
void BatchRun::holdSpace(int index)
{
    m_holders.insert(index);
    if (m_holders.size() > 1) {
        for (const int holder : m_holders)
            m_jobs.at(holder)->shared = true;
    }
}

// The file starts again from nothing, to be copied once more.
void BatchRun::renew(int index)
{
    Job& job = *m_jobs.at(index);
    FileReduction fresh(job.reduction.outcome().source);
    fresh.setOutputFolder(m_outputFolder, job.reduction.relativeOutputPath());
    job.reduction = std::move(fresh);
    job.end = {};
    job.decodingSource = false;
    job.sourceDecoded = false;
    job.shared = false;
    job.roomAtEnd = -1;
    job.optimiserNext = false;
}

// A file whose copy or optimiser found the disk full while other files of the run also
// held space may have failed only for the room they took: it is put back, to be done
// again alone once nothing else holds space. One that had the disk to itself has failed.
bool BatchRun::putBackForRoom(int index)
{
    Job& job = *m_jobs.at(index);
    const ReductionOutcome& outcome = job.reduction.outcome();
    // An optimiser needs room for a new file beside the copy: one that failed with less
    // left than that may have failed for want of it.
    const bool optimiserWithoutRoom = outcome.failure == ReductionFailure::OptimiserFailed
        && job.end.how == OptimiserEnd::How::Exited && job.roomAtEnd >= 0 && job.roomAtEnd < outcome.sizeBefore;
    if (m_stopping || !job.shared || (outcome.failure != ReductionFailure::OutputFolderFull && !optimiserWithoutRoom))
        return false;
    m_holders.erase(index);
    if (m_alone == index)
        m_alone = -1;
    // Its copy has gone: a copy that waits for room may try again.
    m_waitingForSpace = false;
    renew(index);
    m_putBack.push_back(index);
    startMore();
    return true;
}

void BatchRun::decodeSourceAhead(int index)
{
    ++m_checking;
    Job* job = m_jobs.at(index).get();
    job->decodingSource = true;
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, job, watcher] {
        watcher->deleteLater();
        --m_checking;
        job->decodingSource = false;
        job->sourceDecoded = true;
        startMore();
    });
    watcher->setFuture(QtConcurrent::run([job] { job->reduction.decodeSource(); }));
}

void BatchRun::endJob(int index)
{
    ++m_done;
    m_waitingForSpace = false;
    m_holders.erase(index);
    if (m_alone == index)
        m_alone = -1;
    QList<int>& sameOutput = m_byOutput[m_jobs.at(index)->outputKey];
    sameOutput.removeFirst();
    if (!sameOutput.isEmpty() && sameOutput.constFirst() < m_cursor)
        m_released.insert(sameOutput.constFirst());
    Q_EMIT fileFinished(index);
    if (m_done == count()) {
        finishRun();
        return;
    }
    startMore();
}

void BatchRun::stop()
{
    if (m_stopping || m_finished)
        return;
    m_stopping = true;
    // Copies made ahead for optimisers that will not start now.
    for (const int index : std::as_const(m_copied))
        m_jobs.at(index)->reduction.abandon(ReductionFailure::Interrupted);
    m_copied.clear();
    const QList<OptimiserProcess*> running = m_processes.values();
    for (OptimiserProcess* process : running)
        process->terminate();
    if (m_workers)
        m_workers->stopBusy();
    QTimer::singleShot(kStopGraceMs, this, [this] {
        const QList<OptimiserProcess*> left = m_processes.values();
        for (OptimiserProcess* process : left)
            process->kill();
    });
    startMore();
}

void BatchRun::finishIfStopped()
{
    if (m_stopping && !m_finished && m_running == 0 && m_checking == 0)
        finishRun();
}

void BatchRun::finishRun()
{
    // A stop asked for as the last file ends has finished the run already.
    if (m_finished)
        return;
    m_finished = true;
    // The work folder and the workers go before the run says it has ended.
    m_placement.reset();
    m_workers.reset();
    Q_EMIT finished();
}

} // namespace Core
