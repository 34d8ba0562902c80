#pragma once

namespace Cli {

class BatchReport;
class BatchSelection;

// A dry run: what would become of each file, told without writing anything and without
// reading the sources: refused by the selection's rules, by a source its copy would
// replace or by a source that is not there, up to date, or one that the run would reduce.
// Answers true when every file would be reduced or is up to date.
bool reportDryRun(const BatchSelection& selection, BatchReport& report);

} // namespace Cli
