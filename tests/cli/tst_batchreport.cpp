/*
 * Checks Cli::BatchReport::humanSize against a table of byte counts: values below 1024 print as
 * whole bytes, larger ones in KiB to TiB to one decimal, and losses keep their minus sign.
 */
#include "cli/BatchReport.h"

#include <QTest>

// The sizes the batch's summary and progress line show.
class TestBatchReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void humanSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << QStringLiteral("0 B");
        QTest::newRow("below a KiB") << qint64(1023) << QStringLiteral("1023 B");
        QTest::newRow("one KiB") << qint64(1024) << QStringLiteral("1.0 KiB");
        // 1075 / 1024 = 1.0498, which shows to a tenth as 1.0.
        QTest::newRow("to a tenth") << qint64(1075) << QStringLiteral("1.0 KiB");
        QTest::newRow("1.5 KiB") << qint64(1536) << QStringLiteral("1.5 KiB");
        // 1023.95 KiB would read 1024.0 KiB: the next unit takes it.
        QTest::newRow("just under a MiB") << qint64(1048524) << QStringLiteral("1023.9 KiB");
        // 1048525 / 1024 = 1023.9502, which rounds to 1024.0 KiB, so it is shown one unit up.
        QTest::newRow("reads as a MiB") << qint64(1048525) << QStringLiteral("1.0 MiB");
        QTest::newRow("one GiB") << (qint64(1) << 30) << QStringLiteral("1.0 GiB");
        // 5000 TiB stays in TiB with no larger unit, even above 1024.
        QTest::newRow("TiB is the last unit") << (qint64(5000) << 40) << QStringLiteral("5000.0 TiB");
        QTest::newRow("a loss") << qint64(-2048) << QStringLiteral("-2.0 KiB");
        // The unit is chosen by magnitude, so -7 stays in bytes.
        QTest::newRow("a small loss") << qint64(-7) << QStringLiteral("-7 B");
    }

    void humanSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(Cli::BatchReport::humanSize(bytes), text);
    }
};

QTEST_GUILESS_MAIN(TestBatchReport)
#include "tst_batchreport.moc"
