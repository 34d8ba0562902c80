#include "cli/BatchMode.h"

#include "cli/BatchReport.h"
#include "cli/BatchSelection.h"
#include "cli/CommandLine.h"
#include "cli/DryRun.h"
#include "cli/RunLevelFailure.h"
#include "cli/StopSignals.h"
#include "core/OutputFolderSetting.h"
#include "core/Platform.h"
#include "core/batch/BatchRun.h"
#include "core/batch/CpuQuota.h"
#include "core/files/FileTests.h"
#include "core/placement/OutputPlacement.h"
#include "core/placement/Provenance.h"
#include "core/processes/EngineLimits.h"
#include "core/reduction/CopyChecks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace Cli {

namespace {

// A name with a NUL byte in it is kept whole, so that it is reported rather than cut short.
QString decodedName(const QByteArray& bytes)
{
    QStringList parts;
    for (const QByteArray& part : bytes.split('\0'))
        parts.append(QFile::decodeName(part));
    return parts.join(QChar(0));
}

// One path per line, or per NUL byte; the separator is not part of the name, anything
// else is.
QStringList readPathsFromStandardInput(bool nullSeparated)
{
    QFile in;
    QStringList paths;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return paths;
    const QByteArray text = in.readAll();
    for (const QByteArray& record : text.split(nullSeparated ? '\0' : '\n')) {
        if (!record.isEmpty())
            paths.append(decodedName(record));
    }
    return paths;
}

BatchReport::Style reportStyle(const CommandLine& commandLine)
{
    if (commandLine.json())
        return BatchReport::Style::Json;
    if (commandLine.jsonLines())
        return BatchReport::Style::JsonLines;
#ifdef Q_OS_UNIX
    if (isatty(STDOUT_FILENO))
        return BatchReport::Style::Terminal;
#endif
    return BatchReport::Style::Lines;
}

int terminalWidth()
{
#ifdef Q_OS_UNIX
    winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#endif
    return 80;
}

void sayOnStandardError(const QString& text)
{
    std::fprintf(stderr, "tamberlow: %s\n", text.toLocal8Bit().constData());
}

// More optimisers than this only wait for each other: four per processor core, and no
// more than the descriptors this process may open can serve, a few for each optimiser.
int mostJobs()
{
    int most = std::max(1, QThread::idealThreadCount()) * 4;
#ifdef Q_OS_UNIX
    constexpr rlim_t kDescriptorsPerJob = 8;
    constexpr rlim_t kDescriptorsForTheRest = 32;
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const rlim_t spare = limit.rlim_cur > kDescriptorsForTheRest ? limit.rlim_cur - kDescriptorsForTheRest : 0;
        most = std::min<rlim_t>(most, std::max<rlim_t>(1, spare / kDescriptorsPerJob));
    }
#endif
    return most;
}

int jobsFor(const CommandLine& commandLine)
{
    const int most = mostJobs();
    // One job for each processor this process may use: a container's CPU quota counts,
    // as its processors beyond would only take turns.
    if (commandLine.jobs() == 0)
        return std::min(most, Core::availableProcessors());
    if (commandLine.jobs() <= most)
        return commandLine.jobs();
    if (!commandLine.quiet())
        sayOnStandardError(QStringLiteral("--jobs %1 is more than this machine can use; running %2 at a time")
                               .arg(commandLine.jobs())
                               .arg(most));
    return most;
}

// A missing output folder is made, as mkdir -p makes it, except in a dry run, which makes
// nothing but tells a folder that could not be made alike. Answers the exit status of a
// folder that cannot serve, 0 for one that can.
int prepareOutputFolder(const QString& folder, bool dryRun)
{
    if (Main::FolderExists(folder))
        return 0;
    if (QFileInfo::exists(folder) || QFileInfo(folder).isSymLink())
        return CommandLine::usageError(QStringLiteral("the output folder is not a folder: %1").arg(folder));
    if (const int error
        = dryRun ? Core::CopyChecks::whyFolderCannotBeMade(folder) : Core::OutputPlacement::makeFolder(folder))
        return CommandLine::usageError(QStringLiteral("cannot make the output folder %1: %2")
                                           .arg(folder, QString::fromLocal8Bit(std::strerror(error))));
    return 0;
}

} // namespace

int runBatchMode(const CommandLine& commandLine, Core::Platform& platform)
{
    QString badLimit;
    const Core::EngineLimits engineLimits = Core::EngineLimits::fromEnvironment(&badLimit);
    if (!badLimit.isEmpty())
        return CommandLine::usageError(badLimit);
    const QString outputFolder
        = commandLine.hasOutputFolder() ? commandLine.outputFolder() : Core::storedOutputFolder(platform);
    if (outputFolder.isEmpty())
        return CommandLine::usageError(QStringLiteral("no output folder is stored; give one with --output"));
    if (const int status = prepareOutputFolder(outputFolder, commandLine.dryRun()))
        return status;
    // Nobody named the folder: where the copies go is said once.
    if (!commandLine.hasOutputFolder() && !commandLine.quiet())
        sayOnStandardError(
            QStringLiteral("using the stored output folder %1").arg(QDir::toNativeSeparators(outputFolder)));
    const int jobs = jobsFor(commandLine);
    // From here on a signal stops the batch cleanly, also one that comes during a long walk.
    StopSignals stopSignals;

    BatchSelection::Options options;
    options.extensions = commandLine.extensions();
    options.flat = commandLine.flat();
    options.parents = commandLine.parents();
    options.update = commandLine.update();
    options.verify = commandLine.verify();
    options.overwrite = commandLine.overwrite();
    options.level = Core::Provenance::levelName(commandLine.level());
    options.shardIndex = commandLine.shard().index;
    options.shardCount = commandLine.shard().count;
    BatchSelection selection(platform, outputFolder, options);
    for (const QString& path : commandLine.paths()) {
        if (path == QLatin1String("-")) {
            for (const QString& read : readPathsFromStandardInput(commandLine.nullSeparated()))
                selection.add(read);
        } else {
            selection.add(path);
        }
    }
    selection.finish();

    BatchReport report(stdout, stderr, reportStyle(commandLine), terminalWidth());
    report.setLevel(commandLine.level());
    report.setQuiet(commandLine.quiet());
    report.setVerbose(commandLine.verbose());
    report.setDryRun(commandLine.dryRun());
    if (commandLine.dryRun())
        return reportDryRun(selection, report) || commandLine.failuresExitZero() ? 0 : 1;

    // The files to reduce, and for each its place in the report and its size.
    QList<Core::BatchRun::File> work;
    QList<int> reportIndex;
    QList<qint64> sizes;
    const QList<BatchSelection::File>& files = selection.files();
    // A file that gives its name up to an earlier one is refused in its turn, by the run.
    const auto isWork = [](const BatchSelection::File& file) {
        return (file.failure == Core::ReductionFailure::None && !file.upToDate) || !file.yieldsTo.isEmpty();
    };
    for (int k = 0; k < files.size(); ++k) {
        const BatchSelection::File& file = files.at(k);
        if (isWork(file)) {
            work.append({file.source, file.relativeOutput, file.yieldsTo});
            reportIndex.append(k);
            // It needs no room.
            sizes.append(file.yieldsTo.isEmpty() ? file.sourceSize : -1);
        }
    }

    const QString optimiser = platform.optimiserProgram();
    // The sources are looked at only when some file is written at all.
    Core::BatchRun run(work, outputFolder, work.isEmpty() ? QStringList() : selection.allSources(), optimiser, jobs);
    run.setEngineLevel(commandLine.level());
    run.setOverwrite(commandLine.overwrite());
    run.setKeepSourceTime(commandLine.preserve());
    run.setEngineWorker(platform.engineWorkerProgram());
    run.setLimits(engineLimits);
    report.begin(static_cast<int>(files.size()));
    bool allReduced = true;
    for (int k = 0; k < files.size(); ++k) {
        const BatchSelection::File& file = files.at(k);
        if (isWork(file))
            continue;
        const Core::ReductionOutcome outcome = file.outcome();
        allReduced = allReduced && !outcome.failed();
        report.fileFinished(k, outcome, file.upToDate ? BatchReport::Kind::UpToDate : BatchReport::Kind::Done);
    }

    QObject::connect(&stopSignals, &StopSignals::stopRequested, &run, &Core::BatchRun::stop);
    run.setStopCheck([] { return StopSignals::requested() != 0; });
    QObject::connect(&run, &Core::BatchRun::childStarted, &StopSignals::addChild);
    QObject::connect(&run, &Core::BatchRun::childEnded, &StopSignals::removeChild);
    QObject::connect(&run, &Core::BatchRun::fileStarted,
        [&](int index) { report.fileStarted(reportIndex.at(index), run.fileName(index)); });
    RunLevelFailure runLevel(outputFolder, sizes);
    bool runFailed = false;
    QObject::connect(&run, &Core::BatchRun::fileFinished, [&](int index) {
        const Core::ReductionOutcome& outcome = run.outcome(index);
        allReduced = allReduced && !outcome.failed();
        const bool endsRun = runLevel.endsRun(index, outcome);
        // Said before the file is reported, in place of its own line.
        if (endsRun)
            report.runStopped(outcome.failure, outputFolder);
        report.fileFinished(reportIndex.at(index), outcome);
        if (endsRun) {
            runFailed = true;
            run.stop();
        }
    });
    int stoppedBy = 0;
    QObject::connect(&run, &Core::BatchRun::finished, [&] {
        stoppedBy = StopSignals::requested();
        if (const int error = run.syncError()) {
            std::fprintf(stderr, "tamberlow: the outputs may not have reached the disk: %s\n", std::strerror(error));
            runFailed = true;
        }
        report.runFinished(stoppedBy ? StopSignals::nameOf(stoppedBy) : QString());
        QCoreApplication::quit();
    });
    QTimer::singleShot(0, &run, &Core::BatchRun::start);
    QCoreApplication::exec();
    if (stoppedBy)
        return 128 + stoppedBy;
    if (runFailed)
        return 1;
    return allReduced || commandLine.failuresExitZero() ? 0 : 1;
}

} // namespace Cli
