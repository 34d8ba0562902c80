#pragma once

#include <QString>

class QLineEdit;
class QWidget;

namespace Gui {

class DesktopPlatform;

// The output folder box: its desktop default, the restore at start-up, storing every
// change, and the browse button.
class OutputFolder
{
public:
    // box is the output folder box; owner is the window the folder browser belongs to.
    OutputFolder(DesktopPlatform& platform, QLineEdit* box, QWidget* owner);

    // Fills the box from the stored "Output Folder", the desktop path by default. When
    // the desktop cannot be found nothing is restored.
    void Restore();
    void Text1_Change();
    void PushButton4_Click();

private:
    DesktopPlatform& m_platform;
    QLineEdit* m_box;
    QWidget* m_owner;
    QString m_LastFolderDot;
};

} // namespace Gui
