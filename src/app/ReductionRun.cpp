#include "app/ReductionRun.h"

#include "app/FileReduction.h"
#include "app/Form1.h"
#include "app/ProgressBar.h"
#include "app/RunAndWait.h"
#include "common/FileTests.h"
#include "common/PathText.h"
#include "filelist/FileList.h"
#include "platform/AppError.h"
#include "platform/ErrorTrap.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFuture>
#include <QFutureWatcher>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTreeWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kHiddenWindow = 0;
constexpr qsizetype kFailuresShown = 20;

// Checking the copy decodes two images, which takes a while for a large one: it runs on a
// worker while window events go on running here, after the source's decoding, which began
// on a worker when the optimiser started.
void finishLettingEventsRun(FileReduction& file, QFuture<void> sourceDecoded, const OptimiserEnd& end)
{
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run([&file, sourceDecoded, end]() mutable {
        sourceDecoded.waitForFinished();
        file.finish(end);
    }));
    if (!watcher.isFinished())
        loop.exec();
}

} // namespace

ReductionRun::ReductionRun(Form1& form)
    : m_form(form)
    , m_listed(form.ListView1)
{
}

ReductionRun::~ReductionRun() = default;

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

void ReductionRun::PushButton2_Click()
{
    // Window events run all through a run, so the button can be pressed again: that press
    // is ignored rather than starting a second run inside the first.
    if (m_running)
        return;
    m_running = true;
    const auto finished = qScopeGuard([this] { m_running = false; });

    Platform& platform = m_form.platform();
    ErrorTrap trap(platform, QStringLiteral("in Brisalt2021/08/31.Form1.PushButton2_Click "));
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
        if (!Main::FolderExists(m_form.Text1->text())) {
            platform.messageBox(QStringLiteral("Folder does not exist. Please select another folder."));
            stop = true;
        }
    });
    if (stop)
        return;

    int n = 0;
    step(104, [&] { n = list.count(); });
    // Sources may have appeared or gone since the last run: learn the listed files afresh.
    m_listed.forget();
    QList<Failure> failures;
    int fileCount = 0;
    for (int i = 1; i <= n; ++i) {
        // Entries removed while window events ran leave no item at this position.
        if (i > list.count())
            break;
        ++fileCount;
        FileReduction file;
        QString source;
        QString fileName;
        QString optimiser;
        QStringList arguments;
        bool copied = false;
        bool optimised = false;
        step(112, [&] { source = list.text(i); });
        step(110, [&] { bar->setValue(i / static_cast<double>(list.count()) * 100); });
        step(110, [&] {
            fileName = Main::GetFileNamePart(source);
            bar->setText(QStringLiteral("Processing: ") + fileName);
        });
        step(106, [] { QCoreApplication::processEvents(); });
        step(108, [&] { m_form.setMousePointer(Form1::PointerBusy); });
        step(114, [&] { file = FileReduction(source); });
        step(118, [&] { optimiser = m_form.programFile(QStringLiteral(TAMBERLOW_OPTIMISER_NAME)); });
        step(120, [&] { file.setOutputFolder(m_form.Text1->text()); });
        step(122, [&] { copied = file.copy([this](const QString& path) { return m_listed.wouldReplace(path); }); });
        if (copied) {
            // The source is decoded for the check while the optimiser works on the copy;
            // whatever happens, that work has ended before `file` goes.
            QFuture<void> sourceDecoded = QtConcurrent::run([&file] { file.decodeSource(); });
            const auto decodedOrDone = qScopeGuard([&sourceDecoded] { sourceDecoded.waitForFinished(); });
            step(124, [&] { arguments = file.optimiserArguments(); });
            step(126, [&] {
                OptimiserEnd end;
                Main::RunAndWait(optimiser, arguments, kHiddenWindow, bar, bar->text(),
                    static_cast<int>(std::nearbyint(bar->value())), list.count(), end);
                finishLettingEventsRun(file, sourceDecoded, end);
                optimised = true;
            });
        }
        QString failure = file.outcome().failure;
        if (!copied && failure.isEmpty())
            failure = QStringLiteral("could not be copied");
        if (copied && !optimised && failure.isEmpty())
            failure = QStringLiteral("the optimiser did not run");
        if (!failure.isEmpty())
            failures.append({fileName, failure});
    }
    // Nothing learnt about the list is kept between runs, nor followed.
    m_listed.forget();
    step(130, [&] { m_form.setMousePointer(Form1::PointerDefault); });
    step(132, [&] {
        bar->setValue(0);
        bar->setText(QStringLiteral("Progress Bar"));
    });
    step(134, [&] { platform.messageBox(doneMessage(failures, fileCount)); });
}
