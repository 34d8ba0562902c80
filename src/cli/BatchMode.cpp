#include "cli/BatchMode.h"

#include "cli/BatchReport.h"
#include "cli/BatchSelection.h"
#include "cli/CommandLine.h"
#include "cli/StopSignals.h"
#include "core/BatchRun.h"
#include "core/FileTests.h"
#include "core/OutputFolderSetting.h"
#include "core/Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>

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
    if (commandLine.jobs() == 0)
        return std::min(most, QThread::idealThreadCount());
    if (commandLine.jobs() <= most)
        return commandLine.jobs();
    sayOnStandardError(QStringLiteral("--jobs %1 is more than this machine can use; running %2 at a time")
                           .arg(commandLine.jobs())
                           .arg(most));
    return most;
}

QString shownFolder(const QString& folder)
{
    return QDir::toNativeSeparators(folder);
}

} // namespace

int runBatchMode(const CommandLine& commandLine, Core::Platform& platform)
{
    const QString outputFolder
        = commandLine.hasOutputFolder() ? commandLine.outputFolder() : Main::storedOutputFolder(platform);
    if (outputFolder.isEmpty())
        return CommandLine::usageError(QStringLiteral("no output folder is stored; give one with --output"));
    if (!Main::FolderExists(outputFolder)) {
        const bool exists = QFileInfo::exists(outputFolder) || QFileInfo(outputFolder).isSymLink();
        const QString problem = exists ? QStringLiteral("the output folder is not a folder: %1")
                                       : QStringLiteral("the output folder does not exist: %1");
        return CommandLine::usageError(problem.arg(outputFolder));
    }
    const int jobs = jobsFor(commandLine);
    // The image reader's notes about a source's odd colour chunks ("libpng warning: cHRM: invalid
    // chromaticities") say nothing about the batch's outcome and would bury its own lines.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio.info=false"));
    // From here on a signal stops the batch cleanly, also one that comes during a long walk.
    StopSignals stopSignals;

    BatchSelection::Options options;
    options.pattern = QStringLiteral("*.") + commandLine.extension();
    options.flat = commandLine.flat();
    options.update = commandLine.update();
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
    // A folder the walk left out is named, not passed over in silence: its files may be missing.
    for (const QString& folder : selection.unreadableFolders())
        sayOnStandardError(
            QStringLiteral("cannot read the folder %1; its files are left out").arg(shownFolder(folder)));
    for (const QString& folder : selection.tooLongFolders())
        sayOnStandardError(
            QStringLiteral("the path of the folder %1 is too long; its files are left out").arg(shownFolder(folder)));

    // The files to reduce, and for each its place in the report.
    QList<Core::BatchRun::File> work;
    QList<int> reportIndex;
    const QList<BatchSelection::File>& files = selection.files();
    for (int k = 0; k < files.size(); ++k) {
        if (files.at(k).failure == Core::ReductionFailure::None && !files.at(k).upToDate) {
            work.append({files.at(k).source, files.at(k).relativeOutput});
            reportIndex.append(k);
        }
    }

    const QString optimiser = platform.optimiserProgram();
    // The sources are looked at only when some file is written at all.
    Core::BatchRun run(work, outputFolder, work.isEmpty() ? QStringList() : selection.allSources(), optimiser, jobs);
    run.setEngineLevel(commandLine.level());
    BatchReport report(stdout, stderr, reportStyle(commandLine), terminalWidth());
    report.setLevel(commandLine.level());
    report.begin(static_cast<int>(files.size()));
    bool allReduced = true;
    for (int k = 0; k < files.size(); ++k) {
        const BatchSelection::File& file = files.at(k);
        if (file.failure == Core::ReductionFailure::None && !file.upToDate)
            continue;
        Core::ReductionOutcome outcome;
        outcome.source = file.source;
        outcome.output = file.output;
        outcome.failure = file.failure;
        outcome.failureDetail = file.failureDetail;
        outcome.sizeBefore = file.sourceSize;
        outcome.sizeAfter = file.outputSize;
        allReduced = allReduced && outcome.reduced();
        report.fileFinished(k, outcome, file.upToDate);
    }

    QObject::connect(&stopSignals, &StopSignals::stopRequested, &run, &Core::BatchRun::stop);
    run.setStopCheck([] { return StopSignals::requested() != 0; });
    QObject::connect(&run, &Core::BatchRun::childStarted, &StopSignals::addChild);
    QObject::connect(&run, &Core::BatchRun::childEnded, &StopSignals::removeChild);
    QObject::connect(&run, &Core::BatchRun::fileStarted,
        [&](int index) { report.fileStarted(reportIndex.at(index), run.fileName(index)); });
    QObject::connect(&run, &Core::BatchRun::fileFinished, [&](int index) {
        allReduced = allReduced && run.outcome(index).reduced();
        report.fileFinished(reportIndex.at(index), run.outcome(index));
    });
    int stoppedBy = 0;
    QObject::connect(&run, &Core::BatchRun::finished, [&] {
        stoppedBy = StopSignals::requested();
        report.runFinished(stoppedBy ? StopSignals::nameOf(stoppedBy) : QString());
        QCoreApplication::quit();
    });
    QTimer::singleShot(0, &run, &Core::BatchRun::start);
    QCoreApplication::exec();
    if (stoppedBy)
        return 128 + stoppedBy;
    const bool walkComplete = selection.unreadableFolders().isEmpty() && selection.tooLongFolders().isEmpty();
    return allReduced && walkComplete ? 0 : 1;
}

} // namespace Cli
