/*
 * Tests how the main window fills its output folder box, stores it and browses for it, both on a
 * fake desktop and on the real Qt desktop that writes a settings file. BrowsePlatform records
 * setting writes and the folder browser's owners, prompts and start folders, and it can make
 * reading or writing LastFolderDot, or the browser itself, throw an AppError. This shows both the
 * error report and how the button's handler carries on afterwards. Each test builds a Form1 and
 * calls Form_Load itself before acting. The real-store tests run under a temporary home that main
 * makes before the application, and they read the settings file through a copy.
 */
#include "FakePlatform.h"
#include "TemporaryHome.h"
#include "core/AppError.h"
#include "gui/Form1.h"
#include "gui/QtPlatform.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Setting keys as the window stores them, and the prompt that the browse button has to hand to the
// folder browser.
const QString kOutputFolder = QStringLiteral("Output Folder");
const QString kLastFolderDot = QStringLiteral("LastFolderDot");
const QString kPrompt = QStringLiteral("Please select folder:");

// The fake desktop, also recording whom the folder browser belonged to and what it asked,
// and able to make one statement of the browse button fail.
class BrowsePlatform : public FakePlatform
{
public:
    // Selects the single call that throws. All other keys and calls pass through to FakePlatform
    // unchanged.
    enum Failure { NoFailure, ReadLastFolder, Dialog, StoreLastFolder };

    QString setting(const QString& key, const QString& defaultValue = {}) override
    {
        if (failure == ReadLastFolder && key == kLastFolderDot)
            throw Core::AppError(Core::ErrorNumber::PermissionDenied, QStringLiteral("read failed"));
        return FakePlatform::setting(key, defaultValue);
    }

    void saveSetting(const QString& key, const QString& value) override
    {
        if (failure == StoreLastFolder && key == kLastFolderDot)
            throw Core::AppError(Core::ErrorNumber::PermissionDenied, QStringLiteral("write failed"));
        FakePlatform::saveSetting(key, value);
    }

    // A Dialog failure throws only after the base call, so the start folder is still recorded
    // (browseFailure expects it) while the chosen folder never reaches the window.
    QString folderDialog(QWidget* owner, const QString& prompt, const QString& initialFolder) override
    {
        owners.append(owner);
        prompts.append(prompt);
        QString answer = FakePlatform::folderDialog(owner, prompt, initialFolder);
        if (failure == Dialog)
            throw Core::AppError(Core::ErrorNumber::PermissionDenied, QStringLiteral("dialog failed"));
        return answer;
    }

    Failure failure = NoFailure;
    QList<QWidget*> owners;
    QStringList prompts;
};

// The real desktop, except that start-up never visits the web site.
class QuietQtPlatform : public Gui::QtPlatform
{
public:
    double randomFraction() override { return 0.0; }
};

// Keeps the recorded writes of one key, each recorded as "key=value". Matching on the key plus its
// equals sign stops a longer key that begins with the same text from counting.
QStringList writesOf(const FakePlatform& platform, const QString& key)
{
    QStringList writes;
    for (const QString& write : platform.settingWrites) {
        if (write.startsWith(key + QLatin1Char('=')))
            writes.append(write);
    }
    return writes;
}

} // namespace

class TestOutputFolder : public QObject
{
    Q_OBJECT
public:
    // The temporary home's path comes from main, which makes the home before the application
    // exists.
    explicit TestOutputFolder(QString home)
        : m_home(std::move(home))
    {
    }

private Q_SLOTS:
    void initTestCase();

    void firstStartStoresDesktopDefault();
    void restoreStoredValue_data();
    void restoreStoredValue();
    void restoreWithoutDesktop_data();
    void restoreWithoutDesktop();
    void typingStoresEveryChange();

    void browse_data();
    void browse();
    void browseStartFolder_data();
    void browseStartFolder();
    void browseFailure_data();
    void browseFailure();

    void realStoreFirstStartAndTyping_data();
    void realStoreFirstStartAndTyping();
    void realStoreRestore_data();
    void realStoreRestore();

private:
    void setUp(BrowsePlatform& platform);
    // A typed output folder and a different folder chosen last with the button.
    void setUpForBrowse(BrowsePlatform& platform);
    QString folder(const QString& name) const { return m_folders.filePath(name); }
    // The file written by the real Qt desktop, under whatever XDG_CONFIG_HOME the process has;
    // storedOnDisk reads copies of it.
    QString confFile() const { return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Quarnel.conf"); }
    QVariant storedOnDisk(const QString& key);

    QString m_home;
    QTemporaryDir m_folders;
    // Numbers the snapshot copies, so each storedOnDisk call reads a fresh file rather than one a
    // QSettings may already hold.
    int m_snapshots = 0;
};

// Folders named by the browse tests have to exist, because the browser starts only in an existing
// folder; "gone" is never made so that the "folder gone" row stays missing.
void TestOutputFolder::initTestCase()
{
    QVERIFY(m_folders.isValid());
    for (const char* name : {"program", "last", "typed", "chosen", "next"})
        QVERIFY(QDir(m_folders.path()).mkpath(QLatin1String(name)));
}

void TestOutputFolder::setUp(BrowsePlatform& platform)
{
    platform.programFolderPath = folder(QStringLiteral("program"));
    // A desktop path that need not exist, since only the fake desktop reports it.
    platform.desktopFolderPath = QStringLiteral("/home/user/Desktop");
}

void TestOutputFolder::setUpForBrowse(BrowsePlatform& platform)
{
    setUp(platform);
    platform.settings.insert(kOutputFolder, folder(QStringLiteral("typed")));
    platform.settings.insert(kLastFolderDot, folder(QStringLiteral("last")));
}

// A copy of the settings file read by a store of its own, so the answer comes from the
// bytes on disk and not from a cache shared with the program's store.
QVariant TestOutputFolder::storedOnDisk(const QString& key)
{
    const QString copy = m_folders.filePath(QStringLiteral("snapshot%1.conf").arg(++m_snapshots));
    // A missing settings file gives an invalid QVariant, and so does a missing key;
    // realStoreFirstStartAndTyping relies on either to show that LastFolderDot was never written.
    if (!QFile::copy(confFile(), copy))
        return {};
    // Keys are read under the same group prefix that the program's store writes them with.
    return QSettings(copy, QSettings::IniFormat).value(QStringLiteral("Tamberlow/") + key);
}

// A first start with nothing stored shows the desktop path with a separator added and stores that
// text. LastFolderDot stays unset.
void TestOutputFolder::firstStartStoresDesktopDefault()
{
    BrowsePlatform platform;
    setUp(platform);
    Form1 form(platform);
    form.Form_Load();

    QCOMPARE(form.Text1->text(), QStringLiteral("/home/user/Desktop/"));
    QCOMPARE(platform.settings.value(kOutputFolder), QStringLiteral("/home/user/Desktop/"));
    QVERIFY(!platform.hasSetting(kLastFolderDot));
    QCOMPARE(platform.errorReports, QStringList());
}

void TestOutputFolder::restoreStoredValue_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("expectedWrites");

    // Filling the box is a change, which stores the same text again.
    QTest::newRow("folder") << QStringLiteral("/data/out/") << QStringList {QStringLiteral("Output Folder=/data/out/")};
    QTest::newRow("no trailing separator")
        << QStringLiteral("/data/out") << QStringList {QStringLiteral("Output Folder=/data/out")};
    // An empty value wins over the desktop too; the box does not change, so nothing is written.
    QTest::newRow("empty") << QString() << QStringList();
}

// A stored value comes back exactly as stored, with or without a trailing separator; filling the
// box writes it once more, unless it was empty.
void TestOutputFolder::restoreStoredValue()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, expectedWrites);

    BrowsePlatform platform;
    setUp(platform);
    platform.settings.insert(kOutputFolder, stored);
    Form1 form(platform);
    form.Form_Load();

    QCOMPARE(form.Text1->text(), stored);
    QCOMPARE(platform.settings.value(kOutputFolder), stored);
    QCOMPARE(writesOf(platform, kOutputFolder), expectedWrites);
    QCOMPARE(platform.errorReports, QStringList());
}

void TestOutputFolder::restoreWithoutDesktop_data()
{
    QTest::addColumn<bool>("hasStored");

    QTest::newRow("nothing stored") << false;
    QTest::newRow("folder stored") << true;
}

void TestOutputFolder::restoreWithoutDesktop()
{
    QFETCH(bool, hasStored);

    BrowsePlatform platform;
    setUp(platform);
    // Without a desktop path the restore fails and reports an error that names Form_Load, even
    // when a folder was stored.
    platform.desktopFolderPath.clear();
    if (hasStored)
        platform.settings.insert(kOutputFolder, QStringLiteral("/data/out/"));
    Form1 form(platform);
    form.Form_Load();

    // The restore fails as a whole: the stored value is neither shown nor touched.
    QCOMPARE(form.Text1->text(), QString());
    // The stored value stays where it was: only its presence is checked, and no write of the key
    // is allowed.
    QCOMPARE(platform.hasSetting(kOutputFolder), hasStored);
    QCOMPARE(writesOf(platform, kOutputFolder), QStringList());
    QCOMPARE(platform.errorReports.size(), 1);
    QVERIFY2(platform.errorReports.first().contains(
                 QStringLiteral("\r\nin Brisalt2021/08/31.Form1.Form_Load at line 132\r\r")),
        qPrintable(platform.errorReports.first()));
}

void TestOutputFolder::typingStoresEveryChange()
{
    BrowsePlatform platform;
    setUp(platform);
    platform.settings.insert(kOutputFolder, QStringLiteral("/data"));
    platform.settings.insert(kLastFolderDot, folder(QStringLiteral("last")));
    Form1 form(platform);
    form.Form_Load();
    // Drops the writes made by Form_Load, so only the typing's writes are compared.
    platform.settingWrites.clear();

    // Each keystroke is one change and one write, Backspace included. Starting from "/data" the
    // box becomes "/data/", "/data/o", "/data/" and then "/data/x".
    QTest::keyClicks(form.Text1, QStringLiteral("/o"));
    QTest::keyClick(form.Text1, Qt::Key_Backspace);
    QTest::keyClicks(form.Text1, QStringLiteral("x"));

    QCOMPARE(platform.settingWrites,
        (QStringList {QStringLiteral("Output Folder=/data/"), QStringLiteral("Output Folder=/data/o"),
            QStringLiteral("Output Folder=/data/"), QStringLiteral("Output Folder=/data/x")}));
    // Typed text stays as typed: no separator is added.
    QCOMPARE(form.Text1->text(), QStringLiteral("/data/x"));
    // Typing in the box never touches the folder remembered for the browse button.
    QCOMPARE(platform.settings.value(kLastFolderDot), folder(QStringLiteral("last")));
}

void TestOutputFolder::browse_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<QStringList>("expectedWrites");

    // The chosen folder has no trailing separator. The box and Output Folder get one added, while
    // LastFolderDot keeps the folder as chosen and is written first.
    const QString chosen = folder(QStringLiteral("chosen"));
    QTest::newRow("ordinary folder") << chosen << chosen + QStringLiteral("/")
                                     << QStringList {QStringLiteral("LastFolderDot=") + chosen,
                                            QStringLiteral("Output Folder=") + chosen + QStringLiteral("/")};
    // A root already ends with the separator and is taken as it is.
    QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("/")
                          << QStringList {QStringLiteral("LastFolderDot=/"), QStringLiteral("Output Folder=/")};
    // An empty answer means cancel: the typed folder stays and nothing is written.
    QTest::newRow("cancel") << QString() << folder(QStringLiteral("typed")) << QStringList();
}

void TestOutputFolder::browse()
{
    QFETCH(QString, answer);
    QFETCH(QString, expectedText);
    QFETCH(QStringList, expectedWrites);

    BrowsePlatform platform;
    setUpForBrowse(platform);
    Form1 form(platform);
    form.Form_Load();
    platform.settingWrites.clear();

    // One queued answer for the single press. click() runs the button's handler before returning,
    // so everything can be checked right after it.
    platform.folderAnswers = {answer};
    form.PushButton4->click();

    QCOMPARE(platform.prompts, QStringList {kPrompt});
    // The browser is owned by the window itself and is opened exactly once.
    QCOMPARE(platform.owners, QList<QWidget*> {&form});
    QCOMPARE(form.Text1->text(), expectedText);
    QCOMPARE(platform.settingWrites, expectedWrites);
    QCOMPARE(platform.errorReports, QStringList());
}

void TestOutputFolder::browseStartFolder_data()
{
    QTest::addColumn<QVariant>("lastFolderDot"); // null: never stored
    QTest::addColumn<QString>("expectedStart");

    // The box holds another existing folder in every row: the browser never starts there.
    QTest::newRow("never stored") << QVariant() << QString();
    QTest::newRow("stored empty") << QVariant(QStringLiteral("")) << QString();
    QTest::newRow("folder gone") << QVariant(folder(QStringLiteral("gone"))) << QString();
    QTest::newRow("existing folder") << QVariant(folder(QStringLiteral("last"))) << folder(QStringLiteral("last"));
    QTest::newRow("root") << QVariant(QStringLiteral("/")) << QStringLiteral("/");
}

// The browser's start folder comes only from LastFolderDot, and only when that names an existing
// folder; otherwise it starts empty. Because the first press stores its choice in LastFolderDot,
// the second press starts at "chosen".
void TestOutputFolder::browseStartFolder()
{
    QFETCH(QVariant, lastFolderDot);
    QFETCH(QString, expectedStart);

    BrowsePlatform platform;
    setUp(platform);
    platform.settings.insert(kOutputFolder, folder(QStringLiteral("typed")));
    if (!lastFolderDot.isNull())
        platform.settings.insert(kLastFolderDot, lastFolderDot.toString());
    Form1 form(platform);
    form.Form_Load();

    // The second press opens where the first one chose, not at what the box now holds.
    platform.folderAnswers = {folder(QStringLiteral("chosen")), folder(QStringLiteral("next"))};
    form.PushButton4->click();
    form.PushButton4->click();

    // folderDialogStarts holds one start per press, in order.
    QCOMPARE(platform.folderDialogStarts, (QStringList {expectedStart, folder(QStringLiteral("chosen"))}));
    QCOMPARE(form.Text1->text(), folder(QStringLiteral("next")) + QStringLiteral("/"));
    // LastFolderDot keeps the last choice without the separator that the box adds.
    QCOMPARE(platform.settings.value(kLastFolderDot), folder(QStringLiteral("next")));
}

// Each row makes one call fail. line is the number the error report has to name for that call, and
// expectedStart is the start folder the browser was given.
void TestOutputFolder::browseFailure_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("expectedStart");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<QStringList>("expectedWrites");

    const QString last = folder(QStringLiteral("last"));
    const QString chosen = folder(QStringLiteral("chosen"));
    // The handler goes on after a failed statement: the browser opens at its default.
    QTest::newRow("reading LastFolderDot")
        << int(BrowsePlatform::ReadLastFolder) << 100 << QString() << chosen + QStringLiteral("/")
        << QStringList {QStringLiteral("LastFolderDot=") + chosen,
               QStringLiteral("Output Folder=") + chosen + QStringLiteral("/")};
    // Nothing chosen, so nothing changes.
    QTest::newRow("folder browser") << int(BrowsePlatform::Dialog) << 100 << last << folder(QStringLiteral("typed"))
                                    << QStringList();
    // The box still takes the folder.
    QTest::newRow("storing LastFolderDot")
        << int(BrowsePlatform::StoreLastFolder) << 104 << last << chosen + QStringLiteral("/")
        << QStringList {QStringLiteral("Output Folder=") + chosen + QStringLiteral("/")};
}

void TestOutputFolder::browseFailure()
{
    QFETCH(int, failure);
    QFETCH(int, line);
    QFETCH(QString, expectedStart);
    QFETCH(QString, expectedText);
    QFETCH(QStringList, expectedWrites);

    BrowsePlatform platform;
    setUpForBrowse(platform);
    Form1 form(platform);
    form.Form_Load();
    platform.settingWrites.clear();

    // The failure is set after Form_Load, so only calls made by the button can throw.
    platform.failure = static_cast<BrowsePlatform::Failure>(failure);
    platform.folderAnswers = {folder(QStringLiteral("chosen"))};
    form.PushButton4->click();

    QCOMPARE(platform.errorReports.size(), 1);
    // Exactly one report is expected, because the handler carries on after a failed call instead
    // of stopping.
    const QString where = QStringLiteral("\r\nin Brisalt2021/08/31.Form1.PushButton4_Click at line %1\r\r").arg(line);
    QVERIFY2(platform.errorReports.first().contains(where), qPrintable(platform.errorReports.first()));
    QCOMPARE(platform.folderDialogStarts, QStringList {expectedStart});
    QCOMPARE(form.Text1->text(), expectedText);
    QCOMPARE(platform.settingWrites, expectedWrites);
}

// The desktop column says how the home is prepared before the first start; expected is a path
// relative to that home.
void TestOutputFolder::realStoreFirstStartAndTyping_data()
{
    QTest::addColumn<QString>("desktop"); // what the home holds
    QTest::addColumn<QString>("expected"); // relative to the home

    // A fresh home often has no desktop folder: the home folder takes its place, so the
    // default output folder exists.
    QTest::newRow("no desktop folder") << "none"
                                       << "/";
    QTest::newRow("desktop folder") << "folder"
                                    << "/Desktop/";
    QTest::newRow("a file named Desktop") << "file"
                                          << "/";
    QTest::newRow("desktop named in user-dirs.dirs") << "user-dirs"
                                                     << "/Schreibtisch/";
    QTest::newRow("user-dirs.dirs names a missing folder") << "user-dirs, missing"
                                                           << "/";
}

void TestOutputFolder::realStoreFirstStartAndTyping()
{
    QFETCH(QString, desktop);
    QFETCH(QString, expected);
    // Removing the settings file first makes every row a first start.
    QFile::remove(confFile());
    QDir home(m_home);
    const QString userDirs = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs");
    // The scope guard undoes whatever the row created, even when a QVERIFY returns early, so the
    // next row starts from a bare home. Desktop is removed both as a file and as a folder, because
    // either one may be there.
    const auto tidy = qScopeGuard([&] {
        QFile::remove(home.filePath(QStringLiteral("Desktop")));
        home.rmdir(QStringLiteral("Desktop"));
        home.rmdir(QStringLiteral("Schreibtisch"));
        QFile::remove(userDirs);
    });
    if (desktop == QLatin1String("folder"))
        QVERIFY(home.mkdir(QStringLiteral("Desktop")));
    if (desktop == QLatin1String("file")) {
        QFile file(home.filePath(QStringLiteral("Desktop")));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    if (desktop.startsWith(QLatin1String("user-dirs"))) {
        QFile file(userDirs);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The line points the desktop at Schreibtisch under $HOME. Only the "user-dirs" row
        // creates that folder, so in the "missing" row the home takes its place.
        file.write("XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
        if (desktop == QLatin1String("user-dirs"))
            QVERIFY(home.mkdir(QStringLiteral("Schreibtisch")));
    }
    QVERIFY(!QFile::exists(confFile()));
    // expected is relative to the home. For a home of "/tmp/h", "/" gives "/tmp/h/" and
    // "/Desktop/" gives "/tmp/h/Desktop/".
    const QString shown = m_home + expected;

    // Never closed: closing the window ends the process.
    QuietQtPlatform platform;
    Form1 form(platform);
    form.Form_Load();
    // Shown and exposed before typing, so the key clicks reach the box.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QCOMPARE(form.Text1->text(), shown);
    QCOMPARE(storedOnDisk(kOutputFolder), QVariant(shown));

    QString typed = shown;
    // The file is read back after every keystroke, so each change has to reach the disk at once.
    // "out" writes three values and the Backspace a fourth.
    for (const QChar c : QStringLiteral("out")) {
        QTest::keyClick(form.Text1, c.toLatin1());
        typed += c;
        QCOMPARE(storedOnDisk(kOutputFolder), QVariant(typed));
    }
    QTest::keyClick(form.Text1, Qt::Key_Backspace);
    typed.chop(1);
    QCOMPARE(storedOnDisk(kOutputFolder), QVariant(typed));
    QVERIFY(!storedOnDisk(kLastFolderDot).isValid());
    // Hidden rather than closed, as the comment above the platform explains.
    form.hide();
}

void TestOutputFolder::realStoreRestore_data()
{
    QTest::addColumn<QString>("stored");

    QTest::newRow("folder") << folder(QStringLiteral("typed"));
    QTest::newRow("empty") << QString();
}

void TestOutputFolder::realStoreRestore()
{
    QFETCH(QString, stored);
    {
        // The value is written through a store of its own, synced and checked, and the block
        // destroys that store before the program opens the file.
        QSettings file(confFile(), QSettings::IniFormat);
        file.setValue(QStringLiteral("Tamberlow/") + kOutputFolder, stored);
        file.sync();
        QCOMPARE(file.status(), QSettings::NoError);
    }

    QuietQtPlatform platform;
    Form1 form(platform);
    form.Form_Load();

    QCOMPARE(form.Text1->text(), stored);
    // Restoring writes back the same value, so the file still holds it.
    QCOMPARE(storedOnDisk(kOutputFolder), QVariant(stored));
}

// The temporary home is made before the QApplication and outlives it; if it cannot be made, the
// run exits with 1. AA_Use96Dpi makes Qt assume 96 DPI instead of the screen's own resolution.
int main(int argc, char** argv)
{
    const TemporaryHome home;
    if (!home.isValid())
        return 1;

    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestOutputFolder test(home.path());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_outputfolder.moc"
