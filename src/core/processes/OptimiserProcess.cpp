#include "core/processes/OptimiserProcess.h"

#include "core/files/FileTests.h"
#include "core/placement/OutputPlacement.h"
#include "core/processes/EngineLimits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <climits>

#ifdef Q_OS_WIN
#include <windows.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <sys/stat.h>
#endif
#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace Core {

namespace {

// Enough for the optimiser's last words, however much it wrote before them.
constexpr qint64 kErrorTailBytes = 64 * 1024;

#ifdef Q_OS_UNIX
// The address space a child may take: what it is given, or else half of the machine's
// memory, and never more than this process may take itself. A PNG header can claim any
// size (100000 x 100000 pixels made the optimiser ask for 22 GB), and without a bound the
// kernel ends whatever process it picks once memory runs out; with one, the optimiser
// says "Out of memory" and the file is reported.
rlimit childMemoryLimit(qint64 given)
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0)
        return {RLIM_INFINITY, RLIM_INFINITY};
    rlim_t bound = static_cast<rlim_t>(given);
    if (given <= 0) {
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        const long pageSize = ::sysconf(_SC_PAGESIZE);
        bound = pages > 0 && pageSize > 0 ? static_cast<rlim_t>(pages) / 2 * static_cast<rlim_t>(pageSize)
                                          : RLIM_INFINITY;
    }
    if (limit.rlim_cur == RLIM_INFINITY || bound < limit.rlim_cur)
        limit.rlim_cur = bound;
    return limit;
}
#endif

// optipng's words, and libpng's and zlib's, for an allocation that failed.
bool saysOutOfMemory(const QString& line)
{
    return line.contains(QLatin1String("out of memory"), Qt::CaseInsensitive)
        || line.contains(QLatin1String("insufficient memory"), Qt::CaseInsensitive);
}

} // namespace

OptimiserProcess::OptimiserProcess(QObject* parent)
    : QObject(parent)
    , m_process(std::make_unique<QProcess>())
    , m_deadline(new QTimer(this))
{
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(QProcess::nullDevice());

    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        if (m_process->state() == QProcess::NotRunning)
            return;
        m_timedOut = true;
        m_process->kill();
    });
    connect(m_process.get(), &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        m_deadline->stop();
        ToolEnd result;
        result.how = status == QProcess::CrashExit ? ToolEnd::How::Crashed : ToolEnd::How::Exited;
        // For a child killed by a signal the exit code is that signal's number.
        result.code = exitCode;
        result.lastErrorLine = takeErrorOutput();
        notePassedLimit(result);
        end(result);
    });
    connect(m_process.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Every other error is followed by finished().
        if (error == QProcess::FailedToStart)
            failToStart();
    });
}

OptimiserProcess::~OptimiserProcess()
{
    // A child still running is left to finish its file: destroying its QProcess would kill
    // it and wait. The object is let go instead, and still reaps the child when it ends.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->disconnect(this);
        QObject::connect(m_process.get(), &QProcess::finished, m_process.get(), &QObject::deleteLater);
        static_cast<void>(m_process.release());
    }
    closeErrorOutput();
}

qint64 OptimiserProcess::processId() const
{
    return m_process->processId();
}

void OptimiserProcess::terminate()
{
    m_process->terminate();
}

void OptimiserProcess::kill()
{
    m_process->kill();
}

void OptimiserProcess::start(const QString& program, const QStringList& arguments)
{
    Q_ASSERT(!m_started);
    m_started = true;
    m_program = program;

    if (startProblem(program)) {
        failToStart();
        return;
    }

    m_process->setStandardErrorFile(openErrorOutput());

#ifdef Q_OS_UNIX
    // Worked out here: between fork and exec only async-signal-safe calls are allowed.
    const rlimit memory = childMemoryLimit(m_memoryLimit);
    m_memoryGiven = memory.rlim_cur == RLIM_INFINITY ? 0 : static_cast<qint64>(memory.rlim_cur);
    const int folder = m_workingFolder;
    m_process->setChildProcessModifier([memory, folder] {
        ::setrlimit(RLIMIT_AS, &memory);
        // A child that cannot enter its work folder must not work on a bare name anywhere else.
        if (folder >= 0 && ::fchdir(folder) != 0)
            ::_exit(126);
    });
#else
    if (!m_workingFolder.isEmpty())
        m_process->setWorkingDirectory(m_workingFolder);
#endif

#ifdef Q_OS_WIN
    const int style = m_windowStyle;
    m_process->setCreateProcessArgumentsModifier([style](QProcess::CreateProcessArguments* args) {
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = static_cast<WORD>(style);
    });
#endif
    // The child's working folder may be another: the program is found by its full path.
    m_process->start(QFileInfo(program).absoluteFilePath(), arguments);
    if (m_timeLimit.count() > 0)
        m_deadline->start(std::min<std::chrono::milliseconds>(m_timeLimit, std::chrono::milliseconds(INT_MAX)));
}

void OptimiserProcess::setLimits(qint64 memory, std::chrono::milliseconds time)
{
    m_memoryLimit = memory;
    m_timeLimit = time;
}

void OptimiserProcess::notePassedLimit(ToolEnd& result) const
{
    if (m_timedOut) {
        result.limitPassed = ToolEnd::Limit::Time;
        result.limit = EngineLimits::timeText(m_timeLimit);
    } else if (result.how == ToolEnd::How::Exited && result.code != 0 && m_memoryGiven > 0
        && saysOutOfMemory(result.lastErrorLine)) {
        result.limitPassed = ToolEnd::Limit::Memory;
        result.limit = EngineLimits::memoryText(m_memoryGiven);
    }
}

void OptimiserProcess::setWorkingFolder(const OutputPlacement& placement)
{
#ifdef Q_OS_WIN
    m_workingFolder = placement.workFolderPath();
#else
    m_workingFolder = placement.workFolderDescriptor();
#endif
}

void OptimiserProcess::stop(std::chrono::milliseconds grace)
{
    if (m_process->state() == QProcess::NotRunning)
        return;
    if (grace.count() > 0) {
        m_process->terminate();
        if (m_process->waitForFinished(static_cast<int>(grace.count())))
            return;
    }
    m_process->kill();
    m_process->waitForFinished(-1);
}

std::optional<ToolEnd::How> OptimiserProcess::startProblem(const QString& program)
{
    const QFileInfo programFile(program);
    if (programFile.isFile() && programFile.isExecutable())
        return std::nullopt;
    return programFile.exists() ? ToolEnd::How::CouldNotStart : ToolEnd::How::Missing;
}

void OptimiserProcess::failToStart()
{
    ToolEnd result;
    // A program that looked startable but failed all the same counts as not startable.
    result.how = startProblem(m_program).value_or(
        Core::descriptorsExhausted() ? ToolEnd::How::NoDescriptors : ToolEnd::How::CouldNotStart);
    closeErrorOutput();
    // Queued, so that a caller connecting after start() still hears it.
    QTimer::singleShot(0, this, [this, result] { end(result); });
}

void OptimiserProcess::end(const ToolEnd& result)
{
    if (m_ended)
        return;
    m_ended = true;
    Q_EMIT ended(result);
}

QString OptimiserProcess::openErrorOutput()
{
#ifdef Q_OS_LINUX
    // A file with no name, in memory: nothing to create or remove in a folder for each
    // file, which on a journalling file system costs as much as a small file's
    // optimisation. The child opens it through our descriptor's /proc name.
    m_errorDescriptor = ::memfd_create("tamberlow-optimiser", MFD_CLOEXEC);
    if (m_errorDescriptor >= 0) {
        QString name = QStringLiteral("/proc/self/fd/%1").arg(m_errorDescriptor);
        if (QFileInfo::exists(name))
            return name;
        ::close(m_errorDescriptor);
        m_errorDescriptor = -1;
    }
#endif
    // The file is only named here: the child opens it for its error output, and it is
    // read and removed when the child has ended.
    m_errorFile = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/tamberlow-optimiser.XXXXXX"));
    if (m_errorFile->open()) {
        m_errorFile->close();
        return m_errorFile->fileName();
    }
    m_errorFile.reset();
    return QProcess::nullDevice();
}

void OptimiserProcess::closeErrorOutput()
{
#ifdef Q_OS_LINUX
    if (m_errorDescriptor >= 0)
        ::close(m_errorDescriptor);
    m_errorDescriptor = -1;
#endif
    m_errorFile.reset(); // removes the file
}

QString OptimiserProcess::takeErrorOutput()
{
    QByteArray text;
#ifdef Q_OS_LINUX
    struct stat info
    {
    };
    if (m_errorDescriptor >= 0 && ::fstat(m_errorDescriptor, &info) == 0) {
        const qint64 size = std::min<qint64>(info.st_size, kErrorTailBytes);
        text.resize(size);
        const ssize_t got = ::pread(m_errorDescriptor, text.data(), size, info.st_size - size);
        text.resize(got > 0 ? got : 0);
    }
#endif
    if (m_errorFile) {
        QFile file(m_errorFile->fileName());
        if (file.open(QIODevice::ReadOnly)) {
            if (file.size() > kErrorTailBytes)
                file.seek(file.size() - kErrorTailBytes);
            text = file.readAll();
        }
    }
    closeErrorOutput();
    return lastErrorLine(text);
}

QString OptimiserProcess::lastErrorLine(const QByteArray& errorOutput)
{
    const QList<QByteArray> lines = QByteArray(errorOutput).replace('\r', '\n').split('\n');
    QString lastLine;
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString line = QString::fromLocal8Bit(*it).trimmed();
        if (line.isEmpty())
            continue;
        if (lastLine.isEmpty())
            lastLine = line;
        if (line.startsWith(QLatin1String("error"), Qt::CaseInsensitive)) {
            QString text = line.mid(5).trimmed();
            if (text.startsWith(QLatin1Char(':')))
                text = text.mid(1).trimmed();
            return text.isEmpty() ? line : text;
        }
    }
    return lastLine;
}

} // namespace Core
