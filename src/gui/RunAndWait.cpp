#include "gui/RunAndWait.h"

#include "core/processes/OptimiserProcess.h"
#include "gui/ProgressBar.h"

#include <QEventLoop>
#include <QTimer>

#include <cmath>

namespace Gui {

namespace {

constexpr int kFirstCounterPass = 50;
constexpr int kPassesPerCreep = 150;
constexpr int kDefaultWindowStyle = 6;

// Nearest integer, a value exactly halfway going to the even neighbour (the default
// rounding mode, which the program never changes).
int toInteger(double value)
{
    return static_cast<int>(std::nearbyint(value));
}

// Animates the target bar, if any, every pass while a wait's loop runs.
class BarPasses
{
public:
    BarPasses(QEventLoop& loop, ProgressBar* target, const QString& statusText, int startValue, int count,
        std::chrono::milliseconds passInterval)
    {
        m_timer.setInterval(passInterval);
        if (!target)
            return;
        QObject::connect(&m_timer, &QTimer::timeout, &loop, [=, this] {
            ++m_pass;
            if (const std::optional<QString> text = waitPassText(statusText, m_pass))
                target->setText(*text);
            if (const std::optional<double> value = waitPassValue(m_pass, startValue, count))
                target->setValue(*value);
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
    int m_pass = 0;
};

void restoreText(ProgressBar* target, const QString& statusText)
{
    if (target)
        target->setText(statusText.isEmpty() ? QStringLiteral("Progress Bar") : statusText);
}

} // namespace

int settleWindowStyle(std::optional<int> windowStyle)
{
    if (!windowStyle || *windowStyle < 0 || *windowStyle > 6)
        return kDefaultWindowStyle;
    return *windowStyle;
}

std::optional<QString> waitPassText(const QString& statusText, int pass)
{
    if (pass < kFirstCounterPass)
        return std::nullopt;
    QString text = statusText;
    if (!text.isEmpty())
        text += QStringLiteral(", ");
    return text + QStringLiteral("Please wait.. ") + QString::number(pass - kFirstCounterPass);
}

std::optional<double> waitPassValue(int pass, int startValue, int count)
{
    const int counter = pass - kFirstCounterPass;
    if (counter < 0 || counter % kPassesPerCreep != 0 || count <= 0)
        return std::nullopt;
    const double share = 100.0 / count;
    const int step = toInteger(share / 10);
    const int cap = toInteger(share + startValue - step);
    // Whole creeps: the counter is a multiple of the passes per creep here.
    const int creeps = counter / kPassesPerCreep;
    const double target = startValue + static_cast<double>(creeps) * step;
    return target >= cap ? static_cast<double>(cap) : target;
}

int runAndWaitResult(const Core::ToolEnd& end)
{
    switch (end.how) {
    case Core::ToolEnd::How::Missing:
        return startErrorCode(Core::ErrorNumber::FileNotFound);
    case Core::ToolEnd::How::CouldNotStart:
    case Core::ToolEnd::How::NoDescriptors:
        return startErrorCode(Core::ErrorNumber::PermissionDenied);
    case Core::ToolEnd::How::Exited:
    case Core::ToolEnd::How::Crashed:
        break;
    }
    return end.code;
}

void waitAnimating(const std::function<void(const std::function<void()>& done)>& start, ProgressBar* target,
    const QString& statusText, int startValue, int count, std::chrono::milliseconds passInterval)
{
    QEventLoop loop;
    bool ended = false;
    start([&] {
        ended = true;
        loop.quit();
    });
    if (!ended) {
        const BarPasses passes(loop, target, statusText, startValue, count, passInterval);
        loop.exec();
    }
    restoreText(target, statusText);
}

} // namespace Gui

namespace Main {

int RunAndWait(const QString& program, const QStringList& arguments, std::optional<int> windowStyle,
    Gui::ProgressBar* target, const QString& statusText, int startValue, int count,
    std::chrono::milliseconds passInterval, Core::ToolEnd* endOut, Core::OptimiserProcess* child)
{
    Core::ToolEnd end;
    const auto answer = [&] {
        if (endOut)
            *endOut = end;
        return Gui::runAndWaitResult(end);
    };
    // A program that cannot be started is answered at once: nothing waited for, the bar
    // left alone.
    if (const std::optional<Core::ToolEnd::How> problem = Core::OptimiserProcess::startProblem(program)) {
        end.how = *problem;
        return answer();
    }

    // The caller's child, which it may have set up and may end early, or one of our own.
    Core::OptimiserProcess own;
    Core::OptimiserProcess& process = child ? *child : own;
    process.setWindowStyle(Gui::settleWindowStyle(windowStyle));

    // The child's end is a signal, so the wait ends the moment it comes; the passes only
    // animate the bar, and window events run all along in the local loop.
    QEventLoop loop;
    bool ended = false;
    QObject::connect(&process, &Core::OptimiserProcess::ended, &loop, [&](const Core::ToolEnd& how) {
        end = how;
        ended = true;
        loop.quit();
    });

    process.start(program, arguments);
    if (!ended) {
        const Gui::BarPasses passes(loop, target, statusText, startValue, count, passInterval);
        loop.exec();
    }
    const bool started = end.how == Core::ToolEnd::How::Exited || end.how == Core::ToolEnd::How::Crashed;
    if (started)
        Gui::restoreText(target, statusText);
    return answer();
}

} // namespace Main
