/*
 * Connects look to a timer's timeout and starts it at interval; an interval of 0 runs look on
 * every pass of the event loop.
 */
#include "EventLoopProbe.h"

EventLoopProbe::EventLoopProbe(std::function<void()> look, std::chrono::milliseconds interval)
{
    QObject::connect(&m_timer, &QTimer::timeout, std::move(look));
    m_timer.start(interval);
}
