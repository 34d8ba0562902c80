#pragma once

#include "app/OptimiserEnd.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

class ProgressBar;

namespace Main {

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

// Starts program with its arguments (never through a command line, so a file name is
// always exactly one argument) and returns when it has ended, letting window events run
// meanwhile. Every passInterval it animates the target bar, if given, as the two
// functions above say; when the child ends the wait ends at once, not at the next pass.
// Returns the child's exit code, or startErrorCode() of 53 (the program file is missing)
// or 70 (it exists but could not be started) without waiting and without touching the bar.
int RunAndWait(const QString& program, const QStringList& arguments, std::optional<int> windowStyle,
    ProgressBar* target, const QString& statusText, int startValue, int count,
    std::chrono::milliseconds passInterval = std::chrono::milliseconds(100));

// The same, handing back how the child ended as well: whether it crashed and its last
// error line, for a caller that reports why a file failed.
int RunAndWait(const QString& program, const QStringList& arguments, std::optional<int> windowStyle,
    ProgressBar* target, const QString& statusText, int startValue, int count, OptimiserEnd& end,
    std::chrono::milliseconds passInterval = std::chrono::milliseconds(100));

} // namespace Main
