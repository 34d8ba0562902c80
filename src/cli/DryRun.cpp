#include "cli/DryRun.h"

#include "cli/BatchReport.h"
#include "cli/BatchSelection.h"
#include "core/SameFileCheck.h"

#include <QFileInfo>

namespace Cli {

bool reportDryRun(const BatchSelection& selection, BatchReport& report)
{
    Core::SameFileCheck sources;
    for (const QString& source : selection.allSources())
        sources.add(source);
    const QList<BatchSelection::File>& files = selection.files();
    report.begin(static_cast<int>(files.size()));
    bool allWouldBeReduced = true;
    for (int k = 0; k < files.size(); ++k) {
        const BatchSelection::File& file = files.at(k);
        Core::ReductionOutcome outcome;
        outcome.source = file.source;
        outcome.output = file.output;
        outcome.failure = file.failure;
        outcome.failureDetail = file.failureDetail;
        outcome.sizeAfter = file.upToDate ? file.outputSize : -1;
        const BatchReport::Kind kind = file.upToDate ? BatchReport::Kind::UpToDate : BatchReport::Kind::WouldReduce;
        if (outcome.reduced() && !file.upToDate) {
            // The run's own checks before its copy, in the same order.
            const QFileInfo info(file.source);
            if (sources.wouldReplace(file.output))
                outcome.failure = Core::ReductionFailure::WouldReplaceSource;
            else if (!info.isFile())
                outcome.failure
                    = info.exists() ? Core::ReductionFailure::NotRegularFile : Core::ReductionFailure::NotFound;
        }
        // As the run reports them: a refused file's size is not looked at.
        outcome.sizeBefore = outcome.reduced() ? file.sourceSize : -1;
        allWouldBeReduced = allWouldBeReduced && outcome.reduced();
        report.fileFinished(k, outcome, kind);
    }
    report.runFinished();
    return allWouldBeReduced;
}

} // namespace Cli
