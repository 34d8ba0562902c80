#pragma once

#include "core/reduction/ReductionOutcome.h"

#include <QList>
#include <QString>

#include <set>

namespace Cli {

// Tells a failure that ends the batch from one file's own. An output folder that has gone,
// or that cannot be written, fails every file left. A full disk does so only once it has
// no room for the smallest file left: a file too large for the room may leave room enough
// for smaller ones. Asked only about a file's final outcome, after the run's own retries
// for room that other files held.
class RunLevelFailure
{
public:
    // The sizes of the run's files by index, -1 where unknown.
    RunLevelFailure(const QString& outputFolder, const QList<qint64>& sizes);

    // Called once for each file of the run as it ends.
    bool endsRun(int index, const Core::ReductionOutcome& outcome);

private:
    bool folderWritable() const;
    qint64 room() const;

    QString m_outputFolder;
    QList<qint64> m_sizes;
    // The sizes of the files not ended yet.
    std::multiset<qint64> m_left;
};

} // namespace Cli
