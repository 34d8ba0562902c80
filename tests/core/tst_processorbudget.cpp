#include "core/batch/ProcessorBudget.h"

#include <QTest>

using Core::ProcessorBudget;

class TestProcessorBudget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reducersUpToJobs_data();
    void reducersUpToJobs();
    void checksFillIdleProcessors_data();
    void checksFillIdleProcessors();
    void engineShare_data();
    void engineShare();
};

void TestProcessorBudget::reducersUpToJobs_data()
{
    QTest::addColumn<int>("jobs");
    QTest::addColumn<int>("processors");
    QTest::addColumn<int>("reducers");

    QTest::newRow("fewer jobs than processors") << 2 << 8 << 2;
    QTest::newRow("more jobs than processors") << 6 << 2 << 6;
    QTest::newRow("no jobs given") << 0 << 4 << 1;
}

// However many processors there are, reducers run as many at once as the jobs.
void TestProcessorBudget::reducersUpToJobs()
{
    QFETCH(int, jobs);
    QFETCH(int, processors);
    QFETCH(int, reducers);
    ProcessorBudget budget(jobs, processors);
    int started = 0;
    while (budget.mayStartReducer() && started < 100) {
        budget.reducerStarted();
        ++started;
    }
    QCOMPARE(started, reducers);
    budget.reducerEnded();
    QVERIFY(budget.mayStartReducer());
}

void TestProcessorBudget::checksFillIdleProcessors_data()
{
    QTest::addColumn<int>("jobs");
    QTest::addColumn<int>("processors");
    QTest::addColumn<int>("reducers");
    QTest::addColumn<qint64>("waitingBytes");
    QTest::addColumn<bool>("stopping");
    QTest::addColumn<int>("checks");

    const qint64 small = 1000;
    const qint64 many = ProcessorBudget::kMostWaitingBytes + 1;
    // Ten files wait, `waitingBytes` in all; checks start while the budget lets them.
    QTest::newRow("idle processors take checks") << 2 << 4 << 2 << small << false << 2;
    QTest::newRow("no reducer left") << 2 << 4 << 0 << small << false << 4;
    // One check always runs, so that outputs are placed while every processor is busy.
    QTest::newRow("every processor busy") << 2 << 2 << 2 << small << false << 1;
    QTest::newRow("more jobs than processors") << 4 << 2 << 4 << small << false << 1;
    // Too much waiting: every file is checked at once.
    QTest::newRow("too much waits") << 2 << 2 << 2 << many * 10 << false << 10;
    QTest::newRow("stopping") << 2 << 2 << 2 << small << true << 10;
}

void TestProcessorBudget::checksFillIdleProcessors()
{
    QFETCH(int, jobs);
    QFETCH(int, processors);
    QFETCH(int, reducers);
    QFETCH(qint64, waitingBytes);
    QFETCH(bool, stopping);
    QFETCH(int, checks);
    ProcessorBudget budget(jobs, processors);
    for (int i = 0; i < reducers; ++i)
        budget.reducerStarted();
    if (stopping)
        budget.stop();
    const int files = 10;
    const qint64 each = waitingBytes / files;
    for (int i = 0; i < files; ++i)
        budget.checkWaiting(each);
    int started = 0;
    while (started < files && budget.mayCheck()) {
        budget.checkStarted(each);
        ++started;
    }
    QCOMPARE(started, checks);
    QCOMPARE(budget.checks(), checks);
    // A check that ends makes way for the next.
    if (started < files) {
        budget.checkEnded();
        QVERIFY(budget.mayCheck());
    }
}

void TestProcessorBudget::engineShare_data()
{
    QTest::addColumn<int>("jobs");
    QTest::addColumn<int>("processors");
    QTest::addColumn<int>("reducers");
    QTest::addColumn<int>("checks");
    QTest::addColumn<bool>("moreToStart");
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("idle");

    // While files wait to start, each engine gets its share and none are idle.
    QTest::newRow("files waiting") << 2 << 8 << 2 << 0 << true << 4 << 0;
    QTest::newRow("share below one") << 4 << 2 << 1 << 0 << true << 1 << 0;
    // Once none waits, the last engines take what the others and the checks leave.
    QTest::newRow("last file alone") << 2 << 8 << 1 << 0 << false << 8 << 7;
    QTest::newRow("last two, one check") << 2 << 8 << 2 << 1 << false << 6 << 5;
    QTest::newRow("nothing idle") << 4 << 4 << 4 << 2 << false << 1 << 0;
}

void TestProcessorBudget::engineShare()
{
    QFETCH(int, jobs);
    QFETCH(int, processors);
    QFETCH(int, reducers);
    QFETCH(int, checks);
    QFETCH(bool, moreToStart);
    QFETCH(int, threads);
    QFETCH(int, idle);
    ProcessorBudget budget(jobs, processors);
    for (int i = 0; i < reducers; ++i)
        budget.reducerStarted();
    for (int i = 0; i < checks; ++i)
        budget.checkStarted(0);
    QCOMPARE(budget.engineThreads(moreToStart), threads);
    QCOMPARE(budget.idleProcessors(moreToStart), idle);
    // A stopping run has nothing to give.
    budget.stop();
    QCOMPARE(budget.idleProcessors(moreToStart), 0);
}

QTEST_GUILESS_MAIN(TestProcessorBudget)
#include "tst_processorbudget.moc"
