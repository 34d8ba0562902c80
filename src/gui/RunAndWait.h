#pragma once

#include "core/AppError.h"
#include "core/processes/ToolEnd.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace Core {
class OptimiserProcess;
} // namespace Core
namespace Gui {

class ProgressBar;

// Added to an error number to make the result of a program that could not be started
// (hexadecimal 80040000 as a signed 32-bit value), so it never looks like an exit code.
inline constexpr int kStartErrorBase = -2147221504;

inline constexpr int startErrorCode(int errorNumber)
{
    return kStartErrorBase + errorNumber;
}

// RunAndWait's result for how a child ended: the exit code, the signal of a crash, or
// startErrorCode() of 53 (no program file) or 70 (it could not be started).
int runAndWaitResult(const Core::ToolEnd& end);

// The window style the child is started with: absent, below 0 or above 6 give 6
// (minimised, not activated). It only has an effect on Windows.
int settleWindowStyle(std::optional<int> windowStyle);

// The bar's text in wait pass `pass` (counted from 1): from pass 50 on the status text
// gains a "Please wait.. " counter; before that the text is left alone.
std::optional<QString> waitPassText(const QString& statusText, int pass);

// The bar's value set in wait pass `pass`: in passes 50, 200, 350, ... the value creeps
// from the start value by a step of about a tenth of one item's share, up to a cap just
// short of the item's end. Nothing in the other passes, or when count is not positive.
std::optional<double> waitPassValue(int pass, int startValue, int count);

// Waits for other work as RunAndWait waits for its child: start() begins it and arranges
// for done() to be called as it ends, also from within start(); window events run
// meanwhile, and the target bar, if given, is animated in the same passes and shows the
// status text again at the end.
void waitAnimating(const std::function<void(const std::function<void()>& done)>& start, ProgressBar* target,
    const QString& statusText, int startValue, int count,
    std::chrono::milliseconds passInterval = std::chrono::milliseconds(100));

} // namespace Gui

namespace Main {

// Starts program with its arguments (never through a command line, so a file name is
// always exactly one argument) and returns when it has ended, letting window events run
// meanwhile. Every passInterval it animates the target bar, if given, as the two
// functions above say; when the child ends the wait ends at once, not at the next pass.
// Returns Gui::runAndWaitResult(): a program that cannot be started is answered without
// waiting and without touching the bar. How the child ended goes to `end` when given,
// for a caller that reports why a file failed. The child is `child` when given, so that the
// caller can set it up (its working folder) and end it early (OptimiserProcess::stop()).
int RunAndWait(const QString& program, const QStringList& arguments, std::optional<int> windowStyle,
    Gui::ProgressBar* target, const QString& statusText, int startValue, int count,
    std::chrono::milliseconds passInterval = std::chrono::milliseconds(100), Core::ToolEnd* end = nullptr,
    Core::OptimiserProcess* child = nullptr);

} // namespace Main
