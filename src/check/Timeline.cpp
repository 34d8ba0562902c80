#include "check/Timeline.h"

#include "check/Ordinal.h"
#include "check/PictureRegions.h"

namespace Check {

Timeline::Timeline(const Animation& animation)
    : m_frames(animation)
{
}

bool Timeline::next()
{
    if (!m_error.empty() || !startPicture())
        return false;
    while (m_frames.next()) {
        // Before this frame the canvas was the picture: only where the frame changed it
        // can it differ now.
        if (firstDifference(m_frames.canvas(), m_picture, m_frames.changed())) {
            m_nextStarted = true;
            return true;
        }
        if (!addDelay())
            return false;
    }
    if (!m_frames.error().empty()) {
        m_error = m_frames.error();
        return false;
    }
    return true;
}

// The picture the composer's canvas shows now, from the frame it composed last.
bool Timeline::startPicture()
{
    if (m_shown == 0) {
        if (!m_frames.next()) {
            m_error = m_frames.error().empty() ? "an animation of no frames" : m_frames.error();
            return false;
        }
        m_picture = m_frames.canvas();
        m_changed = {Region {0, 0, m_picture.width, m_picture.height}, Region {}};
    } else if (m_nextStarted) {
        m_changed = m_frames.changed();
        copyRegions(m_frames.canvas(), m_picture, m_changed);
    } else {
        return false;
    }
    ++m_shown;
    m_nextStarted = false;
    m_duration = {};
    return addDelay();
}

bool Timeline::addDelay()
{
    const FrameControl& frame = m_frames.control();
    if (m_duration.add(frame.delayNumerator, frame.delayDenominator))
        return true;
    m_error = "the delays of the " + ordinal(m_shown) + " displayed frame add up past what the check sums exactly";
    return false;
}

} // namespace Check
