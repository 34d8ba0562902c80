#include "core/StartOrder.h"

#include <algorithm>
#include <numeric>

namespace Core {

QList<int> largestFirst(const QList<qint64>& sizes)
{
    QList<int> order(sizes.size());
    std::iota(order.begin(), order.end(), 0);
    std::ranges::stable_sort(order, [&](int a, int b) { return sizes.at(a) > sizes.at(b); });
    return order;
}

} // namespace Core
