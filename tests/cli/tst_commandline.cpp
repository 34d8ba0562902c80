/*
 * Checks how Cli::CommandLine::parse turns arguments into an action, an error text and a level,
 * without running anything. Each row of level_data gives the arguments after the program name, the
 * action expected, the level expected (or -1) and the error expected. level parses them once per
 * row and compares the results.
 */
#include "cli/CommandLine.h"

#include <QTest>

// What the command line asks for, read without running anything.
class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void level_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("level"); // -1: none given
        QTest::addColumn<QString>("error");
        // Actions are compared as ints, so the enum values must be cast to match the int column.
        const auto window = int(Cli::CommandLine::Action::Window);
        const auto batch = int(Cli::CommandLine::Action::Batch);
        const auto refused = int(Cli::CommandLine::Action::UsageError);
        QTest::newRow("window") << QStringList {"a.png"} << window << -1 << QString();
        QTest::newRow("window, --level 3") << QStringList {"--level", "3", "a.png"} << window << 3 << QString();
        QTest::newRow("window, -l1") << QStringList {"-l1"} << window << 1 << QString();
        // --optipng counts as a given level of 0, so levelGiven is true and level() is 0.
        QTest::newRow("window, --optipng") << QStringList {"--optipng", "a.png"} << window << 0 << QString();
        QTest::newRow("batch, its default") << QStringList {"--batch", "a.png"} << batch << -1 << QString();
        QTest::newRow("batch, --level=4") << QStringList {"--batch", "--level=4", "a.png"} << batch << 4 << QString();
        // One row per bad value: 0 and 5 lie outside 1 to 4, -1 is negative, max is no number, and
        // the empty value makes the message end in "not ''".
        for (const char* bad : {"0", "5", "-1", "max", ""})
            QTest::newRow(qPrintable(QStringLiteral("window, --level '%1'").arg(QLatin1String(bad))))
                << QStringList {"--level", bad} << refused << -1
                << QStringLiteral("--level wants 1, 2, 3 or 4, not '%1'").arg(QLatin1String(bad));
        QTest::newRow("window, --level with --optipng") << QStringList {"--level=2",
            "--optipng"} << refused << -1 << QStringLiteral("--level and --optipng cannot be used together");
        QTest::newRow("window, --level twice")
            << QStringList {"-l2", "-l3"} << refused << -1 << QStringLiteral("--level is given more than once");
        // The other options of the batch are still the batch's alone.
        QTest::newRow("window, --level with --jobs") << QStringList {"--level=2", "--jobs=2"} << refused << -1
                                                     << QStringLiteral("--jobs works only with --batch");
    }

    // --level and --optipng choose what the window reduces with, as they do for the
    // batch, and a bad level is refused the same way.
    void level()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(int, level);
        QFETCH(QString, error);
        Cli::CommandLine commandLine;
        // parse takes the full list with the program name first, as argv holds it.
        QCOMPARE(int(commandLine.parse(QStringList {QStringLiteral("tamberlow")} + arguments)), action);
        QCOMPARE(commandLine.error(), error);
        // A refused line is not checked for a level; its rows all carry -1 for that reason.
        if (!error.isEmpty())
            return;
        QCOMPARE(commandLine.levelGiven(), level >= 0);
        // With no level given, level() must fall back to kDefaultLevel; in the batch row with its
        // default, that is the value compared.
        QCOMPARE(commandLine.level(), level >= 0 ? level : Cli::CommandLine::kDefaultLevel);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
