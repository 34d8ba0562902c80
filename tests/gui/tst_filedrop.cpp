/*
 * Tests dropping local files and folders onto a tree list through Gui::FileDrop. Drag events are
 * built here and sent straight to the list's viewport, or OLEDragDrop is called directly with a
 * list of paths. DropTarget pairs a FakePlatform with a list wired to a FileDrop, and one test
 * uses a whole Form1 instead. The checks cover which drag contents are accepted, the copy action,
 * the order of the new entries, repeated entries, and paths that no longer exist, which are
 * skipped without a message.
 */
#include "FakePlatform.h"
#include "ListEntries.h"
#include "TemporaryFolder.h"
#include "TestFiles.h"
#include "gui/FileDrop.h"
#include "gui/FileList.h"
#include "gui/Form1.h"

#include <QMimeData>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

namespace {

// Returns a new QMimeData with no parent, so the caller owns it; the drop test wraps it in a
// unique_ptr.
QMimeData* filesData(const TemporaryFolder& root, const QStringList& names)
{
    QList<QUrl> urls;
    for (const QString& name : names)
        urls.append(QUrl::fromLocalFile(root.path(name)));
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

// Sends one drag event to the list as the window system would; answers whether it was accepted.
bool sendDrag(QWidget* viewport, QEvent::Type type, const QMimeData* data,
    Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::DropAction* action = nullptr)
{
    // Every event lands at the viewport's centre, so where the drop falls plays no part in these
    // tests.
    const QPoint centre = viewport->rect().center();
    bool accepted = false;
    // A drag enter needs its own event class; every other type, here DragMove or Drop, goes out as
    // a QDropEvent carrying that type.
    if (type == QEvent::DragEnter) {
        QDragEnterEvent event(centre, actions, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &event);
        accepted = event.isAccepted();
        if (action)
            *action = event.dropAction();
    } else {
        QDropEvent event(centre, actions, data, Qt::LeftButton, Qt::NoModifier, type);
        QCoreApplication::sendEvent(viewport, &event);
        accepted = event.isAccepted();
        if (action)
            *action = event.dropAction();
    }
    return accepted;
}

// A list that takes drops, on a scripted desktop.
struct DropTarget
{
    // Members are built in declaration order, so platform and list exist before drop is given
    // them, and drop is destroyed first.
    FakePlatform platform;
    QTreeWidget list;
    Gui::FileDrop drop {platform, &list};
};

} // namespace

class TestFileDrop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dragOverTheList_data();
    void dragOverTheList();
    void dropAppendsFilesAndFoldersInOrder();
    void dropOfTwoFolders();
    void dropAddsAgainWhatIsListed();
    void dropSkipsWhatHasGone();
};

void TestFileDrop::dragOverTheList_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("local files") << "files" << true;
    QTest::newRow("plain text") << "text" << false;
    QTest::newRow("a web address") << "web" << false;
    // The "empty" kind matches no branch when the data is filled, so the drag carries no formats
    // at all.
    QTest::newRow("nothing") << "empty" << false;
}

void TestFileDrop::dragOverTheList()
{
    QFETCH(QString, kind);
    QFETCH(bool, accepted);
    TemporaryFolder root;
    root.file(QStringLiteral("a.png"));
    DropTarget target;
    QWidget* viewport = target.list.viewport();

    QMimeData data;
    if (kind == QLatin1String("files"))
        data.setUrls({QUrl::fromLocalFile(root.path(QStringLiteral("a.png")))});
    else if (kind == QLatin1String("text"))
        data.setText(root.path(QStringLiteral("a.png")));
    else if (kind == QLatin1String("web"))
        data.setUrls({QUrl(QStringLiteral("https://example.org/a.png"))});

    QVERIFY(viewport->acceptDrops());
    Qt::DropAction action = Qt::IgnoreAction;
    // The enter offers only copy and move, and the action the list picks is read back so that it
    // can be checked below.
    QCOMPARE(sendDrag(viewport, QEvent::DragEnter, &data, Qt::CopyAction | Qt::MoveAction, &action), accepted);
    QCOMPARE(sendDrag(viewport, QEvent::DragMove, &data, Qt::CopyAction | Qt::MoveAction), accepted);
    // Dropped files are copied from, never moved away.
    if (accepted)
        QCOMPARE(action, Qt::CopyAction);
    // The drop itself offers the default set of copy, move and link.
    QCOMPARE(sendDrag(viewport, QEvent::Drop, &data), accepted);
    // Runs pending events once, so anything the drop queued has happened before the entries are
    // counted.
    QTest::qWait(0);
    QCOMPARE(target.list.topLevelItemCount(), accepted ? 1 : 0);
}

// A drop onto the window's own list, which leaves the window's pointer as it was.
void TestFileDrop::dropAppendsFilesAndFoldersInOrder()
{
    TemporaryFolder root;
    root.file(QStringLiteral("a.txt"));
    root.file(QStringLiteral("b.png"));
    root.file(QStringLiteral("~c.png"));
    root.file(QStringLiteral("F/c.png"));
    root.file(QStringLiteral("F/~d.png"));
    root.file(QStringLiteral("F/.hidden.png"));
    root.file(QStringLiteral("F/notes.txt"));
    root.file(QStringLiteral("F/sub/e.png"));
    root.file(QStringLiteral("F/Is it?/f.png"));
    root.folder(QStringLiteral("empty"));
    FakePlatform platform;
    Form1 form(platform);
    // Dropped in this order: a file, a file, a folder, a file with a leading tilde, an empty
    // folder, and a tilde file from inside F.
    std::unique_ptr<QMimeData> data(filesData(root, {"a.txt", "b.png", "F", "~c.png", "empty", "F/~d.png"}));

    QVERIFY(sendDrag(form.ListView1->viewport(), QEvent::DragEnter, data.get()));
    QVERIFY(sendDrag(form.ListView1->viewport(), QEvent::Drop, data.get()));

    // A dropped file goes in as it is, whatever its name; a dropped folder gives every file
    // of its tree that a scan takes, at the folder's place.
    const QStringList expected {"a.txt", "b.png", "F/c.png", "F/notes.txt", "F/sub/e.png", "~c.png", "F/~d.png"};
    // Traced: a.txt and b.png go in as they are, then F gives c.png, notes.txt and sub/e.png but
    // not ~d.png, .hidden.png or the "Is it?" folder, then ~c.png, nothing for "empty", and
    // finally F/~d.png because it was dropped on its own. QTRY_COMPARE retries until the entries
    // match or it times out.
    QTRY_COMPARE(relative(root, entries(form.ListView1)), expected);
    QVERIFY(platform.messages.isEmpty());
    QVERIFY(platform.errorReports.isEmpty());
    QCOMPARE(form.mousePointer(), Gui::MousePointer::Default);
}

void TestFileDrop::dropOfTwoFolders()
{
    TemporaryFolder root;
    root.file(QStringLiteral("A/a.png"));
    root.file(QStringLiteral("A/deep/a2.png"));
    root.file(QStringLiteral("B/b.png"));
    DropTarget target;
    // The trailing separator on B makes no difference, and A's sub-folder deep is entered.
    target.drop.OLEDragDrop({root.path(QStringLiteral("A")), root.path(QStringLiteral("B/"))});
    QCOMPARE(relative(root, entries(&target.list)), (QStringList {"A/a.png", "A/deep/a2.png", "B/b.png"}));
}

void TestFileDrop::dropAddsAgainWhatIsListed()
{
    TemporaryFolder root;
    const QString file = root.file(QStringLiteral("a.png"));
    DropTarget target;
    Gui::FileList(&target.list).append(file);
    target.drop.OLEDragDrop({file, root.path()});
    // No duplicate check is made: the entry already there, the dropped file and the file found by
    // scanning root give three copies.
    QCOMPARE(entries(&target.list), (QStringList {file, file, file}));
}

void TestFileDrop::dropSkipsWhatHasGone()
{
    TemporaryFolder root;
    const QString kept = root.file(QStringLiteral("kept.png"));
    DropTarget target;
    // A missing file and a missing folder add nothing, and only kept remains.
    target.drop.OLEDragDrop({root.path(QStringLiteral("gone.png")), root.path(QStringLiteral("gone folder")), kept});
    QCOMPARE(entries(&target.list), QStringList {kept});
    QVERIFY(target.platform.messages.isEmpty());
    QVERIFY(target.platform.errorReports.isEmpty());
}

QTEST_MAIN(TestFileDrop)
#include "tst_filedrop.moc"
