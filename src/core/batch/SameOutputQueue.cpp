/*
 * Keeps each output's files, not yet ended, in list order. A cursor walks the turns and skips
 * files that are not first for their output; ended() and giveBack() put skipped or returned turns
 * into a sorted set, which next() serves before the cursor.
 */
#include "core/batch/SameOutputQueue.h"

#include <climits>

namespace Core {

void SameOutputQueue::append(const QString& outputKey)
{
    m_keys.append(outputKey);
    m_byOutput[outputKey].append(m_count);
    m_order.append(m_count);
    m_turn.append(m_count);
    ++m_count;
}

void SameOutputQueue::setTurns(const QList<int>& order)
{
    Q_ASSERT(order.size() == m_count && m_cursor == 0);
    m_order = order;
    for (int turn = 0; turn < m_count; ++turn)
        m_turn[m_order.at(turn)] = turn;
}

bool SameOutputQueue::isFirstForOutput(int index) const
{
    return m_byOutput.value(m_keys.at(index)).constFirst() == index;
}

int SameOutputQueue::next()
{
    // Turns passed over here are not lost: ended() releases them once the earlier file with that
    // output ends.
    while (m_cursor < m_count && !isFirstForOutput(m_order.at(m_cursor)))
        ++m_cursor;
    // INT_MAX stands for no released turn, so the comparison below can never pick it.
    const int released = m_released.empty() ? INT_MAX : *m_released.begin();
    if (released < m_cursor) {
        m_released.erase(m_released.begin());
        return m_order.at(released);
    }
    if (m_cursor == m_count)
        return -1;
    return m_order.at(m_cursor++);
}

void SameOutputQueue::giveBack(int index)
{
    m_released.insert(m_turn.at(index));
}

void SameOutputQueue::ended(int index)
{
    QList<int>& sameOutput = m_byOutput[m_keys.at(index)];
    sameOutput.removeOne(index);
    // One the cursor has not reached yet is taken in its turn.
    if (!sameOutput.isEmpty() && m_turn.at(sameOutput.constFirst()) < m_cursor)
        m_released.insert(m_turn.at(sameOutput.constFirst()));
}

} // namespace Core
