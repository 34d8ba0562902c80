/*
 * Builds the main window at a fixed size, with every position given in twips, and hands each
 * feature to a helper object: output folder, reduction run, list editing, sample files, adding
 * files, adding a folder and drops. The button handlers only forward to these helpers. Form_Load
 * runs the start-up steps one by one under an error trap. The window also owns the pointer shape:
 * buttons show the custom hand, other surfaces show the default, and the busy hourglass is pushed
 * application-wide until another shape is set.
 */
#include "gui/Form1.h"

#include "core/AppError.h"
#include "core/ErrorTrap.h"
#include "core/SettingKeys.h"
#include "core/files/FileAttributes.h"
#include "core/files/FileTests.h"
#include "core/files/PathText.h"
#include "gui/AddAllInFolder.h"
#include "gui/AddFiles.h"
#include "gui/DesktopPlatform.h"
#include "gui/FileDrop.h"
#include "gui/FileList.h"
#include "gui/ListEditing.h"
#include "gui/OutputFolder.h"
#include "gui/PointerImage.h"
#include "gui/ProgressBar.h"
#include "gui/ReductionRun.h"
#include "gui/SampleFiles.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>

#include <utility>

namespace {

// Positions are laid out in twips, 15 to the pixel.
int px(int twips)
{
    // Rounds to the nearest pixel: 8040 twips gives 536, 5520 gives 368 and 120 gives 8.
    return qRound(twips / 15.0);
}

QRect twipRect(int left, int top, int width, int height)
{
    // Each value converts separately, so 120, 120, 7800, 2370 twips becomes 8, 8, 520, 158 pixels.
    return {px(left), px(top), px(width), px(height)};
}

// 9 and 11.25 points at 96 dots per inch: the layout is in pixels, so the fonts are too.
QFont arialBold(int pixelSize)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize);
    font.setBold(true);
    return font;
}

void paintBackground(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    // Without autofill, the palette's window colour is not painted behind the widget.
    widget->setAutoFillBackground(true);
}

} // namespace

static void initResources()
{
    // The icon lives in the static core library, whose resources are not registered by themselves.
    Q_INIT_RESOURCE(tamberlow);
}

Form1::Form1(Gui::DesktopPlatform& platform, QWidget* parent)
    : QWidget(parent)
    , m_platform(platform)
{
    initResources();
    // There is no maximise button, and the size is fixed below, so the window cannot be resized.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Form1"));
    setFixedSize(px(8040), px(5520));
    setFont(arialBold(12));
    // The controls must exist before the helpers below, which are handed ListView1 and Text1.
    createControls();
    m_outputFolder = std::make_unique<Gui::OutputFolder>(m_platform, Text1, this);
    m_reductionRun = std::make_unique<Gui::ReductionRun>(*this);
    // The list's busy test is the hourglass itself, and its pointer reset is this window's. A move
    // over the list therefore follows the same rule as a move over the window surface.
    m_listEditing = std::make_unique<Gui::ListEditing>(
        ListView1, m_platform, [this] { return m_mousePointer == Gui::MousePointer::Busy; },
        [this] { resetMousePointer(); });
    m_sampleFiles = std::make_unique<Gui::SampleFiles>(m_platform);
    connect(PushButton6, &QPushButton::clicked, this, &Form1::PushButton6_Click);
    connect(PushButton7, &QPushButton::clicked, this, &Form1::PushButton7_Click);
    m_addFiles = std::make_unique<Gui::AddFiles>(m_platform, ListView1, this);
    // The folder scan shares the busy state and sets the window's pointer through setMousePointer,
    // so the hourglass override stays in one place.
    m_addAllInFolder = std::make_unique<Gui::AddAllInFolder>(
        m_platform, ListView1, this, m_busy, [this](Gui::MousePointer::Value pointer) { setMousePointer(pointer); });
    m_fileDrop = new Gui::FileDrop(m_platform, ListView1);
}

Form1::~Form1()
{
    // The hourglass belongs to this window: it must not outlive it.
    if (m_busyOverride)
        QApplication::restoreOverrideCursor();
}

void Form1::createControls()
{
    paintBackground(this, Qt::white);

    ListView1 = new QTreeWidget(this);
    ListView1->setGeometry(twipRect(120, 120, 7800, 2370));
    // The header text and the column width are set later, in Form_Load.
    Gui::FileList::setUpView(ListView1);
    ListView1->setToolTip(QStringLiteral("Drag and drop files here. Double-click item to remove it. Move | line to "
                                         "right and out of window to reveal full names."));

    ProgressBar1 = new Gui::ProgressBar(this);
    ProgressBar1->setGeometry(twipRect(120, 4990, 7800, 405));
    ProgressBar1->setText(QStringLiteral("Progress Bar"));

    const QFont buttonFont = arialBold(15);
    // Each button tracks the mouse and reports its moves to eventFilter, which puts up the custom
    // pointer over it.
    auto makeButton = [&](const char* caption, QRect geometry, QWidget* parent) {
        auto* button = new QPushButton(QString::fromLatin1(caption), parent);
        button->setGeometry(geometry);
        button->setFont(buttonFont);
        button->setMouseTracking(true);
        button->installEventFilter(this);
        return button;
    };
    PushButton1 = makeButton("Add PNG File(s)", twipRect(120, 2580, 3840, 405), this);
    PushButton3 = makeButton("Add All PNG File(s) In Folder", twipRect(4080, 2580, 3840, 405), this);
    PushButton6 = makeButton("Clear List", twipRect(120, 3090, 3840, 405), this);
    PushButton7 = makeButton("Load Sample/Example Files", twipRect(4080, 3090, 3840, 405), this);
    PushButton2 = makeButton("Start Reducing", twipRect(120, 4470, 7800, 405), this);

    Frame1 = new QGroupBox(QStringLiteral("Save Results To This Folder"), this);
    Frame1->setGeometry(twipRect(120, 3540, 7800, 810));
    paintBackground(Frame1, Qt::white);

    Text1 = new QLineEdit(Frame1);
    Text1->setGeometry(twipRect(240, 300, 6540, 345));
    PushButton4 = makeButton("...", twipRect(6840, 300, 720, 345), Frame1);

    // Every control carries its name, so that a skin can address it and tools can find it.
    setObjectName(QStringLiteral("Form1"));
    const std::pair<QWidget*, const char*> names[]
        = {{ListView1, "ListView1"}, {ProgressBar1, "ProgressBar1"}, {PushButton1, "PushButton1"},
            {PushButton3, "PushButton3"}, {PushButton6, "PushButton6"}, {PushButton7, "PushButton7"},
            {PushButton2, "PushButton2"}, {Frame1, "Frame1"}, {Text1, "Text1"}, {PushButton4, "PushButton4"}};
    for (const auto& [control, name] : names)
        control->setObjectName(QLatin1String(name));

    // The pointer returns to the default shape over everything that is not a button; the
    // list's own area does this in its editing, before a drag step.
    setMouseTracking(true);
    for (QWidget* surface :
        {static_cast<QWidget*>(Frame1), static_cast<QWidget*>(Text1), ListView1->header()->viewport()}) {
        surface->setMouseTracking(true);
        surface->installEventFilter(this);
    }

    QWidget* tabOrder[] = {ListView1, ProgressBar1, PushButton1, PushButton3, PushButton6, PushButton7, PushButton2,
        Frame1, Text1, PushButton4};
    // Links each control to the next, from the list through to the folder button.
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    ListView1->setFocus();

    connect(PushButton1, &QPushButton::clicked, this, &Form1::PushButton1_Click);
    connect(PushButton2, &QPushButton::clicked, this, &Form1::PushButton2_Click);
    connect(PushButton3, &QPushButton::clicked, this, &Form1::PushButton3_Click);
    connect(PushButton4, &QPushButton::clicked, this, &Form1::PushButton4_Click);
    connect(Text1, &QLineEdit::textChanged, this, &Form1::Text1_Change);
}

void Form1::Form_Load()
{
    // Each step carries a number for the trap's report, and several steps share one.
    Core::ErrorTrap trap(m_platform, QStringLiteral("in Brisalt2021/08/31.Form1.Form_Load "));
    trap.run(100, [&] { ApplySkin(); });
    trap.run(104, [&] { setWindowTitle(QString::fromLatin1(kProductName)); });
    trap.run(104, [&] { setWindowIcon(QIcon(QStringLiteral(":/tamberlow/icon.png"))); });
    trap.run(104, [&] { SetAppTitle(); });
    QString handPath;
    // This stays false when step 106 fails, so the pointer load is skipped and never tried on an
    // unknown path.
    bool handExists = false;
    trap.run(106, [&] {
        handPath = m_platform.programFile(QStringLiteral("HAND-M.CUR"));
        handExists = Main::FileExists(handPath);
    });
    if (handExists)
        trap.run(108, [&] { loadHandPointer(handPath); });
    trap.run(110, [&] { RandomWebSiteVisit(); });
    // A snapshot is taken only while none is stored.
    trap.run(110, [&] {
        if (m_platform.setting(Core::SettingKey::Snapshot).isEmpty())
            m_sampleFiles->SaveSampleSnapshot();
    });
    trap.run(128, [&] { ListView1->setHeaderLabels({QStringLiteral("PNG File(s)")}); });
    // 6500 twips is 433 pixels, inside a list 520 pixels wide.
    trap.run(130, [&] { ListView1->setColumnWidth(0, px(6500)); });
    trap.run(132, [&] { m_outputFolder->Restore(); });
}

void Form1::ApplySkin()
{
    const QString sep = Core::nativeSeparator();
    // The skin is o.cjs in folder x under the program's folder, joined with the platform's own
    // separator.
    const QString path = m_platform.programFile(QStringLiteral("x") + sep + QStringLiteral("o.cjs"));
    // Only an ordinary file counts: not a folder, not hidden, not a system file.
    const std::optional<int> attributes = Core::fileAttributes(path);
    constexpr int notOrdinary
        = Core::FileAttribute::Directory | Core::FileAttribute::Hidden | Core::FileAttribute::System;
    // A missing file gives no attributes, so the window keeps no skin and reports nothing. Only an
    // unreadable or blank file is an error.
    if (!attributes || (*attributes & notOrdinary))
        return;

    const QColor buttonFace = palette().color(QPalette::Button);
    // With a skin, the window and the frame take the palette's button colour in place of white.
    paintBackground(this, buttonFace);
    paintBackground(Frame1, buttonFace);

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Core::AppError(
            Core::ErrorNumber::SkinRejected, QStringLiteral("The skin file could not be read: ") + path);
    const QString styleSheet = QString::fromUtf8(file.readAll());
    if (styleSheet.trimmed().isEmpty())
        throw Core::AppError(Core::ErrorNumber::SkinRejected, QStringLiteral("The skin file is empty: ") + path);
    setStyleSheet(styleSheet);
}

QString Form1::appTitleFor(const QString& productName)
{
    QString title = productName;
    qsizetype space = title.lastIndexOf(QLatin1Char(' '));
    // A name with no space is returned whole, so Tamberlow stays Tamberlow.
    if (space < 0)
        return title;
    // The last word always goes once. Further words go only while the title is over 40 characters
    // and a space is left. Tamberlow Image Reducer stops after one pass as Tamberlow Image, which
    // is 15 characters.
    do {
        title.truncate(space);
        space = title.lastIndexOf(QLatin1Char(' '));
    } while (title.size() > 40 && space >= 0);
    return title;
}

void Form1::SetAppTitle()
{
    m_platform.setApplicationTitle(appTitleFor(QString::fromLatin1(kProductName)));
}

void Form1::RandomWebSiteVisit()
{
    // For a fraction in [0, 1), n runs from 1 to 100, so the site opens on about one start in a
    // hundred.
    const int n = static_cast<int>(m_platform.randomFraction() * 100) + 1;
    if (n == 7)
        m_platform.openUrl(QUrl(QString::fromLatin1(kWebSite)));
}

void Form1::loadHandPointer(const QString& path)
{
    // The picture is kept for later Custom pointers. It shows at once only when the window already
    // has that pointer.
    m_handPointer = Gui::loadPointerImage(path);
    m_hasHandPointer = true;
    if (m_mousePointer == Gui::MousePointer::Custom)
        setCursor(m_handPointer);
}

void Form1::setMousePointer(Gui::MousePointer::Value pointer)
{
    // Setting the same value again neither pushes a second override nor touches the widget cursor.
    if (pointer == m_mousePointer)
        return;
    m_mousePointer = pointer;
    // Children with a pointer of their own (the text box, the list, its header) would show
    // it over the window's: only an application-wide pointer covers them all.
    if (pointer == Gui::MousePointer::Busy && !m_busyOverride) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // This flag limits this window to one entry on the application's override stack. The next
        // value that is not busy, or the destructor, pops it.
        m_busyOverride = true;
    } else if (pointer != Gui::MousePointer::Busy && m_busyOverride) {
        QApplication::restoreOverrideCursor();
        m_busyOverride = false;
    }
    switch (pointer) {
    case Gui::MousePointer::Arrow:
        setCursor(Qt::ArrowCursor);
        break;
    case Gui::MousePointer::Busy:
        setCursor(Qt::WaitCursor);
        break;
    case Gui::MousePointer::Custom:
        // Without a loaded hand picture, the custom pointer falls back to the default shape.
        if (m_hasHandPointer)
            setCursor(m_handPointer);
        else
            unsetCursor();
        break;
    // Default, and any value not listed, clears the window's own cursor.
    default:
        unsetCursor();
        break;
    }
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    // Only moves matter here; every other event passes through unchanged.
    if (event->type() != QEvent::MouseMove)
        return QWidget::eventFilter(watched, event);
    if (qobject_cast<QPushButton*>(watched)) {
        // While busy, the hourglass stays over buttons too.
        if (m_mousePointer != Gui::MousePointer::Busy)
            setMousePointer(Gui::MousePointer::Custom);
        // A plain move ends here, so that it does not reach the window surface below.
        return static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton;
    }
    // Over the frame, the text box or the header, the pointer returns to the default shape, and
    // the move still reaches that control.
    resetMousePointer();
    return QWidget::eventFilter(watched, event);
}

void Form1::resetMousePointer()
{
    // Busy holds here: only an explicit setMousePointer takes the hourglass down.
    if (m_mousePointer != Gui::MousePointer::Busy)
        setMousePointer(Gui::MousePointer::Default);
}

void Form1::mouseMoveEvent(QMouseEvent* event)
{
    // The window surface tracks the mouse itself, so moves in the gaps between controls reset the
    // pointer too.
    resetMousePointer();
    QWidget::mouseMoveEvent(event);
}

void Form1::showEvent(QShowEvent* event)
{
    // Only the first show centres the window. Later shows keep wherever the user has moved it.
    if (!m_centred) {
        m_centred = true;
        // The client area goes to the centre of the whole screen. setGeometry() places the
        // client area, where move() would place the frame and leave the window half a title
        // bar low under a window manager.
        if (const QScreen* shown = screen()) {
            // For example, a 1920 by 1080 screen at 0,0 puts the 536 by 368 window at 692, 356.
            const QRect whole = shown->geometry();
            const QPoint topLeft(
                whole.x() + (whole.width() - width()) / 2, whole.y() + (whole.height() - height()) / 2);
            setGeometry(QRect(topLeft, size()));
        }
    }
    QWidget::showEvent(event);
}

void Form1::closeEvent(QCloseEvent* event)
{
    event->accept();
    // The program ends without unwinding: a run going on settles its files first.
    m_reductionRun->abandon();
    m_platform.endProgram();
}

// These handlers hold no logic of their own; each forwards to the helper that owns the feature,
// under the name its control uses.
void Form1::PushButton1_Click()
{
    m_addFiles->PushButton1_Click();
}

void Form1::setSessionLevel(int level)
{
    m_reductionRun->setSessionLevel(level);
}

void Form1::PushButton2_Click()
{
    m_reductionRun->PushButton2_Click();
}

void Form1::PushButton3_Click()
{
    m_addAllInFolder->PushButton3_Click();
}

void Form1::PushButton4_Click()
{
    m_outputFolder->PushButton4_Click();
}

void Form1::PushButton6_Click()
{
    m_listEditing->PushButton6_Click();
}

void Form1::PushButton7_Click()
{
    // The sample loader is handed the list at each click, not at construction.
    m_sampleFiles->PushButton7_Click(ListView1);
}

void Form1::Text1_Change()
{
    m_outputFolder->Text1_Change();
}
