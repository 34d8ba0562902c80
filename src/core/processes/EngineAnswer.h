#pragma once

#include <QByteArray>
#include <QString>

namespace Core {

// What became of one file sent to the engine's worker: the engine's verdict, or how the
// worker failed to give one.
struct EngineAnswer
{
    enum class How {
        // A smaller encoding that keeps every ancillary chunk: method and bytes.
        Smaller,
        // Nothing smaller; an animated PNG, left as it is.
        Unchanged,
        Animated,
        // No PNG the engine can read: detail says why.
        Refused,
        // The smaller encoding lacks an ancillary chunk of the source.
        ChunksLost,
        // The worker passed its memory or its time limit (detail: the limit).
        OutOfMemory,
        TimedOut,
        // The worker ended with no answer: by the signal in `signal`, or as detail says.
        Crashed,
        // The run stopped and ended the worker.
        Stopped,
        // The worker's program is not there, could not be started, or this process had no
        // descriptors left to start it.
        Missing,
        CouldNotStart,
        NoDescriptors,
    };

    How how = How::Crashed;
    int signal = 0;
    QString detail;
    QString method;
    QByteArray bytes;
};

} // namespace Core
