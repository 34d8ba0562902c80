/*
 * Returns indices in list order; with several jobs the last eight per job are stably sorted
 * largest first, so 2 jobs and 20 files leave the first 4 in place.
 */
#include "core/StartOrder.h"

#include <algorithm>
#include <numeric>

namespace Core {

QList<int> startOrder(const QList<qint64>& sizes, int jobs)
{
    constexpr int lastPerJob = 8;
    QList<int> order(sizes.size());
    std::iota(order.begin(), order.end(), 0);
    if (jobs > 1) {
        const auto last = std::min<qsizetype>(order.size(), qsizetype(lastPerJob) * jobs);
        std::stable_sort(order.end() - last, order.end(), [&](int a, int b) { return sizes.at(a) > sizes.at(b); });
    }
    return order;
}

} // namespace Core
