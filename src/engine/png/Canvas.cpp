/*
 * Replays an animation's frames onto a canvas of four samples a pixel, 8- or 16-bit. Every routine
 * reaches the samples through visit, so one generic body serves either sample type. Each frame
 * needs one show call and then one dispose call before the next show. show saves the region that
 * the "previous" op needs in m_saved, and dispose uses it and releases it. changedRegion and
 * cropped let a frame be cut down to only the pixels it changes.
 */
#include "png/Canvas.h"

#include <algorithm>
#include <type_traits>

namespace Engine {

namespace {

// Copies a rectangle of samples, four a pixel, between images of one sample type.
template<class To, class From>
void copyRegion(To* to, size_t toWidth, size_t toX, size_t toY, const From* from, size_t fromWidth, size_t fromX,
    size_t fromY, size_t width, size_t height)
{
    for (size_t row = 0; row < height; ++row) {
        // Offsets count samples, not pixels. For example, with fromWidth 10, fromX 2, fromY 1 and
        // row 0, the offset is (1·10 + 2)·4 = 48.
        const From* in = from + ((fromY + row) * fromWidth + fromX) * 4;
        To* out = to + ((toY + row) * toWidth + toX) * 4;
        std::transform(in, in + width * 4, out, [](From v) { return To(v); });
    }
}

} // namespace

Canvas::Canvas(uint32_t width, uint32_t height, bool wide)
{
    m_shown.reset(width, height, wide);
}

bool Canvas::show(const Image& frame, const FrameControl& control, bool first)
{
    m_control = control;
    // Once dispose is set to 1 here, no region is saved for this frame.
    if (first && m_control.dispose == 2)
        m_control.dispose = 1;
    const size_t canvasWidth = m_shown.width;
    // The region is saved before the frame is drawn, so dispose can put back what the canvas held
    // before this frame.
    if (m_control.dispose == 2) {
        m_saved.reset(control.width, control.height, m_shown.wide);
        m_saved.visit([&](auto* saved) {
            m_shown.visit([&](const auto* shown) {
                copyRegion(saved, control.width, 0, 0, shown, canvasWidth, control.x, control.y, control.width,
                    control.height);
            });
        });
    }
    bool exact = true;
    m_shown.visit([&](auto* canvas) {
        frame.visit([&](const auto* samples) {
            using Sample = std::remove_cvref_t<decltype(*canvas)>;
            // The "source" blend replaces the region whole, transparent pixels included.
            if (control.blend == 0) {
                copyRegion(canvas, canvasWidth, control.x, control.y, samples, control.width, 0, 0, control.width,
                    control.height);
                return;
            }
            // An alpha equal to the frame's largest sample value means a fully opaque pixel.
            const auto opaque = frame.maxSample();
            for (size_t row = 0; row < control.height; ++row) {
                const auto* in = samples + row * control.width * 4;
                Sample* out = canvas + ((control.y + row) * canvasWidth + control.x) * 4;
                for (size_t x = 0; x < control.width; ++x, in += 4, out += 4) {
                    // Over a fully transparent pixel, the "over" blend leaves the canvas
                    // unchanged.
                    if (in[3] == 0)
                        continue;
                    // The pixel is still copied in below, so after a false return the canvas no
                    // longer matches what a viewer shows.
                    if (in[3] != opaque && out[3] != 0)
                        exact = false;
                    // An opaque pixel, or a translucent one over a fully transparent pixel, blends
                    // to exactly the frame's own samples, so a copy is exact.
                    std::transform(in, in + 4, out, [](auto v) { return Sample(v); });
                }
            }
        });
    });
    return exact;
}

void Canvas::dispose()
{
    const FrameControl& c = m_control;
    const size_t canvasWidth = m_shown.width;
    m_shown.visit([&](auto* canvas) {
        // The "background" op clears the region to transparent black, setting all four samples to
        // 0.
        if (c.dispose == 1) {
            for (size_t row = 0; row < c.height; ++row) {
                auto* out = canvas + ((c.y + row) * canvasWidth + c.x) * 4;
                std::fill(out, out + size_t(c.width) * 4, 0);
            }
        } else if (c.dispose == 2) {
            m_saved.visit([&](const auto* saved) {
                copyRegion(canvas, canvasWidth, c.x, c.y, saved, c.width, 0, 0, c.width, c.height);
            });
        }
    });
    // The saved region is released so that a later frame without the "previous" op does not carry
    // it.
    m_saved = Image();
}

FrameControl changedRegion(const Image& before, const Image& after)
{
    // left and top start past the image and bottom starts at 0, so if no row differs, bottom stays
    // 0 and marks the images as equal.
    uint32_t left = after.width, right = 0, top = after.height, bottom = 0;
    before.visit([&](const auto* a) {
        after.visit([&](const auto* b) {
            for (uint32_t y = 0; y < after.height; ++y) {
                const size_t row = size_t(y) * after.width * 4;
                const auto* pa = a + row;
                const auto* pb = b + row;
                uint32_t first = 0;
                // Each row is scanned from the left to its first differing pixel, then from the
                // right to its last one. For example, in a row of 8 pixels where only pixels 2 and
                // 5 differ, first is 2 and last is 5, which widens the region to columns 2 to 5.
                while (first < after.width && std::equal(pa + first * 4, pa + first * 4 + 4, pb + first * 4))
                    ++first;
                if (first == after.width)
                    continue;
                uint32_t last = after.width - 1;
                // This loop cannot pass below first, because the pixel at first differs.
                while (std::equal(pa + last * 4, pa + last * 4 + 4, pb + last * 4))
                    --last;
                left = std::min(left, first);
                right = std::max(right, last + 1);
                top = std::min(top, y);
                // Rows are visited in order, so bottom ends one past the last row that differs.
                bottom = y + 1;
            }
        });
    });
    FrameControl region;
    // If nothing differs, the region stays all zeros, with a width of 0.
    if (bottom > 0) {
        region.x = left;
        region.y = top;
        region.width = right - left;
        region.height = bottom - top;
    }
    return region;
}

Image cropped(const Image& image, const FrameControl& region, bool interlaced)
{
    Image out;
    out.reset(region.width, region.height, image.wide);
    out.interlaced = interlaced;
    out.visit([&](auto* to) {
        image.visit([&](const auto* from) {
            // Only the region is copied, into the new image's origin, with a row width equal to
            // the region's width.
            copyRegion(to, region.width, 0, 0, from, image.width, region.x, region.y, region.width, region.height);
        });
    });
    return out;
}

} // namespace Engine
