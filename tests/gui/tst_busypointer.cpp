#include "EventLoopProbe.h"
#include "FormFixture.h"
#include "ListEntries.h"
#include "TestFiles.h"
#include "gui/FileList.h"
#include "gui/Form1.h"
#include "gui/ProgressBar.h"
#include "gui/QtPlatform.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace {

// The pointer shape on screen where the pointer is: the application's override, or the
// pointer of the widget under it (its own or its parent's).
Qt::CursorShape shapeOnScreen()
{
    if (const QCursor* override = QGuiApplication::overrideCursor())
        return override->shape();
    const QWidget* under = QApplication::widgetAt(QCursor::pos());
    return under ? under->cursor().shape() : Qt::BlankCursor;
}

} // namespace

// The window's pointer as users see it: the hand over buttons, the default shape
// elsewhere, and while it is busy the hourglass over every control.
class TestBusyPointer : public QObject, private FormFixture
{
    Q_OBJECT

private:
    // A widget of the window and a point on it, in its own coordinates, where no child lies.
    std::pair<QWidget*, QPoint> spot(const QString& name) const
    {
        Form1& f = *m_form;
        if (name == QLatin1String("Form1"))
            return {&f, {3, 3}};
        if (name == QLatin1String("ListView1"))
            return {f.ListView1->viewport(), {20, 10}};
        if (name == QLatin1String("ListView1 header"))
            return {f.ListView1->header()->viewport(), {20, 5}};
        if (name == QLatin1String("Frame1"))
            return {f.Frame1, {4, f.Frame1->height() - 4}};
        const QMap<QString, QWidget*> controls = {{"Text1", f.Text1}, {"ProgressBar1", f.ProgressBar1},
            {"PushButton1", f.PushButton1}, {"PushButton2", f.PushButton2}, {"PushButton3", f.PushButton3},
            {"PushButton4", f.PushButton4}, {"PushButton6", f.PushButton6}, {"PushButton7", f.PushButton7}};
        QWidget* control = controls.value(name);
        return {control, control ? control->rect().center() : QPoint()};
    }

    // Moves the pointer over the named control, as the user does, and checks it got there.
    void moveOver(const QString& name) const
    {
        const auto [widget, point] = spot(name);
        QVERIFY2(widget, qPrintable(name));
        // The platform reports no move to where the pointer already is: come from next door.
        QTest::mouseMove(widget, point + QPoint(1, 1));
        QTest::mouseMove(widget, point);
        QCOMPARE(QCursor::pos(), widget->mapToGlobal(point));
        QCOMPARE(QApplication::widgetAt(QCursor::pos()), widget);
    }

private Q_SLOTS:
    void init()
    {
        makeForm();
        QVERIFY(QFile::copy(resource("HAND-M.CUR"), m_programFolder->path("HAND-M.CUR")));
        m_form->Form_Load();
        Gui::FileList(m_form->ListView1).append(QStringList {"/in/a.png", "/in/b.png"});
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }
    void cleanup()
    {
        takeDownForm();
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void overEveryControl_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("ownShape"); // the shape once the window is no longer busy
        for (const char* name : {"Form1", "ListView1", "ListView1 header", "Frame1", "ProgressBar1"})
            QTest::newRow(name) << name << int(Qt::ArrowCursor);
        QTest::newRow("Text1") << "Text1" << int(Qt::IBeamCursor);
        for (const char* name :
            {"PushButton1", "PushButton2", "PushButton3", "PushButton4", "PushButton6", "PushButton7"})
            QTest::newRow(name) << name << int(Qt::BitmapCursor);
    }
    // Busy, the hourglass shows wherever the pointer is, also over controls with a pointer
    // of their own; afterwards each control shows its own again.
    void overEveryControl()
    {
        QFETCH(QString, name);
        QFETCH(int, ownShape);
        m_form->setMousePointer(Gui::MousePointer::Busy);
        moveOver(name);
        QCOMPARE(m_form->mousePointer(), Gui::MousePointer::Busy);
        QCOMPARE(shapeOnScreen(), Qt::WaitCursor);

        m_form->setMousePointer(Gui::MousePointer::Default);
        moveOver(name);
        QVERIFY(!QGuiApplication::overrideCursor());
        QCOMPARE(int(shapeOnScreen()), ownShape);
    }

    // The hand from a button goes back to the default pointer over everything that is not
    // a button; the hourglass stays wherever the pointer goes.
    void resetOffTheButtons_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name : {"Form1", "ListView1", "ListView1 header", "Frame1", "Text1"})
            QTest::newRow(name) << name;
    }
    void resetOffTheButtons()
    {
        QFETCH(QString, name);
        moveOver("PushButton7");
        QCOMPARE(m_form->mousePointer(), Gui::MousePointer::Custom);
        QCOMPARE(shapeOnScreen(), Qt::BitmapCursor);
        moveOver(name);
        QCOMPARE(m_form->mousePointer(), Gui::MousePointer::Default);
        QVERIFY(shapeOnScreen() != Qt::BitmapCursor);

        m_form->setMousePointer(Gui::MousePointer::Busy);
        moveOver("PushButton7");
        moveOver(name);
        QCOMPARE(m_form->mousePointer(), Gui::MousePointer::Busy);
        QCOMPARE(shapeOnScreen(), Qt::WaitCursor);
        m_form->setMousePointer(Gui::MousePointer::Default);
    }

    // While the hourglass shows, entries can still be reordered, and carrying one over the
    // list leaves the hourglass up.
    void reorderWhileBusy()
    {
        QTreeWidget* list = m_form->ListView1;
        list->clear();
        Gui::FileList(list).append(QStringList {"e1", "e2", "e3"});
        m_form->setMousePointer(Gui::MousePointer::Busy);
        const auto entry = [list](int row) { return list->visualItemRect(list->topLevelItem(row)).center(); };
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, entry(0));
        QTest::mouseMove(list->viewport(), entry(1));
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, entry(1));
        QCOMPARE(entries(list), (QStringList {"e2", "e1", "e3"}));
        QCOMPARE(m_form->mousePointer(), Gui::MousePointer::Busy);
    }

    // "Add All PNG File(s) In Folder" shows the window's hourglass while it adds files,
    // and the default pointer once it is done.
    void addAllInFolder()
    {
        TemporaryFolder folder;
        folder.file(QStringLiteral("a.png"));
        folder.file(QStringLiteral("b.png"));
        m_platform->inputAnswers = {QStringLiteral("png")};
        m_platform->folderAnswers = {folder.path()};
        QList<Gui::MousePointer::Value> pointers;
        QObject recording; // ends the recording with this test
        connect(m_form->ListView1->model(), &QAbstractItemModel::rowsInserted, &recording,
            [&] { pointers.append(m_form->mousePointer()); });

        QTest::mouseClick(m_form->PushButton3, Qt::LeftButton);

        QCOMPARE(m_form->ListView1->topLevelItemCount(), 4);
        QVERIFY(!pointers.isEmpty());
        QCOMPARE(pointers, QList<Gui::MousePointer::Value>(pointers.size(), Gui::MousePointer::Busy));
        QCOMPARE(m_form->mousePointer(), Gui::MousePointer::Default);
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // The application-wide hourglass exists exactly while the value is 11 and the window
    // lives, however often 11 is set and whatever value follows.
    void overrideFollowsTheValue_data()
    {
        using namespace Gui::MousePointer;
        using Pointers = QList<Value>;
        QTest::addColumn<Pointers>("values");
        QTest::newRow("11 twice, then 0") << Pointers {Busy, Busy, Default};
        QTest::newRow("11, then the hand") << Pointers {Busy, Custom};
        QTest::newRow("11, then the arrow") << Pointers {Busy, Arrow};
        QTest::newRow("11, 0, 11, 0") << Pointers {Busy, Default, Busy, Default};
        QTest::newRow("never 11") << Pointers {Custom, Arrow, Default};
    }
    void overrideFollowsTheValue()
    {
        QFETCH(QList<Gui::MousePointer::Value>, values);
        for (Gui::MousePointer::Value value : values) {
            m_form->setMousePointer(value);
            const QCursor* override = QGuiApplication::overrideCursor();
            QCOMPARE(override != nullptr, value == Gui::MousePointer::Busy);
            if (override)
                QCOMPARE(override->shape(), Qt::WaitCursor);
        }
    }

    void windowGoneWhileBusy()
    {
        m_form->setMousePointer(Gui::MousePointer::Busy);
        QVERIFY(QGuiApplication::overrideCursor());
        m_form.reset();
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // A box waits for the user: over it the ordinary pointer shows, and the hourglass
    // comes back when it closes.
    void boxWhileBusy()
    {
        m_form->setMousePointer(Gui::MousePointer::Busy);
        Gui::QtPlatform desktop;
        Qt::CursorShape shown = Qt::BlankCursor;
        EventLoopProbe closer(
            [&] {
                if (QWidget* box = QApplication::activeModalWidget()) {
                    shown = QGuiApplication::overrideCursor()->shape();
                    box->close();
                }
            },
            std::chrono::milliseconds(10));
        desktop.errorReportBox("Something failed.");
        closer.stop();
        QCOMPARE(shown, Qt::ArrowCursor);
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        m_form->setMousePointer(Gui::MousePointer::Default);
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // A real run shows the hourglass over the output folder box while it works, and
    // leaves no trace of it when it is done.
    void duringARun()
    {
        QVERIFY(QFile::link(
            QStringLiteral(TAMBERLOW_TEST_OPTIPNG), m_programFolder->path(QStringLiteral(TAMBERLOW_OPTIMISER_NAME))));
        TemporaryFolder out;
        m_form->Text1->setText(out.path() + "/");
        m_form->ListView1->clear();
        const QStringList samples = QDir(resource("Samples")).entryList({"*.png"}, QDir::Files);
        QVERIFY(!samples.isEmpty());
        for (const QString& name : samples)
            Gui::FileList(m_form->ListView1).append(resource("Samples/" + name));
        moveOver("Text1");

        int busySeen = 0;
        int busyWithoutHourglass = 0;
        EventLoopProbe probe(
            [&] {
                if (m_form->mousePointer() != Gui::MousePointer::Busy)
                    return;
                ++busySeen;
                if (shapeOnScreen() != Qt::WaitCursor)
                    ++busyWithoutHourglass;
            },
            std::chrono::milliseconds(5));
        m_form->PushButton2_Click();
        probe.stop();

        QVERIFY(busySeen > 0);
        QCOMPARE(busyWithoutHourglass, 0);
        QCOMPARE(m_platform->messages, QStringList {"Done."});
        QCOMPARE(m_form->mousePointer(), Gui::MousePointer::Default);
        QVERIFY(!QGuiApplication::overrideCursor());
        QCOMPARE(shapeOnScreen(), Qt::IBeamCursor);
    }
};

QTEST_MAIN(TestBusyPointer)
#include "tst_busypointer.moc"
