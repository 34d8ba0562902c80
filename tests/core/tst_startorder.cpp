#include "core/StartOrder.h"

#include <QTest>

class TestStartOrder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void largestFirst_data()
    {
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<QList<int>>("order");
        QTest::newRow("none") << QList<qint64> {} << QList<int> {};
        QTest::newRow("largest first") << QList<qint64> {10, 300, 20, 5000} << QList<int> {3, 1, 2, 0};
        // Equal sizes keep their places in the list; an unreadable file counts as empty.
        QTest::newRow("ties in list order") << QList<qint64> {7, 9, 7, 0, 9} << QList<int> {1, 4, 0, 2, 3};
    }
    void largestFirst()
    {
        QFETCH(QList<qint64>, sizes);
        QFETCH(QList<int>, order);
        QCOMPARE(Core::largestFirst(sizes), order);
    }
};

QTEST_GUILESS_MAIN(TestStartOrder)
#include "tst_startorder.moc"
