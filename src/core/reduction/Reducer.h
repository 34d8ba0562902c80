#pragma once

#include "core/processes/ToolEnd.h"

#include <QObject>

namespace Core {

class FileReduction;

// What reduces one copied file in its work folder, for the batch, and the engine for the
// window: the optimiser child or the engine's worker. Each object takes one file.
class Reducer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts on the file's copy and returns at once; ended() or refused() follows exactly
    // once. The file must outlive the work.
    virtual void start(FileReduction& file) = 0;
    // Ends the work early: at once, or after a short grace for a child that may end by
    // itself. ended() still follows.
    virtual void stop() = 0;

Q_SIGNALS:
    // The work is done, its result in the work folder for FileReduction::finish(), which
    // takes this end.
    void ended(const Core::ToolEnd& end);
    // The reducer will not take this file: its copy is left as it was, for another.
    void refused();
    // A child process that this reducer started for its file alone has started or ended,
    // for whoever must be able to end it.
    void childStarted(qint64 processId);
    void childEnded(qint64 processId);
};

} // namespace Core
