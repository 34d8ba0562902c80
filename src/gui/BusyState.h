#pragma once

namespace Gui {

// The window's one busy state: a reduction run or a folder scan is going. Window events
// run all through either, so buttons can be pressed meanwhile: "Start Reducing" and "Add
// All" then do nothing, rather than starting one piece of work inside the other, whose end
// would take the hourglass away while the first goes on.
class BusyState
{
public:
    bool isBusy() const { return m_busy; }
    // Marks the window busy and answers true; false, changing nothing, when it already is.
    bool tryBegin();
    void end() { m_busy = false; }

private:
    bool m_busy = false;
};

} // namespace Gui
