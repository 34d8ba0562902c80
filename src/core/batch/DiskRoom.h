#pragma once

#include "core/processes/ToolEnd.h"
#include "core/reduction/ReductionOutcome.h"

#include <QHash>
#include <QtGlobal>

#include <deque>
#include <set>

namespace Core {

// Shares the room on the output folder's disk among a run's files. A file holds room from
// its copy until it is done. A copy made ahead of a free reducer goes only into room that
// the files being reduced will not need. A file that found the disk full while others
// held room may have failed only for the room they took: a copy waits until one of them
// has ended, and a file whose copy or reducer failed is put back, to be done again alone
// once nothing else holds room. With the disk to itself, a file that finds it full fails:
// nothing waits for room that nobody will free. Files are known by their index in the run.
class DiskRoom
{
public:
    // Whether a copy may be made now: not while one waits for room, nor while a file put
    // back runs alone.
    bool mayCopy() const { return !m_waitingForRoom && m_alone < 0; }
    // The file put back longest ago, once nothing holds room; it runs alone from now on,
    // until it ends or is put back again. -1 when there is none, or others still hold room.
    int takePutBack();

    // Whether a copy ahead of this size leaves room for what the files being reduced may
    // still write, each a new file as large as its copy. availableBytes is the disk's free
    // room, negative when it is not known (then there is room).
    bool roomToCopyAhead(qint64 sourceBytes, qint64 availableBytes) const;

    // The file's copy of this many bytes is in the output folder.
    void hold(int index, qint64 copiedBytes);
    // The file's reducer has ended: it writes nothing more, and room may have come free.
    void reduced(int index);
    // A copy found the disk full while others held room: no copy is made until one of them
    // has been reduced or has ended.
    void waitForRoom() { m_waitingForRoom = true; }
    // True when nothing of the run holds room.
    bool isFree() const { return m_holders.empty(); }

    // True when a file that ended this way, with this much room left as its reducer ended
    // (negative when not known), may have failed for want of room: besides a full disk, a
    // reducer that failed with less room left than a new file beside the copy needs, and
    // one that exited as if it had written its output and left none that passes its check.
    static bool mayHaveLackedRoom(const ReductionOutcome& outcome, const ToolEnd& end, qint64 roomAtEnd);
    // Puts back a file that lacked room, when others held room beside it: its copy has
    // gone, and it starts again from nothing. False, and nothing changes, for a file that
    // had the disk to itself: it has failed.
    bool putBack(int index);
    // The file is done: the room it held comes free.
    void ended(int index) { release(index); }

private:
    void release(int index);

    bool m_waitingForRoom = false;
    // The files that hold room, and the bytes each may write while it is reduced.
    std::set<int> m_holders;
    QHash<int, qint64> m_mayWrite;
    // The files that held room at some time while another did.
    std::set<int> m_shared;
    // The files put back, in order, and the one of them that now runs alone, or -1.
    std::deque<int> m_putBack;
    int m_alone = -1;
};

} // namespace Core
