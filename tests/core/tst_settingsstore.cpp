/*
 * Checks that saved settings reach the per-user INI file under the config folder, and that when
 * that file cannot be written the user gets one message per run while the values stay readable for
 * the rest of it. init and cleanup rebuild the folder, so each row starts empty and writable. The
 * unwritable rows break writing in five ways, and those that rely on permissions run only when
 * goesOnAsUser allows. onDisk reads the file back through a private copy.
 */
#include "TemporaryHome.h"
#include "UnprivilegedCopy.h"
#include "core/ConsolePlatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

// On disk this key appears as Output%20Folder in the [Tamberlow] group, as the prepared file below
// shows.
const QString kOutputFolder = QStringLiteral("Output Folder");
const QString kLastFolder = QStringLiteral("LastFolder");

// The real settings store; messages are recorded instead of shown.
class RecordingConsolePlatform : public Core::ConsolePlatform
{
public:
    // Messages are counted, so a second notice in one run would fail the comparison.
    void messageBox(const QString& text) override { messages.append(text); }
    QStringList messages;
};

} // namespace

// The per-user settings file, written on every change: when it cannot be written the user
// is told once per run, and the values still hold for the rest of the run.
class TestSettingsStore : public QObject
{
    Q_OBJECT

private:
    QString configFolder() const { return qEnvironmentVariable("XDG_CONFIG_HOME"); }
    QString confFile() const { return configFolder() + QStringLiteral("/Quarnel.conf"); }

    // The value as the file holds it, read by a store of its own from a copy, so that no
    // cache shared with the program's store answers.
    QVariant onDisk(const QString& key) const
    {
        // The copy fails when a folder stands in the file's place, and onDisk then returns an
        // invalid QVariant.
        QTemporaryDir copyFolder;
        const QString copy = copyFolder.filePath(QStringLiteral("copy.conf"));
        if (!QFile::copy(confFile(), copy))
            return {};
        // The prefix names the Tamberlow group, which is where the values are read from.
        return QSettings(copy, QSettings::IniFormat).value(QStringLiteral("Tamberlow/") + key);
    }

    void resetConfigFolder()
    {
        // Owner permissions come back first, because a read-only folder left by the last row could
        // not be emptied.
        QFile(configFolder()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir(configFolder()).removeRecursively();
        // If a plain file sits where the folder should be, removeRecursively leaves it, so it is
        // removed here.
        QFile::remove(configFolder());
        QVERIFY(QDir().mkpath(configFolder()));
    }

private Q_SLOTS:
    void init() { resetConfigFolder(); }
    void cleanup() { resetConfigFolder(); }

    void writableFileSaysNothing()
    {
        RecordingConsolePlatform platform;
        platform.saveSetting(kOutputFolder, QStringLiteral("/data/out/"));
        platform.saveSetting(kLastFolder, QStringLiteral("/data/in"));
        QCOMPARE(platform.messages, QStringList());
        QCOMPARE(onDisk(kOutputFolder), QVariant(QStringLiteral("/data/out/")));
        QCOMPARE(onDisk(kLastFolder), QVariant(QStringLiteral("/data/in")));
    }

    void unwritable_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("needsUnprivilegedUser"); // root writes through permissions
        QTest::newRow("a folder in the file's place") << "folder" << false;
        QTest::newRow("a file in the settings folder's place") << "file for folder" << false;
        QTest::newRow("read-only file") << "read-only file" << true;
        QTest::newRow("read-only folder, no file yet") << "read-only folder" << true;
        QTest::newRow("read-only folder with a writable file") << "read-only folder, file" << true;
    }
    void unwritable()
    {
        QFETCH(QString, kind);
        QFETCH(bool, needsUnprivilegedUser);
        // Rows that rely on permissions end here, passing, when goesOnAsUser returns false.
        if (needsUnprivilegedUser && !goesOnAsUser())
            return;

        const QByteArray before = "[Tamberlow]\nOutput%20Folder=/before/\n";
        auto writeFile = [&] {
            QFile file(confFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(before);
        };
        // Keeping ExeOwner lets the folder still be entered and its file read, but nothing can be
        // created in it.
        const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner;
        if (kind == QLatin1String("folder")) {
            // This makes a directory at the file's own path, so the file can never be opened for
            // writing.
            QVERIFY(QDir().mkpath(confFile()));
        } else if (kind == QLatin1String("file for folder")) {
            QVERIFY(QDir(configFolder()).removeRecursively());
            QFile file(configFolder());
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("read-only file")) {
            writeFile();
            QVERIFY(QFile(confFile()).setPermissions(QFile::ReadOwner));
        } else if (kind == QLatin1String("read-only folder")) {
            QVERIFY(QFile(configFolder()).setPermissions(readOnly));
        } else if (kind == QLatin1String("read-only folder, file")) {
            writeFile();
            QVERIFY(QFile(configFolder()).setPermissions(readOnly));
        }

        {
            RecordingConsolePlatform platform;
            platform.saveSetting(kOutputFolder, QStringLiteral("/data/out/"));
            platform.saveSetting(kLastFolder, QStringLiteral("/data/in"));
            // Saving the same key again must keep the newer value and must not add a second
            // message.
            platform.saveSetting(kOutputFolder, QStringLiteral("/data/out2/"));

            // Told once, naming the file; the values hold for the rest of the run.
            QCOMPARE(platform.messages, QStringList {Core::SettingsStore::notSavedText(confFile())});
            QVERIFY(platform.messages.first().contains(QStringLiteral("will not be kept")));
            QCOMPARE(platform.setting(kOutputFolder), QStringLiteral("/data/out2/"));
            QCOMPARE(platform.setting(kLastFolder), QStringLiteral("/data/in"));
        }
        // Only "read-only file" and "read-only folder, file" had the earlier contents written, and
        // those must stay. In every other row no regular file may exist there.
        if (kind.contains(QLatin1String("file")) && !kind.startsWith(QLatin1String("file for")))
            QCOMPARE(onDisk(kOutputFolder), QVariant(QStringLiteral("/before/")));
        else
            QVERIFY(!QFileInfo(confFile()).isFile());

        // The next run tells again.
        RecordingConsolePlatform nextRun;
        // A fresh platform counts as a new run, so it gives exactly one message again.
        nextRun.saveSetting(kLastFolder, QStringLiteral("/data/again"));
        QCOMPARE(nextRun.messages.size(), 1);
    }
};

int main(int argc, char** argv)
{
    // The temporary home is made before the application exists, and the tests do not run if it
    // could not be made.
    const TemporaryHome home;
    if (!home.isValid())
        return 1;

    QCoreApplication app(argc, argv);
    TestSettingsStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsstore.moc"
