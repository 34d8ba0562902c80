#pragma once

#include <QTimer>

#include <chrono>
#include <functional>

// Calls look from inside whatever event loop runs (a wait, a modal box, a step that lets
// pending events run) every interval, from now until stopped or gone: how a test sees
// what the window shows in the middle of a handler, and acts there as a user would.
class EventLoopProbe
{
public:
    explicit EventLoopProbe(std::function<void()> look, std::chrono::milliseconds interval = {});

    void stop() { m_timer.stop(); }

private:
    QTimer m_timer;
};
