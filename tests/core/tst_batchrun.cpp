/*
 * Tests how BatchRun schedules files, using FakeReducingRun, which overrides both reducer
 * factories to hand out FakeReducer objects. Each fake records itself in a shared ReducerLog and
 * ends only when the test calls finish or refuse, or after a stop. Each test makes real PNG
 * sources in a temporary folder and starts the run. It then waits through the event loop with QTRY
 * macros until the log shows which files started, ends reducers one at a time, and checks
 * outcomes, signals and the output file. The log's running list is how a test reaches a live
 * reducer by file index.
 */
#include "TemporaryFolder.h"
#include "TestFiles.h"

#include "core/batch/BatchRun.h"
#include "core/reduction/FileReduction.h"
#include "core/reduction/Reducer.h"

#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using Core::BatchRun;
using Core::ReductionFailure;
using Core::ToolEnd;

namespace {

// Declared ahead because ReducerLog holds pointers to it.
class FakeReducer;

// What the fake reducers of one run saw, by file index.
struct ReducerLog
{
    // Keyed by source path and filled by FakeReducingRun in list order; a reducer looks up its
    // file's source here to learn its index, getting -1 if the source is absent.
    QHash<QString, int> indexOf;
    // "<index> <kind>" as each started.
    QStringList started;
    // Reducers that have started and not yet called finish or refuse. QPointer turns null if a
    // reducer is deleted, which is why runningFor checks each entry before use.
    QList<QPointer<FakeReducer>> running;
    // The largest size of running seen at any start, compared against the run's jobs.
    int mostAtOnce = 0;
    // Counts stop calls across every reducer of the run.
    int stopped = 0;
};

// Leaves the copy as it stands, which the check takes for a result with the same pixels,
// and ends when the test says so.
class FakeReducer : public Core::Reducer
{
    Q_OBJECT
public:
    // kind is the word written into the start record. The log is held by reference, so it must
    // outlive the reducer; the tests declare it before the run that owns the reducers.
    FakeReducer(const QString& kind, ReducerLog& log, QObject* parent)
        : Reducer(parent)
        , m_kind(kind)
        , m_log(log)
    {
    }

    int index() const { return m_index; }

    // Records the file index and kind and joins the running list, but emits nothing. The file
    // therefore stays in progress until the test ends it.
    void start(Core::FileReduction& file) override
    {
        m_index = m_log.indexOf.value(file.outcome().source, -1);
        m_log.started.append(QStringLiteral("%1 %2").arg(m_index).arg(m_kind));
        m_log.running.append(this);
        m_log.mostAtOnce = std::max<int>(m_log.mostAtOnce, m_log.running.size());
    }

    // Acts like a reducer that is killed: it reports a crash with code 15. The end is sent through
    // a zero-delay timer, so BatchRun's stop call returns before any ended signal arrives. The
    // reducer stays in running until then.
    void stop() override
    {
        ++m_log.stopped;
        ToolEnd end;
        end.how = ToolEnd::How::Crashed;
        end.code = 15;
        // The reducer is the timer's context, so the call is dropped if the reducer is deleted
        // first.
        QTimer::singleShot(0, this, [this, end] { finish(end); });
    }

    // The default ToolEnd, like exited(0), leaves how at its default; the tests expect the run to
    // count either as a success. Leaving running before emitting lets size checks see the change
    // as soon as the signal is handled.
    void finish(const ToolEnd& end = {})
    {
        m_log.running.removeOne(this);
        Q_EMIT ended(end);
    }

    // Emits refused rather than ended. In reducerByEngineLevel the run answers by starting the
    // optimiser on the same file.
    void refuse()
    {
        m_log.running.removeOne(this);
        Q_EMIT refused();
    }

private:
    QString m_kind;
    ReducerLog& m_log;
    int m_index = -1;
};

// The batch with fake reducers in place of the optimiser child and the engine's workers.
class FakeReducingRun : public BatchRun
{
public:
    // The optimiser path points nowhere, and the two overridden factories below supply every
    // reducer.
    FakeReducingRun(const QList<File>& files, const QString& outputFolder, int jobs, ReducerLog& log)
        : BatchRun(files, outputFolder, {}, QStringLiteral("/nonexistent/optipng"), jobs)
        , m_log(log)
    {
        // Indexes follow list position; with duplicate sources, QHash::insert would keep the last
        // index.
        for (int i = 0; i < files.size(); ++i)
            m_log.indexOf.insert(files.at(i).source, i);
    }

protected:
    Core::Reducer* newOptimiserReducer() override { return new FakeReducer(QStringLiteral("optimiser"), m_log, this); }
    Core::Reducer* newEngineReducer() override { return new FakeReducer(QStringLiteral("engine"), m_log, this); }

private:
    ReducerLog& m_log;
};

// A ToolEnd with the given exit code and how left at its default.
ToolEnd exited(int code)
{
    ToolEnd end;
    end.code = code;
    return end;
}

// Returns the first live reducer working on that file index, or nullptr if there is none.
FakeReducer* runningFor(const ReducerLog& log, int index)
{
    for (FakeReducer* reducer : log.running) {
        if (reducer && reducer->index() == index)
            return reducer;
    }
    return nullptr;
}

} // namespace

class TestBatchRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameOutputWaitsForEarlier_data();
    void sameOutputWaitsForEarlier();
    void neverMoreReducersThanJobs();
    void reducerByEngineLevel_data();
    void reducerByEngineLevel();
    void stopEndsRunningReducers();

private:
    QList<BatchRun::File> files(const TemporaryFolder& folder, const QStringList& sources);
};

// Sources as "<folder>/<name>.png", each a PNG of its own, whose outputs are
// "<name>_reduced.png": names alike share one.
QList<BatchRun::File> TestBatchRun::files(const TemporaryFolder& folder, const QStringList& sources)
{
    QList<BatchRun::File> list;
    int seed = 0;
    for (const QString& source : sources) {
        const QString path = folder.path(QStringLiteral("in/") + source);
        // The seed rises from 1, so each source has its own pixels; samePixels relies on this to
        // tell which source reached the output.
        makePng(path, ++seed);
        // The output is the last path section with ".png" turned into "_reduced.png", so "a/x.png"
        // and "b/x.png" both give "x_reduced.png".
        list.append({path, source.section('/', -1).replace(QStringLiteral(".png"), QStringLiteral("_reduced.png"))});
    }
    return list;
}

void TestBatchRun::sameOutputWaitsForEarlier_data()
{
    QTest::addColumn<ToolEnd>("firstEnd");
    QTest::addColumn<ReductionFailure>("firstFailure");
    QTest::addColumn<ReductionFailure>("laterFailure");
    // The index of the source whose pixels must end up in out/x_reduced.png.
    QTest::addColumn<int>("outputFrom");

    ToolEnd crashed;
    crashed.how = ToolEnd::How::Crashed;
    crashed.code = 11;
    // The earlier output's record keeps the name from the later file.
    QTest::newRow("earlier reduced") << exited(0) << ReductionFailure::None << ReductionFailure::SameOutputName << 0;
    // Exit code 1 fails file 0, so file 2 takes the name and its pixels become the output.
    QTest::newRow("earlier failed") << exited(1) << ReductionFailure::OptimiserFailed << ReductionFailure::None << 2;
    QTest::newRow("earlier crashed") << crashed << ReductionFailure::OptimiserCrashed << ReductionFailure::None << 2;
}

// With jobs to spare, the later file with the same output waits until the earlier is
// done, however that ended, while other files go on.
void TestBatchRun::sameOutputWaitsForEarlier()
{
    QFETCH(ToolEnd, firstEnd);
    QFETCH(ReductionFailure, firstFailure);
    QFETCH(ReductionFailure, laterFailure);
    QFETCH(int, outputFrom);
    TemporaryFolder folder;
    ReducerLog log;
    // Files 0 and 2 share one output name; file 1 has its own.
    const QList<BatchRun::File> list = files(folder, {"a/x.png", "y.png", "b/x.png"});
    FakeReducingRun run(list, folder.folder("out"), 4, log);
    QSignalSpy finished(&run, &BatchRun::finished);
    run.start();
    // Four jobs are free, yet only files 0 and 1 start, because file 2 is held back by the shared
    // name.
    QTRY_COMPARE(log.started, QStringList({"0 optimiser", "1 optimiser"}));

    // Finishing file 1 frees a place, but file 2 still does not start; the start count is checked
    // only after file 1's outcome has settled.
    runningFor(log, 1)->finish();
    QTRY_COMPARE(run.outcome(1).failure, ReductionFailure::None);
    QCOMPARE(log.started.size(), 2);

    // Only now, whatever firstEnd is, may file 2 start.
    runningFor(log, 0)->finish(firstEnd);
    QTRY_COMPARE(log.started.size(), 3);
    QCOMPARE(log.started.last(), "2 optimiser");
    QCOMPARE(run.outcome(0).failure, firstFailure);

    runningFor(log, 2)->finish();
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(run.outcome(2).failure, laterFailure);
    QVERIFY(samePixels(folder.path("out/x_reduced.png"), list.at(outputFrom).source));
}

// Each file starts as a place comes free, in list order, and no more run at once than
// the jobs.
void TestBatchRun::neverMoreReducersThanJobs()
{
    TemporaryFolder folder;
    ReducerLog log;
    FakeReducingRun run(
        files(folder, {"0.png", "1.png", "2.png", "3.png", "4.png", "5.png"}), folder.folder("out"), 2, log);
    QSignalSpy finished(&run, &BatchRun::finished);
    run.start();
    // Ends the oldest running reducer each round, then waits through the event loop until another
    // starts or the run finishes.
    while (finished.isEmpty()) {
        QTRY_VERIFY(!log.running.isEmpty() || !finished.isEmpty());
        if (!log.running.isEmpty())
            log.running.first()->finish();
    }
    // A peak of exactly 2 shows both that the cap holds and that it was reached.
    QCOMPARE(log.mostAtOnce, 2);
    QCOMPARE(log.started,
        QStringList({"0 optimiser", "1 optimiser", "2 optimiser", "3 optimiser", "4 optimiser", "5 optimiser"}));
    for (int i = 0; i < run.count(); ++i)
        QCOMPARE(run.outcome(i).failure, ReductionFailure::None);
}

void TestBatchRun::reducerByEngineLevel_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("engineRefuses");
    QTest::addColumn<QStringList>("started");

    QTest::newRow("level 0: the optimiser") << 0 << false << QStringList {"0 optimiser"};
    QTest::newRow("engine") << 2 << false << QStringList {"0 engine"};
    // The optimiser takes what the engine refuses, on the same copy.
    QTest::newRow("engine refuses") << 2 << true << QStringList {"0 engine", "0 optimiser"};
}

void TestBatchRun::reducerByEngineLevel()
{
    QFETCH(int, level);
    QFETCH(bool, engineRefuses);
    QFETCH(QStringList, started);
    TemporaryFolder folder;
    ReducerLog log;
    FakeReducingRun run(files(folder, {"x.png"}), folder.folder("out"), 1, log);
    // Level 0 gives the optimiser; level 2 gives the engine.
    run.setEngineLevel(level);
    QSignalSpy fileStarted(&run, &BatchRun::fileStarted);
    QSignalSpy finished(&run, &BatchRun::finished);
    run.start();
    QTRY_COMPARE(log.running.size(), 1);
    if (engineRefuses) {
        log.running.first()->refuse();
        // refuse emptied running, so waiting for size 1 again means waiting for the optimiser to
        // start.
        QTRY_COMPARE(log.running.size(), 1);
    }
    log.running.first()->finish();
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(log.started, started);
    // One fileStarted per file, even when two reducers worked on it.
    QCOMPARE(fileStarted.size(), 1);
    QCOMPARE(run.outcome(0).failure, ReductionFailure::None);
}

// A stop reaches every running reducer; their files are left undone, and no more start.
void TestBatchRun::stopEndsRunningReducers()
{
    TemporaryFolder folder;
    ReducerLog log;
    FakeReducingRun run(files(folder, {"0.png", "1.png", "2.png", "3.png"}), folder.folder("out"), 2, log);
    QSignalSpy fileFinished(&run, &BatchRun::fileFinished);
    QSignalSpy finished(&run, &BatchRun::finished);
    run.start();
    QTRY_COMPARE(log.running.size(), 2);
    // Two reducers are running and files 2 and 3 are still waiting.
    run.stop();
    QTRY_COMPARE(finished.size(), 1);
    // Each running reducer got a stop, and neither waiting file ever started.
    QCOMPARE(log.stopped, 2);
    QCOMPARE(log.started.size(), 2);
    QCOMPARE(fileFinished.size(), 0);
    // The fake reported a crash after the stop, yet the outcome is Interrupted, and no
    // fileFinished is sent.
    QCOMPARE(run.outcome(0).failure, ReductionFailure::Interrupted);
    QVERIFY(!QFile::exists(folder.path("out/0_reduced.png")));
}

QTEST_GUILESS_MAIN(TestBatchRun)
#include "tst_batchrun.moc"
