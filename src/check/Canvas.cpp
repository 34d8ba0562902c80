/*
 * Composes an animation's frames on a 16-bit RGBA canvas. begin() carries out the previous frame's
 * dispose op and, for dispose op previous, saves what the new frame's region holds. drawRow() then
 * writes each row by copying it or by over(). begin() must come before a frame's rows, since
 * drawRow() uses the region and blend op it stores.
 */
#include "check/Canvas.h"

#include <algorithm>

namespace Check {

namespace {

constexpr uint64_t kMax = 65535;

// n / d rounded, halves up.
uint16_t rounded(uint64_t n, uint64_t d)
{
    // Adding d before dividing by 2d rounds halves up: rounded(5, 2) is (10 + 2) / 4 = 3 for 2.5,
    // and rounded(7, 3) is (14 + 3) / 6 = 2 for 2.33.
    return uint16_t((2 * n + d) / (2 * d));
}

} // namespace

Canvas::Canvas(uint32_t width, uint32_t height)
    : m_pixels {width, height, std::vector<uint16_t>(size_t(width) * height * 4, 0)}
{
}

Region Canvas::begin(const FrameControl& frame)
{
    Region disposed;
    // The first frame has nothing before it to dispose of; m_saved still holds the region saved
    // for the previous frame, which is read before it is cleared below.
    if (!m_first && m_frame.dispose != 0) {
        disposed = m_frame.region;
        const size_t rowSamples = size_t(disposed.width) * 4;
        for (uint32_t row = 0; row < disposed.height; ++row) {
            uint16_t* to = at(disposed.x, disposed.y + row);
            if (m_frame.dispose == 1)
                std::fill_n(to, rowSamples, 0);
            else
                std::copy_n(m_saved.data() + row * rowSamples, rowSamples, to);
        }
    }
    m_frame = frame;
    m_first = false;
    m_saved.clear();
    // Saving after the disposal keeps exactly what this frame will be drawn over; on the first
    // frame that is the canvas's initial zeros.
    if (m_frame.dispose == 2) {
        const Region& r = m_frame.region;
        const size_t rowSamples = size_t(r.width) * 4;
        m_saved.resize(rowSamples * r.height);
        for (uint32_t row = 0; row < r.height; ++row)
            std::copy_n(at(r.x, r.y + row), rowSamples, m_saved.data() + row * rowSamples);
    }
    return disposed;
}

void Canvas::drawRow(uint32_t y, const uint16_t* samples)
{
    const Region& r = m_frame.region;
    uint16_t* to = at(r.x, r.y + y);
    if (m_frame.blend == 0) {
        std::copy_n(samples, size_t(r.width) * 4, to);
        return;
    }
    for (uint32_t x = 0; x < r.width; ++x)
        over(samples + 4 * x, to + 4 * x);
}

void Canvas::over(const uint16_t* source, uint16_t* destination)
{
    const uint64_t sa = source[3];
    if (sa == kMax) {
        std::copy_n(source, 4, destination);
        return;
    }
    if (sa == 0)
        return;
    // sa is above 0 here, so u + v is never 0; sc * u is at most 65535^3, about 2.8e14, which fits
    // 64 bits.
    const uint64_t u = sa * kMax;
    const uint64_t v = destination[3] * (kMax - sa);
    for (int c = 0; c < 3; ++c)
        destination[c] = rounded(source[c] * u + destination[c] * v, u + v);
    destination[3] = rounded(u + v, kMax);
}

} // namespace Check
