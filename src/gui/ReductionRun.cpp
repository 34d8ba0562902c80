#include "gui/ReductionRun.h"

#include "core/AppError.h"
#include "core/DistinctNames.h"
#include "core/EngineLevelSetting.h"
#include "core/EngineReducer.h"
#include "core/EngineWorkerPool.h"
#include "core/ErrorTrap.h"
#include "core/FileReduction.h"
#include "core/FileTests.h"
#include "core/OptimiserProcess.h"
#include "core/OutputNameHolders.h"
#include "core/OutputPlacement.h"
#include "core/PathKey.h"
#include "core/PathText.h"
#include "core/SameFileCheck.h"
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
        if (!outcome.reduced()) {
            failures.insert(
                position, {outcome.reason(), file.plainCopyKept() ? Main::GetFileNamePart(outcome.output) : QString()});
        }
        const std::optional<int> replaced
            = names.ended(outputKey, outcome.source, position, outcome.reduced(), file.plainCopyKept());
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
    Main::WaitAnimating(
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

void ReductionRun::PushButton2_Click()
{
    // Window events run all through a run or a scan: a press meanwhile is ignored.
    BusyState& busy = m_form.busyState();
    if (!busy.tryBegin())
        return;
    const auto finished = qScopeGuard([&busy] { busy.end(); });

    DesktopPlatform& platform = m_form.platform();
    Core::ErrorTrap trap(platform, QStringLiteral("in Brisalt2021/08/31.Form1.PushButton2_Click "));
    const FileList list(m_form.ListView1);
    ProgressBar* bar = m_form.ProgressBar1;
    // Every labelled statement runs in the trap, after the probe a test may have set.
    const auto step = [&](int label, auto&& statement) {
        trap.run(label, [&] {
            if (m_stepProbe)
                m_stepProbe(label);
            statement();
        });
    };

    // The output folder is taken once, as the button is pressed: typing in the box during
    // the run changes the next run only.
    const QString outputFolder = m_form.Text1->text();
    bool stop = false;
    step(100, [&] {
        if (list.count() == 0) {
            platform.messageBox(QStringLiteral("No files added."));
            stop = true;
        }
    });
    if (stop)
        return;
    step(102, [&] {
        if (!Main::FolderExists(outputFolder)) {
            platform.messageBox(QStringLiteral("Folder does not exist. Please select another folder."));
            stop = true;
        }
    });
    if (stop)
        return;

    // The level too is taken as the button is pressed. The engine's workers serve the
    // whole run, one file after the other. The limits hold for them and for optipng; a bad
    // limit in the environment leaves the default, as the window has no one to tell.
    const int level = m_sessionLevel.value_or(Core::storedEngineLevel(platform));
    m_limits = Core::EngineLimits::fromEnvironment(nullptr);
    if (level > 0)
        m_workers = std::make_unique<Core::EngineWorkerPool>(platform.engineWorkerProgram(), m_limits.memoryFor(1));
    // Held open for the whole run, with the work folder where each file is made.
    m_placement = std::make_shared<Core::OutputPlacement>(outputFolder);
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
    step(104, [&] { n = list.count(); });
    // Sources may have appeared or gone since the last run: learn the listed files afresh.
    m_listed.forget();
    RunLedger ledger;
    std::optional<PendingCheck> pending;
    int fileCount = 0;
    for (int i = 1; i <= n; ++i) {
        // Entries removed while window events ran leave no item at this position.
        if (i > list.count())
            break;
        ++fileCount;
        auto file = std::make_shared<Core::FileReduction>();
        QString source;
        QString fileName;
        QString optimiser;
        QStringList arguments;
        bool copied = false;
        bool optimised = false;
        step(112, [&] { source = list.text(i); });
        ledger.sources.append(source);
        step(110, [&] { bar->setValue(i / static_cast<double>(list.count()) * 100); });
        step(110, [&] {
            fileName = Main::GetFileNamePart(source);
            bar->setText(QStringLiteral("Processing: ") + fileName);
        });
        step(106, [] { QCoreApplication::processEvents(); });
        step(108, [&] { m_form.setMousePointer(MousePointer::Busy); });
        step(114, [&] {
            *file = Core::FileReduction(source);
            // The window leaves the plain copy of a sound PNG that the optimiser could not
            // reduce, where no output of this run has the name.
            file->setPlainCopyOnFailure(true);
        });
        step(118, [&] { optimiser = platform.optimiserProgram(); });
        step(120, [&] { file->setOutputFolder(outputFolder); });
        // The previous file's check puts its output in place: it ends before that output is
        // read or replaced.
        if (pending
            && (Core::SameFileCheck::sameFile(source, pending->output)
                || Core::SameFileCheck::sameFile(file->outputPath(), pending->output)))
            settle(pending, ledger);
        // A name an earlier file of this run has reduced into keeps that file's output: the
        // later one is not copied over it. The same file listed again is simply done again.
        const QString outputKey = file->outputPath().isEmpty() ? QString() : Main::pathKey(file->outputPath());
        if (const std::optional<QString> holder = ledger.names.heldFrom(outputKey, source)) {
            ledger.failed(i, Core::reasonText(Core::ReductionFailure::SameOutputName, 0, *holder));
            continue;
        }
        if (!ledger.names.plainCopyAllowed(outputKey))
            file->setPlainCopyOnFailure(false);
        step(122, [&] {
            copied = file->copy(m_placement, [this](const QString& path) { return m_listed.wouldReplace(path); });
        });
        if (copied) {
            m_current = file;
            step(124, [&] { arguments = file->optimiserArguments(); });
            step(126, [&] {
                // The engine ends as an optimiser that succeeded would: whatever went wrong is
                // in the file's outcome, and the check follows all the same.
                Core::OptimiserEnd end;
                const int startValue = static_cast<int>(std::nearbyint(bar->value()));
                const bool optimiserAvailable = !Core::OptimiserProcess::startProblem(optimiser).has_value();
                if (level == 0 || reduceWithEngine(*file, level, optimiserAvailable, startValue, list.count())) {
                    Core::OptimiserProcess process;
                    process.setWorkingFolder(*m_placement);
                    process.setLimits(m_limits.memoryFor(1), m_limits.optimiserTimeFor(file->copiedBytes()));
                    m_optimiser = &process;
                    const auto forget = qScopeGuard([this] { m_optimiser = nullptr; });
                    Main::RunAndWait(optimiser, arguments, kHiddenWindow, bar, bar->text(), startValue, list.count(),
                        kPassInterval, &end, &process);
                }
                // One check at a time: the previous one has had this whole optimisation to end.
                settle(pending, ledger);
                m_current.reset();
                pending = PendingCheck {
                    QtConcurrent::run([file, end] { file->finish(end); }), file, file->outputPath(), outputKey, i};
                m_check = pending->done;
                optimised = true;
            });
            // A step that failed before the check was handed on leaves the plain copy, where
            // one may stay.
            if (m_current) {
                m_current.reset();
                file->abandon(Core::ReductionFailure::OptimiserDidNotRun);
            }
        }
        if (optimised)
            continue;
        if (copied && !file->outcome().reduced()) {
            ledger.ended(i, outputKey, *file);
            continue;
        }
        // A step that failed in its trap leaves the outcome without a reason of its own.
        Core::ReductionOutcome outcome = file->outcome();
        if (outcome.reduced())
            outcome.failure = copied ? Core::ReductionFailure::OptimiserDidNotRun : Core::ReductionFailure::CopyFailed;
        ledger.failed(i, outcome.reason());
    }
    settle(pending, ledger);
    // The outputs reach the disk, and the work folder goes, before "Done." is shown: the
    // box waits for the user.
    if (m_placement)
        m_placement->syncOutputs();
    release();
    // Nothing learnt about the list is kept between runs, nor followed.
    m_listed.forget();
    step(130, [&] { m_form.setMousePointer(MousePointer::Default); });
    step(132, [&] {
        bar->setValue(0);
        bar->setText(QStringLiteral("Progress Bar"));
    });
    step(134, [&] { platform.messageBox(doneMessage(ledger.failureList(), fileCount)); });
}

} // namespace Gui
