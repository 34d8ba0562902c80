/*
 * Tests the folder walk and the "Add All" button. walk() and scan() drive AddFolder::FolderWalk
 * and Core::forEachFolderInTree directly, to check the breadth-first folder order, which names are
 * skipped, link loops, folders that cannot be listed or have vanished, and how event-runner
 * failures are reported. The Add All tests go through Gui::AddAllInFolder, with ScanPlatform
 * answering the extension prompt and the folder browser. They check the settings written, the
 * entries appended, and the pointer value set. They also check that presses and drops arriving
 * inside a scan's event runs are refused or handled while the scan carries on.
 */
#include "FakePlatform.h"
#include "ListEntries.h"
#include "TemporaryFolder.h"
#include "TestFiles.h"
#include "UnprivilegedCopy.h"
#include "core/AppError.h"
#include "core/ErrorTrap.h"
#include "core/sources/FolderFiles.h"
#include "core/sources/FolderWalk.h"
#include "gui/AddAllInFolder.h"
#include "gui/BusyState.h"
#include "gui/FileDrop.h"
#include "gui/FileList.h"
#include "gui/Form1.h"
#include "gui/ListEditing.h"
#include "gui/MousePointer.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

// These locations go into expected error reports through ErrorTrap::reportText: the first for
// failures inside the walk, the second for failures the click catches.
const QString kWalkLocation = QStringLiteral("in Ferndock2021/08/31.AddFolder.GetSubDirectories2016 ");
const QString kClickLocation = QStringLiteral("in Brisalt2021/08/31.Form1.PushButton3_Click ");
// The prompt text exactly as the extension input box is shown it.
const QString kPrompt = QStringLiteral(
    "Enter file extension to load:\r\r(* for all files, txt for all txt files, doc for all doc files, etc.)");

// The fake desktop, also recording what the extension prompt showed and when the program
// was ended.
class ScanPlatform : public FakePlatform
{
public:
    // Caption and default are recorded here because FakePlatform::inputBox keeps only the prompt.
    // The answer still comes from FakePlatform's queue.
    QString inputBox(const QString& prompt, const QString& caption, const QString& defaultText) override
    {
        inputCaptions.append(caption);
        inputDefaults.append(defaultText);
        return FakePlatform::inputBox(prompt, caption, defaultText);
    }
    void endProgram() override
    {
        // The call is counted through the base first. Then onEnd runs, so a test can look at the
        // window at the moment the program is told to end.
        FakePlatform::endProgram();
        if (onEnd)
            onEnd();
    }

    QStringList inputCaptions;
    QStringList inputDefaults;
    // Empty unless a test sets it, which is why it is checked before being called.
    std::function<void()> onEnd;
};

// "Add All" with what it is given in the window: the list it fills, the busy state and the
// window's pointer value it sets. A test can run window events inside its scan.
struct FolderScan
{
    // The test answers the desktop's questions itself.
    FolderScan() = default;
    // The prompt is answered "png" and the browser with the folder, once for each press.
    explicit FolderScan(const QString& folder, int presses = 1)
    {
        // Each press uses up one prompt answer and one folder answer, so one of each is queued per
        // press.
        for (int k = 0; k < presses; ++k) {
            platform.inputAnswers.append(QStringLiteral("png"));
            platform.folderAnswers.append(folder);
        }
    }

    // These are declared before adder so they exist when it is built from them.
    ScanPlatform platform;
    QTreeWidget list;
    Gui::BusyState busy;
    Gui::MousePointer::Value pointer = Gui::MousePointer::Default;
    // The last argument receives every pointer change, so pointer holds the value the adder set
    // last.
    Gui::AddAllInFolder adder {
        platform, &list, nullptr, busy, [this](Gui::MousePointer::Value value) { pointer = value; }};
};

// The folder list of a walk from one folder, relative to the test's folder.
QStringList walk(
    const TemporaryFolder& root, const QString& folder, std::function<void()> letEventsRun = [] {})
{
    // A throwaway desktop. walk() reads only the folder list, never the desktop's records.
    FakePlatform platform;
    // The walk starts from this one folder, written with a trailing slash as the walk's own
    // folders are. GetSubDirectories2016 extends this list in place with every folder it accepts.
    AddFolder::FolderList folders {root.path(folder) + QLatin1Char('/')};
    AddFolder::FolderWalk(platform, std::move(letEventsRun)).GetSubDirectories2016(folders, true);
    return relative(root, folders);
}

// Walks from one folder and appends each folder's files as the scan does.
QStringList scan(const TemporaryFolder& root, const QString& folder, const QString& pattern)
{
    FakePlatform platform;
    QTreeWidget view;
    Gui::FileList list(&view);
    // The callback runs for each folder the walk keeps, and AddFolderFiles appends that folder's
    // files matching pattern. The list therefore shows files folder by folder, in walk order.
    Core::forEachFolderInTree(
        platform, root.path(folder), [] {}, [&](const QString& found) { list.AddFolderFiles(found, pattern); });
    return relative(root, entries(&view));
}

} // namespace

class TestAddFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hasInvalidChars_data();
    void hasInvalidChars();
    void walkIsBreadthFirstLevelByLevel();
    void walkLeavesOutNamesItCannotTake_data();
    void walkLeavesOutNamesItCannotTake();
    void walkEndsOnLinkLoops();
    void walkDropsFoldersItMayNotList();
    void walkDropsAFolderThatHasGone();
    void walkReportsFailuresOnlyBeforeItsFirstListing();

    void addAllAsksThenScans();
    void addAllTakesTheExtensionAsTyped_data();
    void addAllTakesTheExtensionAsTyped();
    void addAllCancelled_data();
    void addAllCancelled();
    void addAllAddsAgainWhatIsListed();
    void addAllTakesTheChosenFolderLiterally();
    void addAllFailureIsReportedAndThePointerComesBack();
    void addAllIgnoresASecondPressWhileScanning();
    void aDropDuringAScanIsAddedAndTheScanGoesOn();
    void startReducingDuringAScanDoesNothing();
    void closingDuringAScanEndsTheProgram();
};

void TestAddFolder::hasInvalidChars_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("expected");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("plain") << QStringLiteral("Photos 2024") << false;
    // 32 and 126 are the edges of printable ASCII, and both are allowed.
    QTest::newRow("space and tilde, 32 and 126") << QStringLiteral(" ~") << false;
    QTest::newRow("question mark") << QStringLiteral("why?") << true;
    // 31, the last control character below space, is refused.
    QTest::newRow("control character 31") << QStringLiteral("a\x1f") << true;
    QTest::newRow("tab") << QStringLiteral("a\tb") << true;
    // 127 through 159 are refused, and 160 is the first allowed character above them.
    QTest::newRow("delete, 127") << QStringLiteral("a\x7f") << true;
    QTest::newRow("159") << QString(QChar(159)) << true;
    QTest::newRow("no-break space, 160") << QString(QChar(160)) << false;
    // Everything above 159 passes, including characters outside the Basic Multilingual Plane,
    // which a QString stores as surrogate pairs.
    QTest::newRow("accents") << QStringLiteral("Café Zoë") << false;
    QTest::newRow("CJK") << QStringLiteral("写真") << false;
    QTest::newRow("emoji") << QStringLiteral("🎨 art") << false;
}

void TestAddFolder::hasInvalidChars()
{
    QFETCH(QString, name);
    QFETCH(bool, expected);
    QCOMPARE(AddFolder::HasInvalidChars(name), expected);
}

void TestAddFolder::walkIsBreadthFirstLevelByLevel()
{
    TemporaryFolder root;
    // Folders at three depths under A, with a lowercase name among uppercase ones at the first
    // level.
    root.folder(QStringLiteral("A/B/D/E"));
    root.folder(QStringLiteral("A/C/F"));
    root.folder(QStringLiteral("A/b2"));
    // Each level is listed before the next: A, then B, b2, C, then D and F, then E. Within a level
    // the order ignores case, which puts b2 between B and C. The next level follows the order of
    // the parents.
    QCOMPARE(
        walk(root, QStringLiteral("A")), (QStringList {"A/", "A/B/", "A/b2/", "A/C/", "A/B/D/", "A/C/F/", "A/B/D/E/"}));
}

void TestAddFolder::walkLeavesOutNamesItCannotTake_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("walked");
    QTest::newRow("question mark") << QStringLiteral("Is it good?") << false;
    QTest::newRow("control character") << QStringLiteral("bell\x07") << false;
    QTest::newRow("delete") << QStringLiteral("del\x7f") << false;
    // U+0085 lies in the refused 127 to 159 range.
    QTest::newRow("C1 control") << (QStringLiteral("c1") + QChar(0x85)) << false;
    QTest::newRow("CJK") << QStringLiteral("写真") << true;
    QTest::newRow("emoji") << QStringLiteral("🎨 art") << true;
    // Hidden, "~" and "*" folder names are walked. Only the characters HasInvalidChars refuses
    // keep a folder out.
    QTest::newRow("hidden") << QStringLiteral(".thumbnails") << true;
    QTest::newRow("tilde") << QStringLiteral("~old") << true;
    QTest::newRow("star") << QStringLiteral("*") << true;
}

void TestAddFolder::walkLeavesOutNamesItCannotTake()
{
    QFETCH(QString, name);
    QFETCH(bool, walked);
    TemporaryFolder root;
    // Each name gets a file directly inside it and one in a subfolder, so a skipped name must drop
    // its whole subtree.
    root.file(QStringLiteral("A/") + name + QStringLiteral("/inner/x.png"));
    root.file(QStringLiteral("A/") + name + QStringLiteral("/y.png"));

    const QStringList expected
        = walked ? QStringList {"A/", "A/" + name + "/", "A/" + name + "/inner/"} : QStringList {"A/"};
    QCOMPARE(walk(root, QStringLiteral("A")), expected);
    const QStringList files
        = walked ? QStringList {"A/" + name + "/y.png", "A/" + name + "/inner/x.png"} : QStringList();
    QCOMPARE(scan(root, QStringLiteral("A"), QStringLiteral("*.png")), files);
}

void TestAddFolder::walkEndsOnLinkLoops()
{
#ifndef Q_OS_UNIX
    QSKIP("symbolic links to folders are made with the system's own tools here");
#else
    TemporaryFolder root;
    root.file(QStringLiteral("A/a.png"));
    root.file(QStringLiteral("A/B/b.png"));
    root.file(QStringLiteral("T/t.png"));
    root.file(QStringLiteral("X/x.png"));
    // A link to its own tree, a link to itself, a cycle between two trees, two links to one folder.
    QVERIFY(QFile::link(root.path(QStringLiteral("A")), root.path(QStringLiteral("A/loop"))));
    // A relative link "." resolves to the folder that holds it, which is B.
    QVERIFY(QFile::link(QStringLiteral("."), root.path(QStringLiteral("A/B/self"))));
    QVERIFY(QFile::link(root.path(QStringLiteral("T")), root.path(QStringLiteral("A/toT"))));
    QVERIFY(QFile::link(root.path(QStringLiteral("A")), root.path(QStringLiteral("T/back"))));
    QVERIFY(QFile::link(root.path(QStringLiteral("X")), root.path(QStringLiteral("A/x1"))));
    QVERIFY(QFile::link(root.path(QStringLiteral("X")), root.path(QStringLiteral("A/x2"))));

    // Links that lead back to a folder already reached are dropped: loop, self, back and x2. toT
    // and x1 are kept as the first ways found to T and X. The level order is B, loop, toT, x1, x2,
    // so x1 wins over x2.
    QCOMPARE(walk(root, QStringLiteral("A")), (QStringList {"A/", "A/B/", "A/toT/", "A/x1/"}));
    // Each real file once, under the first way the walk found to it.
    QCOMPARE(scan(root, QStringLiteral("A"), QStringLiteral("*")),
        (QStringList {"A/a.png", "A/B/b.png", "A/toT/t.png", "A/x1/x.png"}));
#endif
}

void TestAddFolder::walkDropsFoldersItMayNotList()
{
#ifndef Q_OS_UNIX
    QSKIP("folder permissions are set with the system's own tools here");
#else
    // Root may list any folder.
    if (!goesOnAsUser())
        return;

    TemporaryFolder root;
    root.file(QStringLiteral("A/a.png"));
    root.file(QStringLiteral("A/B/b.png"));
    root.file(QStringLiteral("A/locked/l.png"));
    root.file(QStringLiteral("A/locked/deeper/d.png"));
    root.file(QStringLiteral("A/Z/z.png"));
    // With no permissions set, even the owner cannot list the folder.
    QVERIFY(QFile::setPermissions(root.path(QStringLiteral("A/locked")), {}));

    const QStringList folders = walk(root, QStringLiteral("A"));
    const QStringList files = scan(root, QStringLiteral("A"), QStringLiteral("*.png"));
    // The results are joined into one text while the folder is still locked. Permissions are then
    // restored before the comparison, because a failing QCOMPARE returns from the test at once and
    // would leave the folder locked for the temporary folder's removal.
    const QByteArray result
        = (folders.join(QLatin1Char(',')) + QLatin1Char('|') + files.join(QLatin1Char(','))).toUtf8();
    QVERIFY(QFile::setPermissions(
        root.path(QStringLiteral("A/locked")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The folder that may not be listed is left out with everything below it; the walk goes on.
    QCOMPARE(QString::fromUtf8(result), QStringLiteral("A/,A/B/,A/Z/|A/a.png,A/B/b.png,A/Z/z.png"));
#endif
}

void TestAddFolder::walkDropsAFolderThatHasGone()
{
    TemporaryFolder root;
    root.file(QStringLiteral("A/B/b.png"));
    // The folder goes while window events run, after the walk has got it.
    bool removed = false;
    // The event runner deletes A on its first call.
    const QStringList folders = walk(root, QStringLiteral("A"), [&] {
        // removed stops a second deletion, and it keeps removeRecursively's result to prove the
        // folder really went.
        if (!removed)
            removed = QDir(root.path(QStringLiteral("A"))).removeRecursively();
    });
    QVERIFY(removed);
    // Even the starting folder is dropped once it is gone, so the walk ends with nothing.
    QCOMPARE(folders, QStringList());
}

void TestAddFolder::walkReportsFailuresOnlyBeforeItsFirstListing()
{
    TemporaryFolder root;
    root.folder(QStringLiteral("A/B"));
    root.folder(QStringLiteral("A/C"));
    FakePlatform platform;
    AddFolder::FolderList folders {root.path(QStringLiteral("A/"))};
    // An event runner that throws on every call, so each point where the walk lets events run
    // fails.
    AddFolder::FolderWalk(platform, [] {
        throw Core::AppError(Core::ErrorNumber::InvalidProcedureCall, QStringLiteral("Events failed"));
    }).GetSubDirectories2016(folders, true);

    // Reported while the first folder is got; once its listing has begun, the failure only
    // breaks that listing off, and the folder stays.
    QCOMPARE(platform.errorReports,
        QStringList {Core::ErrorTrap::reportText(QStringLiteral("Events failed"), kWalkLocation, 108)});
    // B and C are never added, because the failure breaks off A's listing before its subfolders
    // are taken.
    QCOMPARE(relative(root, folders), QStringList {"A/"});
}

void TestAddFolder::addAllAsksThenScans()
{
    TemporaryFolder root;
    root.file(QStringLiteral("A/a.png"));
    // The upper-case extension shows that the png match ignores case.
    root.file(QStringLiteral("A/B/b.PNG"));
    root.file(QStringLiteral("A/C/c.png"));
    root.file(QStringLiteral("A/B/D/d.png"));
    root.file(QStringLiteral("A/notes.txt"));
    FolderScan scanning(root.path(QStringLiteral("A")));
    auto& [platform, list, busy, pointer, adder] = scanning;
    // The prompt's caption is the application's title, as start-up set it.
    platform.title = QStringLiteral("Tamberlow");
    QList<Gui::MousePointer::Value> pointers;
    // Records the pointer value at the moment each row is inserted, which shows the value set
    // while files were being added.
    QObject::connect(list.model(), &QAbstractItemModel::rowsInserted, [&] { pointers.append(pointer); });

    adder.PushButton3_Click();

    QCOMPARE(platform.inputPrompts, QStringList {kPrompt});
    QCOMPARE(platform.inputCaptions, QStringList {platform.title});
    QCOMPARE(platform.inputDefaults, QStringList {QStringLiteral("png")});
    // With no folder remembered yet, the browser opens at an empty path.
    QCOMPARE(platform.folderDialogStarts, QStringList {QString()});
    // The extension is written after the prompt and the folder after the browse, in that order.
    QCOMPARE(platform.settingWrites,
        (QStringList {
            QStringLiteral("Extension=png"), QStringLiteral("LastFolder=") + root.path(QStringLiteral("A"))}));
    // Walk order: A's own file, then B's and C's, then D's one level deeper. notes.txt fails the
    // png match.
    QCOMPARE(relative(root, entries(&list)), (QStringList {"A/a.png", "A/B/b.PNG", "A/C/c.png", "A/B/D/d.png"}));
    // The hourglass while files are added, the default pointer after.
    QVERIFY(!pointers.isEmpty());
    QCOMPARE(pointers, QList<Gui::MousePointer::Value>(pointers.size(), Gui::MousePointer::Busy));
    QCOMPARE(pointer, Gui::MousePointer::Default);
    QVERIFY(platform.errorReports.isEmpty());
    QVERIFY(platform.messages.isEmpty());

    // The next click offers the last answer and opens where the last scan began.
    platform.inputAnswers = {QStringLiteral("txt")};
    adder.PushButton3_Click();
    // The default offered is the Extension the first press saved.
    QCOMPARE(platform.inputDefaults.last(), QStringLiteral("png"));
    QCOMPARE(platform.folderDialogStarts.last(), root.path(QStringLiteral("A")));
}

void TestAddFolder::addAllTakesTheExtensionAsTyped_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("expected");
    // Names starting with "~" and files that are exactly hidden and archive are never taken.
    QTest::newRow("png, case ignored") << "png" << QStringList {"A/a.png", "A/b.PNG", "A/sub/s.png"};
    // "*" ignores the extension and so takes noext, but it still leaves out the "~" names and
    // .hidden.png.
    QTest::newRow("* takes every file") << "*"
                                        << QStringList {"A/a.png", "A/b.PNG", "A/noext", "A/notes.txt", "A/sub/s.png"};
    QTest::newRow("txt") << "txt" << QStringList {"A/notes.txt"};
    QTest::newRow("an extension nothing has") << "gif" << QStringList();
}

void TestAddFolder::addAllTakesTheExtensionAsTyped()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, expected);
    TemporaryFolder root;
    for (const char* name : {"A/a.png", "A/b.PNG", "A/~a.png", "A/.hidden.png", "A/notes.txt", "A/~notes.txt",
             "A/noext", "A/sub/s.png", "A/sub/~s.png"})
        root.file(QString::fromUtf8(name));
    FolderScan scanning;
    auto& [platform, list, busy, pointer, adder] = scanning;
    platform.inputAnswers = {answer};
    platform.folderAnswers = {root.path(QStringLiteral("A"))};
    adder.PushButton3_Click();
    QCOMPARE(relative(root, entries(&list)), expected);
    // The answer is saved as typed, even when it matches nothing.
    QCOMPARE(platform.settings.value(QStringLiteral("Extension")), answer);
}

void TestAddFolder::addAllCancelled_data()
{
    QTest::addColumn<QString>("answer"); // "" cancels the prompt
    QTest::addColumn<QStringList>("writes"); // settings written
    QTest::addColumn<int>("browsed"); // folder dialogs opened
    // An empty answer stops everything: nothing is written and no browser opens.
    QTest::newRow("cancel at the prompt") << QString() << QStringList() << 0;
    // The extension is saved before the browser opens, so it stays even when the browser is
    // cancelled.
    QTest::newRow("cancel at the browser") << "gif" << QStringList {QStringLiteral("Extension=gif")} << 1;
}

void TestAddFolder::addAllCancelled()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, writes);
    QFETCH(int, browsed);
    TemporaryFolder root;
    root.file(QStringLiteral("last/a.png"));
    FolderScan scanning;
    auto& [platform, list, busy, pointer, adder] = scanning;
    // A remembered folder, to show that the browser starts there and that a cancel leaves it
    // unchanged.
    platform.settings.insert(QStringLiteral("LastFolder"), root.path(QStringLiteral("last")));
    // No folder answer is queued, so the browser, if it opens, cancels.
    platform.inputAnswers = {answer};

    adder.PushButton3_Click();

    QCOMPARE(platform.settingWrites, writes);
    QCOMPARE(platform.settings.value(QStringLiteral("LastFolder")), root.path(QStringLiteral("last")));
    QCOMPARE(platform.folderDialogStarts.size(), browsed);
    if (browsed)
        QCOMPARE(platform.folderDialogStarts.first(), root.path(QStringLiteral("last")));
    QCOMPARE(list.topLevelItemCount(), 0);
    // The pointer is Default after the press, whether it was cancelled at the prompt or at the
    // browser.
    QCOMPARE(pointer, Gui::MousePointer::Default);
    QVERIFY(platform.messages.isEmpty());
    QVERIFY(platform.errorReports.isEmpty());
}

void TestAddFolder::addAllAddsAgainWhatIsListed()
{
    TemporaryFolder root;
    root.file(QStringLiteral("A/a.png"));
    // Two presses on the same folder. Files already listed are not skipped, so a.png appears
    // twice.
    FolderScan scanning(root.path(QStringLiteral("A")), 2);
    auto& [platform, list, busy, pointer, adder] = scanning;
    adder.PushButton3_Click();
    adder.PushButton3_Click();
    QCOMPARE(relative(root, entries(&list)), (QStringList {"A/a.png", "A/a.png"}));
}

void TestAddFolder::addAllTakesTheChosenFolderLiterally()
{
#ifdef Q_OS_WIN
    QSKIP("\"?\" cannot stand in a folder name here");
#else
    // The chosen folder's own name is not tested, and "?" in it is an ordinary character.
    TemporaryFolder root;
    root.file(QStringLiteral("Is it good?/what?.png"));
    root.file(QStringLiteral("Is it good?/写真/猫.png"));
    // A sibling whose name would match if "?" were a wildcard, so its file must stay out.
    root.file(QStringLiteral("Is it goodX/not this.png"));
    FolderScan scanning(root.path(QStringLiteral("Is it good?")));
    auto& [platform, list, busy, pointer, adder] = scanning;
    adder.PushButton3_Click();
    // Folders below the chosen one, here with a non-Latin name, are walked as well.
    QCOMPARE(relative(root, entries(&list)), (QStringList {"Is it good?/what?.png", "Is it good?/写真/猫.png"}));
#endif
}

void TestAddFolder::addAllFailureIsReportedAndThePointerComesBack()
{
    TemporaryFolder root;
    root.file(QStringLiteral("A/a.png"));
    root.folder(QStringLiteral("A/B"));
    FolderScan scanning(root.path(QStringLiteral("A")));
    auto& [platform, list, busy, pointer, adder] = scanning;
    // Every event run throws, and the walk and the click each report the failure once.
    adder.setEventRunner(
        [] { throw Core::AppError(Core::ErrorNumber::InvalidProcedureCall, QStringLiteral("Events failed")); });

    adder.PushButton3_Click();

    // The walk reports its own failure; the click reports the one after the first folder's
    // files were added, and goes on to put the pointer back.
    QCOMPARE(platform.errorReports,
        (QStringList {Core::ErrorTrap::reportText(QStringLiteral("Events failed"), kWalkLocation, 108),
            Core::ErrorTrap::reportText(QStringLiteral("Events failed"), kClickLocation, 116)}));
    // A's own file gets in before the click's failure, and nothing is added after it.
    QCOMPARE(relative(root, entries(&list)), QStringList {"A/a.png"});
    QCOMPARE(pointer, Gui::MousePointer::Default);
}

void TestAddFolder::addAllIgnoresASecondPressWhileScanning()
{
    TemporaryFolder root;
    root.file(QStringLiteral("A/B/b.png"));
    FolderScan scanning(root.path(QStringLiteral("A")), 2);
    auto& [platform, list, busy, pointer, adder] = scanning;
    int presses = 0;
    // A second press comes from inside the scan's first event run, as if the button were clicked
    // while busy.
    adder.setEventRunner([&] {
        if (presses++ == 0)
            adder.PushButton3_Click();
    });

    adder.PushButton3_Click();

    QVERIFY(presses > 0);
    // Only the outer press prompted. The inner one was refused before asking anything, so the
    // second queued answers were never used.
    QCOMPARE(platform.inputPrompts.size(), 1);
    // One copy of b.png shows that the inner press added nothing.
    QCOMPARE(relative(root, entries(&list)), QStringList {"A/B/b.png"});
    QCOMPARE(pointer, Gui::MousePointer::Default);
}

void TestAddFolder::aDropDuringAScanIsAddedAndTheScanGoesOn()
{
    TemporaryFolder root;
    root.file(QStringLiteral("A/a.png"));
    root.file(QStringLiteral("A/B/b.png"));
    const QString dropped = root.file(QStringLiteral("dropped.txt"));
    FolderScan scanning(root.path(QStringLiteral("A")));
    auto& [platform, list, busy, pointer, adder] = scanning;
    // A drop handler on the same list, set off from inside the scan.
    Gui::FileDrop drop(platform, &list);
    // The drop arrives once the first folder's files are in.
    bool droppedYet = false;
    adder.setEventRunner([&] {
        // The drop fires once, and only after the scan has added its first rows.
        if (!droppedYet && list.topLevelItemCount() > 0) {
            droppedYet = true;
            drop.OLEDragDrop({dropped});
        }
    });

    adder.PushButton3_Click();

    // The dropped file sits between A's file and B's, in the order things were appended, and the
    // scan goes on after the drop.
    QCOMPARE(relative(root, entries(&list)), (QStringList {"A/a.png", "dropped.txt", "A/B/b.png"}));
    QCOMPARE(pointer, Gui::MousePointer::Default);
}

// "Start Reducing", "Clear List" and Delete pressed while a scan goes on do nothing: no run
// inside the scan, and the hourglass stays until the scan has ended.
void TestAddFolder::startReducingDuringAScanDoesNothing()
{
    TemporaryFolder root;
    root.file(QStringLiteral("A/a.png"));
    root.file(QStringLiteral("A/B/b.png"));
    const QString out = root.folder(QStringLiteral("out"));
    ScanPlatform platform;
    platform.inputAnswers = {QStringLiteral("png")};
    platform.folderAnswers = {root.path(QStringLiteral("A"))};
    Form1 form(platform);
    // The window's own parts, with an adder of the test's whose scan runs window events.
    Gui::AddAllInFolder adder(platform, form.ListView1, &form, form.busyState(),
        [&form](Gui::MousePointer::Value pointer) { form.setMousePointer(pointer); });
    // Text1 holds out, the folder checked afterwards to show that nothing was written.
    form.Text1->setText(out);
    QList<Gui::MousePointer::Value> pointerAfterPresses;
    adder.setEventRunner([&] {
        // Runs only once, on the first event run after a file is listed.
        if (!pointerAfterPresses.isEmpty() || form.ListView1->topLevelItemCount() == 0)
            return;
        // The first entry is selected so that Delete has something to remove.
        form.ListView1->setCurrentItem(form.ListView1->topLevelItem(0));
        // Each press is made while the scan holds the busy state.
        form.PushButton2_Click();
        form.PushButton6_Click();
        form.listEditing().removeSelectedEntry();
        // The pointer is read right after the presses. It is still Busy, so none of them put it
        // back.
        pointerAfterPresses.append(form.mousePointer());
    });

    adder.PushButton3_Click();

    QCOMPARE(pointerAfterPresses, QList<Gui::MousePointer::Value> {Gui::MousePointer::Busy});
    QCOMPARE(platform.messages, QStringList());
    QCOMPARE(QDir(out).entryList(QDir::Files), QStringList());
    // Both files are still listed, so nothing was cleared or deleted.
    QCOMPARE(relative(root, entries(form.ListView1)), (QStringList {"A/a.png", "A/B/b.png"}));
    QCOMPARE(form.mousePointer(), Gui::MousePointer::Default);
}

void TestAddFolder::closingDuringAScanEndsTheProgram()
{
    TemporaryFolder root;
    root.file(QStringLiteral("A/B/b.png"));
    root.file(QStringLiteral("A/a.png"));
    ScanPlatform platform;
    Form1 form(platform);
    form.show();
    platform.inputAnswers = {QStringLiteral("png")};
    platform.folderAnswers = {root.path(QStringLiteral("A"))};
    int listedAtEnd = -1;
    // Records how many entries the list held at the moment the program was told to end.
    platform.onEnd = [&] { listedAtEnd = form.ListView1->topLevelItemCount(); };
    // A zero-time timer fires at the first event processing, which is the walk's first event run.
    QTimer::singleShot(0, &form, &QWidget::close);

    // Pressed on the window itself, so the close arrives from inside its own scan.
    form.PushButton3_Click();

    // The close came with the first window events the walk let run, before any file was added.
    QCOMPARE(platform.endProgramCalls, 1);
    QCOMPARE(listedAtEnd, 0);
}

QTEST_MAIN(TestAddFolder)
#include "tst_addfolder.moc"
