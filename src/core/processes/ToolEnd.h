#pragma once

#include <QMetaType>
#include <QString>

namespace Core {

// How a tool run for a file ended: the optimiser, or the engine's worker process.
struct ToolEnd
{
    enum class How {
        // It ran and exited by itself with `code`.
        Exited,
        // It was ended by the signal in `code` (on Windows, by the exception code).
        Crashed,
        // The program is there but could not be started.
        CouldNotStart,
        // There is no program file.
        Missing,
        // It could not be started: this process had used up the files it may open.
        NoDescriptors,
    };

    How how = How::Exited;
    // The exit code or the signal; 0 for a child that never started.
    int code = 0;
    // The last line the optimiser wrote on its error output that reads as an error, with
    // an "Error: " lead-in removed; empty when it wrote none.
    QString lastErrorLine;

    // The limit that ended it: it was killed at its time limit, or ran out of the memory
    // it may take. limit says which limit in words ("65 s", "4096 MiB").
    enum class Limit { None, Time, Memory };
    Limit limitPassed = Limit::None;
    QString limit;

    bool succeeded() const { return how == How::Exited && code == 0; }
};

} // namespace Core

Q_DECLARE_METATYPE(Core::ToolEnd)
