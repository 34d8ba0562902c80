/*
 * Tests Gui::FileList, which keeps no entries of its own and reads and writes the top-level items
 * of the QTreeWidget it wraps, and Main::IsInList. append adds paths as given, and AddFolderFiles
 * scans one folder against a pattern and appends every file the scan takes. The folder tests build
 * real files in temporary folders, including hidden, read-only and linked ones, to show which
 * files the scan keeps and in what order.
 */
#include "FakePlatform.h"
#include "ListEntries.h"
#include "TestFiles.h"
#include "gui/FileList.h"
#include "gui/Form1.h"

#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

class TestFileList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listControlAfterStartUp();
    void appendCountAndText();
    void addFolderFilesKeepsOnlyWhatTheRuleAccepts();
    void addFolderFilesNormalisesAndAppendsAtTheEnd();
    void addFolderFilesWithNothingToAdd();
    void isInList_data();
    void isInList();
};

void TestFileList::listControlAfterStartUp()
{
    FakePlatform platform;
    Form1 form(platform);
    // Form_Load is what sets up the list's column, header text, width and tooltip checked below.
    form.Form_Load();

    QCOMPARE(form.ListView1->columnCount(), 1);
    QCOMPARE(form.ListView1->headerItem()->text(0), QStringLiteral("PNG File(s)"));
    // 6500 / 15.0 is 433.33, which rounds to a column width of 433.
    QCOMPARE(form.ListView1->columnWidth(0), qRound(6500 / 15.0));
    QCOMPARE(form.ListView1->toolTip(),
        QStringLiteral("Drag and drop files here. Double-click item to remove it. "
                       "Move | line to right and out of window to reveal full names."));
    QCOMPARE(Gui::FileList(form.ListView1).count(), 0);
}

void TestFileList::appendCountAndText()
{
    QTreeWidget view;
    Gui::FileList list(&view);
    list.append(QStringLiteral("/in/b.png"));
    // The doubled separator and upper-case extension are kept exactly, so append does not
    // normalise paths.
    list.append(QStringList {QStringLiteral("/in/a.png"), QStringLiteral("/in//odd name.PNG")});
    list.append(QStringLiteral("/in/b.png"));

    // Appended at the end as given, duplicates and all, with nothing but the text.
    QCOMPARE(list.count(), 4);
    QCOMPARE(entries(list),
        (QStringList {QStringLiteral("/in/b.png"), QStringLiteral("/in/a.png"), QStringLiteral("/in//odd name.PNG"),
            QStringLiteral("/in/b.png")}));
    // Each item carries a single column of text, with no icon and no user data.
    QCOMPARE(view.topLevelItem(0)->columnCount(), 1);
    QVERIFY(view.topLevelItem(0)->icon(0).isNull());
    QVERIFY(!view.topLevelItem(0)->data(0, Qt::UserRole).isValid());

    // The view is the store: what it holds is what the list reports.
    delete view.takeTopLevelItem(0);
    QCOMPARE(list.count(), 3);
    QCOMPARE(list.text(1), QStringLiteral("/in/a.png"));
}

void TestFileList::addFolderFilesKeepsOnlyWhatTheRuleAccepts()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path();
    const QString sep = QStringLiteral("/");

    writeFile(folder + sep + QStringLiteral("b.png"), "x");
    writeFile(folder + sep + QStringLiteral("A.png"), "x");
    writeFile(folder + sep + QStringLiteral("c.PNG"), "x");
    writeFile(folder + sep + QStringLiteral("d~tilde.png"), "x");
    writeFile(folder + sep + QStringLiteral("~lock.png"), "x");
    writeFile(folder + sep + QStringLiteral("note.txt"), "x");
    // Hidden and archive, exactly 34: left out.
    writeFile(folder + sep + QStringLiteral(".hidden.png"), "x");
    // Hidden, archive and read-only (35): kept. Read-only comes from the owner bit, so root sees it too.
    writeFile(
        folder + sep + QStringLiteral(".readonly.png"), "x", QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    // Hidden, archive and alias (1058): kept.
    QVERIFY(QFile::link(folder + sep + QStringLiteral("b.png"), folder + sep + QStringLiteral(".link.png")));
    // Wildcard characters in a name are ordinary characters of that name.
    writeFile(folder + sep + QStringLiteral("star*.png"), "x");
    writeFile(folder + sep + QStringLiteral("what?.png"), "x");
    // A sub-folder is not a file, whatever its name, and is not entered.
    QVERIFY(QDir(folder).mkpath(QStringLiteral("sub.png")));
    writeFile(folder + sep + QStringLiteral("sub.png") + sep + QStringLiteral("inner.png"), "x");

    QTreeWidget view;
    Gui::FileList list(&view);
    // Expected result: matching ignores case (c.PNG is in), names beginning with a tilde are out
    // while a tilde inside a name is not, note.txt fails the pattern, and the sub.png folder is
    // neither listed nor entered.
    list.AddFolderFiles(folder, QStringLiteral("*.png"));

    // In the order of the folder listing (names sorted, case ignored).
    QStringList names {QStringLiteral(".link.png"), QStringLiteral(".readonly.png"), QStringLiteral("A.png"),
        QStringLiteral("b.png"), QStringLiteral("c.PNG"), QStringLiteral("d~tilde.png"), QStringLiteral("star*.png"),
        QStringLiteral("what?.png")};
    const auto inFolder = [&](const QStringList& fileNames) {
        QStringList paths;
        for (const QString& name : fileNames)
            paths.append(folder + sep + name);
        return paths;
    };
    QCOMPARE(entries(list), inFolder(names));

    // "*.*" takes every file, still under the same rule.
    view.clear();
    // The view is cleared first, so only this scan's entries are compared.
    list.AddFolderFiles(folder, QStringLiteral("*.*"));
    // Index 6 puts note.txt after d~tilde.png and before star*.png, where a sort that ignores case
    // places it.
    names.insert(6, QStringLiteral("note.txt"));
    QCOMPARE(entries(list), inFolder(names));
}

void TestFileList::addFolderFilesNormalisesAndAppendsAtTheEnd()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeFile(dir.filePath(QStringLiteral("a.png")), "x");
    writeFile(dir.filePath(QStringLiteral("b.png")), "x");

    QTreeWidget view;
    Gui::FileList list(&view);
    list.append(QStringLiteral("/earlier/z.png"));
    // A root folder arrives with its separator (the walk drops only one), so the join doubles it.
    list.AddFolderFiles(dir.path() + QStringLiteral("/"), QStringLiteral("*.png"));
    // The pattern names one file in the other case, and a.png is still found, so it is appended a
    // second time after the first scan's entries.
    list.AddFolderFiles(dir.path(), QStringLiteral("A.PNG"));

    QCOMPARE(entries(list),
        (QStringList {QStringLiteral("/earlier/z.png"), dir.filePath(QStringLiteral("a.png")),
            dir.filePath(QStringLiteral("b.png")), dir.filePath(QStringLiteral("a.png"))}));
}

void TestFileList::addFolderFilesWithNothingToAdd()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeFile(dir.filePath(QStringLiteral("a.jpg")), "x");

    QTreeWidget view;
    Gui::FileList list(&view);
    // A folder with no matching file and a folder that does not exist both add nothing and raise
    // no error.
    list.AddFolderFiles(dir.path(), QStringLiteral("*.png"));
    list.AddFolderFiles(dir.filePath(QStringLiteral("missing")), QStringLiteral("*.*"));
    QCOMPARE(list.count(), 0);
}

void TestFileList::isInList_data()
{
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("expected");

    const QString path = QStringLiteral("/in/Photo.png");
    QTest::newRow("empty list") << QStringList() << path << false;
    QTest::newRow("only entry") << QStringList {path} << path << true;
    QTest::newRow("first of several") << QStringList {path, QStringLiteral("/in/a.png")} << path << true;
    QTest::newRow("last of several") << QStringList {QStringLiteral("/in/a.png"), path} << path << true;
    QTest::newRow("listed twice") << QStringList {path, QStringLiteral("/in/a.png"), path} << path << true;
    // The comparison is of the exact text: another letter case, an unnormalised path or a longer
    // path sharing the same start does not count as listed.
    QTest::newRow("letter case differs") << QStringList {QStringLiteral("/in/photo.png")} << path << false;
    QTest::newRow("not normalised") << QStringList {QStringLiteral("/in//Photo.png")} << path << false;
    QTest::newRow("prefix of an entry") << QStringList {QStringLiteral("/in/Photo.png.bak")} << path << false;
    // An empty path is never found, even in a list that has entries.
    QTest::newRow("empty path") << QStringList {path} << QString() << false;
}

void TestFileList::isInList()
{
    QFETCH(QStringList, listed);
    QFETCH(QString, path);
    QFETCH(bool, expected);

    QTreeWidget view;
    Gui::FileList list(&view);
    // An empty list of paths adds nothing, which gives the "empty list" row.
    list.append(listed);
    QCOMPARE(Main::IsInList(&view, path), expected);
    // IsInList only reads the view and leaves every entry in place.
    QCOMPARE(entries(list), listed);
}

QTEST_MAIN(TestFileList)
#include "tst_filelist.moc"
