#include "core/batch/BatchRun.h"

#include "core/batch/CpuQuota.h"
#include "core/batch/StartOrder.h"
#include "core/files/PathKey.h"
#include "core/placement/NameHolder.h"
#include "core/placement/OutputPlacement.h"
#include "core/processes/EngineWorkerPool.h"
#include "core/processes/OptimiserProcess.h"
#include "core/reduction/EngineReducer.h"
#include "core/reduction/OptimiserReducer.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace Core {

struct BatchRun::Job
{
    FileReduction reduction;
    // The earlier file this one gives its output name up to.
    QString yieldsTo;
    // How the reducer ended, kept until the check runs.
    ToolEnd end;
    // The room left in the output folder as a reducer that failed ended, or -1.
    qint64 roomAtEnd = -1;
};

BatchRun::BatchRun(const QList<File>& files, const QString& outputFolder, const QStringList& sources,
    const QString& optimiser, int jobs, QObject* parent)
    : QObject(parent)
    , m_outputFolder(outputFolder)
    , m_optimiser(optimiser)
    , m_budget(jobs, availableProcessors())
{
    m_workerWaits.setMaxThreadCount(m_budget.jobs());
    m_jobs.reserve(files.size());
    for (const File& file : files) {
        auto job = std::make_unique<Job>();
        job->reduction = FileReduction(file.source);
        job->reduction.setOutputFolder(outputFolder, file.relativeOutput);
        job->yieldsTo = file.yieldsTo;
        m_queue.append(Core::pathKey(job->reduction.outputPath()));
        m_jobs.push_back(std::move(job));
    }
    m_queue.setTurns(
        startOrder(files.size(), m_budget.jobs(), [&](int i) { return QFileInfo(files.at(i).source).size(); }));
    for (const QString& source : sources)
        m_sources.add(source);
}

BatchRun::~BatchRun()
{
    // The engines' threads are waited for before the workers go (m_workerWaits goes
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
        m_workers = std::make_unique<EngineWorkerPool>(m_engineWorker, m_limits.memoryFor(m_budget.jobs()));
        connect(m_workers.get(), &EngineWorkerPool::workerStarted, this, &BatchRun::childStarted);
        connect(m_workers.get(), &EngineWorkerPool::workerEnded, this, &BatchRun::childEnded);
    }
    startMore();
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
    while (!m_stopping && m_budget.mayStartReducer()) {
        // A file that ends as it is copied may stop the run: no more are taken then.
        while (!m_stopping && m_copied.empty() && copyNext(false)) { }
        if (m_copied.empty())
            break;
        const int index = m_copied.front();
        m_copied.pop_front();
        m_budget.reducerStarted();
        startReducing(index);
    }
    // While the reducers run, the next files are copied, so that a place that comes free
    // starts its reducer at once; but only into room the running ones will not need.
    while (!m_stopping && static_cast<int>(m_copied.size()) < m_budget.jobs() && copyNext(true)) { }
    startChecks();
    noteIdleProcessors();
    m_starting = false;
    finishIfStopped();
}

// Fills the places no reducer uses with the checks of reduced files, in order.
void BatchRun::startChecks()
{
    while (!m_unchecked.empty() && m_budget.mayCheck()) {
        const int index = m_unchecked.front();
        m_unchecked.pop_front();
        startCheck(index);
    }
}

// Takes the next file that may start and copies it; false when there is none, or when it
// is a copy ahead that the disk has no room for. A file whose copy failed is done at once:
// no copy, no reducer, and the outcome says why. A copy that finds the disk full while
// other files hold room waits for room instead (DiskRoom), and a file put back for want
// of room goes first once nothing else holds any.
bool BatchRun::copyNext(bool ahead)
{
    if (!m_room.mayCopy())
        return false;
    int index = ahead ? -1 : m_room.takePutBack();
    if (index < 0)
        index = m_queue.next();
    if (index < 0)
        return false;
    Job& job = *m_jobs.at(index);
    if (!job.yieldsTo.isEmpty()) {
        job.reduction.refuse(ReductionFailure::SameOutputName,
            nameHolder(m_outputFolder, job.reduction.relativeOutputPath(), job.yieldsTo));
        endJob(index);
        return true;
    }
    if (ahead
        && !m_room.roomToCopyAhead(QFileInfo(job.reduction.outcome().source).size(), m_placement->availableBytes())) {
        m_queue.giveBack(index);
        return false;
    }
    job.reduction.keepRecord(Provenance::levelName(m_engineLevel), m_overwrite);
    job.reduction.keepSourceTime(m_keepSourceTime);
    if (job.reduction.copy(m_placement, [this](const QString& path) { return m_sources.wouldReplace(path); })) {
        m_copied.push_back(index);
        m_room.hold(index, job.reduction.outcome().sizeBefore);
        return true;
    }
    if (job.reduction.copyFoundDiskFull() && !m_room.isFree()) {
        startAfresh(index);
        m_queue.giveBack(index);
        m_room.waitForRoom();
        return false;
    }
    endJob(index);
    return true;
}

bool BatchRun::moreToStart() const
{
    return !m_copied.empty() || m_queue.hasMore();
}

void BatchRun::startReducing(int index)
{
    Q_EMIT fileStarted(index);
    m_reducing.push_back(index);
    runReducer(index, m_engineLevel > 0 ? newEngineReducer() : newOptimiserReducer());
}

Reducer* BatchRun::newOptimiserReducer()
{
    return new OptimiserReducer(m_optimiser, m_limits, m_budget.jobs(), this);
}

Reducer* BatchRun::newEngineReducer()
{
    EngineReducer::Settings settings;
    settings.level = m_engineLevel;
    settings.threads = m_budget.engineThreads(moreToStart());
    settings.limits = m_limits;
    settings.optimiserAvailable = m_optimiserAvailable;
    return new EngineReducer(*m_workers, m_workerWaits, settings, this);
}

void BatchRun::runReducer(int index, Reducer* reducer)
{
    m_reducers.insert(index, reducer);
    connect(reducer, &Reducer::childStarted, this, &BatchRun::childStarted);
    connect(reducer, &Reducer::childEnded, this, &BatchRun::childEnded);
    connect(reducer, &Reducer::ended, this, [this, index, reducer](const ToolEnd& end) {
        m_reducers.remove(index);
        reducer->deleteLater();
        reducerEnded(index, end);
    });
    // What the engine refuses goes to the optimiser, on the copy as it stands.
    connect(reducer, &Reducer::refused, this, [this, index, reducer] {
        m_reducers.remove(index);
        reducer->deleteLater();
        if (m_stopping)
            reducerEnded(index, ToolEnd {});
        else
            runReducer(index, newOptimiserReducer());
    });
    reducer->start(m_jobs.at(index)->reduction);
}

void BatchRun::noteIdleProcessors()
{
    if (m_workers)
        m_workers->idleProcessors().store(m_budget.idleProcessors(moreToStart()), std::memory_order_relaxed);
}

// The reducer's place goes to the next file at once; the check of its output waits for a
// place of its own. The file counts as done once it is checked.
void BatchRun::reducerEnded(int index, const ToolEnd& end)
{
    if (!m_stopping && m_stopCheck && m_stopCheck())
        stop();
    m_budget.reducerEnded();
    m_room.reduced(index);
    m_reducing.erase(std::find(m_reducing.begin(), m_reducing.end(), index));
    // Ended by the stop, or cut short by the same signal: the file is not done. The stop
    // ends the engine's workers at once, and takes no time to check an engine's work.
    if (m_stopping && (!end.succeeded() || m_engineLevel > 0)) {
        m_jobs.at(index)->reduction.abandon(ReductionFailure::Interrupted);
        startMore();
        return;
    }
    m_jobs.at(index)->end = end;
    // Taken at once: by the time the file is checked, others may have freed the room it
    // lacked.
    if (!end.succeeded())
        m_jobs.at(index)->roomAtEnd = m_placement->availableBytes();
    m_unchecked.push_back(index);
    m_budget.checkWaiting(checkedBytes(index));
    startMore();
}

qint64 BatchRun::checkedBytes(int index) const
{
    return std::max<qint64>(0, m_jobs.at(index)->reduction.outcome().sizeBefore);
}

void BatchRun::startCheck(int index)
{
    m_budget.checkStarted(checkedBytes(index));
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, index, watcher] {
        watcher->deleteLater();
        checkEnded(index);
    });
    Job* job = m_jobs.at(index).get();
    watcher->setFuture(QtConcurrent::run([job] { job->reduction.finish(job->end); }));
}

void BatchRun::checkEnded(int index)
{
    m_budget.checkEnded();
    const Job& job = *m_jobs.at(index);
    const bool lackedRoom = !m_stopping && DiskRoom::mayHaveLackedRoom(job.reduction.outcome(), job.end, job.roomAtEnd);
    if (lackedRoom && m_room.putBack(index)) {
        startAfresh(index);
        startMore();
        return;
    }
    endJob(index);
}

// The file starts again from nothing, to be copied once more.
void BatchRun::startAfresh(int index)
{
    Job& job = *m_jobs.at(index);
    FileReduction fresh(job.reduction.outcome().source);
    fresh.setOutputFolder(m_outputFolder, job.reduction.relativeOutputPath());
    job.reduction = std::move(fresh);
    job.end = {};
    job.roomAtEnd = -1;
}

void BatchRun::endJob(int index)
{
    ++m_done;
    m_room.ended(index);
    m_queue.ended(index);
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
    m_budget.stop();
    // Copies made ahead for reducers that will not start now.
    for (const int index : std::as_const(m_copied))
        m_jobs.at(index)->reduction.abandon(ReductionFailure::Interrupted);
    m_copied.clear();
    const QList<Reducer*> running = m_reducers.values();
    for (Reducer* reducer : running)
        reducer->stop();
    startMore();
}

void BatchRun::finishIfStopped()
{
    if (m_stopping && !m_finished && m_budget.reducers() == 0 && m_budget.checks() == 0)
        finishRun();
}

void BatchRun::finishRun()
{
    // A stop asked for as the last file ends has finished the run already.
    if (m_finished)
        return;
    m_finished = true;
    // Every output is on the disk before the run says it has ended, and the work folder and
    // the workers are gone.
    if (m_placement)
        m_syncError = m_placement->syncOutputs();
    m_placement.reset();
    m_workers.reset();
    Q_EMIT finished();
}

} // namespace Core
