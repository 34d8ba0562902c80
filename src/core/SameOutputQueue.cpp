/*
 * Hands out file indices so that files sharing an output key run in list order: next() skips files
 * still behind an earlier one with their key, ended() releases the next one of that key once the
 * cursor has passed it, and released indices go first.
 */
#include "core/SameOutputQueue.h"

#include <climits>

namespace Core {

void SameOutputQueue::append(const QString& outputKey)
{
    m_keys.append(outputKey);
    m_byOutput[outputKey].append(m_count);
    ++m_count;
}

bool SameOutputQueue::isFirstForOutput(int index) const
{
    return m_byOutput.value(m_keys.at(index)).constFirst() == index;
}

int SameOutputQueue::next()
{
    while (m_cursor < m_count && !isFirstForOutput(m_cursor))
        ++m_cursor;
    const int released = m_released.empty() ? INT_MAX : *m_released.begin();
    const int fromCursor = m_cursor < m_count ? m_cursor : INT_MAX;
    // The lowest released index wins only when it comes before the cursor's file, so earlier files
    // keep their turn.
    if (released < fromCursor) {
        m_released.erase(m_released.begin());
        return released;
    }
    if (fromCursor == INT_MAX)
        return -1;
    ++m_cursor;
    return fromCursor;
}

void SameOutputQueue::giveBack(int index)
{
    m_released.insert(index);
}

void SameOutputQueue::ended(int index)
{
    QList<int>& sameOutput = m_byOutput[m_keys.at(index)];
    sameOutput.removeOne(index);
    // One the cursor has not reached yet is taken in its turn.
    if (!sameOutput.isEmpty() && sameOutput.constFirst() < m_cursor)
        m_released.insert(sameOutput.constFirst());
}

} // namespace Core
