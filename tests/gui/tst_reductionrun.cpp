#include "EventLoopProbe.h"
#include "FakePlatform.h"
#include "PngChunks.h"
#include "PngWriter.h"
#include "TemporaryFolder.h"
#include "TestFiles.h"

#include "core/AppError.h"
#include "core/ErrorTrap.h"
#include "core/SettingKeys.h"
#include "gui/FileList.h"
#include "gui/Form1.h"
#include "gui/ProgressBar.h"
#include "gui/ReductionRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <functional>
#include <memory>

namespace {

const QString kDone = QStringLiteral("Done.");

// The output holds the source's pixels and is smaller: an optimised copy.
void checkReduced(const QString& source, const QString& output)
{
    QVERIFY2(QFileInfo::exists(output), qPrintable(output));
    QVERIFY2(samePixels(source, output), qPrintable(output));
    QVERIFY2(QFileInfo(output).size() < QFileInfo(source).size(), qPrintable(output));
}

// The sources' bytes and modification times, to show afterwards that nothing wrote them.
struct SourceState
{
    explicit SourceState(const QStringList& paths)
    {
        for (const QString& path : paths)
            states.append({path, TemporaryFolder::contents(path), QFileInfo(path).lastModified()});
    }
    void checkUnchanged() const
    {
        for (const auto& [path, data, modified] : states) {
            QVERIFY2(TemporaryFolder::contents(path) == data, qPrintable(path));
            QCOMPARE(QFileInfo(path).lastModified(), modified);
        }
    }
    QList<std::tuple<QString, QByteArray, QDateTime>> states;
};

// Looks at the window from inside the run's event loops (every pending-events step and
// every wait), recording what the bar and the pointer showed, and can act there as a
// user would.
class RunWatch
{
public:
    RunWatch(Form1& form, std::function<void(const QString& barText)> act = {})
        : m_form(form)
        , m_act(std::move(act))
    {
    }

    QList<std::pair<double, QString>> bar;
    QList<int> pointers;

private:
    void look()
    {
        const std::pair<double, QString> now {m_form.ProgressBar1->value(), m_form.ProgressBar1->text()};
        if (bar.isEmpty() || bar.last() != now)
            bar.append(now);
        if (pointers.isEmpty() || pointers.last() != m_form.mousePointer())
            pointers.append(m_form.mousePointer());
        if (m_act)
            m_act(now.second);
    }

    Form1& m_form;
    std::function<void(const QString&)> m_act;
    EventLoopProbe m_probe {[this] { look(); }};
};

} // namespace

class TestReductionRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void reducesEveryFileAndLeavesSourcesAlone_data();
    void reducesEveryFileAndLeavesSourcesAlone();
    void namesTheOutput_data();
    void namesTheOutput();
    void sharedOutputNameKeepsTheFirstCopy_data();
    void sharedOutputNameKeepsTheFirstCopy();
    void outputBesideTheSource();
    void preconditions_data();
    void preconditions();
    void reportsFailuresAndGoesOn();
    void brokenFilesLeaveNothing_data();
    void brokenFilesLeaveNothing();
    void missingOptimiserLeavesPlainCopies();
    void outputFolderRemovedMidRun();
    void typingInTheBoxMidRunChangesNothing();
    void neverWritesAListedSource_data();
    void neverWritesAListedSource();
    void doneMessage_data();
    void doneMessage();
    void listChangesMidRun_data();
    void listChangesMidRun();
    void protectsEntriesListedMidRun_data();
    void protectsEntriesListedMidRun();
    void failedFileTakesNoName_data();
    void failedFileTakesNoName();
    void closingTheWindowLeavesThePlainCopy();
    void addAllDuringARunDoesNothing();
    void errorAtEachStepIsReportedAndTheRunGoesOn_data();
    void errorAtEachStepIsReportedAndTheRunGoesOn();
    void engineLevel_data();
    void engineLevel();
    void engineRefusalGoesToOptipng_data();
    void engineRefusalGoesToOptipng();
    void optimiserLimits_data();
    void optimiserLimits();

private:
    QString in(const QString& name) const { return m_root->filePath(QStringLiteral("in/") + name); }
    QString out(const QString& name) const { return m_root->filePath(QStringLiteral("out/") + name); }
    QString outFolder() const { return m_root->filePath(QStringLiteral("out")) + QDir::separator(); }
    void list(const QStringList& paths) { Gui::FileList(m_form->ListView1).append(paths); }
    void start() { m_form->PushButton2->click(); }
    void checkIdle() const;
    QString useEngineAndMarkingOptimiser();

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<FakePlatform> m_platform;
    std::unique_ptr<Form1> m_form;
    QString m_programFolder;
    QString m_startFolder;
};

void TestReductionRun::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    QDir root(m_root->path());
    QVERIFY(
        root.mkdir(QStringLiteral("in")) && root.mkdir(QStringLiteral("out")) && root.mkdir(QStringLiteral("program")));
    m_programFolder = root.filePath(QStringLiteral("program"));
    QVERIFY(QFile::link(QStringLiteral(TAMBERLOW_TEST_OPTIPNG),
        m_programFolder + QLatin1Char('/') + QStringLiteral(TAMBERLOW_OPTIMISER_NAME)));
    m_platform = std::make_unique<FakePlatform>();
    m_platform->programFolderPath = m_programFolder;
    m_form = std::make_unique<Form1>(*m_platform);
    m_form->ProgressBar1->setText(QStringLiteral("Progress Bar"));
    m_form->Text1->setText(outFolder());
    m_startFolder = QDir::currentPath();
}

void TestReductionRun::cleanup()
{
    QDir::setCurrent(m_startFolder);
    m_form.reset();
    m_platform.reset();
    m_root.reset();
}

void TestReductionRun::checkIdle() const
{
    QCOMPARE(m_form->mousePointer(), int(Gui::MousePointer::Default));
    QCOMPARE(m_form->ProgressBar1->value(), 0.0);
    QCOMPARE(m_form->ProgressBar1->text(), QStringLiteral("Progress Bar"));
    QCOMPARE(m_platform->errorReports, QStringList());
}

void TestReductionRun::reducesEveryFileAndLeavesSourcesAlone_data()
{
    QTest::addColumn<QString>("folderText"); // relative to the root folder
    QTest::addColumn<QString>("folderName");
    QTest::newRow("absolute folder") << QString() << "out";
    // optipng takes an argument starting with "-" for an option.
    QTest::newRow("relative folder starting with a dash") << "-o out"
                                                          << "-o out";
}

void TestReductionRun::reducesEveryFileAndLeavesSourcesAlone()
{
    QFETCH(QString, folderText);
    QFETCH(QString, folderName);
    QDir::setCurrent(m_root->path());
    QVERIFY(QDir(m_root->path()).mkpath(folderName));
    if (!folderText.isEmpty())
        m_form->Text1->setText(folderText);

    const QStringList names {
        QStringLiteral("photo.png"), QStringLiteral("-v it's \"quoted\".png"), QStringLiteral("ünï cødé.png")};
    QStringList sources;
    for (int k = 0; k < names.size(); ++k) {
        sources.append(in(names.at(k)));
        makePng(sources.last(), k);
    }
    const SourceState before(sources);
    list(sources);
    RunWatch watch(*m_form);
    const QDir outputs(m_root->filePath(folderName));
    // While "Done." waits for the user, the output folder holds the outputs and nothing else.
    QStringList entriesAtDone;
    m_platform->onMessage = [&](const QString&) {
        entriesAtDone = outputs.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    start();

    QCOMPARE(m_platform->messages, QStringList {kDone});
    QCOMPARE(entriesAtDone.size(), names.size());
    checkIdle();
    before.checkUnchanged();
    checkReduced(sources.at(0), outputs.filePath(QStringLiteral("photo_reduced.png")));
    checkReduced(sources.at(1), outputs.filePath(QStringLiteral("-v it's \"quoted\"_reduced.png")));
    checkReduced(sources.at(2), outputs.filePath(QStringLiteral("ünï cødé_reduced.png")));

    // The bar shows each item's share, including that item, while it is processed.
    QList<std::pair<double, QString>> processing;
    for (const auto& seen : std::as_const(watch.bar)) {
        if (seen.second.startsWith(QStringLiteral("Processing: ")))
            processing.append(seen);
    }
    const QList<std::pair<double, QString>> expected {{1 / 3.0 * 100, QStringLiteral("Processing: ") + names.at(0)},
        {2 / 3.0 * 100, QStringLiteral("Processing: ") + names.at(1)},
        {100.0, QStringLiteral("Processing: ") + names.at(2)}};
    QCOMPARE(processing, expected);
    QVERIFY(watch.pointers.contains(int(Gui::MousePointer::Busy)));
}

void TestReductionRun::namesTheOutput_data()
{
    QTest::addColumn<QString>("sourceName");
    QTest::addColumn<bool>("trailingSeparator");
    QTest::addColumn<QString>("outputName");
    QTest::newRow("with separator") << "photo.png" << true << "photo_reduced.png";
    QTest::newRow("without separator") << "photo.png" << false << "photo_reduced.png";
    QTest::newRow("two dots") << "a.b.png" << true << "a.b_reduced.png";
    QTest::newRow("no dot") << "README" << true << "README_reduced.png";
    QTest::newRow("dot first") << ".png" << true << ".png_reduced.png";
    QTest::newRow("already reduced") << "x_reduced.png" << true << "x_reduced_reduced.png";
}

void TestReductionRun::namesTheOutput()
{
    QFETCH(QString, sourceName);
    QFETCH(bool, trailingSeparator);
    QFETCH(QString, outputName);
    makePng(in(sourceName), 1);
    list({in(sourceName)});
    QString folder = outFolder();
    if (!trailingSeparator)
        folder.chop(1);
    m_form->Text1->setText(folder);
    start();

    QCOMPARE(m_platform->messages, QStringList {kDone});
    QCOMPARE(QDir(outFolder()).entryList(QDir::Files | QDir::Hidden), QStringList {outputName});
    checkReduced(in(sourceName), out(outputName));
}

void TestReductionRun::sharedOutputNameKeepsTheFirstCopy_data()
{
    QTest::addColumn<QString>("second"); // how b/p.png comes to be
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("kept"); // the source whose copy p_reduced.png is
    QTest::newRow("another file") << "own file"
                                  << "Done.\r\r1 of 2 files could not be reduced:\rb/p.png: another input has the "
                                     "same output name: IN/a/p.png"
                                  << "a/p.png";
    // The same file again is done again, as the list asks.
    QTest::newRow("a hard link to the first") << "hard link" << kDone << "a/p.png";
    // A file that was never copied took no name.
    QTest::newRow("the first is missing") << "first missing"
                                          << "Done.\r\r1 of 2 files could not be reduced:\ra/p.png: not found"
                                          << "b/p.png";
}

// Two listed files with one output name: the later one is not copied over the earlier
// one's copy, and is reported after "Done." with the file that took the name.
void TestReductionRun::sharedOutputNameKeepsTheFirstCopy()
{
    QFETCH(QString, second);
    QFETCH(QString, message);
    QFETCH(QString, kept);
    QVERIFY(QDir(in(QString())).mkpath(QStringLiteral("a")) && QDir(in(QString())).mkpath(QStringLiteral("b")));
    if (second != QLatin1String("first missing"))
        makePng(in(QStringLiteral("a/p.png")), 1);
    if (second == QLatin1String("hard link"))
        std::filesystem::create_hard_link(QFile::encodeName(in(QStringLiteral("a/p.png"))).toStdString(),
            QFile::encodeName(in(QStringLiteral("b/p.png"))).toStdString());
    else
        makePng(in(QStringLiteral("b/p.png")), 2);
    const SourceState before({in(QStringLiteral("b/p.png"))});
    list({in(QStringLiteral("a/p.png")), in(QStringLiteral("b/p.png"))});
    start();

    QCOMPARE(m_platform->messages, QStringList {QString(message).replace(QStringLiteral("IN/"), in(QString()))});
    checkIdle();
    before.checkUnchanged();
    checkReduced(in(kept), out(QStringLiteral("p_reduced.png")));
    QCOMPARE(QDir(outFolder()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("p_reduced.png")});
}

void TestReductionRun::outputBesideTheSource()
{
    makePng(in(QStringLiteral("p.png")), 1);
    const SourceState before({in(QStringLiteral("p.png"))});
    list({in(QStringLiteral("p.png"))});
    m_form->Text1->setText(m_root->filePath(QStringLiteral("in")));
    start();

    QCOMPARE(m_platform->messages, QStringList {kDone});
    before.checkUnchanged();
    checkReduced(in(QStringLiteral("p.png")), in(QStringLiteral("p_reduced.png")));
}

void TestReductionRun::preconditions_data()
{
    QTest::addColumn<bool>("withEntry");
    QTest::addColumn<QString>("folderText");
    QTest::addColumn<QString>("message");
    const QString noFolder = QStringLiteral("Folder does not exist. Please select another folder.");
    // The list is tested first.
    QTest::newRow("empty list") << false << "/no/such/folder/"
                                << "No files added.";
    QTest::newRow("empty folder text") << true << "" << noFolder;
    QTest::newRow("missing folder") << true << "/no/such/folder/" << noFolder;
    QTest::newRow("a file") << true << "FILE" << noFolder;
}

void TestReductionRun::preconditions()
{
    QFETCH(bool, withEntry);
    QFETCH(QString, folderText);
    QFETCH(QString, message);
    makePng(in(QStringLiteral("p.png")), 1);
    if (withEntry)
        list({in(QStringLiteral("p.png"))});
    m_form->Text1->setText(folderText == QLatin1String("FILE") ? in(QStringLiteral("p.png")) : folderText);
    start();

    QCOMPARE(m_platform->messages, QStringList {message});
    checkIdle();
    QCOMPARE(QDir(outFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestReductionRun::reportsFailuresAndGoesOn()
{
    makePng(in(QStringLiteral("good.png")), 1);
    makePng(in(QStringLiteral("x.png")), 2);
    makePng(out(QStringLiteral("x_reduced.png")), 3); // the user's own file, listed
    writeFile(in(QStringLiteral("notes.png")), "plain text, not an image\n");
    QVERIFY(QDir(in(QString())).mkdir(QStringLiteral("dir.png")));
    // An older copy of the missing source's output must not pass for this run's result.
    makePng(out(QStringLiteral("gone_reduced.png")), 4);
    const QByteArray olderCopy = TemporaryFolder::contents(out(QStringLiteral("gone_reduced.png")));
    const QStringList sources {in(QStringLiteral("gone.png")), in(QStringLiteral("notes.png")),
        in(QStringLiteral("x.png")), out(QStringLiteral("x_reduced.png")), in(QStringLiteral("dir.png")),
        in(QStringLiteral("good.png"))};
    const SourceState before(sources);
    list(sources);
    start();

    QCOMPARE(m_platform->messages,
        QStringList {QStringLiteral("Done.\r\r4 of 6 files could not be reduced:"
                                    "\rgone.png: not found"
                                    "\rnotes.png: could not be read as a PNG: Not a PNG file"
                                    "\rx.png: skipped, its copy would replace a listed file"
                                    "\rdir.png: is a folder")});
    checkIdle();
    before.checkUnchanged();
    QCOMPARE(TemporaryFolder::contents(out(QStringLiteral("gone_reduced.png"))), olderCopy);
    checkReduced(out(QStringLiteral("x_reduced.png")), out(QStringLiteral("x_reduced_reduced.png")));
    checkReduced(in(QStringLiteral("good.png")), out(QStringLiteral("good_reduced.png")));
}

void TestReductionRun::brokenFilesLeaveNothing_data()
{
    QTest::addColumn<int>("level"); // 0: optipng
    QTest::newRow("optipng") << 0;
    QTest::newRow("engine level 1") << 1;
    QTest::newRow("engine level 4") << 4;
}

// A file that is no PNG, or a PNG cut short, fails and leaves nothing at its output name;
// a broken a.png listed before a good one takes no name from it. The failures are named so
// that the two a.png can be told apart.
void TestReductionRun::brokenFilesLeaveNothing()
{
    QFETCH(int, level);
    QVERIFY(!useEngineAndMarkingOptimiser().isEmpty());
    m_form->setSessionLevel(level);
    writeFile(in(QStringLiteral("text.png")), "plain text, not an image\n");
    makePng(in(QStringLiteral("good.png")), 1, {64, 48});
    const QByteArray whole = TemporaryFolder::contents(in(QStringLiteral("good.png")));
    writeFile(in(QStringLiteral("trunc.png")), whole.left(whole.size() / 2));
    QVERIFY(QDir(in(QString())).mkdir(QStringLiteral("x")));
    // Only the IEND chunk missing: optipng writes a whole PNG of it, which is no proof.
    writeFile(in(QStringLiteral("x/a.png")), whole.left(whole.size() - 12));
    makePng(in(QStringLiteral("y/a.png")), 2, {64, 48});
    const QStringList sources {in(QStringLiteral("text.png")), in(QStringLiteral("trunc.png")),
        in(QStringLiteral("good.png")), in(QStringLiteral("x/a.png")), in(QStringLiteral("y/a.png"))};
    const SourceState before(sources);
    list(sources);
    start();

    QCOMPARE(m_platform->messages,
        QStringList {QStringLiteral("Done.\r\r3 of 5 files could not be reduced:"
                                    "\rtext.png: could not be read as a PNG: Not a PNG file"
                                    "\rtrunc.png: could not be read as a PNG: IDAT: the file ends inside this chunk"
                                    "\rx/a.png: could not be read as a PNG: the file ends before its IEND chunk")});
    checkIdle();
    before.checkUnchanged();
    QCOMPARE(QDir(outFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList {QStringLiteral("a_reduced.png"), QStringLiteral("good_reduced.png")}));
    checkReduced(in(QStringLiteral("good.png")), out(QStringLiteral("good_reduced.png")));
    checkReduced(in(QStringLiteral("y/a.png")), out(QStringLiteral("a_reduced.png")));
}

// Without optipng a sound PNG keeps its exact copy, as the message says, and a later file
// of that name does not replace it; a file that is no PNG, or is cut short, leaves nothing.
void TestReductionRun::missingOptimiserLeavesPlainCopies()
{
    QVERIFY(QFile::remove(m_programFolder + QLatin1Char('/') + QStringLiteral(TAMBERLOW_OPTIMISER_NAME)));
    makePng(in(QStringLiteral("a.png")), 1);
    writeFile(in(QStringLiteral("text.png")), "plain text, not an image\n");
    makePng(in(QStringLiteral("b.png")), 2);
    const QByteArray whole = TemporaryFolder::contents(in(QStringLiteral("b.png")));
    writeFile(in(QStringLiteral("trunc.png")), whole.left(whole.size() / 2));
    makePng(in(QStringLiteral("c/a.png")), 3);
    list({in(QStringLiteral("a.png")), in(QStringLiteral("text.png")), in(QStringLiteral("b.png")),
        in(QStringLiteral("trunc.png")), in(QStringLiteral("c/a.png"))});
    start();

    QCOMPARE(m_platform->messages,
        QStringList {QStringLiteral("Done.\r\r5 of 5 files could not be reduced:"
                                    "\rin/a.png: the optimiser was not found (a_reduced.png is a plain copy)"
                                    "\rtext.png: the optimiser was not found"
                                    "\rb.png: the optimiser was not found (b_reduced.png is a plain copy)"
                                    "\rtrunc.png: the optimiser was not found"
                                    "\rc/a.png: the optimiser was not found")});
    checkIdle();
    QCOMPARE(QDir(outFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList {QStringLiteral("a_reduced.png"), QStringLiteral("b_reduced.png")}));
    QCOMPARE(TemporaryFolder::contents(out(QStringLiteral("a_reduced.png"))),
        TemporaryFolder::contents(in(QStringLiteral("a.png"))));
    QCOMPARE(TemporaryFolder::contents(out(QStringLiteral("b_reduced.png"))), whole);
}

void TestReductionRun::outputFolderRemovedMidRun()
{
    const QStringList names {QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.png")};
    for (int k = 0; k < names.size(); ++k)
        makePng(in(names.at(k)), k);
    list({in(names.at(0)), in(names.at(1)), in(names.at(2))});
    // The events let run before b is copied remove the folder; again where a's check, on its
    // worker, put its output in as the folder was being emptied.
    RunWatch watch(*m_form, [&](const QString& barText) {
        if (barText != QLatin1String("Processing: b.png"))
            return;
        for (int tries = 0; tries < 100 && QFileInfo::exists(outFolder()); ++tries)
            QDir(outFolder()).removeRecursively();
    });
    start();

    // a's check may end before the folder goes, or find it gone.
    const QString rest = QStringLiteral("\rb.png: the output folder does not exist"
                                        "\rc.png: the output folder does not exist");
    const QStringList either {QStringLiteral("Done.\r\r2 of 3 files could not be reduced:") + rest,
        QStringLiteral("Done.\r\r3 of 3 files could not be reduced:\ra.png: the output folder does not exist") + rest};
    QCOMPARE(m_platform->messages.size(), 1);
    QVERIFY2(either.contains(m_platform->messages.constFirst()), qPrintable(m_platform->messages.constFirst()));
    checkIdle();
    QVERIFY(!QFileInfo::exists(outFolder()));
}

// The folder is taken as the button is pressed: what the box says meanwhile, on the way
// to another folder, changes nothing of this run.
void TestReductionRun::typingInTheBoxMidRunChangesNothing()
{
    const QStringList names {QStringLiteral("a.png"), QStringLiteral("b.png")};
    for (int k = 0; k < names.size(); ++k)
        makePng(in(names.at(k)), k);
    list({in(names.at(0)), in(names.at(1))});
    const QString other = m_root->filePath(QStringLiteral("other"));
    QDir().mkpath(other + QStringLiteral("/x"));
    RunWatch watch(*m_form, [&](const QString&) { m_form->Text1->setText(other + QStringLiteral("/x")); });
    start();

    QCOMPARE(m_platform->messages, QStringList {QStringLiteral("Done.")});
    for (const QString& name : names)
        checkReduced(in(name), out(QFileInfo(name).completeBaseName() + QStringLiteral("_reduced.png")));
    QCOMPARE(QDir(other).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList {QStringLiteral("x")});
    QCOMPARE(QDir(other + QStringLiteral("/x")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());
}

void TestReductionRun::neverWritesAListedSource_data()
{
    // Where the user's x_reduced.png is listed from, and the output folder text; both
    // name the same folder, directly or through a link.
    QTest::addColumn<QString>("listedFolder");
    QTest::addColumn<QString>("folderText");
    QTest::newRow("same folder") << "out"
                                 << "out/";
    QTest::newRow("output through a linked folder") << "out"
                                                    << "link/";
    QTest::newRow("listed through a linked folder") << "link"
                                                    << "out/";
    QTest::newRow("without the separator") << "out"
                                           << "out";
}

void TestReductionRun::neverWritesAListedSource()
{
    QFETCH(QString, listedFolder);
    QFETCH(QString, folderText);
    QVERIFY(QFile::link(m_root->filePath(QStringLiteral("out")), m_root->filePath(QStringLiteral("link"))));
    makePng(in(QStringLiteral("x.png")), 1);
    makePng(out(QStringLiteral("x_reduced.png")), 2);
    const QString listed = m_root->filePath(listedFolder + QStringLiteral("/x_reduced.png"));
    const SourceState before({in(QStringLiteral("x.png")), out(QStringLiteral("x_reduced.png"))});
    list({in(QStringLiteral("x.png")), listed});
    m_form->Text1->setText(m_root->filePath(folderText));
    start();

    QCOMPARE(m_platform->messages,
        QStringList {QStringLiteral("Done.\r\r1 of 2 files could not be reduced:"
                                    "\rx.png: skipped, its copy would replace a listed file")});
    before.checkUnchanged();
    checkReduced(out(QStringLiteral("x_reduced.png")), out(QStringLiteral("x_reduced_reduced.png")));
}

void TestReductionRun::doneMessage_data()
{
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("files");
    QTest::addColumn<QString>("message");
    QTest::newRow("all reduced") << 0 << 3 << "Done.";
    QTest::newRow("one file") << 1 << 1 << "Done.\r\r1 of 1 file could not be reduced:\rf1.png: not found";
    QString many = QStringLiteral("Done.\r\r22 of 25 files could not be reduced:");
    for (int k = 1; k <= 20; ++k)
        many += QStringLiteral("\rf%1.png: not found").arg(k);
    QTest::newRow("twenty shown") << 22 << 25 << many + QStringLiteral("\rand 2 more.");
}

void TestReductionRun::doneMessage()
{
    QFETCH(int, failed);
    QFETCH(int, files);
    QFETCH(QString, message);
    QList<Gui::ReductionRun::Failure> failures;
    for (int k = 1; k <= failed; ++k)
        failures.append({QStringLiteral("f%1.png").arg(k), QStringLiteral("not found")});
    QCOMPARE(Gui::ReductionRun::doneMessage(failures, files), message);
}

void TestReductionRun::listChangesMidRun_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("outputs");
    QTest::newRow("second press is ignored") << "press" << QStringList {"a_reduced.png", "b_reduced.png"};
    QTest::newRow("added entry waits for the next run") << "add" << QStringList {"a_reduced.png", "b_reduced.png"};
    QTest::newRow("removed entry ends the loop") << "remove" << QStringList {"a_reduced.png"};
    QTest::newRow("cleared list ends the loop") << "clear" << QStringList {"a_reduced.png"};
    QTest::newRow("reordered entries are read when reached") << "swap" << QStringList {"a_reduced.png"};
}

void TestReductionRun::listChangesMidRun()
{
    QFETCH(QString, change);
    QFETCH(QStringList, outputs);
    for (const char* name : {"a.png", "b.png", "c.png"})
        makePng(in(QString::fromLatin1(name)), 1);
    list({in(QStringLiteral("a.png")), in(QStringLiteral("b.png"))});
    QTreeWidget* listView = m_form->ListView1;
    bool changed = false;
    // Acts once, in the events let run while the first item is under way.
    RunWatch watch(*m_form, [&](const QString& barText) {
        if (changed || barText != QLatin1String("Processing: a.png"))
            return;
        changed = true;
        if (change == QLatin1String("press"))
            start();
        else if (change == QLatin1String("add"))
            list({in(QStringLiteral("c.png"))});
        else if (change == QLatin1String("remove"))
            delete listView->takeTopLevelItem(1);
        else if (change == QLatin1String("clear"))
            listView->clear();
        else if (change == QLatin1String("swap"))
            listView->topLevelItem(1)->setText(0, in(QStringLiteral("a.png")));
    });
    start();

    QVERIFY(changed);
    QCOMPARE(m_platform->messages, QStringList {kDone});
    checkIdle();
    QCOMPARE(QDir(outFolder()).entryList(QDir::Files), outputs);
}

void TestReductionRun::protectsEntriesListedMidRun_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("appended") << "append";
    QTest::newRow("inserted before the others") << "insert";
    QTest::newRow("an entry's text changed") << "text";
}

// The listed files are learnt at the first output that already exists (a's, from an
// earlier run); entries that appear afterwards are protected all the same.
void TestReductionRun::protectsEntriesListedMidRun()
{
    QFETCH(QString, change);
    makePng(in(QStringLiteral("a.png")), 1);
    makePng(in(QStringLiteral("b.png")), 2);
    makePng(out(QStringLiteral("a_reduced.png")), 3);
    makePng(out(QStringLiteral("b_reduced.png")), 4); // the user's own file
    const SourceState before({out(QStringLiteral("b_reduced.png"))});
    list({in(QStringLiteral("a.png")), in(QStringLiteral("b.png")), in(QStringLiteral("c.png"))});
    QTreeWidget* listView = m_form->ListView1;
    bool changed = false;
    RunWatch watch(*m_form, [&](const QString& barText) {
        if (changed || barText != QLatin1String("Processing: b.png"))
            return;
        changed = true;
        const QString userFile = out(QStringLiteral("b_reduced.png"));
        if (change == QLatin1String("append"))
            list({userFile});
        else if (change == QLatin1String("insert"))
            listView->insertTopLevelItem(0, new QTreeWidgetItem(QStringList {userFile}));
        else
            listView->topLevelItem(2)->setText(0, userFile);
    });
    start();

    QVERIFY(changed);
    // An entry inserted in front moves b to the third place, which the loop reaches again.
    QVERIFY2(m_platform->messages.value(0).contains(
                 QStringLiteral("\rb.png: skipped, its copy would replace a listed file")),
        qPrintable(m_platform->messages.value(0)));
    before.checkUnchanged();
    checkReduced(in(QStringLiteral("a.png")), out(QStringLiteral("a_reduced.png")));
}

void TestReductionRun::failedFileTakesNoName_data()
{
    QTest::addColumn<QString>("fault"); // what the stand-in does to the first copy it gets
    QTest::addColumn<QString>("reason");
    QTest::newRow("spoils it") << "echo spoilt > \"$1\"; exit 0"
                               << "the optimised copy's pixels differ from the original";
    // The plain copy stands only until the later file's output takes the name.
    QTest::newRow("crashes on it") << "kill -SEGV $$"
                                   << "the optimiser crashed (signal 11)";
}

// A stand-in optimiser fails on the first copy it gets and optimises the others. The failed
// file is reported in list order and holds no name: the later file of that name takes it.
void TestReductionRun::failedFileTakesNoName()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    QVERIFY(QDir(in(QString())).mkpath(QStringLiteral("a")) && QDir(in(QString())).mkpath(QStringLiteral("b")));
    makePng(in(QStringLiteral("a/p.png")), 1);
    makePng(in(QStringLiteral("b/p.png")), 2);
    makePng(in(QStringLiteral("q.png")), 3);
    const QString failed = m_root->filePath(QStringLiteral("failed"));
    const QString standIn = m_programFolder + QLatin1Char('/') + QStringLiteral(TAMBERLOW_OPTIMISER_NAME);
    QVERIFY(QFile::remove(standIn));
    QVERIFY(writeScript(standIn,
        QStringLiteral("if [ ! -e '%1' ]; then touch '%1'; %2; fi\nexec '%3' \"$@\"\n")
            .arg(failed, fault, QStringLiteral(TAMBERLOW_TEST_OPTIPNG))
            .toUtf8()));
    list({in(QStringLiteral("a/p.png")), in(QStringLiteral("gone.png")), in(QStringLiteral("b/p.png")),
        in(QStringLiteral("q.png"))});
    start();

    QCOMPARE(m_platform->messages,
        QStringList {QStringLiteral("Done.\r\r2 of 4 files could not be reduced:\ra/p.png: ") + reason
            + QStringLiteral("\rgone.png: not found")});
    checkIdle();
    checkReduced(in(QStringLiteral("b/p.png")), out(QStringLiteral("p_reduced.png")));
    checkReduced(in(QStringLiteral("q.png")), out(QStringLiteral("q_reduced.png")));
    QCOMPARE(QDir(outFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList {QStringLiteral("p_reduced.png"), QStringLiteral("q_reduced.png")}));
}

void TestReductionRun::closingTheWindowLeavesThePlainCopy()
{
#ifndef TAMBERLOW_TEST_CLOSE_DRIVER
    QSKIP("the close driver is built on Linux only");
#else
    // A stand-in that waits for the test's word and then becomes the real optimiser: it
    // is still at work when the window closes, however fast this machine is.
    const QString source = in(QStringLiteral("p.png"));
    makePng(source, 5);
    const QString go = m_root->filePath(QStringLiteral("go"));
    const QString standIn = m_programFolder + QLatin1Char('/') + QStringLiteral(TAMBERLOW_OPTIMISER_NAME);
    QVERIFY(QFile::remove(standIn));
    QVERIFY(writeScript(standIn,
        QStringLiteral("while [ ! -e '%1' ]; do sleep 0.02; done\nexec '%2' \"$@\"\n")
            .arg(go, QStringLiteral(TAMBERLOW_TEST_OPTIPNG))
            .toUtf8()));

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root->filePath(QStringLiteral("config")));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TAMBERLOW_TEST_CLOSE_DRIVER), {m_programFolder, source, outFolder()});
    QVERIFY(program.waitForFinished(120000));
    const QByteArray said = program.readAllStandardError();
    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0, said.constData());

    // The program has gone, and so has its optimiser, whose work was private: the output
    // name holds the plain copy, and no work folder is left.
    const QString stat = QStringLiteral("/proc/") + QString::fromLatin1(program.readAllStandardOutput().trimmed())
        + QStringLiteral("/stat");
    const auto optimiserRunning = [&] {
        const QByteArray line = TemporaryFolder::contents(stat);
        const qsizetype end = line.lastIndexOf(')');
        return line.contains("(optipng)") && end > 0 && line.at(end + 2) != 'Z';
    };
    QTRY_VERIFY_WITH_TIMEOUT(!optimiserRunning(), 10000);
    QCOMPARE(TemporaryFolder::contents(out(QStringLiteral("p_reduced.png"))), TemporaryFolder::contents(source));
    QCOMPARE(QDir(outFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList {QStringLiteral("p_reduced.png")});
#endif
}

// "Add All" pressed while a run goes on does nothing: no scan inside the run, whose
// hourglass stays.
void TestReductionRun::addAllDuringARunDoesNothing()
{
    makePng(in(QStringLiteral("p.png")), 1);
    list({in(QStringLiteral("p.png"))});
    m_platform->inputAnswers = {QStringLiteral("png")};
    m_platform->folderAnswers = {m_root->filePath(QStringLiteral("in"))};
    Gui::ReductionRun run(*m_form);
    int pointerAfterPress = -1;
    run.setStepProbe([&](int step) {
        if (step != 124)
            return;
        m_form->PushButton3_Click();
        pointerAfterPress = m_form->mousePointer();
    });

    run.PushButton2_Click();

    QCOMPARE(pointerAfterPress, int(Gui::MousePointer::Busy));
    QCOMPARE(m_platform->inputPrompts, QStringList());
    QCOMPARE(m_form->ListView1->topLevelItemCount(), 1);
    QCOMPARE(m_platform->messages, QStringList {QStringLiteral("Done.")});
}

void TestReductionRun::errorAtEachStepIsReportedAndTheRunGoesOn_data()
{
    QTest::addColumn<int>("label");
    QTest::addColumn<QStringList>("messages");
    const auto done = [](const QString& failure = {}) {
        return QStringList {failure.isEmpty()
                ? QStringLiteral("Done.")
                : QStringLiteral("Done.\r\r1 of 1 file could not be reduced:\r") + failure};
    };
    // A failed test of a precondition goes on as if the test had passed.
    QTest::newRow("100") << 100 << done();
    QTest::newRow("102") << 102 << done();
    // The item count stays 0: nothing to do.
    QTest::newRow("104") << 104 << done();
    QTest::newRow("106") << 106 << done();
    QTest::newRow("108") << 108 << done();
    QTest::newRow("110") << 110 << done();
    QTest::newRow("112") << 112 << done(QStringLiteral(": not found"));
    QTest::newRow("114") << 114 << done(QStringLiteral("p.png: not found"));
    QTest::newRow("118") << 118
                         << done(QStringLiteral("p.png: the optimiser was not found (p_reduced.png is a plain copy)"));
    QTest::newRow("120") << 120 << done(QStringLiteral("p.png: could not be copied"));
    QTest::newRow("122") << 122 << done(QStringLiteral("p.png: could not be copied"));
    // The optimiser runs without the copy's name and changes nothing; the copy checks out.
    QTest::newRow("124") << 124 << done();
    QTest::newRow("126") << 126
                         << done(QStringLiteral("p.png: the optimiser did not run (p_reduced.png is a plain copy)"));
    QTest::newRow("130") << 130 << done();
    QTest::newRow("132") << 132 << done();
    QTest::newRow("134") << 134 << QStringList();
}

// A failure made to happen at one labelled statement is reported with that label, and
// the handler goes on with the next statement to the end.
void TestReductionRun::errorAtEachStepIsReportedAndTheRunGoesOn()
{
    QFETCH(int, label);
    QFETCH(QStringList, messages);
    makePng(in(QStringLiteral("p.png")), 1);
    list({in(QStringLiteral("p.png"))});
    Gui::ReductionRun run(*m_form);
    bool failed = false;
    run.setStepProbe([&](int step) {
        if (step == label && !failed) {
            failed = true;
            throw Core::AppError(
                Core::ErrorNumber::InvalidProcedureCall, QStringLiteral("Invalid procedure call or argument"));
        }
    });
    run.PushButton2_Click();

    QVERIFY(failed);
    QCOMPARE(m_platform->errorReports,
        QStringList {Core::ErrorTrap::reportText(QStringLiteral("Invalid procedure call or argument"),
            QStringLiteral("in Brisalt2021/08/31.Form1.PushButton2_Click "), label)});
    QCOMPARE(m_platform->messages, messages);
    // The statements after the failed one ran: the pointer and the bar are reset unless
    // resetting them was what failed.
    QCOMPARE(m_form->mousePointer(), label == 130 ? int(Gui::MousePointer::Busy) : int(Gui::MousePointer::Default));
    if (label != 132) {
        QCOMPARE(m_form->ProgressBar1->value(), 0.0);
        QCOMPARE(m_form->ProgressBar1->text(), QStringLiteral("Progress Bar"));
    }
}

// The program folder gets the engine's worker, and an optipng that leaves a mark before it
// runs; answers the mark's path.
QString TestReductionRun::useEngineAndMarkingOptimiser()
{
    const QString marker = m_root->filePath(QStringLiteral("optipng ran"));
    const QString optimiser = m_programFolder + QLatin1Char('/') + QStringLiteral(TAMBERLOW_OPTIMISER_NAME);
    if (!QFile::remove(optimiser)
        || !writeScript(optimiser,
            QStringLiteral("touch '%1'\nexec '%2' \"$@\"\n")
                .arg(marker, QStringLiteral(TAMBERLOW_TEST_OPTIPNG))
                .toUtf8())
        || !QFile::link(QStringLiteral(TAMBERLOW_TEST_BUILD_DIR "/tamberlow-engine"),
            m_programFolder + QStringLiteral("/tamberlow-engine")))
        return {};
    return marker;
}

void TestReductionRun::engineLevel_data()
{
    QTest::addColumn<QString>("stored"); // null: nothing stored
    QTest::addColumn<int>("session"); // -1: none given
    QTest::addColumn<bool>("engine");
    QTest::newRow("nothing stored") << QString() << -1 << false;
    QTest::newRow("0 stored") << "0" << -1 << false;
    QTest::newRow("2 stored") << "2" << -1 << true;
    QTest::newRow("5 stored") << "5" << -1 << false;
    QTest::newRow("not a number stored") << "max" << -1 << false;
    QTest::newRow("session's 2 over the stored 0") << "0" << 2 << true;
    QTest::newRow("session's optipng over the stored 3") << "3" << 0 << false;
}

// The stored level, or the session's, chooses between optipng and the engine; either way
// the copy shows the source's pixels, smaller, and the window says only "Done.". The
// session's level is never stored.
void TestReductionRun::engineLevel()
{
    QFETCH(QString, stored);
    QFETCH(int, session);
    QFETCH(bool, engine);
    const QString marker = useEngineAndMarkingOptimiser();
    QVERIFY(!marker.isEmpty());
    if (!stored.isNull())
        m_platform->settings.insert(Core::SettingKey::EngineLevel, stored);
    if (session >= 0)
        m_form->setSessionLevel(session);
    makePng(in(QStringLiteral("p.png")), 1, {64, 48});
    list({in(QStringLiteral("p.png"))});
    start();

    QCOMPARE(m_platform->messages, QStringList {kDone});
    checkIdle();
    checkReduced(in(QStringLiteral("p.png")), out(QStringLiteral("p_reduced.png")));
    QCOMPARE(QFileInfo::exists(marker), !engine);
    QCOMPARE(QDir(outFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList {QStringLiteral("p_reduced.png")});
    for (const QString& write : std::as_const(m_platform->settingWrites))
        QVERIFY2(!write.startsWith(Core::SettingKey::EngineLevel), qPrintable(write));
}

void TestReductionRun::engineRefusalGoesToOptipng_data()
{
    QTest::addColumn<bool>("withOptimiser");
    QTest::addColumn<QString>("message");
    QTest::newRow("optipng in the program folder") << true << kDone;
    QTest::newRow("no optipng") << false
                                << "Done.\r\r1 of 1 file could not be reduced:\rp.png: could not be read as a PNG: "
                                   "PLTE has more entries than the bit depth allows";
}

// A palette longer than its bit depth allows: libpng reads it, the engine does not. optipng
// takes the copy, as in the batch; without it the engine's reason is the file's, and a file
// named unreadable leaves nothing.
void TestReductionRun::engineRefusalGoesToOptipng()
{
    QFETCH(bool, withOptimiser);
    QFETCH(QString, message);
    const QString marker = useEngineAndMarkingOptimiser();
    QVERIFY(!marker.isEmpty());
    if (!withOptimiser)
        QVERIFY(QFile::remove(m_programFolder + QLatin1Char('/') + QStringLiteral(TAMBERLOW_OPTIMISER_NAME)));
    PngPicture picture = pngPicture(3, 1, 64, 64, [](uint32_t x, uint32_t y) {
        return PngRgba {uint16_t((x / 4 + y / 8) % 2), 0, 0, 0};
    });
    picture.palette = {{0, 0, 0}, {255, 255, 255}};
    picture.compression = 0;
    QList<PngChunk> chunks = pngChunks(writePng(picture));
    for (PngChunk& chunk : chunks) {
        if (chunk.type == "PLTE")
            chunk.data += QByteArray::fromHex("ff0000"
                                              "00ff00");
    }
    writeFile(in(QStringLiteral("p.png")), assemblePng(chunks));
    m_form->setSessionLevel(2);
    list({in(QStringLiteral("p.png"))});
    start();

    QCOMPARE(m_platform->messages, QStringList {message});
    checkIdle();
    QCOMPARE(QFileInfo::exists(marker), withOptimiser);
    if (withOptimiser)
        checkReduced(in(QStringLiteral("p.png")), out(QStringLiteral("p_reduced.png")));
    else
        QCOMPARE(QDir(outFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TestReductionRun::optimiserLimits_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("failures");
    // Whether the first file's plain copy holds the name; otherwise the later file's does.
    QTest::addColumn<bool>("firstKeepsCopy");
    const QByteArray small = writePng(pngPicture(6, 8, 24, 24, [](uint32_t x, uint32_t y) {
        return PngRgba {uint16_t(x * 9), uint16_t(y * 9), 0, 255};
    }));
    const QString late = QStringLiteral("the optimiser took longer than its time limit of 1 s");
    QTest::newRow("past its time")
        << small << QStringLiteral("in/p.png: %1 (p_reduced.png is a plain copy)\rlater/p.png: %1").arg(late) << true;
    // 30000 x 30000 RGBA in a few hundred bytes.
    QList<PngChunk> chunks = pngChunks(small);
    chunks[0].data = QByteArray::fromHex("00007530000075300806000000");
    QTest::newRow("too large to start")
        << assemblePng(chunks)
        << QStringLiteral("in/p.png: the image is too large: 30000 x 30000 pixels, more than the limit of 67108864"
                          "\rlater/p.png: %1 (p_reduced.png is a plain copy)")
               .arg(late)
        << false;
}

// optipng runs in the window under the batch's limits: past its time it is ended, and a
// file that claims more pixels than the check reads never reaches it. The window stays
// responsive all the while. A sound file that ran out of time keeps its plain copy, which
// a later file's plain copy does not replace; a file refused for its size leaves nothing and
// holds no name. The stand-in optipng notes that it started, and never ends by itself.
void TestReductionRun::optimiserLimits()
{
    QFETCH(QByteArray, source);
    QFETCH(QString, failures);
    QFETCH(bool, firstKeepsCopy);
    const QString started = m_root->filePath(QStringLiteral("optipng started"));
    const QString standIn = m_programFolder + QLatin1Char('/') + QStringLiteral(TAMBERLOW_OPTIMISER_NAME);
    QVERIFY(QFile::remove(standIn));
    QVERIFY(writeScript(standIn, QStringLiteral("touch '%1'\nexec sleep 600\n").arg(started).toUtf8()));
    writeFile(in(QStringLiteral("p.png")), source);
    makePng(in(QStringLiteral("later/p.png")), 2);
    int looks = 0;
    const EventLoopProbe probe([&looks] { ++looks; }, std::chrono::milliseconds(50));
    QVERIFY(qputenv("TAMBERLOW_ENGINE_TIME_LIMIT", "1"));
    list({in(QStringLiteral("p.png")), in(QStringLiteral("later/p.png"))});
    start();
    qunsetenv("TAMBERLOW_ENGINE_TIME_LIMIT");

    QCOMPARE(
        m_platform->messages, QStringList {QStringLiteral("Done.\r\r2 of 2 files could not be reduced:\r") + failures});
    checkIdle();
    QCOMPARE(TemporaryFolder::contents(out(QStringLiteral("p_reduced.png"))),
        TemporaryFolder::contents(in(firstKeepsCopy ? QStringLiteral("p.png") : QStringLiteral("later/p.png"))));
    QCOMPARE(QDir(outFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList {QStringLiteral("p_reduced.png")});
    // A second of waiting let window events run many times.
    QVERIFY(QFileInfo::exists(started));
    QVERIFY2(looks >= 10, qPrintable(QString::number(looks)));
}

QTEST_MAIN(TestReductionRun)
#include "tst_reductionrun.moc"
