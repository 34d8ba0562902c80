/*
 * Builds the start order: indices kept in list order, with the tail sorted largest first when more
 * than one job runs.
 */
#include "core/batch/StartOrder.h"

#include <QHash>

#include <algorithm>
#include <numeric>

namespace Core {

QList<int> startOrder(qsizetype count, int jobs, const std::function<qint64(int)>& sizeOf)
{
    constexpr int lastPerJob = 8;
    QList<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    if (jobs > 1) {
        // With 100 files and 4 jobs the last 32 are sorted; with 10 files all 10 are.
        const auto last = std::min<qsizetype>(count, qsizetype(lastPerJob) * jobs);
        QHash<int, qint64> sizes;
        for (auto it = order.end() - last; it != order.end(); ++it)
            sizes.insert(*it, sizeOf(*it));
        std::stable_sort(
            order.end() - last, order.end(), [&](int a, int b) { return sizes.value(a) > sizes.value(b); });
    }
    return order;
}

} // namespace Core
