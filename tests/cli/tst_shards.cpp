#include "cli/BatchSelection.h"

#include <QTest>

// Which shard takes a path. Machines of different versions may share one run, so these
// values are fixed for good: a change here would split a fleet's work differently and
// reduce files twice or not at all.
class TestShards : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shardOf_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("shard");
        QTest::newRow("a name") << QStringLiteral("a.png") << 8 << 1;
        QTest::newRow("a path below a folder") << QStringLiteral("photos/a/x.png") << 8 << 2;
        QTest::newRow("backslashes count as slashes") << QStringLiteral("photos\\a\\x.png") << 8 << 2;
        QTest::newRow("CJK, hashed as UTF-8") << QStringLiteral("写真/猫.png") << 3 << 1;
        QTest::newRow("empty") << QString() << 5 << 2;
        QTest::newRow("one shard takes all") << QStringLiteral("x") << 1 << 0;
        QTest::newRow("many shards") << QStringLiteral("-lead.png") << 1000 << 807;
    }

    void shardOf()
    {
        QFETCH(QString, path);
        QFETCH(int, count);
        QFETCH(int, shard);
        QCOMPARE(Cli::BatchSelection::shardOf(path, count), shard);
    }
};

QTEST_GUILESS_MAIN(TestShards)
#include "tst_shards.moc"
