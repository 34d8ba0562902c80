#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <set>

namespace Core {

// Hands out a run's files in their turns, list order unless told otherwise, but holds back
// a file until every earlier file in the list with the same output has ended, so that files
// sharing an output name are done one after the other, in list order, whatever the turns
// and the number of jobs. Files are known by their index in the list; outputs by a key
// that is equal for names that reach the same path.
class SameOutputQueue
{
public:
    // Adds the next file of the list.
    void append(const QString& outputKey);
    // The files' indices in the order of their turns, once all are added.
    void setTurns(const QList<int>& order);
    int count() const { return m_count; }

    // The next file that may start: one held back and since released, or one given back,
    // when its turn comes before the next one's; else the next in turn whose output no
    // earlier file still has. -1 when none may start now.
    int next();
    // A file taken by next() that cannot start yet: it is taken again before later files.
    void giveBack(int index);
    // The file has ended, done or failed: the next file with its output may start.
    void ended(int index);
    // True while files are left to hand out, even if they must wait for others first.
    bool hasMore() const { return !m_released.empty() || m_cursor < m_count; }

private:
    bool isFirstForOutput(int index) const;

    QList<QString> m_keys;
    // The files not yet ended of each output, in list order.
    QHash<QString, QList<int>> m_byOutput;
    int m_count = 0;
    // The file of each turn, and the turn of each file.
    QList<int> m_order;
    QList<int> m_turn;
    // The turns before the cursor have been taken or passed over; one passed over for an
    // earlier file with its output is released here once that file ends.
    int m_cursor = 0;
    std::set<int> m_released;
};

} // namespace Core
