#pragma once

namespace Cli {

class BatchReport;
class BatchSelection;

// A dry run: what would become of each file, told without writing anything: refused by
// the selection's rules (clashes, the records of what has the output names), by the run's
// own checks before a copy (Core::CopyChecks), up to date, or one that the run would
// reduce. A source is read only where a record needs its content compared, or where
// files clash for a name and the first that libpng reads takes it.
// Answers true when every file would be reduced or is up to date.
bool reportDryRun(const BatchSelection& selection, BatchReport& report);

} // namespace Cli
