#pragma once

#include "gui/BusyState.h"
#include "gui/MousePointer.h"

#include <QCursor>
#include <QWidget>
#include <memory>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace Gui {
class AddAllInFolder;
class AddFiles;
class DesktopPlatform;
class FileDrop;
class ListEditing;
class OutputFolder;
class ProgressBar;
class ReductionRun;
class SampleFiles;
} // namespace Gui

// The main window: the file list, the buttons, the output folder box and the
// progress bar. Its start-up sequence runs in Form_Load before it is first shown.
class Form1 : public QWidget
{
    Q_OBJECT
public:
    explicit Form1(Gui::DesktopPlatform& platform, QWidget* parent = nullptr);
    ~Form1() override;

    Gui::DesktopPlatform& platform() const { return m_platform; }

    // The start-up sequence; reports each failed step and goes on with the next.
    void Form_Load();

    void ApplySkin();
    void SetAppTitle();
    void RandomWebSiteVisit();

    void PushButton1_Click();
    void PushButton2_Click();
    void PushButton3_Click();
    void PushButton4_Click();
    void PushButton6_Click();
    void PushButton7_Click();
    void Text1_Change();

    Gui::MousePointer::Value mousePointer() const { return m_mousePointer; }
    // While the value is 11 the hourglass covers every control of the window, also those
    // with a pointer of their own; it goes as soon as the value changes.
    void setMousePointer(Gui::MousePointer::Value pointer);
    // A move over anything but a button: the default pointer, unless the hourglass is up.
    void resetMousePointer();
    Gui::ListEditing& listEditing() const { return *m_listEditing; }
    // A run or a scan is going.
    Gui::BusyState& busyState() { return m_busy; }
    bool hasCustomPointerImage() const { return m_hasHandPointer; }

    // The title for a product name: the name without its last word, shortened word by
    // word to at most 40 characters; a name of one word is kept whole.
    static QString appTitleFor(const QString& productName);

    // What "Start Reducing" reduces with for the rest of this session, whatever is stored:
    // the engine at levels 1 to 4, optipng at 0.
    void setSessionLevel(int level);

    // What a drop onto the list does, also for paths given on the command line.
    Gui::FileDrop& fileDrop() const { return *m_fileDrop; }

    static constexpr char kProductName[] = "Tamberlow";
    static constexpr char kWebSite[] = "https://tamberlow.org/";

    // Controls, named as the handlers know them.
    QTreeWidget* ListView1 = nullptr;
    Gui::ProgressBar* ProgressBar1 = nullptr;
    QPushButton* PushButton1 = nullptr;
    QPushButton* PushButton3 = nullptr;
    QPushButton* PushButton6 = nullptr;
    QPushButton* PushButton7 = nullptr;
    QPushButton* PushButton2 = nullptr;
    QGroupBox* Frame1 = nullptr;
    QLineEdit* Text1 = nullptr;
    QPushButton* PushButton4 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void loadHandPointer(const QString& path);

    Gui::DesktopPlatform& m_platform;
    std::unique_ptr<Gui::OutputFolder> m_outputFolder;
    std::unique_ptr<Gui::ReductionRun> m_reductionRun;
    std::unique_ptr<Gui::ListEditing> m_listEditing;
    std::unique_ptr<Gui::SampleFiles> m_sampleFiles;
    std::unique_ptr<Gui::AddFiles> m_addFiles;
    std::unique_ptr<Gui::AddAllInFolder> m_addAllInFolder;
    Gui::FileDrop* m_fileDrop = nullptr;
    Gui::BusyState m_busy;
    Gui::MousePointer::Value m_mousePointer = Gui::MousePointer::Default;
    QCursor m_handPointer;
    bool m_hasHandPointer = false;
    bool m_busyOverride = false;
    bool m_centred = false;
};
