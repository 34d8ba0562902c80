#include "cli/DryRun.h"

#include "cli/BatchReport.h"
#include "cli/BatchSelection.h"
#include "core/files/SameFileCheck.h"
#include "core/placement/NameHolder.h"
#include "core/reduction/CopyChecks.h"

#include <QtConcurrent/QtConcurrentMap>

namespace Cli {

bool reportDryRun(const BatchSelection& selection, BatchReport& report)
{
    Core::SameFileCheck sources;
    for (const QString& source : selection.allSources())
        sources.add(source);
    const auto isProtected = [&](const QString& path) { return sources.wouldReplace(path); };
    const QList<BatchSelection::File>& files = selection.files();
    // The run's own checks before a copy, for the files the run would copy: they look at
    // the disk for each file, so on the pool's threads, as the selection's looks.
    const QList<Core::ReductionFailure> failures
        = QtConcurrent::blockingMapped(files, [&](const BatchSelection::File& file) {
              if (file.failure != Core::ReductionFailure::None || file.upToDate)
                  return file.failure;
              return Core::CopyChecks::beforeCopy(
                  file.source, selection.outputFolder(), file.relativeOutput, isProtected);
          });
    report.begin(static_cast<int>(files.size()));
    bool allWouldBeReduced = true;
    for (int k = 0; k < files.size(); ++k) {
        const BatchSelection::File& file = files.at(k);
        Core::ReductionOutcome outcome = file.outcome();
        outcome.failure = failures.at(k);
        const BatchReport::Kind kind = file.upToDate ? BatchReport::Kind::UpToDate : BatchReport::Kind::WouldReduce;
        // As the run names the clash in the file's turn.
        if (!file.yieldsTo.isEmpty())
            outcome.failureDetail = Core::nameHolder(selection.outputFolder(), file.relativeOutput, file.yieldsTo);
        // As the run reports them: a refused file's size is not looked at.
        outcome.sizeBefore = outcome.failed() ? -1 : file.sourceSize;
        allWouldBeReduced = allWouldBeReduced && !outcome.failed();
        report.fileFinished(k, outcome, kind);
    }
    report.runFinished();
    return allWouldBeReduced;
}

} // namespace Cli
