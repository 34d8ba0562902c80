#include "core/batch/StartOrder.h"

#include <QTest>

class TestStartOrder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startOrder_data()
    {
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<int>("jobs");
        QTest::addColumn<QList<int>>("order");
        QTest::newRow("none") << QList<qint64> {} << 2 << QList<int> {};
        QTest::newRow("one job keeps the list") << QList<qint64> {10, 300, 20} << 1 << QList<int> {0, 1, 2};
        // Equal sizes keep their places in the list; an unreadable file counts as empty.
        QTest::newRow("few files, largest first")
            << QList<qint64> {7, 9, 7, 0, 9, 5000} << 2 << QList<int> {5, 1, 4, 0, 2, 3};
        // Sixteen files for two jobs: the first four stay in the list's order, large or not.
        QList<qint64> sizes {900, 1, 800, 2};
        QList<int> order {0, 1, 2, 3};
        for (int i = 0; i < 16; ++i)
            sizes.append(i == 5 ? 10000 : 100 + i);
        order.append(9);
        for (int i = 15; i >= 0; --i) {
            if (i != 5)
                order.append(4 + i);
        }
        QTest::newRow("only the last files move") << sizes << 2 << order;
    }
    void startOrder()
    {
        QFETCH(QList<qint64>, sizes);
        QFETCH(int, jobs);
        QFETCH(QList<int>, order);
        QList<int> asked;
        const QList<int> got = Core::startOrder(sizes.size(), jobs, [&](int i) {
            asked.append(i);
            return sizes.at(i);
        });
        QCOMPARE(got, order);
        // Only the files whose order may change are looked at.
        QVERIFY(asked.size() <= 8 * (jobs > 1 ? jobs : 0));
    }
};

QTEST_GUILESS_MAIN(TestStartOrder)
#include "tst_startorder.moc"
