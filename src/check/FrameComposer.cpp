/*
 * Composes one frame per call to next(). It builds a standalone PNG for the frame, reads it row by
 * row with RowReader, and draws each row on the canvas after begin() has disposed of the previous
 * frame. An error is kept in m_error, and every later call then returns false.
 */
#include "check/FrameComposer.h"

#include "check/FramePng.h"
#include "check/Ordinal.h"
#include "check/RowReader.h"

namespace Check {

FrameComposer::FrameComposer(const Animation& animation)
    : m_animation(animation)
    , m_canvas(animation.width, animation.height)
{
}

bool FrameComposer::next()
{
    if (!m_error.empty() || m_next >= m_animation.frames.size())
        return false;
    const AnimationFrame& frame = m_animation.frames[m_next++];
    const std::vector<uint8_t> png = framePng(m_animation, frame);
    RowReader reader(png);
    if (!reader.open())
        return fail(reader.error());
    // Only a frame whose header opens touches the canvas; a frame that fails here leaves it as the
    // previous frame showed it.
    m_changed = {m_canvas.begin(frame.control), frame.control.region};
    // The reader's height is the fcTL region's, since framePng writes that size into the IHDR.
    for (uint32_t y = 0; y < reader.height(); ++y) {
        const uint16_t* row = reader.nextRow();
        if (!row)
            return fail(reader.error());
        m_canvas.drawRow(y, row);
    }
    if (!reader.finish())
        return fail(reader.error());
    return true;
}

bool FrameComposer::fail(std::string why)
{
    // libpng reads the frame's data as IDAT, whichever chunks the file holds it in.
    const AnimationFrame& frame = m_animation.frames[m_next - 1];
    // Replaces the four letters only, keeping the ": ".
    if (frame.fromFdat && why.starts_with("IDAT: "))
        why.replace(0, 4, "fdAT");
    // m_next has already moved past this frame, so it counts from 1.
    m_error = "the " + ordinal(m_next) + " frame: " + why;
    return false;
}

} // namespace Check
