/*
 * Keeps the smallest Smaller result offered so far, under one mutex, so that rounds on other
 * threads can offer while a caller takes.
 */
#include "engine/BestSoFar.h"

#include <utility>

namespace Engine {

bool BestSoFar::wouldKeep(size_t size) const
{
    const std::lock_guard lock(m_mutex);
    // Also true while nothing Smaller is kept, so the first size is always wanted.
    return m_best.status != Result::Status::Smaller || size < m_best.bytes.size();
}

void BestSoFar::offer(Result result)
{
    // Other statuses are dropped without the lock; an equal size keeps the earlier result.
    if (result.status != Result::Status::Smaller)
        return;
    const std::lock_guard lock(m_mutex);
    if (m_best.status != Result::Status::Smaller || result.bytes.size() < m_best.bytes.size())
        m_best = std::move(result);
}

Result BestSoFar::take()
{
    const std::lock_guard lock(m_mutex);
    // Resets to a default Invalid result, so a second take gives Invalid.
    return std::exchange(m_best, Result());
}

} // namespace Engine
