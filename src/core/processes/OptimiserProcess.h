#pragma once

#include "core/processes/ToolEnd.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class QTemporaryFile;
class QTimer;

namespace Core {

class OutputPlacement;

// The optimiser as an asynchronous child. start() returns at once; ended() comes exactly
// once, also (queued) when the program is missing or cannot be started. The child's
// standard input and output are the null device and its error output goes to a temporary
// file (on Linux an anonymous one in memory), read once it has ended: no pipe ties it to
// this program, so a child whose program has gone away still finishes its file. On Unix
// the child's address space is bounded (by half of the machine's memory unless
// setLimits() says otherwise), so that a file whose header claims a huge image makes the
// optimiser fail instead of the machine; a child that passes its time limit is killed.
class OptimiserProcess : public QObject
{
    Q_OBJECT

public:
    explicit OptimiserProcess(QObject* parent = nullptr);
    ~OptimiserProcess() override;

    // The window style of the child (0 hidden ... 6 minimised); it only has an effect on
    // Windows.
    void setWindowStyle(int style) { m_windowStyle = style; }

    // The child works in the placement's work folder, entered through the descriptor held
    // open rather than through its name, which someone else may have swapped.
    void setWorkingFolder(const OutputPlacement& placement);

    // The address space the child may take, in bytes (0: half of the machine's memory),
    // and how long it may run before it is killed (0: as long as it takes). An optimiser
    // that says it ran out of memory, or is killed at its time, ends with that limit
    // passed. Call before start().
    void setLimits(qint64 memory, std::chrono::milliseconds time);

    // Starts program with its arguments, never through a command line, so a file name is
    // always exactly one argument. Call once per object.
    void start(const QString& program, const QStringList& arguments);

    // Ends a running child: asks it to terminate and, if it has not ended after the
    // grace, kills it (at once for no grace). Waits for its end, which is reported.
    void stop(std::chrono::milliseconds grace);
    // Asks a running child to end (SIGTERM on Unix), or ends it at once, without waiting;
    // ended() follows.
    void terminate();
    void kill();
    // The child's process id while it runs, else 0.
    qint64 processId() const;

    // Why a program cannot be started as it stands: Missing when there is no file,
    // CouldNotStart when it is not an executable file; nothing when it looks startable.
    static std::optional<ToolEnd::How> startProblem(const QString& program);

    // The last line of text that reads as an error: the last line starting with "error"
    // (letter case ignored, its "Error:" lead-in removed), else the last non-empty line.
    static QString lastErrorLine(const QByteArray& errorOutput);

Q_SIGNALS:
    void ended(const Core::ToolEnd& end);

private:
    void failToStart();
    void end(const ToolEnd& end);
    // Which limit, if any, ended a child that ended this way.
    void notePassedLimit(ToolEnd& end) const;
    // Where the child's error output goes: a name the child can open.
    QString openErrorOutput();
    QString takeErrorOutput();
    void closeErrorOutput();

    // Released rather than destroyed while its child runs (see the destructor).
    std::unique_ptr<QProcess> m_process;
    // The error output: an anonymous in-memory file where there is one, else a temporary file.
    int m_errorDescriptor = -1;
    std::unique_ptr<QTemporaryFile> m_errorFile;
    QString m_program;
#ifdef Q_OS_WIN
    QString m_workingFolder;
#else
    int m_workingFolder = -1;
#endif
    int m_windowStyle = 0;
    qint64 m_memoryLimit = 0;
    std::chrono::milliseconds m_timeLimit {0};
    // The address space the child was given, 0 for none; for the reason it ran out.
    qint64 m_memoryGiven = 0;
    QTimer* m_deadline = nullptr;
    bool m_timedOut = false;
    bool m_started = false;
    bool m_ended = false;
};

} // namespace Core
