#include "FakePlatform.h"
#include "TemporaryFolder.h"
#include "TestFiles.h"
#include "core/AppError.h"
#include "gui/FileList.h"
#include "gui/ListEditing.h"

#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace {

// "e1" to "eN".
QStringList numbered(int count)
{
    QStringList texts;
    for (int i = 1; i <= count; ++i)
        texts.append(QStringLiteral("e%1").arg(i));
    return texts;
}

} // namespace

// Removing, clearing and reordering entries by hand: a list set up as the window's, with
// its editing, on a fake desktop whose program folder is a temporary folder of its own.
class TestListEditing : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TemporaryFolder> m_programFolder;
    std::unique_ptr<FakePlatform> m_platform;
    std::unique_ptr<QTreeWidget> m_list;
    // Whether the window shows the hourglass, as the editing asks it.
    bool m_busy = false;
    std::unique_ptr<Gui::ListEditing> m_editing;
    QPoint m_last; // where the last mouse event happened, in viewport coordinates

    QTreeWidget* list() const { return m_list.get(); }
    QWidget* viewport() const { return m_list->viewport(); }

    void fill(const QStringList& texts)
    {
        list()->clear();
        Gui::FileList(list()).append(texts);
    }
    QStringList texts() const
    {
        QStringList all;
        for (int i = 0; i < list()->topLevelItemCount(); ++i)
            all.append(list()->topLevelItem(i)->text(0));
        return all;
    }
    // The 1-based position of the selected entry; 0 when none is selected.
    int selected() const
    {
        const QList<QTreeWidgetItem*> items = list()->selectedItems();
        return items.size() == 1 ? list()->indexOfTopLevelItem(items.first()) + 1 : 0;
    }
    QPoint itemPoint(int position) const { return list()->visualItemRect(list()->topLevelItem(position - 1)).center(); }
    // A point of the list that is no entry: below the last one.
    QPoint emptyPoint() const
    {
        const int count = list()->topLevelItemCount();
        const int below = count ? list()->visualItemRect(list()->topLevelItem(count - 1)).bottom() + 4 : 4;
        return {20, below};
    }

    QPoint target(const QString& where) const
    {
        const QPoint point = where == QLatin1String("E") ? emptyPoint() : itemPoint(where.toInt());
        if (!viewport()->rect().contains(point) || (where == QLatin1String("E")) != !list()->itemAt(point))
            qFatal("no such point in the list: %s", qPrintable(where));
        return point;
    }

    // Plays a script of mouse and key steps on the list: "p3" presses on entry 3, "pE" on
    // the empty part, "m4" moves there with the button held, "r" releases, "del" presses
    // Delete, "dbl2" double-clicks entry 2 (press, release, double-click, release).
    void play(const QString& script)
    {
        for (const QString& step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (step.startsWith(QLatin1String("dbl"))) {
                m_last = target(step.mid(3));
                QTest::mouseClick(viewport(), Qt::LeftButton, {}, m_last);
                QTest::mouseDClick(viewport(), Qt::LeftButton, {}, m_last);
                QTest::mouseRelease(viewport(), Qt::LeftButton, {}, m_last);
            } else if (step == QLatin1String("del")) {
                QTest::keyClick(list(), Qt::Key_Delete);
            } else if (step == QLatin1String("r")) {
                QTest::mouseRelease(viewport(), Qt::LeftButton, {}, m_last);
            } else if (step.startsWith(QLatin1Char('p'))) {
                m_last = target(step.mid(1));
                QTest::mousePress(viewport(), Qt::LeftButton, {}, m_last);
            } else if (step.startsWith(QLatin1Char('m'))) {
                m_last = target(step.mid(1));
                QTest::mouseMove(viewport(), m_last);
            } else {
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
            }
        }
    }

private Q_SLOTS:
    void init()
    {
        m_programFolder = std::make_unique<TemporaryFolder>();
        m_platform = std::make_unique<FakePlatform>();
        m_platform->programFolderPath = m_programFolder->path();
        // The window's list as it stands after start-up, so that entries, the header and
        // the band around the middle lie where they lie there: its size (7800 by 2370
        // twips), the window's font (Arial bold, 12 pixels), its shape, header and column.
        m_list = std::make_unique<QTreeWidget>();
        m_list->resize(520, 158);
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(12);
        font.setBold(true);
        m_list->setFont(font);
        Gui::FileList::setUpView(m_list.get());
        m_list->setHeaderLabels({QStringLiteral("PNG File(s)")});
        m_list->setColumnWidth(0, 433); // 6500 twips
        m_busy = false;
        // The window's pointer rule for moves over the list is tested with the window.
        m_editing = std::make_unique<Gui::ListEditing>(
            m_list.get(), *m_platform, [this] { return m_busy; }, [] {});
        m_list->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));
    }
    void cleanup()
    {
        m_editing.reset();
        m_list.reset();
        m_platform.reset();
        m_programFolder.reset();
    }

    // Delete (with any modifier) and double-click remove exactly the selected entry;
    // "Clear List" empties the list; while the hourglass shows, or with nothing
    // selected, nothing changes. No message either way.
    void removeAndClear_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("select"); // the entry selected first; 0 for none
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QStringList>("expected");
        const QStringList all = numbered(4);
        const QStringList without2 = {"e1", "e3", "e4"};
        QTest::newRow("Delete") << "Delete" << 2 << false << without2;
        QTest::newRow("Shift+Delete") << "Shift+Delete" << 2 << false << without2;
        QTest::newRow("Ctrl+Delete") << "Ctrl+Delete" << 2 << false << without2;
        QTest::newRow("Delete the last") << "Delete" << 4 << false << QStringList {"e1", "e2", "e3"};
        QTest::newRow("Backspace") << "Backspace" << 2 << false << all;
        QTest::newRow("a letter") << "D" << 2 << false << all;
        QTest::newRow("double-click") << "double-click" << 2 << false << without2;
        QTest::newRow("Clear List") << "Clear List" << 2 << false << QStringList {};
        QTest::newRow("Delete, nothing selected") << "Delete" << 0 << false << all;
        QTest::newRow("Clear List, nothing selected") << "Clear List" << 0 << false << QStringList {};
        QTest::newRow("Delete, busy") << "Delete" << 2 << true << all;
        QTest::newRow("double-click, busy") << "double-click" << 2 << true << all;
        QTest::newRow("Clear List, busy") << "Clear List" << 2 << true << all;
    }
    void removeAndClear()
    {
        QFETCH(QString, action);
        QFETCH(int, select);
        QFETCH(bool, busy);
        QFETCH(QStringList, expected);
        fill(numbered(4));
        // Several selected entries are not possible: the list selects one at a time.
        QCOMPARE(list()->selectionMode(), QAbstractItemView::SingleSelection);
        if (select)
            list()->setCurrentItem(list()->topLevelItem(select - 1));
        else
            list()->setCurrentItem(list()->topLevelItem(1), 0, QItemSelectionModel::NoUpdate);
        QCOMPARE(selected(), select);
        m_busy = busy;

        if (action == QLatin1String("double-click"))
            play(QStringLiteral("dbl%1").arg(select));
        else if (action == QLatin1String("Clear List"))
            m_editing->PushButton6_Click();
        else
            QTest::keySequence(list(), QKeySequence(action));

        QCOMPARE(texts(), expected);
        QVERIFY(m_platform->messages.isEmpty());
        QVERIFY(m_platform->errorReports.isEmpty());
        // Clearing an empty list is just as quiet.
        if (action == QLatin1String("Clear List") && !busy) {
            m_editing->PushButton6_Click();
            QCOMPARE(texts(), QStringList());
            QVERIFY(m_platform->errorReports.isEmpty());
        }
    }

    void clearListReportsAnErrorAtLine100()
    {
        QTreeWidget view;
        Gui::FileList(&view).append(numbered(2));
        Gui::ListEditing editing(
            &view, *m_platform,
            []() -> bool { throw Core::AppError(Core::ErrorNumber::PermissionDenied, "Permission denied"); }, [] {});
        editing.PushButton6_Click();
        QCOMPARE(m_platform->errorReports,
            QStringList {QStringLiteral("Permission denied\r\nin Brisalt2021/08/31.Form1.PushButton6_Click at line "
                                        "100\r\rPlease email screenshot of this message to support@tamberlow.org")});
        // Whether the window is busy is unknown: the list is left as it is.
        QCOMPARE(view.topLevelItemCount(), 2);
    }

    // Pressing an entry and moving over others carries it along by exchanging texts.
    void reorder_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("selectedAfter");
        const QStringList six = numbered(6);
        QTest::newRow("3 onto 4") << six << "p3 m4" << QStringList {"e1", "e2", "e4", "e3", "e5", "e6"} << 4;
        QTest::newRow("3 onto 4, carried on to 5")
            << six << "p3 m4 m5 r" << QStringList {"e1", "e2", "e4", "e5", "e3", "e6"} << 5;
        QTest::newRow("carried back up") << six << "p4 m3 m2 m1 r" << QStringList {"e4", "e1", "e2", "e3", "e5", "e6"}
                                         << 1;
        QTest::newRow("fast move from 2 straight to 6")
            << six << "p2 m6 r" << QStringList {"e1", "e6", "e3", "e4", "e5", "e2"} << 6;
        QTest::newRow("over itself") << six << "p3 m3 r" << six << 3;
        QTest::newRow("over the empty part") << six << "p3 mE r" << six << 3;
        QTest::newRow("equal texts exchange nothing")
            << QStringList {"a", "b", "a", "c"} << "p1 m3 r" << QStringList {"a", "b", "a", "c"} << 1;
        QTest::newRow("equal texts differing in case exchange")
            << QStringList {"a", "A"} << "p1 m2 r" << QStringList {"A", "a"} << 2;
        QTest::newRow("after the release nothing moves") << six << "p3 r m5 m1" << six << 3;
        // The carried entry stays known after the release: a press on no entry and a
        // move carry it on.
        QTest::newRow("press on no entry carries the last entry")
            << six << "p3 r pE m5 r" << QStringList {"e1", "e2", "e5", "e4", "e3", "e6"} << 5;
        QTest::newRow("a removed carried entry counts as none")
            << six << "p3 r del pE m5 m1 mE r" << QStringList {"e1", "e2", "e4", "e5", "e6"} << 0;
        QTest::newRow("a press without a carried entry moves nothing") << six << "pE m5 m1 mE r" << six << 0;
    }
    void reorder()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, script);
        QFETCH(QStringList, expected);
        QFETCH(int, selectedAfter);
        fill(entries);
        list()->clearSelection();
        play(script);
        QCOMPARE(texts(), expected);
        QCOMPARE(selected(), selectedAfter);
        if (m_editing->dragging())
            play(QStringLiteral("r"));
        QVERIFY(!m_editing->dragging());
        // Only texts move: every entry is still one plain item.
        QCOMPARE(list()->topLevelItemCount(), expected.size());
    }

    // An exchange above the band around the list's middle shows the entry before, one at
    // or below its lower edge the entry after; inside the 60-pixel band nothing scrolls.
    void scrollBand_data()
    {
        QTest::addColumn<int>("offset"); // pointer height relative to the viewport's middle
        QTest::addColumn<int>("direction");
        QTest::newRow("31 above the middle") << -31 << -1;
        QTest::newRow("30 above the middle") << -30 << 0;
        QTest::newRow("at the middle") << 0 << 0;
        QTest::newRow("29 below the middle") << 29 << 0;
        QTest::newRow("30 below the middle") << 30 << 1;
    }
    void scrollBand()
    {
        QFETCH(int, offset);
        QFETCH(int, direction);
        // Tall rows leave the neighbours of every visible row at least partly hidden.
        fill(numbered(30));
        for (int i = 0; i < 30; ++i)
            list()->topLevelItem(i)->setSizeHint(0, QSize(100, 50));
        list()->doItemsLayout();
        list()->scrollToItem(list()->topLevelItem(9), QAbstractItemView::PositionAtTop);
        QScrollBar* bar = list()->verticalScrollBar();
        const int before = bar->value();
        QVERIFY(before > 0);

        const QPoint point(20, viewport()->height() / 2 + offset);
        QTreeWidgetItem* hit = list()->itemAt(point);
        QVERIFY(hit);
        // Press on another visible entry, then move onto the one at that height.
        const int hitRow = list()->indexOfTopLevelItem(hit);
        QTreeWidgetItem* other = list()->topLevelItem(hitRow == 9 ? 10 : 9);
        const QPoint press = list()->visualItemRect(other).center();
        QTest::mousePress(viewport(), Qt::LeftButton, {}, press);
        QCOMPARE(bar->value(), before);
        QTest::mouseMove(viewport(), point);
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, point);

        QCOMPARE(list()->topLevelItem(hitRow)->text(0), other == list()->topLevelItem(9) ? "e10" : "e11");
        const int after = bar->value();
        QCOMPARE((after > before) - (after < before), direction);
    }

    // At the ends there is nothing to show beyond the first or the last entry.
    void scrollAtTheEnds()
    {
        fill(numbered(3));
        const int top = list()->verticalScrollBar()->value();
        play(QStringLiteral("p2 m1 r p2 m3 r"));
        QCOMPARE(texts(), (QStringList {"e2", "e3", "e1"}));
        QCOMPARE(list()->verticalScrollBar()->value(), top);
    }

    // The list shows the drag picture from the press of an entry, loaded at every press,
    // and the arrow after the release; without a usable picture the default shape.
    void dragPointer()
    {
        fill(numbered(3));
        Gui::ListEditing& editing = *m_editing;
        QCOMPARE(editing.listPointer(), int(Gui::MousePointer::Default));

        play(QStringLiteral("p1"));
        QCOMPARE(editing.listPointer(), int(Gui::MousePointer::Custom));
        QCOMPARE(list()->cursor().shape(), Qt::ArrowCursor); // no drag.ico yet
        play(QStringLiteral("r"));
        QCOMPARE(editing.listPointer(), int(Gui::MousePointer::Arrow));
        QCOMPARE(viewport()->cursor().shape(), Qt::ArrowCursor);

        QVERIFY(QFile::copy(resource("drag.ico"), m_programFolder->path("drag.ico")));
        play(QStringLiteral("p2"));
        QCOMPARE(editing.listPointer(), int(Gui::MousePointer::Custom));
        QCOMPARE(viewport()->cursor().shape(), Qt::BitmapCursor);
        QVERIFY(!viewport()->cursor().pixmap().isNull());
        play(QStringLiteral("r"));
        QCOMPARE(viewport()->cursor().shape(), Qt::ArrowCursor);

        QVERIFY(QFile::remove(m_programFolder->path("drag.ico")));
        m_programFolder->file("drag.ico", "not an icon");
        play(QStringLiteral("p3 m1 r"));
        QCOMPARE(texts(), (QStringList {"e3", "e2", "e1"}));
        QVERIFY(m_platform->errorReports.isEmpty());
        QVERIFY(m_platform->messages.isEmpty());

        // A press on no entry is no click: the pointer stays as it was.
        play(QStringLiteral("pE"));
        QCOMPARE(editing.listPointer(), int(Gui::MousePointer::Arrow));
        play(QStringLiteral("r"));
    }

    // Entries move only by exchange: the list never starts a drag of its own items, which
    // could come back as a drop onto itself.
    void noDragOfItsOwn()
    {
        QVERIFY(!list()->dragEnabled());
        QVERIFY(list()->dragDropMode() != QAbstractItemView::InternalMove);
        QVERIFY(list()->dragDropMode() != QAbstractItemView::DragDrop);
    }
};

QTEST_MAIN(TestListEditing)
#include "tst_listediting.moc"
