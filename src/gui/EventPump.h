#pragma once

#include <QElapsedTimer>

namespace Gui {

// Lets pending window events run from inside long work on the window's thread, so the
// window repaints and answers. Asking for events costs more than a step of a fast loop,
// so they run at most once per slice of time; the first call always lets them run.
class EventPump
{
public:
    static constexpr int kDefaultSliceMs = 20;

    explicit EventPump(int sliceMs = kDefaultSliceMs);

    void letEventsRun();

private:
    QElapsedTimer m_sinceLastRun;
    int m_sliceMs;
};

} // namespace Gui
