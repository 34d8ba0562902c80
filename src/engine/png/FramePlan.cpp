#include "png/FramePlan.h"

#include "png/Canvas.h"

#include <algorithm>
#include <numeric>

namespace Engine {

namespace {

// Shows the source's frames one after the other, calling shown(i, canvas) once frame i is on
// the canvas; false, and stops, when shown does, a frame cannot be decoded, or a blend mixes
// colours.
bool replay(const AnimationPictures& pictures, const Animation& animation,
    const std::function<bool(size_t, const Image&)>& shown)
{
    Canvas canvas(pictures.canvasWidth(), pictures.canvasHeight(), pictures.wide());
    for (size_t i = 0; i < animation.frames.size(); ++i) {
        Image frame;
        if (!pictures.decode(pictures.ofFrame(i), frame).empty())
            return false;
        if (!canvas.show(frame, animation.frames[i].control, i == 0))
            return false;
        frame = Image();
        if (!shown(i, canvas.shown()))
            return false;
        canvas.dispose();
    }
    return true;
}

// Whether every pixel of the region that differs between the canvases is opaque after.
bool changesOpaque(const Image& before, const Image& after, const FrameControl& region)
{
    bool opaque = true;
    before.visit([&](const auto* a) {
        after.visit([&](const auto* b) {
            const auto max = after.maxSample();
            for (size_t y = region.y; y < region.y + size_t(region.height) && opaque; ++y) {
                for (size_t x = region.x; x < region.x + size_t(region.width); ++x) {
                    const size_t at = (y * after.width + x) * 4;
                    if (b[at + 3] != max && !std::equal(a + at, a + at + 4, b + at)) {
                        opaque = false;
                        break;
                    }
                }
            }
        });
    });
    return opaque;
}

// Makes transparent black each pixel of a frame cut from the canvas at the region that is
// the same on the canvas before it.
void clearUnchanged(Image& frame, const Image& before, const FrameControl& region)
{
    frame.visit([&](auto* f) {
        before.visit([&](const auto* a) {
            for (size_t y = 0; y < region.height; ++y) {
                for (size_t x = 0; x < region.width; ++x) {
                    auto* p = f + (y * region.width + x) * 4;
                    const auto* q = a + ((region.y + y) * before.width + region.x + x) * 4;
                    if (std::equal(p, p + 4, q))
                        std::fill(p, p + 4, 0);
                }
            }
        });
    });
}

} // namespace

std::optional<std::pair<uint16_t, uint16_t>> addedDelays(uint16_t n1, uint16_t d1, uint16_t n2, uint16_t d2)
{
    const uint64_t a = d1 ? d1 : 100, b = d2 ? d2 : 100;
    uint64_t numerator = uint64_t(n1) * b + uint64_t(n2) * a;
    uint64_t denominator = a * b;
    const uint64_t common = std::gcd(numerator, denominator);
    if (common > 1) {
        numerator /= common;
        denominator /= common;
    }
    if (numerator > 65535 || denominator > 65535)
        return std::nullopt;
    return std::pair(uint16_t(numerator), uint16_t(denominator));
}

FramePlan FramePlan::asStored(const Animation& animation)
{
    FramePlan plan;
    for (size_t i = 0; i < animation.frames.size(); ++i)
        plan.m_frames.push_back({i, animation.frames[i].control});
    return plan;
}

std::optional<FramePlan> FramePlan::recomposed(
    const AnimationPictures& pictures, const Animation& animation, bool overUnchanged)
{
    FramePlan plan;
    plan.m_recomposed = true;
    plan.m_overUnchanged = overUnchanged;
    Image before;
    const bool whole = replay(pictures, animation, [&](size_t i, const Image& shown) {
        FrameControl control = animation.frames[i].control;
        control.dispose = 0;
        control.blend = 0;
        FrameControl region;
        if (i == 0) {
            region.width = shown.width;
            region.height = shown.height;
        } else {
            region = changedRegion(before, shown);
        }
        if (region.width == 0) {
            Frame& last = plan.m_frames.back();
            if (const auto sum = addedDelays(last.control.delayNumerator, last.control.delayDenominator,
                    control.delayNumerator, control.delayDenominator)) {
                last.control.delayNumerator = sum->first;
                last.control.delayDenominator = sum->second;
                return true;
            }
            // A delay that cannot be added becomes a frame that changes nothing.
            region.width = region.height = 1;
        }
        control.x = region.x;
        control.y = region.y;
        control.width = region.width;
        control.height = region.height;
        if (overUnchanged && i > 0 && changesOpaque(before, shown, control))
            control.blend = 1;
        plan.m_frames.push_back({i, control});
        before = shown;
        return true;
    });
    if (!whole)
        return std::nullopt;
    return plan;
}

bool FramePlan::forEachFrame(const AnimationPictures& pictures, const Animation& animation, const TakeFrame& take) const
{
    if (!m_recomposed) {
        for (size_t k = 0; k < m_frames.size(); ++k) {
            Image frame;
            if (!pictures.decode(pictures.ofFrame(m_frames[k].sourceFrame), frame).empty() || !take(k, frame, nullptr))
                return false;
        }
        return true;
    }
    size_t next = 0;
    Image before;
    return replay(pictures, animation, [&](size_t i, const Image& shown) {
        if (next == m_frames.size() || m_frames[next].sourceFrame != i)
            return true;
        const FrameControl& control = m_frames[next].control;
        const Image frame = cropped(shown, control, pictures.interlaced());
        Image over;
        if (control.blend == 1) {
            over = frame;
            clearUnchanged(over, before, control);
        }
        if (m_overUnchanged)
            before = shown;
        return take(next++, frame, control.blend == 1 ? &over : nullptr);
    });
}

} // namespace Engine
