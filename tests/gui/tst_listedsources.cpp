/*
 * Checks that Gui::ListedSources tells whether writing a path would overwrite a file already named
 * in a QTreeWidget file list, matching files by identity rather than by text. The first test
 * builds a temporary folder with a linked folder, a symbolic link and a hard link to one file,
 * then asks about each way of naming it. The second test asks once, then edits the list and asks
 * again, so the answers must follow later insertions, text changes, removals, clearing and moves.
 */
#include "TemporaryFolder.h"

#include "gui/FileList.h"
#include "gui/ListedSources.h"

#include <QFile>
#include <QTest>
#include <QTreeWidget>

#include <unistd.h>

class TestListedSources : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesOfTheSameFile_data();
    void namesOfTheSameFile();
    void followsTheListAfterLearning_data();
    void followsTheListAfterLearning();
};

void TestListedSources::namesOfTheSameFile_data()
{
    // The listed entry and the path written, both relative to the test's folder.
    QTest::addColumn<QString>("listed");
    QTest::addColumn<QString>("written");
    QTest::addColumn<bool>("replaces");
    QTest::newRow("the same path") << "out/x.png"
                                   << "out/x.png" << true;
    QTest::newRow("with a doubled separator and a dot") << "out//./x.png"
                                                        << "out/x.png" << true;
    QTest::newRow("written through a linked folder") << "out/x.png"
                                                     << "link/x.png" << true;
    QTest::newRow("listed through a linked folder") << "link/x.png"
                                                    << "out/x.png" << true;
    // alias.png is a symbolic link to x.png and hard.png is a second directory entry for the same
    // file, both made in namesOfTheSameFile, so each of them counts as the listed file.
    QTest::newRow("a link to the listed file") << "out/x.png"
                                               << "out/alias.png" << true;
    QTest::newRow("another hard link to it") << "out/x.png"
                                             << "out/hard.png" << true;
    // y.png exists but is a different file, so a matching folder alone is not enough.
    QTest::newRow("another file") << "out/x.png"
                                  << "out/y.png" << false;
    // Nothing there: writing makes a new file and replaces nothing.
    QTest::newRow("a fresh path") << "out/x.png"
                                  << "out/new.png" << false;
}

void TestListedSources::namesOfTheSameFile()
{
    QFETCH(QString, listed);
    QFETCH(QString, written);
    QFETCH(bool, replaces);
    // The folder is built again for every row, so links from one row never reach another; ::link
    // makes the hard link and returns 0 on success.
    TemporaryFolder folder;
    folder.file(QStringLiteral("out/x.png"), "x");
    folder.file(QStringLiteral("out/y.png"), "y");
    QVERIFY(QFile::link(folder.path(QStringLiteral("out")), folder.path(QStringLiteral("link"))));
    QVERIFY(QFile::link(folder.path(QStringLiteral("out/x.png")), folder.path(QStringLiteral("out/alias.png"))));
    QVERIFY(::link(QFile::encodeName(folder.path(QStringLiteral("out/x.png"))).constData(),
                QFile::encodeName(folder.path(QStringLiteral("out/hard.png"))).constData())
        == 0);

    QTreeWidget listView;
    // A path under in/, which is never created, comes before the listed one, so the match has to
    // be found past the first entry.
    Gui::FileList(&listView).append({folder.path(QStringLiteral("in/other.png")), folder.path(listed)});
    Gui::ListedSources sources(&listView);
    QCOMPARE(sources.wouldReplace(folder.path(written)), replaces);
}

void TestListedSources::followsTheListAfterLearning_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("replaces");
    QTest::newRow("appended") << "append" << true;
    QTest::newRow("inserted first") << "insert" << true;
    QTest::newRow("text changed to it") << "text" << true;
    QTest::newRow("its entry removed") << "remove" << false;
    QTest::newRow("its entry changed away") << "away" << false;
    QTest::newRow("list cleared") << "clear" << false;
    QTest::newRow("moved") << "move" << true;
}

// What was learnt keeps in step with the list: an entry for y.png that comes, goes or
// moves after the first answer.
void TestListedSources::followsTheListAfterLearning()
{
    QFETCH(QString, change);
    QFETCH(bool, replaces);
    TemporaryFolder folder;
    const QString x = folder.file(QStringLiteral("x.png"), "x");
    const QString y = folder.file(QStringLiteral("y.png"), "y");
    const QString z = folder.file(QStringLiteral("z.png"), "z");
    QTreeWidget listView;
    Gui::FileList list(&listView);
    // The rows that take y away or move it start with y as the second entry; the others start with
    // z there, so y is unlisted at first. The list is then x, y or z, and z.
    const bool listedAtFirst = change == QLatin1String("remove") || change == QLatin1String("away")
        || change == QLatin1String("clear") || change == QLatin1String("move");
    list.append({x, listedAtFirst ? y : z, z});
    Gui::ListedSources sources(&listView);
    // These questions come before the change, so whatever the sources learn from them has to stay
    // in step with the edits below.
    QVERIFY(sources.wouldReplace(x));
    QCOMPARE(sources.wouldReplace(y), listedAtFirst);

    // Only append goes through the FileList helper; the other changes edit the QTreeWidget
    // directly. text turns the third entry (a z) into y, away turns y into z, and move puts y
    // first.
    if (change == QLatin1String("append"))
        list.append(y);
    else if (change == QLatin1String("insert"))
        listView.insertTopLevelItem(0, new QTreeWidgetItem(QStringList {y}));
    else if (change == QLatin1String("text"))
        listView.topLevelItem(2)->setText(0, y);
    else if (change == QLatin1String("remove"))
        delete listView.takeTopLevelItem(1);
    else if (change == QLatin1String("away"))
        listView.topLevelItem(1)->setText(0, z);
    else if (change == QLatin1String("clear"))
        listView.clear();
    else if (change == QLatin1String("move"))
        listView.insertTopLevelItem(0, listView.takeTopLevelItem(1));

    QCOMPARE(sources.wouldReplace(y), replaces);
    // x is listed in every row, and only clearing the list takes it away.
    QCOMPARE(sources.wouldReplace(x), change != QLatin1String("clear"));
}

QTEST_MAIN(TestListedSources)
#include "tst_listedsources.moc"
