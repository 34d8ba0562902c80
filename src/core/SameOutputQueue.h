#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <set>

namespace Core {

// Hands out a run's files in list order, but holds back a file until every earlier file
// with the same output has ended, so that files sharing an output name are done one after
// the other, in list order, whatever the number of jobs. Files are known by their index
// in the list; outputs by a key that is equal for names that reach the same path.
class SameOutputQueue
{
public:
    // Adds the next file of the list.
    void append(const QString& outputKey);
    int count() const { return m_count; }

    // The next file that may start: one held back and since released, or one given back,
    // when it comes before the next in the list; else the next in the list whose output no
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
    // The files before the cursor have been taken or passed over; one passed over for an
    // earlier file with its output is released here once that file ends.
    int m_cursor = 0;
    std::set<int> m_released;
};

} // namespace Core
