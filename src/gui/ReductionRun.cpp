#include "gui/ReductionRun.h"

#include "core/AppError.h"
#include "core/EngineLevelSetting.h"
#include "core/ErrorTrap.h"
#include "core/files/DistinctNames.h"
#include "core/files/FileTests.h"
#include "core/files/PathKey.h"
#include "core/files/PathText.h"
#include "core/files/SameFileCheck.h"
#include "core/placement/OutputPlacement.h"
#include "core/processes/EngineWorkerPool.h"
#include "core/processes/OptimiserProcess.h"
#include "core/reduction/EngineReducer.h"
#include "core/reduction/FileReduction.h"
#include "core/reduction/OutputNameHolders.h"
#include "gui/BusyState.h"
#include "gui/DesktopPlatform.h"
#include "gui/FileList.h"
#include "gui/Form1.h"
#include "gui/ProgressBar.h"
#include "gui/RunAndWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFuture>
#include <QFutureWatcher>
#include <QLineEdit>
#include <QMap>
#include <QScopeGuard>
#include <QThread>
#include <QTreeWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace Gui {

namespace {

// The labels of the run's statements. The error report box names the handler and shows
// the label of the statement that failed after "at line ", so users' reports quote them:
// they keep their values and their order of use, 110 twice and 112 before it included.
namespace RunLabel {
constexpr int kNoFiles = 100;
constexpr int kNoFolder = 102;
constexpr int kCountFiles = 104;
// For each file, in this order:
constexpr int kSource = 112;
constexpr int kProgress = 110; // the bar's value, then its text
constexpr int kWindowEvents = 106;
constexpr int kBusyPointer = 108;
constexpr int kFile = 114;
constexpr int kOptimiser = 118;
constexpr int kOutput = 120;
constexpr int kCopy = 122;
constexpr int kArguments = 124;
constexpr int kOptimise = 126;
constexpr int kNextFile = 128;
// After the last file:
constexpr int kDefaultPointer = 130;
constexpr int kResetBar = 132;
constexpr int kDone = 134;
} // namespace RunLabel

constexpr int kHiddenWindow = 0;
constexpr std::chrono::milliseconds kPassInterval(100);
constexpr qsizetype kFailuresShown = 20;

void waitLettingEventsRun(const QFuture<void>& future)
{
    if (future.isFinished())
        return;
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!watcher.isFinished())
        loop.exec();
}

// The check of one file's copy decodes two images, which takes a while for a large one. It
// runs on a worker while the run goes on with the next file, so that it costs no time
// while the optimiser works.
struct PendingCheck
{
    QFuture<void> done;
    std::shared_ptr<const Core::FileReduction> file;
    QString output;
    QString outputKey;
    int position = 0;
};

// What the run has learnt of its files: each one's path, why those that failed failed, and
// which output names its files hold.
struct RunLedger
{
    struct FileFailure
    {
        QString reason;
        // The output's file name, while the failed file's plain copy stands there.
        QString plainCopy;
    };

    QStringList sources;
    // By position, as a file's check may end after the next file has failed.
    QMap<int, FileFailure> failures;
    Core::OutputNameHolders names;

    void failed(int position, const QString& reason) { failures.insert(position, {reason, {}}); }

    // The file at this position has ended, its output in place or not.
    void ended(int position, const QString& outputKey, const Core::FileReduction& file)
    {
        const Core::ReductionOutcome& outcome = file.outcome();
        if (outcome.failed()) {
            failures.insert(
                position, {outcome.reason(), file.plainCopyKept() ? Main::GetFileNamePart(outcome.output) : QString()});
        }
        const std::optional<int> replaced
            = names.ended(outputKey, outcome.source, position, !outcome.failed(), file.plainCopyKept());
        if (replaced && failures.contains(*replaced))
            failures[*replaced].plainCopy.clear();
    }

    // Each failed file named so that files with one name are told apart among all of the
    // run's files.
    QList<ReductionRun::Failure> failureList() const
    {
        const QStringList named = Core::distinctNames(sources);
        QList<ReductionRun::Failure> list;
        for (auto it = failures.cbegin(); it != failures.cend(); ++it) {
            QString reason = it->reason;
            if (!it->plainCopy.isEmpty())
                reason += QStringLiteral(" (%1 is a plain copy)").arg(it->plainCopy);
            list.append({named.value(it.key() - 1), reason});
        }
        return list;
    }
};

// Waits for the check, letting window events run, and files what became of the file.
void settle(std::optional<PendingCheck>& pending, RunLedger& ledger)
{
    if (!pending)
        return;
    waitLettingEventsRun(pending->done);
    ledger.ended(pending->position, pending->outputKey, *pending->file);
    pending.reset();
}

} // namespace

ReductionRun::ReductionRun(Form1& form)
    : m_form(form)
    , m_listed(form.ListView1)
{
}

ReductionRun::~ReductionRun() = default;

void ReductionRun::abandon()
{
    if (!m_placement)
        return;
    if (m_optimiser)
        m_optimiser->stop(std::chrono::milliseconds(0));
    if (m_engine)
        m_engine->stop();
    m_workerWaits.waitForDone();
    m_check.waitForFinished();
    if (m_current)
        m_current->abandon(Core::ReductionFailure::OptimiserDidNotRun);
    m_placement->removeWorkFolder();
}

QString ReductionRun::doneMessage(const QList<Failure>& failures, int fileCount)
{
    QString text = QStringLiteral("Done.");
    if (failures.isEmpty())
        return text;
    text += QStringLiteral("\r\r%1 of %2 %3 could not be reduced:")
                .arg(failures.size())
                .arg(fileCount)
                .arg(fileCount == 1 ? QStringLiteral("file") : QStringLiteral("files"));
    const qsizetype shown = std::min(failures.size(), kFailuresShown);
    for (qsizetype k = 0; k < shown; ++k)
        text += QLatin1Char('\r') + failures.at(k).fileName + QStringLiteral(": ") + failures.at(k).reason;
    if (failures.size() > shown)
        text += QStringLiteral("\rand %1 more.").arg(failures.size() - shown);
    return text;
}

bool ReductionRun::reduceWithEngine(
    Core::FileReduction& file, int level, bool optimiserAvailable, int startValue, int count)
{
    Core::EngineReducer::Settings settings;
    settings.level = level;
    // One file at a time: its trials may take every processor.
    settings.threads = QThread::idealThreadCount();
    settings.limits = m_limits;
    settings.optimiserAvailable = optimiserAvailable;
    Core::EngineReducer reducer(*m_workers, m_workerWaits, settings);
    m_engine = &reducer;
    const auto forget = qScopeGuard([this] { m_engine = nullptr; });
    bool refused = false;
    ProgressBar* bar = m_form.ProgressBar1;
    Gui::waitAnimating(
        [&](const std::function<void()>& done) {
            QObject::connect(&reducer, &Core::Reducer::ended, done);
            QObject::connect(&reducer, &Core::Reducer::refused, [&refused, done] {
                refused = true;
                done();
            });
            reducer.start(file);
        },
        bar, bar->text(), startValue, count, kPassInterval);
    return refused;
}

// One press of the button: the trap its labelled statements run in, what it took as the
// button was pressed, and what it has learnt of its files so far.
struct ReductionRun::Pass
{
    Pass(DesktopPlatform& platform, const std::function<void(int label)>& probe, Form1& form)
        : trap(platform, QStringLiteral("in Brisalt2021/08/31.Form1.PushButton2_Click "))
        , probe(probe)
        , list(form.ListView1)
        , bar(form.ProgressBar1)
        , outputFolder(form.Text1->text())
    {
    }

    // Every labelled statement runs in the trap, after the probe a test may have set.
    template<class Statement> void step(int label, Statement&& statement)
    {
        trap.run(label, [&] {
            if (probe)
                probe(label);
            statement();
        });
    }

    Core::ErrorTrap trap;
    const std::function<void(int label)>& probe;
    const FileList list;
    ProgressBar* bar;
    // The output folder is taken once, as the button is pressed: typing in the box during
    // the run changes the next run only.
    const QString outputFolder;
    int level = 0;
    RunLedger ledger;
    std::optional<PendingCheck> pending;
};

void ReductionRun::PushButton2_Click()
{
    // Window events run all through a run or a scan: a press meanwhile is ignored.
    BusyState& busy = m_form.busyState();
    if (!busy.tryBegin())
        return;
    const auto finished = qScopeGuard([&busy] { busy.end(); });

    DesktopPlatform& platform = m_form.platform();
    Pass pass(platform, m_stepProbe, m_form);
    if (!readyToRun(pass))
        return;

    // The level too is taken as the button is pressed. The engine's workers serve the
    // whole run, one file after the other. The limits hold for them and for optipng; a bad
    // limit in the environment leaves the default, as the window has no one to tell.
    pass.level = m_sessionLevel.value_or(Core::storedEngineLevel(platform));
    m_limits = Core::EngineLimits::fromEnvironment(nullptr);
    if (pass.level > 0)
        m_workers = std::make_unique<Core::EngineWorkerPool>(platform.engineWorkerProgram(), m_limits.memoryFor(1));
    // Held open for the whole run, with the work folder where each file is made.
    m_placement = std::make_shared<Core::OutputPlacement>(pass.outputFolder);
    const auto release = [this] {
        m_workers.reset();
        if (!m_placement)
            return;
        m_current.reset();
        m_placement->removeWorkFolder();
        m_placement.reset();
    };
    const auto released = qScopeGuard(release);
    int n = 0;
    pass.step(RunLabel::kCountFiles, [&] { n = pass.list.count(); });
    // Sources may have appeared or gone since the last run: learn the listed files afresh.
    m_listed.forget();
    int fileCount = 0;
    for (int i = 1; i <= n; ++i) {
        // Entries removed while window events ran leave no item at this position.
        if (i > pass.list.count())
            break;
        ++fileCount;
        reduceOne(pass, i);
        pass.step(RunLabel::kNextFile, [] {});
    }
    settle(pass.pending, pass.ledger);
    // The outputs reach the disk, and the work folder goes, before "Done." is shown: the
    // box waits for the user.
    if (m_placement)
        m_placement->syncOutputs();
    release();
    // Nothing learnt about the list is kept between runs, nor followed.
    m_listed.forget();
    pass.step(RunLabel::kDefaultPointer, [&] { m_form.setMousePointer(MousePointer::Default); });
    pass.step(RunLabel::kResetBar, [&] {
        pass.bar->setValue(0);
        pass.bar->setText(QStringLiteral("Progress Bar"));
    });
    pass.step(RunLabel::kDone, [&] { platform.messageBox(doneMessage(pass.ledger.failureList(), fileCount)); });
}

bool ReductionRun::readyToRun(Pass& pass)
{
    // A test that fails in its trap lets the run go on, as if it had passed.
    bool ready = true;
    pass.step(RunLabel::kNoFiles, [&] {
        if (pass.list.count() == 0) {
            m_form.platform().messageBox(QStringLiteral("No files added."));
            ready = false;
        }
    });
    if (!ready)
        return false;
    pass.step(RunLabel::kNoFolder, [&] {
        if (!Main::FolderExists(pass.outputFolder)) {
            m_form.platform().messageBox(QStringLiteral("Folder does not exist. Please select another folder."));
            ready = false;
        }
    });
    return ready;
}

void ReductionRun::reduceOne(Pass& pass, int position)
{
    ProgressBar* bar = pass.bar;
    auto file = std::make_shared<Core::FileReduction>();
    QString source;
    QString optimiser;
    pass.step(RunLabel::kSource, [&] { source = pass.list.text(position); });
    pass.ledger.sources.append(source);
    pass.step(RunLabel::kProgress, [&] { bar->setValue(position / static_cast<double>(pass.list.count()) * 100); });
    pass.step(
        RunLabel::kProgress, [&] { bar->setText(QStringLiteral("Processing: ") + Main::GetFileNamePart(source)); });
    pass.step(RunLabel::kWindowEvents, [] { QCoreApplication::processEvents(); });
    pass.step(RunLabel::kBusyPointer, [&] { m_form.setMousePointer(MousePointer::Busy); });
    pass.step(RunLabel::kFile, [&] {
        *file = Core::FileReduction(source);
        // The window leaves the plain copy of a sound PNG that the optimiser could not
        // reduce, where no output of this run has the name.
        file->setPlainCopyOnFailure(true);
    });
    pass.step(RunLabel::kOptimiser, [&] { optimiser = m_form.platform().optimiserProgram(); });
    pass.step(RunLabel::kOutput, [&] { file->setOutputFolder(pass.outputFolder); });
    const std::optional<QString> outputKey = takeOutputName(pass, position, source, *file);
    if (!outputKey)
        return;
    bool copied = false;
    pass.step(RunLabel::kCopy,
        [&] { copied = file->copy(m_placement, [this](const QString& path) { return m_listed.wouldReplace(path); }); });
    if (copied && optimiseCopy(pass, position, file, optimiser, *outputKey))
        return;
    if (copied && file->outcome().failed()) {
        pass.ledger.ended(position, *outputKey, *file);
        return;
    }
    // A step that failed in its trap leaves the outcome without a reason of its own.
    Core::ReductionOutcome outcome = file->outcome();
    if (!outcome.failed())
        outcome.failure = copied ? Core::ReductionFailure::OptimiserDidNotRun : Core::ReductionFailure::CopyFailed;
    pass.ledger.failed(position, outcome.reason());
}

std::optional<QString> ReductionRun::takeOutputName(
    Pass& pass, int position, const QString& source, Core::FileReduction& file)
{
    // The previous file's check puts its output in place: it ends before that output is
    // read or replaced.
    if (pass.pending
        && (Core::SameFileCheck::sameFile(source, pass.pending->output)
            || Core::SameFileCheck::sameFile(file.outputPath(), pass.pending->output)))
        settle(pass.pending, pass.ledger);
    // A name an earlier file of this run has reduced into keeps that file's output: the
    // later one is not copied over it. The same file listed again is simply done again.
    QString outputKey = file.outputPath().isEmpty() ? QString() : Core::pathKey(file.outputPath());
    if (const std::optional<QString> holder = pass.ledger.names.heldFrom(outputKey, source)) {
        pass.ledger.failed(position, Core::reasonText(Core::ReductionFailure::SameOutputName, 0, *holder));
        return std::nullopt;
    }
    if (!pass.ledger.names.plainCopyAllowed(outputKey))
        file.setPlainCopyOnFailure(false);
    return outputKey;
}

bool ReductionRun::optimiseCopy(Pass& pass, int position, const std::shared_ptr<Core::FileReduction>& file,
    const QString& optimiser, const QString& outputKey)
{
    m_current = file;
    QStringList arguments;
    bool handedOn = false;
    pass.step(RunLabel::kArguments, [&] { arguments = file->optimiserArguments(); });
    pass.step(RunLabel::kOptimise, [&] {
        const Core::ToolEnd end = optimise(pass, *file, optimiser, arguments);
        // One check at a time: the previous one has had this whole optimisation to end.
        settle(pass.pending, pass.ledger);
        m_current.reset();
        pass.pending = PendingCheck {
            QtConcurrent::run([file, end] { file->finish(end); }), file, file->outputPath(), outputKey, position};
        m_check = pass.pending->done;
        handedOn = true;
    });
    // A step that failed before the check was handed on leaves the plain copy, where one
    // may stay.
    if (m_current) {
        m_current.reset();
        file->abandon(Core::ReductionFailure::OptimiserDidNotRun);
    }
    return handedOn;
}

Core::ToolEnd ReductionRun::optimise(
    Pass& pass, Core::FileReduction& file, const QString& optimiser, const QStringList& arguments)
{
    // The engine ends as an optimiser that succeeded would: whatever went wrong is in the
    // file's outcome, and the check follows all the same.
    Core::ToolEnd end;
    ProgressBar* bar = pass.bar;
    const int startValue = static_cast<int>(std::nearbyint(bar->value()));
    const bool optimiserAvailable = !Core::OptimiserProcess::startProblem(optimiser).has_value();
    if (pass.level == 0 || reduceWithEngine(file, pass.level, optimiserAvailable, startValue, pass.list.count())) {
        Core::OptimiserProcess process;
        process.setWorkingFolder(*m_placement);
        process.setLimits(m_limits.memoryFor(1), m_limits.optimiserTimeFor(file.copiedBytes()));
        m_optimiser = &process;
        const auto forget = qScopeGuard([this] { m_optimiser = nullptr; });
        Main::RunAndWait(optimiser, arguments, kHiddenWindow, bar, bar->text(), startValue, pass.list.count(),
            kPassInterval, &end, &process);
    }
    return end;
}

} // namespace Gui
