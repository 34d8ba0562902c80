#pragma once

#include <QMetaType>
#include <QString>

namespace Main {

// Added to an error number to make the result of a program that could not be started
// (hexadecimal 80040000 as a signed 32-bit value), so it never looks like an exit code.
inline constexpr int kStartErrorBase = -2147221504;

inline constexpr int startErrorCode(int errorNumber)
{
    return kStartErrorBase + errorNumber;
}

// True when a result says that the program could not be started.
inline constexpr bool isStartError(int result)
{
    return result >= kStartErrorBase && result <= kStartErrorBase + 0xFFFF;
}

} // namespace Main

// How the optimiser ended.
struct OptimiserEnd
{
    // The exit code, or a start-error code (Main::isStartError); for a crash the signal.
    int result = 0;
    // The child did not exit by itself: it was killed by the signal in `result` (on
    // Windows, it ended with an exception code).
    bool crashed = false;
    // The last line the optimiser wrote on its error output that reads as an error, with
    // an "Error: " lead-in removed; empty when it wrote none.
    QString lastErrorLine;

    bool startFailed() const { return !crashed && Main::isStartError(result); }
    bool succeeded() const { return !crashed && result == 0; }
};

Q_DECLARE_METATYPE(OptimiserEnd)
