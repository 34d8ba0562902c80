#include "cli/StopSignals.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace Cli {

namespace {

#ifdef Q_OS_UNIX

// SIGPIPE: the reader of the report has gone (a pipe into head, say); the batch stops as
// for the others, and later writes fail with EPIPE instead of ending the process.
constexpr std::array kSignals {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Read by the handler, so only lock-free atomics and plain descriptors.
int g_pipe[2] = {-1, -1};
// The signal that asked for the stop; 0 before one came.
std::atomic<int> g_signal {0};
std::array<std::atomic<pid_t>, 4096> g_children {};
static_assert(std::atomic<pid_t>::is_always_lock_free);

struct sigaction g_previous[kSignals.size()];

// C linkage, as sigaction expects, and static: an unnamed namespace does not keep a C
// name out of the global symbol table.
extern "C" {
static void onStopSignal(int signal)
{
    int none = 0;
    if (!g_signal.compare_exchange_strong(none, signal)) {
        // Every write to the closed pipe raises it again: only a person asks twice.
        if (signal == SIGPIPE)
            return;
        for (std::atomic<pid_t>& child : g_children) {
            const pid_t pid = child.load();
            if (pid > 0)
                ::kill(pid, SIGKILL);
        }
        ::_exit(128 + signal);
    }
    const int savedErrno = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}
}

#endif

} // namespace

StopSignals::StopSignals(QObject* parent)
    : QObject(parent)
{
#ifdef Q_OS_UNIX
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_signal = 0;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::readPipe);
    struct sigaction action
    {
    };
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (size_t k = 0; k < kSignals.size(); ++k)
        ::sigaction(kSignals[k], &action, &g_previous[k]);
#endif
}

StopSignals::~StopSignals()
{
#ifdef Q_OS_UNIX
    if (!m_notifier)
        return;
    for (size_t k = 0; k < kSignals.size(); ++k)
        ::sigaction(kSignals[k], &g_previous[k], nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
#endif
}

void StopSignals::addChild(qint64 processId)
{
#ifdef Q_OS_UNIX
    for (std::atomic<pid_t>& child : g_children) {
        pid_t empty = 0;
        if (child.compare_exchange_strong(empty, static_cast<pid_t>(processId)))
            return;
    }
#else
    Q_UNUSED(processId);
#endif
}

void StopSignals::removeChild(qint64 processId)
{
#ifdef Q_OS_UNIX
    for (std::atomic<pid_t>& child : g_children) {
        pid_t pid = static_cast<pid_t>(processId);
        if (child.compare_exchange_strong(pid, 0))
            return;
    }
#else
    Q_UNUSED(processId);
#endif
}

int StopSignals::requested()
{
#ifdef Q_OS_UNIX
    return g_signal.load();
#else
    return 0;
#endif
}

QString StopSignals::nameOf(int signal)
{
#ifdef Q_OS_UNIX
    switch (signal) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    case SIGPIPE:
        return QStringLiteral("SIGPIPE");
    }
#endif
    return QStringLiteral("signal %1").arg(signal);
}

void StopSignals::readPipe()
{
#ifdef Q_OS_UNIX
    char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1)
        Q_EMIT stopRequested(static_cast<unsigned char>(byte));
#endif
}

} // namespace Cli
