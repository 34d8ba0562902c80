#include "core/batch/SameOutputQueue.h"

#include <QTest>

namespace {

// One step on a queue: 'n' takes the next file, which must be `file` (-1 for none), 'e'
// ends `file`, done or failed, and 'g' gives it back.
struct Step
{
    char what;
    int file;
};

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class TestSameOutputQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void order_data();
    void order();
    void hasMoreUntilAllTaken();
};

void TestSameOutputQueue::order_data()
{
    QTest::addColumn<QStringList>("outputs");
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QList<int>>("turns"); // none: list order

    QTest::newRow("distinct outputs in list order")
        << QStringList {"a", "b", "c"} << QList<Step> {{'n', 0}, {'n', 1}, {'n', 2}, {'n', -1}} << QList<int> {};
    // The later file with a's output is passed over, and taken once the first has ended,
    // before files further down the list.
    QTest::newRow("later waits for earlier")
        << QStringList {"a", "a", "b", "c"} << QList<Step> {{'n', 0}, {'n', 2}, {'e', 0}, {'n', 1}, {'n', 3}, {'n', -1}}
        << QList<int> {};
    // Ending is all the queue hears: a failed file releases as a done one does.
    QTest::newRow("three of one output, one at a time")
        << QStringList {"a", "a", "a"}
        << QList<Step> {{'n', 0}, {'n', -1}, {'e', 0}, {'n', 1}, {'n', -1}, {'e', 1}, {'n', 2}, {'n', -1}}
        << QList<int> {};
    // Ended before the cursor reaches the later one: it is taken in its turn, once.
    QTest::newRow("earlier ends before the later is reached")
        << QStringList {"a", "b", "a"} << QList<Step> {{'n', 0}, {'e', 0}, {'n', 1}, {'n', 2}, {'n', -1}}
        << QList<int> {};
    // Released files come in list order, whatever order their outputs ended in.
    QTest::newRow("released in list order")
        << QStringList {"a", "b", "a", "b", "c"}
        << QList<Step> {{'n', 0}, {'n', 1}, {'n', 4}, {'e', 1}, {'e', 0}, {'n', 2}, {'n', 3}, {'n', -1}}
        << QList<int> {};
    // A file given back comes before later ones, and its same-output successor still waits.
    QTest::newRow("given back comes first")
        << QStringList {"a", "b", "a", "c"}
        << QList<Step> {{'n', 0}, {'n', 1}, {'g', 1}, {'n', 1}, {'n', 3}, {'e', 1}, {'n', -1}, {'e', 0}, {'n', 2}}
        << QList<int> {};
    QTest::newRow("names of other outputs do not mix")
        << QStringList {"x/a", "y/a", "x/a"}
        << QList<Step> {{'n', 0}, {'n', 1}, {'n', -1}, {'e', 1}, {'n', -1}, {'e', 0}, {'n', 2}} << QList<int> {};
    // In turns of their own, files still wait for earlier files with their output in the
    // list, and a released file comes before the next turn.
    QTest::newRow("turns") << QStringList {"a", "b", "c", "d"}
                           << QList<Step> {{'n', 2}, {'n', 0}, {'n', 3}, {'n', 1}, {'n', -1}}
                           << QList<int> {2, 0, 3, 1};
    QTest::newRow("turns keep one output in list order")
        << QStringList {"a", "b", "a", "c"}
        << QList<Step> {{'n', 1}, {'n', 0}, {'n', 3}, {'n', -1}, {'e', 0}, {'n', 2}, {'n', -1}}
        << QList<int> {2, 1, 0, 3};
    // A file given back is taken again in its own turn, once.
    QTest::newRow("turns, given back") << QStringList {"a", "b"}
                                       << QList<Step> {{'n', 1}, {'g', 1}, {'n', 1}, {'n', 0}, {'n', -1}}
                                       << QList<int> {1, 0};
    // A file passed over for an earlier one with its output is released by its own turn, not
    // by its place in the list.
    QTest::newRow("turns, released by turn")
        << QStringList {"x", "a", "y", "a"} << QList<Step> {{'n', 1}, {'e', 1}, {'n', 3}, {'n', 0}, {'n', 2}, {'n', -1}}
        << QList<int> {3, 1, 0, 2};
    QTest::newRow("turns, released before the next turn")
        << QStringList {"a", "a", "b", "c"} << QList<Step> {{'n', 0}, {'e', 0}, {'n', 1}, {'n', 3}, {'n', 2}, {'n', -1}}
        << QList<int> {1, 0, 3, 2};
}

void TestSameOutputQueue::order()
{
    QFETCH(QStringList, outputs);
    QFETCH(QList<Step>, steps);
    QFETCH(QList<int>, turns);
    Core::SameOutputQueue queue;
    for (const QString& output : outputs)
        queue.append(output);
    if (!turns.isEmpty())
        queue.setTurns(turns);
    int at = 0;
    for (const Step& step : steps) {
        switch (step.what) {
        case 'n': {
            const int next = queue.next();
            QVERIFY2(next == step.file, qPrintable(QStringLiteral("step %1 took %2").arg(at).arg(next)));
            break;
        }
        case 'e':
            queue.ended(step.file);
            break;
        case 'g':
            queue.giveBack(step.file);
            break;
        }
        ++at;
    }
}

// A file that waits for a running one is not more to start until that one ends: the run
// gives the processors it leaves to the running engines meanwhile.
void TestSameOutputQueue::hasMoreUntilAllTaken()
{
    Core::SameOutputQueue queue;
    queue.append("a");
    queue.append("a");
    QVERIFY(queue.hasMore());
    QCOMPARE(queue.next(), 0);
    QCOMPARE(queue.next(), -1);
    QVERIFY(!queue.hasMore());
    queue.ended(0);
    QVERIFY(queue.hasMore());
    QCOMPARE(queue.next(), 1);
    QVERIFY(!queue.hasMore());
}

QTEST_GUILESS_MAIN(TestSameOutputQueue)
#include "tst_sameoutputqueue.moc"
