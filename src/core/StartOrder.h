#pragma once

#include <QList>

namespace Core {

// The order in which a run that reduces several files at a time starts them: the largest
// first, so that the files left at the end, when processors run out of work one by one,
// are small ones; files of one size in list order. The result holds the files' indices.
QList<int> largestFirst(const QList<qint64>& sizes);

} // namespace Core
