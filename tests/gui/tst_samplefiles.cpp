#include "FakePlatform.h"
#include "ListEntries.h"
#include "TemporaryFolder.h"
#include "TemporaryHome.h"
#include "TestFiles.h"
#include "core/AppError.h"
#include "gui/FileList.h"
#include "gui/Form1.h"
#include "gui/QtPlatform.h"
#include "gui/SampleFiles.h"
#include "gui/Scramble.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace {

const QString kKey = QString::fromLatin1(Gui::SampleFiles::kKey);
const QString kQuestion = QString::fromLatin1(Gui::SampleFiles::kQuestion);

QString latin1(std::initializer_list<int> codes)
{
    QString text;
    for (int code : codes)
        text.append(QChar(code));
    return text;
}

// The real settings store and the real program-folder rules; dialogs answered by the test.
class ScriptedQtPlatform : public Gui::QtPlatform
{
public:
    explicit ScriptedQtPlatform(QString folder)
        : m_folder(std::move(folder))
    {
    }
    QString programFolder() const override { return m_folder; }
    double randomFraction() override { return 0.0; }
    void messageBox(const QString& text) override { messages.append(text); }
    void errorReportBox(const QString& text) override { messages.append(text); }
    bool askYesNo(const QString& text) override
    {
        questions.append(text);
        return false;
    }
    bool openUrl(const QUrl&) override { return true; }

    QStringList messages;
    QStringList questions;

private:
    QString m_folder;
};

// A desktop whose Yes/No question fails, as a broken message box would.
class FailingQuestionPlatform : public FakePlatform
{
public:
    bool askYesNo(const QString&) override
    {
        throw Core::AppError(Core::ErrorNumber::PermissionDenied, "Permission denied");
    }
};

} // namespace

class TestSampleFiles : public QObject
{
    Q_OBJECT
public:
    explicit TestSampleFiles(QString configFolder)
        : m_configFolder(std::move(configFolder))
    {
    }

private:
    QString m_configFolder;
    std::unique_ptr<TemporaryFolder> m_programFolder;
    std::unique_ptr<FakePlatform> m_platform;

    // Sample files in the program folder's Samples folder; returns their full paths.
    QStringList makeSamples(const QStringList& names) const
    {
        QStringList paths;
        for (const QString& name : names)
            paths.append(
                QDir::toNativeSeparators(m_programFolder->file("Samples/" + name, "png bytes of " + name.toUtf8())));
        return paths;
    }
    QString snapshotOf(const QStringList& paths) const { return Gui::ScrambleText(paths.join('|'), kKey); }
    int snapshotWrites() const
    {
        return int(m_platform->settingWrites.filter(QRegularExpression("^Snapshot=")).size());
    }
    std::unique_ptr<Form1> start() const
    {
        auto form = std::make_unique<Form1>(*m_platform);
        form->Form_Load();
        return form;
    }

private Q_SLOTS:
    void init()
    {
        m_programFolder = std::make_unique<TemporaryFolder>();
        m_platform = std::make_unique<FakePlatform>();
        m_platform->programFolderPath = QDir::toNativeSeparators(m_programFolder->path());
    }
    void cleanup()
    {
        m_platform.reset();
        m_programFolder.reset();
    }

    // Each byte of the text's UTF-8 form gains the code of the key letter at its place;
    // a sum above 255 loses 255, so 255 stays and 256 becomes 1.
    void scramble_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("scrambled");
        QTest::newRow("empty") << QString() << QString();
        // a is 97; the key's letters are t 116, e 101, s 115, s, i 105, l 108, u 117, n 110.
        QTest::newRow("the key starts over after its eighth letter")
            << "aaaaaaaaa" << latin1({213, 198, 212, 212, 202, 205, 214, 207, 213});
        // U+00DA is C3 9A: C3 + t = 311 - 255 = 56, 9A + e = 255.
        QTest::newRow("sum 255 stays") << QStringLiteral("\u00da") << latin1({56, 255});
        // U+00DB is C3 9B: 9B + e = 256 - 255 = 1.
        QTest::newRow("sum 256 becomes 1") << QStringLiteral("\u00db") << latin1({56, 1});
    }
    void scramble()
    {
        QFETCH(QString, text);
        QFETCH(QString, scrambled);
        QCOMPARE(Gui::ScrambleText(text, kKey), scrambled);
        QCOMPARE(Gui::UnscrambleText(scrambled, kKey), text);
    }

    // Every path comes back exactly, in any script; the scrambled form holds one character
    // from 1 to 255 per UTF-8 byte, so an ASCII path keeps its length.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ASCII") << "/opt/tamberlow/Samples/logo.png|/opt/tamberlow/Samples/what?.png";
        QTest::newRow("accented") << QStringLiteral("/home/zo\u00eb/Bilder/caf\u00e9 cr\u00e8me.png");
        QTest::newRow("CJK") << QStringLiteral("/home/\u7528\u6237/\u56fe\u7247/\u6837\u672c.png");
        QTest::newRow("emoji") << QStringLiteral("/tmp/\U0001F98A fox \"quoted\" -x.png");
        QString longText;
        for (int i = 0; longText.size() < 100000; ++i)
            longText += QStringLiteral("/srv/samples/folder %1/file\u00e9 %1.png|").arg(i);
        QTest::newRow("100,000 characters") << longText;
    }
    void roundTrip()
    {
        QFETCH(QString, text);
        const QString scrambled = Gui::ScrambleText(text, kKey);
        QCOMPARE(scrambled.size(), text.toUtf8().size());
        for (QChar c : scrambled)
            QVERIFY(c.unicode() >= 1 && c.unicode() <= 255);
        QCOMPARE(Gui::UnscrambleText(scrambled, kKey), text);
    }

    // The first start records the sample folder in listing order; later starts leave it.
    void firstStartRecordsOnce()
    {
        const QStringList paths = makeSamples({"b.png", "a.png", "C.png"});
        start();
        const QStringList sorted = {paths.at(1), paths.at(0), paths.at(2)};
        QCOMPARE(m_platform->settings.value("Snapshot"), snapshotOf(sorted));
        QCOMPARE(snapshotWrites(), 1);

        makeSamples({"later.png"});
        start();
        QCOMPARE(snapshotWrites(), 1);
        QCOMPARE(m_platform->settings.value("Snapshot"), snapshotOf(sorted));
        QVERIFY(m_platform->errorReports.isEmpty());
    }

    // Without sample files the empty text is recorded, and the next start tries again.
    void noSamplesRecordAgain_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("no Samples folder") << false;
        QTest::newRow("empty Samples folder") << true;
    }
    void noSamplesRecordAgain()
    {
        QFETCH(bool, folder);
        if (folder)
            m_programFolder->folder("Samples/sub folder");
        start();
        QCOMPARE(m_platform->settingWrites.filter(QRegularExpression("^Snapshot")), QStringList {"Snapshot="});
        start();
        QCOMPARE(snapshotWrites(), 2);
        const QStringList paths = makeSamples({"now.png"});
        start();
        QCOMPARE(m_platform->settings.value("Snapshot"), snapshotOf(paths));
        start();
        QCOMPARE(snapshotWrites(), 3);
        QVERIFY(m_platform->errorReports.isEmpty());
    }

    // The button adds what was recorded, exists and is not listed yet, then asks every time.
    void load()
    {
        const QStringList paths = makeSamples({"a.png", "b.png", "c.png", "d.png"});
        auto form = start();
        makeSamples({"new.png"});
        QVERIFY(QFile::remove(paths.at(1)));
        Gui::FileList list(form->ListView1);
        list.append(paths.at(2));
        const QString otherCase = QFileInfo(paths.at(3)).path() + "/D.png";
        list.append(otherCase);

        QTest::mouseClick(form->PushButton7, Qt::LeftButton);
        QCOMPARE(entries(form->ListView1), (QStringList {paths.at(2), otherCase, paths.at(0), paths.at(3)}));
        QCOMPARE(m_platform->questions, QStringList {kQuestion});
        QVERIFY(m_platform->openedUrls.isEmpty()); // answered No

        m_platform->yesNoAnswers = {true};
        QTest::mouseClick(form->PushButton7, Qt::LeftButton);
        QCOMPARE(form->ListView1->topLevelItemCount(), 4);
        QCOMPARE(m_platform->questions, (QStringList {kQuestion, kQuestion}));
        QCOMPARE(m_platform->openedUrls,
            QList<QUrl> {QUrl::fromLocalFile(m_programFolder->path() + QStringLiteral("/Samples/"))});
        QVERIFY(m_platform->errorReports.isEmpty());
        QVERIFY(m_platform->messages.isEmpty());
    }

    // What the snapshot holds decides what is added; the question is always asked.
    void loadFromSnapshot_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("plain"); // "<s>" stands for the sample folder
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("absent") << false << QString() << QStringList();
        QTest::newRow("empty") << true << QString() << QStringList();
        QTest::newRow("empty pieces") << true << "|<s>/a.png||<s>/b.png|" << QStringList {"<s>/a.png", "<s>/b.png"};
        QTest::newRow("a folder where a file was") << true << "<s>/sub" << QStringList {"<s>/sub"};
        QTest::newRow("the program folder moved") << true << "/nowhere/tamberlow/Samples/a.png" << QStringList();
        QTest::newRow("doubled in the snapshot") << true << "<s>/a.png|<s>/a.png" << QStringList {"<s>/a.png"};
    }
    void loadFromSnapshot()
    {
        QFETCH(bool, present);
        QFETCH(QString, plain);
        QFETCH(QStringList, expected);
        makeSamples({"a.png", "b.png"});
        m_programFolder->folder("Samples/sub");
        Gui::SampleFiles sampleFiles(*m_platform);
        QTreeWidget list;
        const QString samples = QDir::toNativeSeparators(m_programFolder->path("Samples"));
        if (present)
            m_platform->settings.insert("Snapshot", Gui::ScrambleText(plain.replace("<s>", samples), kKey));
        m_platform->yesNoAnswers = {true};

        sampleFiles.PushButton7_Click(&list);

        expected.replaceInStrings("<s>", samples);
        QCOMPARE(entries(&list), expected);
        QCOMPARE(m_platform->questions, QStringList {kQuestion});
        // Yes opens the sample folder of the program folder as it is now.
        QCOMPARE(m_platform->openedUrls, QList<QUrl> {QUrl::fromLocalFile(m_programFolder->path("Samples") + "/")});
        QVERIFY(m_platform->errorReports.isEmpty());
    }

    // An error ends the action: what was added stays, nothing after the error happens.
    void errorEndsTheAction()
    {
        FailingQuestionPlatform platform;
        platform.programFolderPath = m_platform->programFolderPath;
        const QStringList paths = makeSamples({"a.png", "b.png"});
        Gui::SampleFiles sampleFiles(platform);
        QTreeWidget list;
        sampleFiles.SaveSampleSnapshot();
        QVERIFY(platform.errorReports.isEmpty());

        sampleFiles.PushButton7_Click(&list);
        QCOMPARE(entries(&list), paths);
        QCOMPARE(platform.errorReports,
            QStringList {"Permission denied\r\nin Brisalt2021/08/31.Form1.PushButton7_Click at line 100\r\rPlease "
                         "email screenshot of this message to support@tamberlow.org"});
        QVERIFY(platform.openedUrls.isEmpty());
    }

    // Written by one start, read by the next, through the settings file on disk; names in
    // any script survive the file's escaping.
    void realSettingsFile()
    {
        const QString conf = m_configFolder + "/Quarnel.conf";
        QVERIFY(!QFile::exists(conf));
        const QStringList paths = makeSamples({QStringLiteral("caf\u00e9.png"), QStringLiteral("\u6837\u672c.png"),
            QStringLiteral("\U0001F98A.png"), "plain.png"});
        const QString folder = QDir::toNativeSeparators(m_programFolder->path());
        {
            ScriptedQtPlatform platform(folder);
            Form1 form(platform);
            form.Form_Load();
            QVERIFY(platform.messages.isEmpty());
        }
        QSettings file(conf, QSettings::IniFormat);
        const QString stored = file.value("Tamberlow/Snapshot").toString();
        QVERIFY(!stored.isEmpty());
        QCOMPARE(Gui::UnscrambleText(stored, kKey).split('|').size(), 4);

        makeSamples({"later.png"});
        ScriptedQtPlatform platform(folder);
        Form1 form(platform);
        form.Form_Load();
        file.sync();
        QCOMPARE(file.value("Tamberlow/Snapshot").toString(), stored);
        form.PushButton7_Click();
        QStringList expected = entries(form.ListView1);
        expected.sort();
        QStringList sortedPaths = paths;
        sortedPaths.sort();
        QCOMPARE(expected, sortedPaths);
        QCOMPARE(platform.questions, QStringList {kQuestion});
        QVERIFY(platform.messages.isEmpty());
    }
};

int main(int argc, char** argv)
{
    const TemporaryHome home;
    if (!home.isValid())
        return 1;

    QApplication app(argc, argv);
    TestSampleFiles test(home.configFolder());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_samplefiles.moc"
