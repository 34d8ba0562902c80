#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace Cli {

// SIGINT, SIGTERM, SIGHUP and SIGPIPE as a request to stop the batch, heard in the event loop:
// the handler only writes the signal's number to a pipe that a socket notifier watches,
// since nothing else may be done safely inside it. A second signal while the stop is
// under way ends the process at once: the children registered here are killed first, and
// the exit status is 128 plus the signal's number, as a shell gives. SIGPIPE never counts
// as the second signal, since each write to a closed pipe raises it anew. Does nothing on
// systems without these signals.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

    // Children that a second signal kills before the process ends.
    static void addChild(qint64 processId);
    static void removeChild(qint64 processId);

    // The signal that asked for a stop, or 0: known from the moment it came, before the
    // event loop hears of it. Children that the same signal reached (Ctrl-C on a terminal
    // signals the whole process group) may end before stopRequested() comes.
    static int requested();

    // "SIGINT", "SIGTERM", "SIGHUP" or "SIGPIPE".
    static QString nameOf(int signal);

Q_SIGNALS:
    void stopRequested(int signal);

private:
    void readPipe();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace Cli
