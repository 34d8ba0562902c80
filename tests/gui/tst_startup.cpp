#include "FormFixture.h"
#include "TestFiles.h"
#include "gui/FileList.h"
#include "gui/Form1.h"
#include "gui/ProgressBar.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <QTreeWidget>
#include <QtEndian>

#include <memory>

namespace {

const QString kLoadLocation = QStringLiteral("in Brisalt2021/08/31.Form1.Form_Load at line ");

// The window's controls, each found by its name.
const char* const kControls[] = {"ListView1", "ProgressBar1", "PushButton1", "PushButton3", "PushButton6",
    "PushButton7", "PushButton2", "Frame1", "Text1", "PushButton4"};

QColor windowColour(const QWidget* widget)
{
    return widget->palette().color(QPalette::Window);
}

} // namespace

// The start-up sequence and the window it leaves, with a fake desktop and a program
// folder of the test's own.
class TestStartup : public QObject, private FormFixture
{
    Q_OBJECT

private:
    QWidget* control(const QString& name) const
    {
        const QMap<QString, QWidget*> controls = {
            {"Form1", m_form.get()},
            {"ListView1", m_form->ListView1},
            {"ListView1 viewport", m_form->ListView1->viewport()},
            {"ProgressBar1", m_form->ProgressBar1},
            {"PushButton1", m_form->PushButton1},
            {"PushButton2", m_form->PushButton2},
            {"PushButton3", m_form->PushButton3},
            {"PushButton4", m_form->PushButton4},
            {"PushButton6", m_form->PushButton6},
            {"PushButton7", m_form->PushButton7},
            {"Frame1", m_form->Frame1},
            {"Text1", m_form->Text1},
        };
        return controls.value(name);
    }

    void showLoadedForm()
    {
        m_form->Form_Load();
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }

    // A control's place in the window's own coordinates.
    QRect inWindow(const QWidget* widget) const { return {widget->mapTo(m_form.get(), QPoint(0, 0)), widget->size()}; }

    // Where the style draws a frame's title, in the frame's coordinates.
    static QRect frameTitle(const QGroupBox* frame)
    {
        QStyleOptionGroupBox option;
        option.initFrom(frame);
        option.text = frame->title();
        option.textAlignment = frame->alignment();
        option.lineWidth = 1;
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        return frame->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame);
    }

    void expectReports(const QList<int>& lines) const
    {
        QCOMPARE(m_platform->errorReports.size(), lines.size());
        for (qsizetype i = 0; i < lines.size(); ++i)
            QVERIFY2(m_platform->errorReports.at(i).contains(kLoadLocation + QString::number(lines.at(i)) + '\r'),
                qPrintable(m_platform->errorReports.at(i)));
    }

private Q_SLOTS:
    void init() { makeForm(); }
    void cleanup() { takeDownForm(); }

    void startUpWithNothingInTheProgramFolder()
    {
        m_form->Form_Load();
        QCOMPARE(m_form->windowTitle(), QStringLiteral("Tamberlow"));
        QVERIFY(!m_form->windowIcon().isNull());
        QCOMPARE(m_platform->title, QStringLiteral("Tamberlow"));
        QCOMPARE(m_form->ListView1->columnCount(), 1);
        QCOMPARE(m_form->ListView1->headerItem()->text(0), QStringLiteral("PNG File(s)"));
        QCOMPARE(m_form->ListView1->columnWidth(0), 433); // 6500 twips
        QCOMPARE(m_form->mousePointer(), Gui::MousePointer::Default);
        expectReports({});
        QVERIFY(m_platform->messages.isEmpty());
    }

    // Present, the skin turns the window and the frame to the button face before it is
    // applied; rejected, it is reported and those colours stay.
    void skin_data()
    {
        QTest::addColumn<QString>("kind"); // what stands at x/o.cjs
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("colours"); // "white", "button face", or "" for the skin's own
        QTest::addColumn<bool>("applied");
        QTest::addColumn<bool>("reported");
        QTest::newRow("absent") << "none" << QByteArray() << "white" << false << false;
        QTest::newRow("a folder of that name") << "folder" << QByteArray() << "white" << false << false;
        QTest::newRow("present") << "file" << QByteArray("QPushButton { border-radius: 3px; }") << "button face" << true
                                 << false;
        QTest::newRow("shipped example") << "file" << TemporaryFolder::contents(resource("skins/example.cjs")) << ""
                                         << true << false;
        QTest::newRow("empty") << "file" << QByteArray("") << "button face" << false << true;
        QTest::newRow("blank") << "file" << QByteArray(" \r\n\t\n") << "button face" << false << true;
#ifdef Q_OS_UNIX
        // The one kind of unreadable file that stays unreadable when the tests run as root.
        QTest::newRow("dangling link") << "link" << QByteArray() << "button face" << false << true;
#endif
    }
    void skin()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, colours);
        QFETCH(bool, applied);
        QFETCH(bool, reported);
        const QString skinPath = m_programFolder->path(QStringLiteral("x/o.cjs"));
        if (kind == QLatin1String("file")) {
            QVERIFY(!bytes.isNull());
            m_programFolder->file(QStringLiteral("x/o.cjs"), bytes);
        } else if (kind == QLatin1String("folder")) {
            m_programFolder->folder(QStringLiteral("x/o.cjs"));
        } else if (kind == QLatin1String("link")) {
            m_programFolder->folder(QStringLiteral("x"));
            QVERIFY(QFile::link(m_programFolder->path(QStringLiteral("gone.cjs")), skinPath));
        }

        m_form->Form_Load();

        const QColor buttonFace = QApplication::palette().color(QPalette::Button);
        QVERIFY(buttonFace != QColor(Qt::white)); // or the colour checks prove nothing
        if (!colours.isEmpty()) {
            const QColor expected = colours == QLatin1String("white") ? QColor(Qt::white) : buttonFace;
            QCOMPARE(windowColour(m_form.get()), expected);
            QCOMPARE(windowColour(m_form->Frame1), expected);
        }
        QCOMPARE(m_form->styleSheet(), applied ? QString::fromUtf8(bytes) : QString());
        expectReports(reported ? QList<int> {100} : QList<int> {});
        // The rest of the sequence ran.
        QCOMPARE(m_form->windowTitle(), QStringLiteral("Tamberlow"));
        QVERIFY(m_platform->messages.isEmpty());
    }

    void handPointer_data()
    {
        QTest::addColumn<QString>("kind"); // what stands at HAND-M.CUR
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<bool>("reported");
        QTest::newRow("absent") << "none" << false << false;
        QTest::newRow("the shipped pointer") << "shipped" << true << false;
        QTest::newRow("not a picture") << "garbage" << false << true;
        QTest::newRow("a folder of that name") << "folder" << false << true;
    }
    void handPointer()
    {
        QFETCH(QString, kind);
        QFETCH(bool, loaded);
        QFETCH(bool, reported);
        const QString name = QStringLiteral("HAND-M.CUR");
        if (kind == QLatin1String("shipped"))
            QVERIFY(QFile::copy(resource(name), m_programFolder->path(name)));
        else if (kind == QLatin1String("garbage"))
            m_programFolder->file(name, "this is not a picture\n");
        else if (kind == QLatin1String("folder"))
            m_programFolder->folder(name);

        m_form->Form_Load();

        QCOMPARE(m_form->hasCustomPointerImage(), loaded);
        expectReports(reported ? QList<int> {108} : QList<int> {});
        QVERIFY(m_platform->messages.isEmpty());

        // Over a button the pointer shows the image, or the default shape without one.
        m_form->setMousePointer(Gui::MousePointer::Custom);
        const QCursor cursor = m_form->cursor();
        if (!loaded) {
            QCOMPARE(cursor.shape(), Qt::ArrowCursor);
            return;
        }
        QCOMPARE(cursor.shape(), Qt::BitmapCursor);
        QVERIFY(!cursor.pixmap().isNull());
        // A cursor file records its hot spot in the first directory entry.
        const QByteArray header = TemporaryFolder::contents(resource(name)).left(14);
        const auto* bytes = reinterpret_cast<const uchar*>(header.constData());
        QCOMPARE(
            cursor.hotSpot(), QPoint(qFromLittleEndian<quint16>(bytes + 10), qFromLittleEndian<quint16>(bytes + 12)));
    }

    // The draw is integer part of (fraction * 100) + 1; only 7 opens the web site.
    void webSiteVisit_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<bool>("visited");
        QTest::newRow("0.00") << 0.0 << false;
        QTest::newRow("0.05") << 0.05 << false;
        QTest::newRow("0.06") << 0.06 << true;
        QTest::newRow("0.0699") << 0.0699 << true;
        QTest::newRow("0.07") << 0.07 << false;
        QTest::newRow("0.99") << 0.99 << false;
    }
    void webSiteVisit()
    {
        QFETCH(double, fraction);
        QFETCH(bool, visited);
        m_platform->random = fraction;
        m_form->Form_Load();
        QCOMPARE(m_platform->openedUrls,
            visited ? QList<QUrl> {QUrl(QString::fromLatin1(Form1::kWebSite))} : QList<QUrl> {});
        expectReports({});
    }

    void appTitle_data()
    {
        QTest::addColumn<QString>("productName");
        QTest::addColumn<QString>("title");
        auto add = [](const char* row, const QString& productName, const QString& title) {
            QTest::newRow(row) << productName << title;
        };
        const QString forty = QStringLiteral("Tamberlow Lossless PNG Reducer Deluxe XY"); // 40 characters
        add("one word is kept", "Tamberlow", "Tamberlow");
        add("two words lose the last", "Tamberlow Reducer", "Tamberlow");
        add("several words lose only the last", "Tamberlow PNG Reducer", "Tamberlow PNG");
        add("trailing space: the first cut takes only it", "Tamberlow Reducer ", "Tamberlow Reducer");
        add("40 characters left stay", forty + " Edition", forty);
        add("41 characters left lose a word", forty + "Z Edition", "Tamberlow Lossless PNG Reducer Deluxe");
        add("cut word by word to 40", forty + " Gold Silver Bronze Edition", forty);
    }
    void appTitle()
    {
        QFETCH(QString, productName);
        QFETCH(QString, title);
        QCOMPARE(Form1::appTitleFor(productName), title);
    }

    // A move over a button shows the hand unless the hourglass is up; a move elsewhere
    // returns to the default pointer, again unless the hourglass is up.
    void hoverPointer_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<Gui::MousePointer::Value>("before");
        QTest::addColumn<Gui::MousePointer::Value>("after");
        const Gui::MousePointer::Value normal = Gui::MousePointer::Default, busy = Gui::MousePointer::Busy,
                                       hand = Gui::MousePointer::Custom;
        for (const char* button :
            {"PushButton1", "PushButton2", "PushButton3", "PushButton4", "PushButton6", "PushButton7"}) {
            QTest::addRow("%s, default", button) << button << normal << hand;
            QTest::addRow("%s, hourglass", button) << button << busy << busy;
        }
        for (const char* surface : {"Form1", "Frame1", "Text1", "ListView1 viewport"}) {
            QTest::addRow("%s, hand", surface) << surface << hand << normal;
            QTest::addRow("%s, hourglass", surface) << surface << busy << busy;
        }
    }
    void hoverPointer()
    {
        QFETCH(QString, target);
        QFETCH(Gui::MousePointer::Value, before);
        QFETCH(Gui::MousePointer::Value, after);
        m_form->Form_Load();
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        m_form->setMousePointer(before);

        QWidget* widget = control(target);
        QVERIFY(widget);
        const QPointF local(2, 2);
        QMouseEvent move(
            QEvent::MouseMove, local, widget->mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);

        QCOMPARE(m_form->mousePointer(), after);
        if (after == Gui::MousePointer::Busy)
            QCOMPARE(m_form->cursor().shape(), Qt::WaitCursor);
    }

    // A click on each button runs that button's handler once and no other: what the desktop
    // was asked, or what became of the one listed entry, shows which ran and how often.
    void buttonsRunTheirHandlers_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("Add PNG File(s)") << "PushButton1" << QStringList {"open dialog"};
        // The box is empty: no output folder exists.
        QTest::newRow("Start Reducing") << "PushButton2"
                                        << QStringList {"Folder does not exist. Please select another folder."};
        QTest::newRow("Add All PNG File(s) In Folder") << "PushButton3" << QStringList {"input box"};
        QTest::newRow("... beside the output folder") << "PushButton4" << QStringList {"folder browser"};
        QTest::newRow("Clear List") << "PushButton6" << QStringList {"list emptied"};
        QTest::newRow("Load Sample/Example Files") << "PushButton7" << QStringList {"question"};
    }
    void buttonsRunTheirHandlers()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, expected);
        QTreeWidget* list = m_form->ListView1;
        Gui::FileList(list).append(QStringLiteral("/in/a.png"));
        // Clearing resets the list's model, an empty list's too: a second clear counts.
        qsizetype emptied = 0;
        QObject recording; // ends the recording with this test
        connect(list->model(), &QAbstractItemModel::modelReset, &recording, [&] {
            if (list->topLevelItemCount() == 0)
                ++emptied;
        });

        QTest::mouseClick(control(button), Qt::LeftButton);

        // One entry for every time the desktop was asked or the list emptied, so that a
        // handler that runs twice shows.
        const FakePlatform& desktop = *m_platform;
        QStringList seen = desktop.messages + desktop.errorReports;
        const std::pair<qsizetype, const char*> kinds[] = {{desktop.openFilesDialogs.size(), "open dialog"},
            {desktop.inputPrompts.size(), "input box"}, {desktop.folderDialogStarts.size(), "folder browser"},
            {desktop.questions.size(), "question"}, {emptied, "list emptied"}};
        for (const auto& [times, kind] : kinds) {
            for (qsizetype i = 0; i < times; ++i)
                seen.append(QLatin1String(kind));
        }
        QCOMPARE(seen, expected);
    }

    void closingEndsTheProgram()
    {
        m_form->Form_Load();
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        QVERIFY(m_form->close());
        QCOMPARE(m_platform->endProgramCalls, 1);
    }

    // Each control is found by its name under its parent (Text1 and PushButton4 sit in
    // Frame1), and carries the window font (Arial bold 9 points) or the buttons' one (Arial
    // bold 11.25 points), as pixels at 96 dots per inch.
    void namesAndFonts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<int>("fontPixels");
        for (const char* name : kControls) {
            const QString control = QString::fromLatin1(name);
            const bool inFrame = control == QLatin1String("Text1") || control == QLatin1String("PushButton4");
            const bool button = control.startsWith(QLatin1String("PushButton"));
            QTest::newRow(name) << control << (inFrame ? "Frame1" : "Form1") << (button ? 15 : 12);
        }
    }
    void namesAndFonts()
    {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(int, fontPixels);
        m_form->Form_Load();
        QCOMPARE(m_form->objectName(), QStringLiteral("Form1"));
        const QList<QWidget*> named = m_form->findChildren<QWidget*>(name);
        QCOMPARE(named, QList<QWidget*> {control(name)});
        QWidget* widget = named.first();
        QCOMPARE(widget->parentWidget(), control(parent));
        const QFont font = widget->font();
        QCOMPARE(font.family(), QStringLiteral("Arial"));
        QVERIFY(font.bold());
        QCOMPARE(font.pixelSize(), fontPixels);
    }

    // What users see of the shown window, at its own fonts: every control shows whole
    // inside the window and inside the control that holds it, and a frame's controls stay
    // clear of its title.
    void everyControlShowsWhole()
    {
        showLoadedForm();
        const QRect window = m_form->rect();
        for (const char* name : kControls) {
            const QWidget* widget = control(QString::fromLatin1(name));
            QVERIFY2(widget->isVisible(), name);
            QVERIFY2(window.contains(inWindow(widget)), name);
            QVERIFY2(widget->parentWidget()->rect().contains(widget->geometry()), name);
        }
        const QRect title = frameTitle(m_form->Frame1);
        QVERIFY(m_form->Frame1->rect().contains(title));
        for (const QWidget* inFrame :
            {static_cast<QWidget*>(m_form->Text1), static_cast<QWidget*>(m_form->PushButton4)})
            QVERIFY2(!inFrame->geometry().intersects(title), qPrintable(inFrame->objectName()));
    }

    // No control covers part of another, but for a frame and the controls it holds.
    void noTwoControlsOverlap()
    {
        showLoadedForm();
        for (const char* first : kControls) {
            for (const char* second : kControls) {
                const QWidget* one = control(QString::fromLatin1(first));
                const QWidget* other = control(QString::fromLatin1(second));
                if (one == other || one->isAncestorOf(other) || other->isAncestorOf(one))
                    continue;
                QVERIFY2(!inWindow(one).intersects(inWindow(other)),
                    qPrintable(QStringLiteral("%1 and %2").arg(first, second)));
            }
        }
    }

    // Every button's caption, and the frame's title, fits whole in the room its control
    // gives it: nothing is cut off.
    void captionsFit()
    {
        showLoadedForm();
        for (const QPushButton* button : m_form->findChildren<QPushButton*>()) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            const QFontMetrics metrics(button->font());
            const QString what = button->objectName() + QStringLiteral(": ") + button->text();
            QVERIFY2(metrics.horizontalAdvance(button->text()) <= room.width(), qPrintable(what));
            QVERIFY2(metrics.height() <= room.height(), qPrintable(what));
        }
        const QGroupBox* frame = m_form->Frame1;
        const QFontMetrics metrics(frame->font());
        QVERIFY(metrics.horizontalAdvance(frame->title()) <= frameTitle(frame).width());
    }

    // A fixed window with a minimise and a close button, and no maximise button.
    void windowFrame()
    {
        m_form->Form_Load();
        const Qt::WindowFlags flags = m_form->windowFlags();
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QCOMPARE(m_form->minimumSize(), QSize(536, 368));
        QCOMPARE(m_form->maximumSize(), QSize(536, 368));
    }

    // The client area sits in the middle of the whole screen, taskbars or not.
    void centredOnTheScreen()
    {
        m_form->Form_Load();
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        const QRect screen = m_form->screen()->geometry();
        QCOMPARE(m_form->geometry(),
            QRect(screen.x() + (screen.width() - 536) / 2, screen.y() + (screen.height() - 368) / 2, 536, 368));
    }

    // A failure in one step of the start-up sequence is reported with that step's line
    // label, and every other step still does its work.
    void failingStep_data()
    {
        QTest::addColumn<QString>("failure"); // an operation of the fake desktop, or a file
        QTest::addColumn<QList<int>>("lines");
        QTest::addColumn<QStringList>("missing"); // the work left undone
        auto add = [](const char* row, const char* failure, QList<int> lines, QStringList missing) {
            QTest::newRow(row) << QString::fromLatin1(failure) << lines << missing;
        };
        // Without the program folder neither the skin nor the hand pointer can be looked for.
        add("program folder", "programFolder", {100, 106}, {"hand pointer"});
        add("skin rejected", "file x/o.cjs", {100}, {});
        add("application title", "setApplicationTitle", {104}, {"application title"});
        add("hand pointer not a picture", "file HAND-M.CUR", {108}, {"hand pointer"});
        add("random draw", "randomFraction", {110}, {"web site"});
        add("web site", "openUrl", {110}, {"web site"});
        add("reading Snapshot", "setting Snapshot", {110}, {});
        add("reading Output Folder", "setting Output Folder", {132}, {"output folder"});
        add("no desktop", "desktop", {132}, {"output folder"});
    }
    void failingStep()
    {
        QFETCH(QString, failure);
        QFETCH(QList<int>, lines);
        QFETCH(QStringList, missing);
        QVERIFY(
            QFile::copy(resource(QStringLiteral("HAND-M.CUR")), m_programFolder->path(QStringLiteral("HAND-M.CUR"))));
        m_platform->settings.insert(QStringLiteral("Snapshot"), QStringLiteral("False"));
        m_platform->random = 0.06; // the one draw in a hundred that visits the web site
        if (failure == QLatin1String("file x/o.cjs"))
            m_programFolder->file(QStringLiteral("x/o.cjs"), "");
        else if (failure == QLatin1String("file HAND-M.CUR"))
            m_programFolder->file(QStringLiteral("HAND-M.CUR"), "this is not a picture\n");
        else if (failure == QLatin1String("desktop"))
            m_platform->desktopFolderPath.clear();
        else
            m_platform->failWhenAsked(failure);

        m_form->Form_Load();

        expectReports(lines);
        QCOMPARE(m_form->windowTitle(), QStringLiteral("Tamberlow"));
        QVERIFY(!m_form->windowIcon().isNull());
        QCOMPARE(m_platform->title, missing.contains("application title") ? QString() : QStringLiteral("Tamberlow"));
        QCOMPARE(m_form->hasCustomPointerImage(), !missing.contains("hand pointer"));
        QCOMPARE(m_platform->openedUrls.size(), missing.contains("web site") ? 0 : 1);
        QCOMPARE(m_form->ListView1->headerItem()->text(0), QStringLiteral("PNG File(s)"));
        QCOMPARE(m_form->ListView1->columnWidth(0), 433);
        QCOMPARE(m_form->Text1->text(),
            missing.contains("output folder") ? QString() : QStringLiteral("/home/user/Desktop/"));
        QVERIFY(m_platform->messages.isEmpty());
    }

    // Tab walks the controls that take the focus in the window's tab order; the progress
    // bar and the frame have their places in that order but take no focus.
    void tabOrder()
    {
        m_form->Form_Load();
        m_form->show();
        QApplication::setActiveWindow(m_form.get());
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        m_form->ListView1->setFocus(Qt::TabFocusReason);
        QStringList visited;
        for (int i = 0; i < 9; ++i) {
            const QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            QString name;
            for (const char* candidate : {"ListView1", "PushButton1", "PushButton3", "PushButton6", "PushButton7",
                     "PushButton2", "Text1", "PushButton4", "ProgressBar1", "Frame1"}) {
                if (control(candidate) == focus)
                    name = candidate;
            }
            visited.append(name.isEmpty() ? focus->metaObject()->className() : name);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(visited,
            QStringList({"ListView1", "PushButton1", "PushButton3", "PushButton6", "PushButton7", "PushButton2",
                "Text1", "PushButton4", "ListView1"}));
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
