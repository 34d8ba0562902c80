#include "gui/EventPump.h"

#include <QCoreApplication>

namespace Gui {

EventPump::EventPump(int sliceMs)
    : m_sliceMs(sliceMs)
{
}

void EventPump::letEventsRun()
{
    if (m_sinceLastRun.isValid() && m_sinceLastRun.elapsed() < m_sliceMs)
        return;
    QCoreApplication::processEvents();
    // Timed from the end of the run: events that took long do not make the next run come sooner.
    m_sinceLastRun.start();
}

} // namespace Gui
