/*
 * Runs one engine worker as a child process and talks to it over a Unix socket pair. start()
 * spawns the worker with its end of the socket as standard input and output. reduce() sends a
 * request header and the source, then reads an answer header and its three parts, all against one
 * deadline: the time limit plus a margin for handing in. end() kills and reaps the worker and
 * works out how it ended; any broken or late conversation goes through it. A mutex guards the
 * running state, so a kill() from another thread makes end() answer Stopped. Off Unix no worker
 * starts, and every file answers CouldNotStart.
 */
#include "core/processes/EngineWorker.h"

#include "core/processes/EngineLimits.h"
#include "core/processes/OptimiserProcess.h"
#include "worker/Protocol.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawn, so the worker gets this process's environment.
extern char** environ;
#endif

namespace Core {

namespace {

using Clock = std::chrono::steady_clock;

// How long past its time limit a worker has to hand in the best it found: it stops the
// engine at the limit by its own clock and only sends what it has, but it may have started
// late on a busy machine.
constexpr std::chrono::seconds kHandInTime {10};

// Only how and detail are set; every other field stays as a default EngineAnswer has it.
EngineAnswer failure(EngineAnswer::How how, const QString& detail = {})
{
    EngineAnswer answer;
    answer.how = how;
    answer.detail = detail;
    return answer;
}

#ifdef Q_OS_UNIX

// Closed covers a failed poll, a failed send or recv, and a peer that has closed its end (recv
// answers 0).
enum class Transfer { Done, TimedOut, Closed };

// Sends or receives exactly size bytes before the deadline.
Transfer transfer(int socket, void* data, size_t size, bool sending, Clock::time_point deadline)
{
    char* bytes = static_cast<char*>(data);
    size_t done = 0;
    while (done < size) {
        // Rounded up, so 0.3 ms left still polls for 1 ms instead of timing out early; clamped
        // below so poll's int timeout cannot overflow.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return Transfer::TimedOut;
        pollfd ready {socket, short(sending ? POLLOUT : POLLIN), 0};
        const int polled = ::poll(&ready, 1, int(std::min<long long>(left, INT_MAX)));
        // An interrupted poll, or one that timed out (0), loops back and works out the time left
        // again; a timeout then ends the loop as TimedOut.
        if (polled < 0 && errno != EINTR)
            return Transfer::Closed;
        if (polled <= 0)
            continue;
        // No SIGPIPE from a worker that has gone: the batch takes that signal for a reader
        // of its report that has gone.
        const ssize_t moved = sending ? ::send(socket, bytes + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT)
                                      : ::recv(socket, bytes + done, size - done, MSG_DONTWAIT);
        // Poll may report readiness and the call still move nothing; that is tried again rather
        // than taken as a break.
        if (moved < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (moved <= 0)
            return Transfer::Closed;
        // Partial moves add up until all size bytes have gone through.
        done += size_t(moved);
    }
    return Transfer::Done;
}

Transfer send(int socket, const void* data, size_t size, Clock::time_point deadline)
{
    // When sending, transfer only reads the bytes.
    return transfer(socket, const_cast<void*>(data), size, true, deadline);
}

Transfer receive(int socket, void* data, size_t size, Clock::time_point deadline)
{
    return transfer(socket, data, size, false, deadline);
}

// A status outside the enum ends as Crashed, though isSound has already refused those.
EngineAnswer::How verdict(Worker::Status status)
{
    switch (status) {
    case Worker::Status::Smaller:
        return EngineAnswer::How::Smaller;
    case Worker::Status::Unchanged:
        return EngineAnswer::How::Unchanged;
    case Worker::Status::Animated:
        return EngineAnswer::How::Animated;
    case Worker::Status::Invalid:
        return EngineAnswer::How::Refused;
    case Worker::Status::ChunksLost:
        return EngineAnswer::How::ChunksLost;
    case Worker::Status::OutOfMemory:
        return EngineAnswer::How::OutOfMemory;
    case Worker::Status::TimedOut:
        return EngineAnswer::How::TimedOut;
    }
    return EngineAnswer::How::Crashed;
}

// An answer the worker may give: at its time limit, only the best it found or nothing; only
// a smaller encoding comes with bytes, and they are fewer than the source's.
bool isSound(const Worker::AnswerHeader& header, uint64_t sourceSize)
{
    using Worker::Status;
    // Example: status Smaller with outputSize 1000 for a 1000-byte source is refused, and so is
    // Unchanged with timeLimitReached set, or TimedOut without it.
    if (header.magic != Worker::AnswerHeader::kMagic || uint32_t(header.status) > uint32_t(Status::TimedOut)
        || header.methodSize > Worker::kMostTextBytes || header.errorSize > Worker::kMostTextBytes
        || header.timeLimitReached > 1)
        return false;
    const bool handedIn = header.status == Status::Smaller || header.status == Status::TimedOut;
    if (header.timeLimitReached ? !handedIn : header.status == Status::TimedOut)
        return false;
    return header.status == Status::Smaller ? header.outputSize < sourceSize : header.outputSize == 0;
}

#endif

} // namespace

// Kept only to name the limit in an out-of-memory answer.
EngineWorker::EngineWorker(const Settings& settings)
    : m_memoryLimit(settings.memoryLimit)
{
    start(settings);
}

EngineWorker::~EngineWorker()
{
    // The flag is read under the lock, but end() is called outside it, since end() takes the same
    // non-recursive mutex itself.
    bool running = false;
    {
        const std::lock_guard lock(m_mutex);
        running = m_running;
    }
    if (running)
        end(EngineAnswer::How::Stopped);
}

bool EngineWorker::isRunning() const
{
    const std::lock_guard lock(m_mutex);
    // A killed worker stays m_running until it is reaped, but it takes no more files.
    return m_running && !m_killed;
}

int EngineWorker::aboveWorkerDescriptors(int descriptor)
{
#ifdef Q_OS_UNIX
    constexpr int kFirstFree = Worker::kIdleProcessorsDescriptor + 1;
    // A descriptor below kFirstFree would be overwritten by the dup2 actions in start(). The copy
    // is the lowest free descriptor from kFirstFree up, and it is close-on-exec. The original is
    // closed even when fcntl fails, which then answers -1.
    if (descriptor < 0 || descriptor >= kFirstFree)
        return descriptor;
    const int moved = ::fcntl(descriptor, F_DUPFD_CLOEXEC, kFirstFree);
    ::close(descriptor);
    return moved;
#else
    return descriptor;
#endif
}

void EngineWorker::start(const Settings& settings)
{
    // The program file is checked before any descriptor is made.
    if (const std::optional<ToolEnd::How> problem = OptimiserProcess::startProblem(settings.program)) {
        m_startFailure = failure(
            *problem == ToolEnd::How::Missing ? EngineAnswer::How::Missing : EngineAnswer::How::CouldNotStart);
        return;
    }
#ifdef Q_OS_UNIX
    const auto startFailed = [this](int error) {
        m_startFailure = failure(
            error == EMFILE || error == ENFILE ? EngineAnswer::How::NoDescriptors : EngineAnswer::How::CouldNotStart);
    };
    int sockets[2];
    // Close-on-exec, so neither end leaks into other children; the worker still gets its end,
    // because a dup2 copy does not keep that flag.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        startFailed(errno);
        return;
    }
    sockets[0] = aboveWorkerDescriptors(sockets[0]);
    sockets[1] = aboveWorkerDescriptors(sockets[1]);
    // Either move may have failed; closing the end that is -1 only fails.
    if (sockets[0] < 0 || sockets[1] < 0) {
        const int error = errno;
        ::close(sockets[0]);
        ::close(sockets[1]);
        startFailed(error);
        return;
    }

    // The worker's standard input and output are its end of the socket; what it might say
    // on standard error (an abort's last words) is no line of the batch's report.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    // The shared count goes to the worker at a fixed descriptor, and only when the pool has one.
    if (settings.idleProcessors >= 0)
        ::posix_spawn_file_actions_adddup2(&actions, settings.idleProcessors, Worker::kIdleProcessorsDescriptor);
    ::posix_spawn_file_actions_adddup2(&actions, sockets[1], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, sockets[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    const QByteArray program = QFile::encodeName(QFileInfo(settings.program).absoluteFilePath());
    // The argument list points into these arrays, which live until posix_spawn has used them.
    const QByteArray parent = QByteArray::number(qint64(::getpid()));
    const QByteArray memory = QByteArray::number(settings.memoryLimit);
    QList<char*> arguments {
        const_cast<char*>(program.constData()), const_cast<char*>("--parent"), const_cast<char*>(parent.constData())};
    // A limit of 0 means none of the worker's own, so no flag is passed.
    if (settings.memoryLimit > 0)
        arguments << const_cast<char*>("--memory-limit") << const_cast<char*>(memory.constData());
    if (settings.idleProcessors >= 0)
        arguments << const_cast<char*>("--idle-processors");
    arguments << nullptr;

    pid_t pid = 0;
    // posix_spawn answers its error number instead of setting errno. Only the child keeps
    // sockets[1], so when the worker dies its end closes and a wait on recv ends as Closed, not at
    // the deadline.
    const int error = ::posix_spawn(&pid, program.constData(), &actions, nullptr, arguments.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(sockets[1]);
    if (error != 0) {
        ::close(sockets[0]);
        startFailed(error);
        return;
    }
    // m_processId is set only here, so a 0 later tells reduce() that the worker never started.
    m_socket = sockets[0];
    m_processId = pid;
    m_running = true;
#else
    m_startFailure = failure(EngineAnswer::How::CouldNotStart);
#endif
}

EngineAnswer EngineWorker::reduce(const QByteArray& source, int level, int threads, std::chrono::milliseconds timeLimit)
{
    {
        const std::lock_guard lock(m_mutex);
        if (!m_running)
            return m_processId == 0 ? m_startFailure : failure(EngineAnswer::How::Crashed);
    }
#ifdef Q_OS_UNIX
    // The worker keeps the limit itself and hands in what it found; it is killed only when
    // it does not.
    const Clock::time_point deadline = Clock::now() + timeLimit + kHandInTime;
    // A late worker names the limit it passed. Any other break is a bare Crashed, which lets end()
    // read the exit status for a reason.
    const auto broken = [&](Transfer transfer) {
        return end(transfer == Transfer::TimedOut ? EngineAnswer::How::TimedOut : EngineAnswer::How::Crashed,
            transfer == Transfer::TimedOut ? EngineLimits::timeText(timeLimit) : QString());
    };

    Worker::RequestHeader request;
    request.level = level;
    request.threads = threads;
    // Example: 0 ms is sent as 1, and anything beyond 32 bits is sent as UINT32_MAX.
    request.timeLimitMs = uint32_t(std::clamp<qint64>(timeLimit.count(), 1, UINT32_MAX));
    request.sourceSize = uint64_t(source.size());
    Transfer sent = send(m_socket, &request, sizeof request, deadline);
    if (sent == Transfer::Done)
        sent = send(m_socket, source.constData(), size_t(source.size()), deadline);
    if (sent != Transfer::Done)
        return broken(sent);

    Worker::AnswerHeader header;
    if (const Transfer got = receive(m_socket, &header, sizeof header, deadline); got != Transfer::Done)
        return broken(got);
    // The non-empty detail keeps end() from replacing the reason with the exit status.
    if (!isSound(header, request.sourceSize))
        return end(EngineAnswer::How::Crashed, QStringLiteral("an answer out of turn"));
    // These sizes are bounded by isSound (texts by kMostTextBytes, bytes by the source's size)
    // before anything is allocated for them.
    QByteArray method(qsizetype(header.methodSize), Qt::Uninitialized);
    QByteArray error(qsizetype(header.errorSize), Qt::Uninitialized);
    EngineAnswer answer;
    answer.bytes.resize(qsizetype(header.outputSize));
    // Read in the order method, error text, bytes; an empty part moves nothing.
    for (QByteArray* part : {&method, &error, &answer.bytes}) {
        if (const Transfer got = receive(m_socket, part->data(), size_t(part->size()), deadline); got != Transfer::Done)
            return broken(got);
    }
    answer.how = verdict(header.status);
    answer.method = QString::fromUtf8(method);
    answer.detail = QString::fromUtf8(error);
    // The worker's own words are replaced by the limit it had.
    if (answer.how == EngineAnswer::How::OutOfMemory)
        answer.detail = memoryLimitText();
    // If kill() came meanwhile, end() answers Stopped, and that replaces the answer in hand.
    if (header.timeLimitReached) {
        // The worker ends after this answer, its engine still at work: it is reaped now.
        if (end(EngineAnswer::How::TimedOut).how == EngineAnswer::How::Stopped)
            return failure(EngineAnswer::How::Stopped);
        // A smaller encoding is kept, with its method naming the limit, while a bare timeout names
        // the limit as its detail.
        if (answer.how == EngineAnswer::How::TimedOut)
            answer.detail = EngineLimits::timeText(timeLimit);
        else
            answer.method += QStringLiteral(" (the best found within the time limit of %1)")
                                 .arg(EngineLimits::timeText(timeLimit));
    }
    return answer;
#else
    Q_UNUSED(source);
    Q_UNUSED(level);
    Q_UNUSED(threads);
    Q_UNUSED(timeLimit);
    return failure(EngineAnswer::How::CouldNotStart);
#endif
}

void EngineWorker::kill()
{
#ifdef Q_OS_UNIX
    // Under the lock, so the id cannot belong to a process end() has already reaped. Because
    // m_killed is set, end() answers Stopped. The signal breaks the socket, so a reduce() waiting
    // on it ends through end().
    const std::lock_guard lock(m_mutex);
    if (!m_running)
        return;
    m_killed = true;
    ::kill(pid_t(m_processId), SIGKILL);
#endif
}

QString EngineWorker::memoryLimitText() const
{
    return EngineLimits::memoryText(m_memoryLimit);
}

EngineAnswer EngineWorker::end(EngineAnswer::How how, const QString& detail)
{
    EngineAnswer answer = failure(how, detail);
#ifdef Q_OS_UNIX
    int status = 0;
    bool killed = false;
    {
        // Killed first: a worker that broke the conversation but lives on must not be
        // waited for. One that has died already keeps the status it died with.
        const std::lock_guard lock(m_mutex);
        ::kill(pid_t(m_processId), SIGKILL);
        // waitpid is retried when a signal interrupts it.
        while (::waitpid(pid_t(m_processId), &status, 0) < 0 && errno == EINTR) { }
        m_running = false;
        killed = m_killed;
    }
    ::close(m_socket);
    m_socket = -1;
    // A kill() overrides every other reason.
    if (killed)
        return failure(EngineAnswer::How::Stopped);
    // Only a bare Crashed looks at the exit status.
    if (how != EngineAnswer::How::Crashed || !detail.isEmpty())
        return answer;
    if (WIFSIGNALED(status)) {
        answer.signal = WTERMSIG(status);
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == Worker::kOutOfMemoryExit) {
        answer.how = EngineAnswer::How::OutOfMemory;
        answer.detail = memoryLimitText();
    } else {
        // -1 when the worker neither exited nor was signalled.
        answer.detail = QStringLiteral("exit code %1").arg(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
#endif
    return answer;
}

} // namespace Core
