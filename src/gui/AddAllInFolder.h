#pragma once

#include "gui/MousePointer.h"

#include <functional>

class QTreeWidget;
class QWidget;

namespace Gui {

class BusyState;
class DesktopPlatform;

// "Add All PNG File(s) In Folder": asks for an extension and a folder, then appends every
// file with that extension from the folder and from all folders below it.
class AddAllInFolder
{
public:
    // setPointer sets the window's pointer value; busy is the window's busy state, which a
    // scan holds from the press to its end.
    AddAllInFolder(DesktopPlatform& platform, QTreeWidget* listView, QWidget* owner, BusyState& busy,
        std::function<void(MousePointer::Value)> setPointer);

    void PushButton3_Click();

    // How the scan lets pending window events run; by default at most once per time slice.
    void setEventRunner(std::function<void()> letEventsRun) { m_letEventsRun = std::move(letEventsRun); }

private:
    DesktopPlatform& m_platform;
    QTreeWidget* m_listView;
    QWidget* m_owner;
    BusyState& m_busy;
    std::function<void(MousePointer::Value)> m_setPointer;
    std::function<void()> m_letEventsRun;
};

} // namespace Gui
