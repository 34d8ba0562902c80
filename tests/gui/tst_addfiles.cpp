/*
 * Tests the "Add PNG File(s)" button. The scripted desktop answers the open dialog in the shape
 * the program reads: either one full path, or a folder followed by names relative to it. The tests
 * check what gets appended to the list, and how a dialog failure becomes either a plain message or
 * an error report. Other tests call QtPlatform's conversion of the toolkit dialog's chosen paths
 * into that shape. The last test checks that the program's filter, turned into toolkit name
 * filters, shows only PNG files in a real non-native QFileDialog.
 */
#include "FakePlatform.h"
#include "ListEntries.h"
#include "TemporaryFolder.h"
#include "TestFiles.h"
#include "core/AppError.h"
#include "core/ErrorTrap.h"
#include "gui/AddFiles.h"
#include "gui/FileList.h"
#include "gui/QtPlatform.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QTest>
#include <QTreeWidget>

namespace {

// The location part of the click's error reports. Tests build the expected text from it with
// Core::ErrorTrap::reportText.
const QString kLocation = QStringLiteral("in Brisalt2021/08/31.Form1.PushButton1_Click ");

// "Add PNG File(s)" with the list it fills and a scripted desktop; the fake dialog needs
// no window to belong to.
struct Adding
{
    // platform and list are declared before adder, so both exist when adder is built from them and
    // are destroyed after it.
    FakePlatform platform;
    QTreeWidget list;
    Gui::AddFiles adder {platform, &list, nullptr};
};

} // namespace

class TestAddFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addsWhatTheDialogAnswers_data();
    void addsWhatTheDialogAnswers();
    void tooManyFiles();
    void otherDialogFailureIsReported();
    void dialogAnswerShape_data();
    void dialogAnswerShape();
    void dialogFilterShowsPngFiles();
};

void TestAddFiles::addsWhatTheDialogAnswers_data()
{
    QTest::addColumn<QStringList>("answer"); // in the dialog's answer shape
    QTest::addColumn<QStringList>("expected");
    const QString listed = QStringLiteral("/in/listed.png");
    // An empty answer is Cancel, and only the entry put there beforehand remains.
    QTest::newRow("cancel") << QStringList() << QStringList {listed};
    // One file stands as the dialog gave it, not normalised.
    QTest::newRow("one file") << QStringList {"/in//one.png"} << QStringList {listed, "/in//one.png"};
    // A file already in the list is appended again, because no duplicate check is made.
    QTest::newRow("one file already listed") << QStringList {listed} << QStringList {listed, listed};
    // A folder comes first and names follow. Each name is joined to the folder with one slash, in
    // the dialog's order, and a repeated listed.png is kept.
    QTest::newRow("several, in the dialog's order") << QStringList {"/in", "c.png", "a.png", "listed.png"}
                                                    << QStringList {listed, "/in/c.png", "/in/a.png", listed};
    // The root "/" gets no extra slash, so the names become "/a.png" rather than "//a.png".
    QTest::newRow("several in the root folder")
        << QStringList {"/", "a.png", "b.png"} << QStringList {listed, "/a.png", "/b.png"};
    // A name holding a slash leads into a subfolder of the answer's folder.
    QTest::newRow("several, names leading into folders")
        << QStringList {"/in", "sub/x.png", "y.png"} << QStringList {listed, "/in/sub/x.png", "/in/y.png"};
}

void TestAddFiles::addsWhatTheDialogAnswers()
{
    QFETCH(QStringList, answer);
    QFETCH(QStringList, expected);
    Adding adding;
    auto& [platform, list, adder] = adding;
    // This seeded entry shows that new files are appended after what is listed rather than
    // replacing it.
    Gui::FileList(&list).append(QStringLiteral("/in/listed.png"));
    // One answer is queued, and the single dialog the click opens takes it.
    platform.openFilesAnswers = {answer};

    adder.PushButton1_Click();

    // The record is title, "|", then the filter. The filter is itself pipe-separated and keeps its
    // trailing "|".
    QCOMPARE(platform.openFilesDialogs,
        QStringList {QStringLiteral(
            "Add File(s) - Hold Ctrl or Shift to select multiple files|PNG Files (*.png;*.png)|*.png;*.png|")});
    QCOMPARE(entries(&list), expected);
    QVERIFY(platform.messages.isEmpty());
    QVERIFY(platform.errorReports.isEmpty());
}

void TestAddFiles::tooManyFiles()
{
    Adding adding;
    auto& [platform, list, adder] = adding;
    // TooManyFilesChosen is the one failure the click turns into a plain message instead of an
    // error report. Nothing is added.
    platform.failWhenAsked(
        QStringLiteral("openFilesDialog"), Core::ErrorNumber::TooManyFilesChosen, QStringLiteral("The dialog failed"));
    adder.PushButton1_Click();
    QCOMPARE(platform.messages,
        QStringList {
            QStringLiteral("You've selected too many files to add.\r\rPlease try adding via the \"Add All\" button.")});
    QVERIFY(platform.errorReports.isEmpty());
    QCOMPARE(list.topLevelItemCount(), 0);
}

void TestAddFiles::otherDialogFailureIsReported()
{
    Adding adding;
    auto& [platform, list, adder] = adding;
    // Any other error number ends in an error report carrying the click's location, and no message
    // is shown.
    platform.failWhenAsked(
        QStringLiteral("openFilesDialog"), Core::ErrorNumber::PermissionDenied, QStringLiteral("The dialog failed"));
    adder.PushButton1_Click();
    QCOMPARE(platform.errorReports,
        QStringList {Core::ErrorTrap::reportText(QStringLiteral("The dialog failed"), kLocation, 100)});
    QVERIFY(platform.messages.isEmpty());
    QCOMPARE(list.topLevelItemCount(), 0);
}

void TestAddFiles::dialogAnswerShape_data()
{
    QTest::addColumn<QStringList>("chosen"); // what the toolkit's dialog returns
    QTest::addColumn<QStringList>("answer");
    QTest::newRow("cancel") << QStringList() << QStringList();
    // A single chosen file comes back as its full path, with no folder in front.
    QTest::newRow("one file") << QStringList {"/in/a.png"} << QStringList {"/in/a.png"};
    // With several files, the shared folder comes first, then each name relative to it, in the
    // order chosen.
    QTest::newRow("several in one folder")
        << QStringList {"/in/b.png", "/in/a.png"} << QStringList {"/in", "b.png", "a.png"};
    QTest::newRow("several in the root folder")
        << QStringList {"/a.png", "/b.png"} << QStringList {"/", "a.png", "b.png"};
    // The shared folder is the deepest one common to all the paths. Names keep the subfolders
    // below it, for example "x/a.png".
    QTest::newRow("from two folders") << QStringList {"/in/x/a.png", "/in/y/b.png", "/in/c.png"}
                                      << QStringList {"/in", "x/a.png", "y/b.png", "c.png"};
    // When only the root is shared, the folder is "/" and each name keeps its first folder.
    QTest::newRow("nothing shared but the root")
        << QStringList {"/in/a.png", "/out/b.png"} << QStringList {"/", "in/a.png", "out/b.png"};
    // The shared folder is found by whole path parts. "/in" is a text prefix of "/input" but is
    // not their shared folder, so the answer falls back to "/".
    QTest::newRow("a folder that is a prefix of another")
        << QStringList {"/in/a.png", "/input/b.png"} << QStringList {"/", "in/a.png", "input/b.png"};
    // The toolkit's dialog has no answer buffer to overflow: it never throws TooManyFilesChosen.
    QStringList many;
    QStringList manyNames;
    // 5000 long names must all survive in the answer. The list is built twice: full paths as the
    // toolkit returns them, and bare names as the answer carries them.
    for (int i = 0; i < 5000; ++i) {
        manyNames.append(QStringLiteral("a rather long name of a photograph, number %1.png").arg(i));
        many.append(QStringLiteral("/in/") + manyNames.constLast());
    }
    QTest::newRow("more than any fixed answer holds") << many << QStringList {"/in"} + manyNames;
}

void TestAddFiles::dialogAnswerShape()
{
    QFETCH(QStringList, chosen);
    QFETCH(QStringList, answer);
    // The conversion is called directly, with no dialog involved.
    QCOMPARE(Gui::QtPlatform::openDialogAnswer(chosen), answer);
}

// The filter as the toolkit's own dialog reads it: PNG files shown whatever the case of
// their extension, other files not, and the description shown as the program words it.
void TestAddFiles::dialogFilterShowsPngFiles()
{
    TemporaryFolder folder;
    // The files are two PNGs differing only in case, a text file, and a name with ".png" in the
    // middle and another extension after it.
    for (const char* name : {"a.png", "B.PNG", "c.txt", "d.png.bak"})
        folder.file(QString::fromUtf8(name));
    QFileDialog dialog(nullptr, QString(), folder.path());
    // The toolkit's own dialog is used so its QFileSystemModel can be found as a child and
    // inspected.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilter(Gui::QtPlatform::dialogNameFilters(QStringLiteral("PNG Files (*.png;*.png)|*.png;*.png|")));
    dialog.setFileMode(QFileDialog::ExistingFiles);

    // The program's description is kept as worded, and its ";"-separated patterns become a
    // space-separated list in parentheses.
    QCOMPARE(dialog.nameFilters(), QStringList {QStringLiteral("PNG Files (*.png;*.png) (*.png *.png)")});
    auto* model = dialog.findChild<QFileSystemModel*>();
    QVERIFY(model);
    const QModelIndex root = model->index(folder.path());
    // The model fills the folder in the background, so QTRY_VERIFY polls until rows arrive.
    QTRY_VERIFY(model->rowCount(root) > 0);
    QStringList shown;
    for (int row = 0; row < model->rowCount(root); ++row) {
        const QModelIndex index = model->index(row, 0, root);
        // The model hides what the filter refuses by disabling it, or leaves it out.
        if (model->flags(index) & Qt::ItemIsEnabled)
            shown.append(model->fileName(index));
    }
    // The model's row order is not the one compared, so both sides are sorted without regard to
    // case.
    shown.sort(Qt::CaseInsensitive);
    QCOMPARE(shown, (QStringList {"a.png", "B.PNG"}));
}

QTEST_MAIN(TestAddFiles)
#include "tst_addfiles.moc"
