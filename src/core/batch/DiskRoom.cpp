#include "core/batch/DiskRoom.h"

#include <algorithm>

namespace Core {

int DiskRoom::takePutBack()
{
    if (m_putBack.empty() || !m_holders.empty())
        return -1;
    m_alone = m_putBack.front();
    m_putBack.pop_front();
    return m_alone;
}

bool DiskRoom::roomToCopyAhead(qint64 sourceBytes, qint64 availableBytes) const
{
    qint64 needed = sourceBytes;
    for (const qint64 bytes : m_mayWrite)
        needed += bytes;
    return availableBytes < 0 || availableBytes > needed;
}

void DiskRoom::hold(int index, qint64 copiedBytes)
{
    m_holders.insert(index);
    m_mayWrite.insert(index, std::max<qint64>(0, copiedBytes));
    if (m_holders.size() > 1)
        m_shared.insert(m_holders.begin(), m_holders.end());
}

void DiskRoom::reduced(int index)
{
    m_mayWrite.remove(index);
    m_waitingForRoom = false;
}

bool DiskRoom::mayHaveLackedRoom(const ReductionOutcome& outcome, const ToolEnd& end, qint64 roomAtEnd)
{
    if (outcome.failure == ReductionFailure::OutputFolderFull)
        return true;
    if (end.how != ToolEnd::How::Exited)
        return false;
    switch (outcome.failure) {
    case ReductionFailure::OptimiserFailed:
        return roomAtEnd >= 0 && roomAtEnd < outcome.sizeBefore;
    // optipng that finds no room for the last of its file exits 0 all the same, having
    // written nothing: a small output is written only as the file closes, and optipng does
    // not look at what closing said. The room it lacked is back by the time it ends (it
    // removed the copy it replaced), so it cannot be told from the room left. (An output
    // that cannot be read fails as one whose pixels differ; an unreadable source is no
    // sign of a full disk.)
    case ReductionFailure::NoOutputLeft:
    case ReductionFailure::PixelsDiffer:
        return end.code == 0;
    default:
        return false;
    }
}

bool DiskRoom::putBack(int index)
{
    if (!m_shared.count(index))
        return false;
    release(index);
    m_putBack.push_back(index);
    return true;
}

void DiskRoom::release(int index)
{
    m_holders.erase(index);
    m_mayWrite.remove(index);
    m_shared.erase(index);
    if (m_alone == index)
        m_alone = -1;
    m_waitingForRoom = false;
}

} // namespace Core
