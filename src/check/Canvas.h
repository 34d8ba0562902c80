#pragma once

#include "check/AnimationChunks.h"
#include "check/Pixels.h"

#include <cstdint>
#include <vector>

namespace Check {

// The canvas an animation's frames are composed on, at 16-bit RGBA with straight alpha
// (colours under full transparency kept), by APNG's rules: it starts transparent black;
// a frame's dispose op acts on its region once it has shown, before the next frame.
class Canvas
{
public:
    Canvas(uint32_t width, uint32_t height);

    // Disposes of the previous frame as it asked and gets ready to draw this one: returns
    // the region the disposal changed, which may be empty. Dispose op previous on the
    // first frame restores the transparent black it was drawn on, which is disposal to
    // background, as APNG has it.
    Region begin(const FrameControl& frame);
    // Row y of the frame, in its region: its samples replace the canvas's (blend op
    // source) or go over them (blend op over).
    void drawRow(uint32_t y, const uint16_t* samples);

    const Pixels& pixels() const { return m_pixels; }

    // One pixel over another, straight alpha, in exact integers with M = 65535:
    //   u = sa * M, v = da * (M - sa),
    //   alpha = round((u + v) / M), colour = round((sc * u + dc * v) / (u + v)),
    // rounding halves up. sa = M leaves the source as it is and sa = 0 the destination
    // (its colour too); da = 0 gives the source.
    static void over(const uint16_t* source, uint16_t* destination);

private:
    uint16_t* at(uint32_t x, uint32_t y) { return m_pixels.rgba.data() + (size_t(y) * m_pixels.width + x) * 4; }

    Pixels m_pixels;
    FrameControl m_frame;
    bool m_first = true;
    // What the frame's region held before it, for dispose op previous.
    std::vector<uint16_t> m_saved;
};

} // namespace Check
