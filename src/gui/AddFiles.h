#pragma once

class QTreeWidget;
class QWidget;

namespace Gui {

class DesktopPlatform;

// "Add PNG File(s)": appends the files chosen in the multi-select open dialog.
class AddFiles
{
public:
    AddFiles(DesktopPlatform& platform, QTreeWidget* listView, QWidget* owner);

    void PushButton1_Click();

private:
    DesktopPlatform& m_platform;
    QTreeWidget* m_listView;
    QWidget* m_owner;
};

} // namespace Gui
