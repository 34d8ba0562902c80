#pragma once

#include <QString>

class Form1;

namespace Gui {

class DesktopPlatform;

// The output folder box: its desktop default, the restore at start-up, storing every
// change, and the browse button.
class OutputFolder
{
public:
    explicit OutputFolder(Form1& form);

    // Fills the box from the stored "Output Folder", the desktop path by default. When
    // the desktop cannot be found nothing is restored.
    void Restore();
    void Text1_Change();
    void PushButton4_Click();

private:
    Form1& m_form;
    QString m_LastFolderDot;
};

} // namespace Gui
