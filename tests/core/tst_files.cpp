/*
 * Checks the program's file helpers against real folders: existence tests, attribute reading,
 * wildcard matching, folder listing, checked copying and the error trap's report text.
 * initTestCase builds one fixture folder once, holding plain, hidden and read-only files,
 * sub-folders and, on Unix, links and a pipe. The table-driven tests only read that fixture, so
 * they can share it. Each copy test builds its own TemporaryFolder and compares snapshots or
 * contents before and after. Table rows write "{}" for the test folder, and inFolder swaps in the
 * real path just before each call.
 */
#include "FileCopy.h"
#include "RecordingPlatform.h"
#include "TemporaryFolder.h"
#include "core/AppError.h"
#include "core/ErrorTrap.h"
#include "core/files/FileAttributes.h"
#include "core/files/FileTests.h"
#include "core/sources/FolderListing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Bytes that a text-mode or truncating copy would get wrong.
const QByteArray kPng = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + QByteArray(3000, 'p');

// Runs a test from inside a folder, so that relative names resolve there.
class CurrentFolder
{
public:
    // Saves the current path before switching, and the destructor switches back. Because QVERIFY
    // and QFAIL return from the test function, the destructor still runs on failure, so later
    // tests start in the old folder.
    explicit CurrentFolder(const QString& folder)
        : m_previous(QDir::currentPath())
    {
        QDir::setCurrent(folder);
    }
    ~CurrentFolder() { QDir::setCurrent(m_previous); }

private:
    QString m_previous;
};

#ifdef Q_OS_UNIX
void makeFifo(const QString& path)
{
    // A failed QVERIFY here marks the test as failed but returns only from this helper, so the
    // caller goes on.
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0644) == 0);
}
#endif

// "{}" stands for the test's folder, so table rows can name paths inside it.
QString inFolder(const TemporaryFolder& folder, QString path)
{
    // Replaces every "{}". For example, "{}/b.png" in a folder at /tmp/x becomes /tmp/x/b.png, and
    // "{}//out//b_reduced.png" keeps its doubled separators. An empty row stays empty.
    return path.replace(QLatin1String("{}"), folder.path());
}

} // namespace

// Each private slot is one QTest case, and a slot ending in _data fills the rows that the slot of
// the same name then runs once per row.
class TestFiles : public QObject
{
    Q_OBJECT

private:
    // One fixture folder for the read-only questions: tests, attributes and listing.
    TemporaryFolder m_fixture;

private Q_SLOTS:
    // Runs once before every other slot. Only b.png gets the kPng bytes; the other files are made
    // with the folder's default content.
    void initTestCase()
    {
        m_fixture.file(QStringLiteral("b.png"), kPng);
        m_fixture.file(QStringLiteral("A.PNG"));
        m_fixture.file(QStringLiteral("c.Png"));
        m_fixture.file(QStringLiteral(".hidden.png"));
        m_fixture.file(QStringLiteral("notes.txt"));
        m_fixture.file(QStringLiteral("noext"));
        m_fixture.file(QStringLiteral("readonly.png"));
        // Leaves only read bits, so that the attribute test sees readonly.png as ReadOnly.
        QFile::setPermissions(m_fixture.path(QStringLiteral("readonly.png")),
            QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        m_fixture.folder(QStringLiteral("sub.png"));
        m_fixture.folder(QStringLiteral(".config"));
        // Gives the sub-folder a matching file, so the "pattern into a sub-folder" row shows that
        // the listing does not look inside it.
        m_fixture.file(QStringLiteral("sub.png/inner.png"));
#ifndef Q_OS_WIN
        // Legal names here; "*" and "?" in them are no wildcards.
        m_fixture.file(QStringLiteral("star*.png"));
        m_fixture.file(QStringLiteral("what?.png"));
#endif
#ifdef Q_OS_UNIX
        QVERIFY(QFile::link(m_fixture.path(QStringLiteral("b.png")), m_fixture.path(QStringLiteral("link.png"))));
        QVERIFY(QFile::link(m_fixture.path(QStringLiteral("sub.png")), m_fixture.path(QStringLiteral("folderlink"))));
        // gone.png is never created, so dead.png stays a dangling link.
        QVERIFY(QFile::link(m_fixture.path(QStringLiteral("gone.png")), m_fixture.path(QStringLiteral("dead.png"))));
        makeFifo(m_fixture.path(QStringLiteral("pipe.png")));
#endif
    }

    // fileExists is true for anything that exists, folders and pipes included. fileExistsStrict is
    // true only for something that can be read as a regular file, a link to one included. Wildcard
    // paths are never expanded, so they count as missing.
    void fileSystemTests_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("folderExists");
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<bool>("fileExistsStrict");
        QTest::newRow("file") << "{}/b.png" << false << true << true;
        QTest::newRow("hidden file") << "{}/.hidden.png" << false << true << true;
        QTest::newRow("read-only file") << "{}/readonly.png" << false << true << true;
        QTest::newRow("folder") << "{}/sub.png" << true << true << false;
        QTest::newRow("folder with trailing separator") << "{}/sub.png/" << true << true << false;
        QTest::newRow("wildcard * with matching files") << "{}/*.png" << false << false << false;
        QTest::newRow("wildcard ? with a matching file") << "{}/b.pn?" << false << false << false;
#ifndef Q_OS_WIN
        QTest::newRow("name holding *") << "{}/star*.png" << false << true << true;
        QTest::newRow("name holding ?") << "{}/what?.png" << false << true << true;
#endif
        QTest::newRow("missing") << "{}/missing.png" << false << false << false;
        QTest::newRow("in a missing folder") << "{}/nowhere/b.png" << false << false << false;
        QTest::newRow("empty") << "" << false << false << false;
#ifdef Q_OS_UNIX
        QTest::newRow("link to a file") << "{}/link.png" << false << true << true;
        QTest::newRow("link to a folder") << "{}/folderlink" << true << true << false;
        QTest::newRow("dangling link") << "{}/dead.png" << false << false << false;
        // A pipe exists, but copying from it could wait for ever.
        QTest::newRow("pipe") << "{}/pipe.png" << false << true << false;
#endif
    }
    // Applies all three functions to the same expanded path, so one row pins all three answers for
    // that entry.
    void fileSystemTests()
    {
        QFETCH(QString, path);
        QFETCH(bool, folderExists);
        QFETCH(bool, fileExists);
        QFETCH(bool, fileExistsStrict);
        path = inFolder(m_fixture, path);
        QCOMPARE(Main::FolderExists(path), folderExists);
        QCOMPARE(Main::FileExists(path), fileExists);
        QCOMPARE(AddFolder::FileExistsStrict(path), fileExistsStrict);
    }

    void fileAttributes_data()
    {
        using namespace Core::FileAttribute;
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("expected"); // -1: the attributes cannot be read
        // A plain file reads as Archive alone. The rows below add Hidden for a leading dot and
        // Directory for folders.
        QTest::newRow("file") << "{}/b.png" << Archive;
        QTest::newRow("hidden file") << "{}/.hidden.png" << (Archive | Hidden);
        // From the owner's write bit, so it holds also for root, who may write anyway.
        QTest::newRow("read-only file") << "{}/readonly.png" << (Archive | ReadOnly);
        QTest::newRow("folder") << "{}/sub.png" << Directory;
        QTest::newRow("hidden folder") << "{}/.config" << (Directory | Hidden);
        QTest::newRow("hidden folder with trailing separator") << "{}/.config/" << (Directory | Hidden);
        QTest::newRow("missing") << "{}/missing.png" << -1;
        QTest::newRow("empty") << "" << -1;
#ifdef Q_OS_UNIX
        // A link reads as Alias plus the kind of what it names. The dangling link still gives
        // Alias | Archive, not -1, because the link itself exists.
        QTest::newRow("link to a file") << "{}/link.png" << (Alias | Archive);
        QTest::newRow("link to a folder") << "{}/folderlink" << (Alias | Directory);
        QTest::newRow("dangling link") << "{}/dead.png" << (Alias | Archive);
#endif
    }
    void fileAttributes()
    {
        QFETCH(QString, path);
        QFETCH(int, expected);
        const std::optional<int> attributes = Core::fileAttributes(inFolder(m_fixture, path));
        // value_or(-1) turns "cannot be read" into the -1 that the table uses.
        QCOMPARE(attributes.value_or(-1), expected);
    }

    // Matching ignores case and treats "*" as any run, leading dots included, and "?" as exactly
    // one character.
    void matchesWildcard_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("expected");
        auto add = [](const char* row, const QString& name, const QString& pattern, bool expected) {
            QTest::newRow(row) << name << pattern << expected;
        };
        add("extension, case ignored", "a.png", "*.PNG", true);
        add("extension after more dots", "a.b.png", "*.png", true);
        add("extension alone is no match", "png", "*.png", false);
        add("longer extension", "a.pngx", "*.png", false);
        // "*.*" also matches a name with no dot at all.
        add("*.* without a dot", "noext", "*.*", true);
        add("*.* with a dot", "a.png", "*.*", true);
        add("* for a hidden name", ".hidden", "*", true);
        add("? is exactly one", "abc", "a?c", true);
        add("? is not zero", "ac", "a?c", false);
        // The star must first try to take "ab" at the start, then back off so that the final "ab"
        // matches the end of the name.
        add("star backtracks", "abab", "*ab", true);
        add("star backtracks, no match", "abac", "*ab", false);
        add("several stars", "aXbYc", "a*b*c", true);
        add("several stars, missing part", "aXbY", "a*b*c", false);
        add("non-ASCII, case ignored", QStringLiteral("Ärger.png"), QStringLiteral("ä*"), true);
        // An empty pattern matches nothing, not even a name of one character.
        add("empty pattern", "a", "", false);
    }
    void matchesWildcard()
    {
        QFETCH(QString, name);
        QFETCH(QString, pattern);
        QFETCH(bool, expected);
        QCOMPARE(Core::matchesWildcard(name, pattern), expected);
    }

    void listFilesInFolder_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("expected"); // the name list, index 0 included
        // Folders, dangling links and pipes are never listed, even when their names match.
        QStringList png = {"", ".hidden.png", "A.PNG", "b.png", "c.Png", "readonly.png"};
        QStringList all = {"", ".hidden.png", "A.PNG", "b.png", "c.Png", "noext", "notes.txt", "readonly.png"};
#ifndef Q_OS_WIN
        // Appended before the link is inserted; "star*.png" and "what?.png" sort after
        // "readonly.png", so the end of the list is their place.
        for (QStringList* names : {&png, &all})
            names->append({QStringLiteral("star*.png"), QStringLiteral("what?.png")});
#endif
#ifdef Q_OS_UNIX
        // Index 5 keeps the case-ignoring order: in png, "link.png" goes before "readonly.png",
        // and in all, before "noext".
        png.insert(5, QStringLiteral("link.png"));
        all.insert(5, QStringLiteral("link.png"));
#endif
        QTest::newRow("*.png, case ignored") << "*.png" << png;
        QTest::newRow("*.* is every file") << "*.*" << all;
        QTest::newRow("* is every file") << "*" << all;
        // "?" takes one character, so only the one-letter names A, b and c match, each in any
        // case.
        QTest::newRow("?") << "?.PNG" << QStringList {"", "A.PNG", "b.png", "c.Png"};
        QTest::newRow("one name") << "B.PNG" << QStringList {"", "b.png"};
        QTest::newRow("no match") << "*.jpg" << QStringList {""};
        QTest::newRow("empty pattern") << "" << QStringList {""};
        // A pattern holding a separator matches nothing, in either direction, so the listing never
        // leaves the given folder.
        QTest::newRow("pattern into a sub-folder") << "sub.png/*" << QStringList {""};
        QTest::newRow("pattern into the parent") << "../*" << QStringList {""};
    }
    void listFilesInFolder()
    {
        QFETCH(QString, pattern);
        QFETCH(QStringList, expected);
        const AddFolder::NameList names = AddFolder::ListFilesInFolder(m_fixture.path(), pattern);
        QCOMPARE(names, expected);
        // lastIndex is the count of real names, because index 0 holds the empty placeholder.
        QCOMPARE(AddFolder::lastIndex(names), expected.size() - 1);
    }

    void listFilesInFolderIgnoresTrailingSeparator()
    {
        const AddFolder::NameList without = AddFolder::ListFilesInFolder(m_fixture.path(), QStringLiteral("*.png"));
        // Shows that the list is not empty, so the comparison below cannot pass with two empty
        // lists.
        QVERIFY(AddFolder::lastIndex(without) > 0);
        QCOMPARE(AddFolder::ListFilesInFolder(m_fixture.path() + QDir::separator(), QStringLiteral("*.png")), without);
    }

    // The listing's one look at each file gives the attributes a separate look would.
    void listedAttributesAreTheFilesOwn()
    {
        const QList<Core::ListedFile> files = Core::listFiles(m_fixture.path(), QStringLiteral("*"));
        // The fixture holds more than five files, so this rules out an empty listing passing the
        // loop without a single check.
        QVERIFY(files.size() > 5);
        for (const Core::ListedFile& file : files)
            QCOMPARE(file.attributes, Core::fileAttributes(m_fixture.path(file.name)).value_or(-1));
    }

    // Both a missing path and a path to a file raise AppError with PathNotFound, and neither
    // returns an empty list.
    void listSubFoldersFailure_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("number");
        QTest::newRow("missing folder") << "{}/missing" << Core::ErrorNumber::PathNotFound;
        QTest::newRow("a file") << "{}/b.png" << Core::ErrorNumber::PathNotFound;
    }
    void listSubFoldersFailure()
    {
        QFETCH(QString, folder);
        QFETCH(int, number);
        try {
            Core::listSubFolders(inFolder(m_fixture, folder));
            // Reached only if no exception was thrown.
            QFAIL("the listing did not fail");
        } catch (const Core::AppError& error) {
            QCOMPARE(error.number(), number);
        }
    }

#ifdef Q_OS_UNIX
    // A link to a folder lists as that folder: same identity, whichever way it is reached.
    void listSubFoldersFollowsLinks()
    {
        const QList<Core::ListedFolder> folders = Core::listSubFolders(m_fixture.path());
        QStringList names;
        for (const Core::ListedFolder& folder : folders)
            names.append(folder.name);
        // Hidden folders and links to folders are listed, in name order. The dangling link and all
        // files are left out.
        QCOMPARE(names, (QStringList {".config", "folderlink", "sub.png"}));
        // folderlink and sub.png share one identity, while the two separate folders .config and
        // sub.png do not.
        QCOMPARE(folders.at(1).identity, Core::folderIdentity(m_fixture.path(QStringLiteral("sub.png"))).value());
        QVERIFY(!(folders.at(0).identity == folders.at(2).identity));
    }
#endif

#ifndef Q_OS_WIN
    // The folder is a literal path: a "?" in its name matches only that character.
    void listFilesInFolderTakesTheFolderLiterally()
    {
        TemporaryFolder folder;
        folder.file(QStringLiteral("Is it good?/a.png"));
        folder.file(QStringLiteral("Is it goodX/b.png"));
        // If "?" were a wildcard, the folder part would also take "Is it goodX" and list b.png.
        QCOMPARE(AddFolder::ListFilesInFolder(folder.path(QStringLiteral("Is it good?")), QStringLiteral("*.png")),
            (QStringList {QString(), QStringLiteral("a.png")}));
    }
#endif

    void listFilesInFolderWithoutAFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("missing folder") << "{}/missing";
        QTest::newRow("a file") << "{}/b.png";
    }
    // Unlike listSubFolders, this reports a missing folder or a file only through an empty list,
    // index 0 alone, and raises nothing.
    void listFilesInFolderWithoutAFolder()
    {
        QFETCH(QString, folder);
        const AddFolder::NameList names = AddFolder::ListFilesInFolder(inFolder(m_fixture, folder), "*");
        QCOMPARE(names, QStringList {QString()});
        QCOMPARE(AddFolder::lastIndex(names), 0);
    }

    // Copies that are made: the copy holds the source's bytes exactly, whatever was there.
    void copyFileChecked_data()
    {
        // A null QByteArray means nothing is made. QByteArray("") is not null, so the "replaces an
        // empty file" row does make a file of zero bytes.
        QTest::addColumn<QByteArray>("existing"); // at the destination before the copy; null: nothing
        QTest::addColumn<QString>("destination");
        QTest::newRow("new destination") << QByteArray() << "{}/out/b_reduced.png";
        QTest::newRow("replaces a longer file") << QByteArray(10000, 'x') << "{}/out/b_reduced.png";
        QTest::newRow("replaces an empty file") << QByteArray("") << "{}/out/b_reduced.png";
        QTest::newRow("doubled separators") << QByteArray() << "{}//out//b_reduced.png";
        // 246 characters plus ".png" make the 250-character name.
        QTest::newRow("name of 250 characters") << QByteArray() << "{}/out/" + QString(246, 'n') + ".png";
    }
    void copyFileChecked()
    {
        QFETCH(QByteArray, existing);
        QFETCH(QString, destination);
        TemporaryFolder folder;
        const QString source = folder.file(QStringLiteral("in/b.png"), kPng);
        folder.folder(QStringLiteral("out"));
        destination = inFolder(folder, destination);
        if (!existing.isNull())
            folder.file(QDir::cleanPath(destination).mid(folder.path().size() + 1), existing);

        QVERIFY(Main::CopyFileChecked(source, destination));

        // The source must come through the copy unchanged as well.
        QCOMPARE(TemporaryFolder::contents(source), kPng);
        const QStringList outFiles = QDir(folder.path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden);
        // A temporary or partial file left in out would show up here as a second name.
        QCOMPARE(outFiles, QStringList {QFileInfo(destination).fileName()}); // nothing left beside it
        QCOMPARE(TemporaryFolder::contents(destination), kPng);
    }

    // Copies that are refused: no result, nothing raised, nothing changed on disk.
    void copyFileCheckedRefused_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("destination");
        auto add = [](const char* name, const QString& source, const QString& destination) {
            QTest::newRow(name) << source << destination;
        };
        // Each row uses paths that the fixture below creates, so a refusal is not just a missing
        // file when the row means otherwise.
        add("source empty", "", "{}/out/b.png");
        // A file named by spaces exists in the current folder; the spaces still mean "no source".
        add("source of spaces", "   ", "{}/out/b.png");
        add("destination empty", "{}/b.png", "");
        add("destination of spaces", "{}/b.png", "   ");
        add("source missing", "{}/missing.png", "{}/out/b.png");
        // out exists in this test because out/taken.png is created inside it.
        add("source is a folder", "{}/out", "{}/out2.png");
        add("source is a wildcard", "{}/*.png", "{}/out/b.png");
        add("destination in a missing folder", "{}/b.png", "{}/nowhere/b.png");
        // Relative to the current folder, where a copy could be made; but there is no folder part.
        add("destination without a folder", "{}/b.png", "b_reduced.png");
        add("destination is a folder", "{}/b.png", "{}/out/taken.png");
#ifdef Q_OS_UNIX
        add("source is a pipe", "{}/pipe.png", "{}/out/b.png");
#endif
    }
    void copyFileCheckedRefused()
    {
        QFETCH(QString, source);
        QFETCH(QString, destination);
        TemporaryFolder folder;
        folder.file(QStringLiteral("b.png"), kPng);
        // The file named by three spaces makes "source of spaces" fail because the name is blank,
        // not because nothing is there.
        folder.file(QStringLiteral("   "), kPng);
        folder.folder(QStringLiteral("out/taken.png"));
        folder.file(QStringLiteral("out/taken.png/inside.png"), "inside");
#ifdef Q_OS_UNIX
        makeFifo(folder.path(QStringLiteral("pipe.png")));
#endif
        // Relative names now resolve inside the test folder, so a stray copy to "b_reduced.png"
        // would land where the snapshot sees it.
        const CurrentFolder current(folder.path());
        const QMap<QString, QByteArray> before = folder.snapshot();

        QVERIFY(!Main::CopyFileChecked(inFolder(folder, source), inFolder(folder, destination)));

        // The snapshot taken after the refused copy must equal the one taken before, so nothing on
        // disk changed.
        QCOMPARE(folder.snapshot(), before);
    }

#ifdef Q_OS_UNIX
    // Whatever sits at the destination is replaced whole; the copy never writes through
    // it, so the file a link or a second name leads to keeps its bytes.
    void copyReplacesWhatIsAtTheDestination_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to a file elsewhere") << "symlink";
        QTest::newRow("dangling link") << "dangling";
        QTest::newRow("second name of a file") << "hardlink";
    }
    // The destination is made a symbolic link to keep.png, a dangling symbolic link, or a second
    // hard name for keep.png.
    void copyReplacesWhatIsAtTheDestination()
    {
        QFETCH(QString, kind);
        TemporaryFolder folder;
        const QString source = folder.file(QStringLiteral("in/b.png"), kPng);
        const QString other = folder.path(QStringLiteral("elsewhere/keep.png"));
        const QString destination = folder.path(QStringLiteral("out/b_reduced.png"));
        folder.folder(QStringLiteral("out"));
        const QByteArray kept("the other file, which must not change");
        // For the dangling kind, keep.png is never written, so the link leads nowhere.
        if (kind != QLatin1String("dangling"))
            folder.file(QStringLiteral("elsewhere/keep.png"), kept);
        if (kind == QLatin1String("hardlink"))
            QVERIFY(::link(QFile::encodeName(other).constData(), QFile::encodeName(destination).constData()) == 0);
        else
            QVERIFY(QFile::link(other, destination));

        QVERIFY(Main::CopyFileChecked(source, destination));

        const QFileInfo copy(destination);
        // The destination must now be a file of its own, not the link that stood there.
        QVERIFY(!copy.isSymLink());
        QCOMPARE(TemporaryFolder::contents(destination), kPng);
        // A copy that wrote through the dangling link would have created keep.png. For a hard
        // link, keeping its bytes shows that the name was replaced, not the file written in place.
        if (kind == QLatin1String("dangling"))
            QVERIFY(!QFileInfo::exists(other));
        else
            QCOMPARE(TemporaryFolder::contents(other), kept);
        // QDir::System is added so that a leftover link or special entry would also be listed.
        QCOMPARE(QDir(folder.path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden | QDir::System),
            QStringList {QStringLiteral("b_reduced.png")});
    }
#endif

#ifdef Q_OS_LINUX
    // A source that opens but fails while it is read: the earlier copy at the destination
    // stays whole and no partial file is left beside it.
    void failedReadLeavesTheDestinationAlone()
    {
        TemporaryFolder folder;
        const QString destination = folder.file(QStringLiteral("b_reduced.png"), kPng);
        const QMap<QString, QByteArray> before = folder.snapshot();
        // Reading this process's memory at offset 0 fails: nothing is mapped there.
        QVERIFY(!Main::FsoCopyFile(QStringLiteral("/proc/self/mem"), destination));
        QCOMPARE(folder.snapshot(), before);
    }
#endif

    void errorReportText()
    {
        // The text is the message, a CRLF, then the location followed by "at line" and the number.
        // The location already ends in a space. Then come two carriage returns, a fixed request,
        // and the support address constant.
        QCOMPARE(Core::ErrorTrap::reportText(
                     QStringLiteral("Invalid picture"), QStringLiteral("in Brisalt2021/08/31.Form1.Form_Load "), 108),
            QStringLiteral("Invalid picture\r\nin Brisalt2021/08/31.Form1.Form_Load at line 108\r\r"
                           "Please email screenshot of this message to ")
                + QLatin1String(Core::kSupportEmail));
    }

    // A failed statement is reported with its label and the next statement still runs.
    void errorTrapReportsAndGoesOn()
    {
        // RecordingPlatform keeps what the trap reports, in errorReports, and any other messages,
        // in messages, so both can be compared afterwards.
        RecordingPlatform platform;
        Core::ErrorTrap trap(platform, QStringLiteral("in Brisalt2021/08/31.Form1.PushButton2_Click "));
        bool ranAfter = false;
        // run returns false when the statement throws. It reports the AppError's text or the
        // std::exception's what(), with the given line number.
        QVERIFY(!trap.run(
            102, [] { throw Core::AppError(Core::ErrorNumber::PathNotFound, QStringLiteral("Path not found")); }));
        QVERIFY(!trap.run(104, [] { throw std::runtime_error("out of memory"); }));
        // The earlier failures do not stop the trap, so this statement runs and run returns true.
        QVERIFY(trap.run(106, [&] { ranAfter = true; }));
        QVERIFY(ranAfter);
        const QString location = QStringLiteral("in Brisalt2021/08/31.Form1.PushButton2_Click ");
        QCOMPARE(platform.errorReports,
            QStringList({Core::ErrorTrap::reportText(QStringLiteral("Path not found"), location, 102),
                Core::ErrorTrap::reportText(QStringLiteral("out of memory"), location, 104)}));
        // Failures are given only as error reports, never as plain messages.
        QVERIFY(platform.messages.isEmpty());
    }
};

// Creates a QCoreApplication without a GUI and runs every slot of TestFiles.
QTEST_GUILESS_MAIN(TestFiles)
#include "tst_files.moc"
