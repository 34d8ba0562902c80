/*
 * Table-driven Qt test of Core::distinctNames. namesEachFileApart_data builds rows of input paths,
 * the names expected at the same indexes, and the separator the paths use. namesEachFileApart
 * passes each row to distinctNames and compares the whole returned list, so every name, and its
 * order and count, must match.
 */
#include "core/files/DistinctNames.h"

#include <QTest>

// Each file of a list is named by the shortest tail of its path that no other file ends in.
class TestDistinctNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The separator is a column of its own, so the same function is checked on slash paths and on
    // backslash paths.
    void namesEachFileApart_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QChar>("separator");
        const QChar slash = QLatin1Char('/');
        QTest::newRow("unique names stay plain")
            << QStringList {"/in/a.png", "/in/b/c.png", "/d.png"} << QStringList {"a.png", "c.png", "d.png"} << slash;
        QTest::newRow("same name in sibling folders") << QStringList {"/in/a/pic.png", "/in/b/pic.png", "/in/c.png"}
                                                      << QStringList {"a/pic.png", "b/pic.png", "c.png"} << slash;
        // The b file is told apart by "b/pic.png", but x/a and y/a share "a/pic.png", so both of
        // those need one folder more.
        QTest::newRow("three with one name, two of them in one-named folders")
            << QStringList {"/x/a/pic.png", "/y/a/pic.png", "/y/b/pic.png"}
            << QStringList {"x/a/pic.png", "y/a/pic.png", "b/pic.png"} << slash;
        // The paths agree on s/t/u/pic.png and differ only at one and two, so every folder below
        // that point stays in the name.
        QTest::newRow("deep paths differing high up")
            << QStringList {"/home/u/one/s/t/u/pic.png", "/home/u/two/s/t/u/pic.png"}
            << QStringList {"one/s/t/u/pic.png", "two/s/t/u/pic.png"} << slash;
        // One file is one file, however often it is listed or however its path is spelt.
        QTest::newRow("identical paths listed twice") << QStringList {"/in/a/pic.png", "/in/a/pic.png", "/in/b/pic.png"}
                                                      << QStringList {"a/pic.png", "a/pic.png", "b/pic.png"} << slash;
        // "/in//a.png" and "/in/a.png" are expected to count as one file, so neither name grows
        // past "a.png".
        QTest::newRow("one file spelt two ways")
            << QStringList {"/in/a.png", "/in//a.png"} << QStringList {"a.png", "a.png"} << slash;
        // The root's own file and a file whose path ends in all of it.
        QTest::newRow("a path that is another's tail")
            << QStringList {"/pic.png", "/in/pic.png"} << QStringList {"/pic.png", "in/pic.png"} << slash;
        // Only 猫.png is shared, so those two names gain their folder; 犬.png stays bare.
        QTest::newRow("CJK names") << QStringList {"/写真/猫.png", "/画像/猫.png", "/画像/犬.png"}
                                   << QStringList {"写真/猫.png", "画像/猫.png", "犬.png"} << slash;
        // Spaces, a leading dash, a file called ".png" and a backslash inside a name under the
        // slash separator are all plain characters of a name.
        QTest::newRow("odd names") << QStringList {"/a b/ x .png", "/c/ x .png", "/-o/.png", "/in/.png", "/p/\\q.png"}
                                   << QStringList {"a b/ x .png", "c/ x .png", "-o/.png", "in/.png", "\\q.png"}
                                   << slash;
        // Letter case tells names apart as the user reads them.
        QTest::newRow("names differing in case")
            << QStringList {"/in/Pic.png", "/in/pic.png"} << QStringList {"Pic.png", "pic.png"} << slash;
        // The first two paths differ only in their drive, so each name is its whole path;
        // C:\b\pic.png is told apart by its folder alone.
        QTest::newRow("backslash paths") << QStringList {R"(C:\in\a\pic.png)", R"(D:\in\a\pic.png)", R"(C:\b\pic.png)"}
                                         << QStringList {R"(C:\in\a\pic.png)", R"(D:\in\a\pic.png)", R"(b\pic.png)"}
                                         << QChar(QLatin1Char('\\'));
        // An empty list gives an empty list.
        QTest::newRow("no paths") << QStringList() << QStringList() << slash;
        // An empty path keeps an empty name and does not lengthen the name of the other file.
        QTest::newRow("an empty path") << QStringList {"", "/in/a.png"} << QStringList {"", "a.png"} << slash;
    }
    void namesEachFileApart()
    {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, names);
        QFETCH(QChar, separator);
        // QCOMPARE on the whole list checks order and length as well as each name.
        QCOMPARE(Core::distinctNames(paths, separator), names);
    }
};

// Uses QTEST_MAIN, not QTEST_GUILESS_MAIN; the kind of application object it makes depends on the
// Qt modules the test links.
QTEST_MAIN(TestDistinctNames)
#include "tst_distinctnames.moc"
