#pragma once

#include <QList>

#include <functional>

namespace Core {

// The order in which a run that reduces `jobs` files at a time starts them, by their sizes.
// While many files are left, every processor has one, whatever their order; only at the
// end do processors run out of work one by one while the last files finish. So the list's
// last files, eight for each job, start largest first, and the run does not end on a large
// file alone; all before them keep the list's order, so that reports in list order wait
// for no more than those few. Files of one size keep their order; one job keeps the list's.
// The result holds the indices of `count` files; `sizeOf` is asked for those last ones only.
QList<int> startOrder(qsizetype count, int jobs, const std::function<qint64(int)>& sizeOf);

} // namespace Core
