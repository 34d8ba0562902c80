#include "png/FramePlan.h"

#include "png/Canvas.h"

#include <algorithm>
#include <cstdint>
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

// Whether blending over the canvas can make each pixel of the region that changes: one
// that ends opaque, or one drawn on a fully transparent pixel and not itself transparent,
// is copied as it is; a translucent one over anything else would be mixed.
bool blendsOver(const Image& under, const Image& shown, const FrameControl& region)
{
    bool exact = true;
    under.visit([&](const auto* a) {
        shown.visit([&](const auto* b) {
            const auto max = shown.maxSample();
            for (size_t y = region.y; y < region.y + size_t(region.height) && exact; ++y) {
                for (size_t x = region.x; x < region.x + size_t(region.width); ++x) {
                    const size_t at = (y * shown.width + x) * 4;
                    if (b[at + 3] != max && !std::equal(a + at, a + at + 4, b + at)
                        && (a[at + 3] != 0 || b[at + 3] == 0)) {
                        exact = false;
                        break;
                    }
                }
            }
        });
    });
    return exact;
}

// The canvas of the new file as each new frame is drawn on it: what the frame before showed,
// and what that frame was drawn on, for its dispose op.
class NewCanvas
{
public:
    // The canvas the next frame is drawn on, once the last frame's region has been disposed
    // of by the op.
    Image under(uint8_t dispose) const
    {
        Image canvas = m_shown;
        if (dispose == 0)
            return canvas;
        const FrameControl& r = m_region;
        canvas.visit([&](auto* to) {
            m_under.visit([&](const auto* from) {
                for (size_t y = r.y; y < r.y + size_t(r.height); ++y) {
                    const size_t at = (y * canvas.width + r.x) * 4;
                    for (size_t i = at; i < at + size_t(r.width) * 4; ++i)
                        to[i] = dispose == 1 ? 0 : decltype(+*to)(from[i]);
                }
            });
        });
        return canvas;
    }

    void drawn(Image under, const Image& shown, const FrameControl& region)
    {
        m_under = std::move(under);
        m_shown = shown;
        m_region = region;
    }

    const Image& shown() const { return m_shown; }

private:
    Image m_shown;
    Image m_under;
    FrameControl m_region;
};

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
    NewCanvas canvas;
    const bool whole = replay(pictures, animation, [&](size_t i, const Image& shown) {
        FrameControl control = animation.frames[i].control;
        control.dispose = 0;
        control.blend = 0;
        Image under;
        FrameControl region;
        if (i == 0) {
            under.reset(shown.width, shown.height, shown.wide);
            region.width = shown.width;
            region.height = shown.height;
        } else if (changedRegion(canvas.shown(), shown).width == 0) {
            Frame& last = plan.m_frames.back();
            if (const auto sum = addedDelays(last.control.delayNumerator, last.control.delayDenominator,
                    control.delayNumerator, control.delayDenominator)) {
                last.control.delayNumerator = sum->first;
                last.control.delayDenominator = sum->second;
                return true;
            }
            // A delay that cannot be added becomes a frame that changes nothing.
            under = canvas.under(0);
            region.width = region.height = 1;
        } else {
            // The last frame's dispose op that leaves the least to draw: its region kept,
            // cleared, or put back as it was (not after the first frame, where that clears).
            uint64_t least = UINT64_MAX;
            Frame& last = plan.m_frames.back();
            const int ops = plan.m_frames.size() > 1 ? 3 : 2;
            for (int op = 0; op < ops; ++op) {
                const auto dispose = uint8_t(op);
                Image candidate = canvas.under(dispose);
                const FrameControl changed = changedRegion(candidate, shown);
                if (uint64_t(changed.width) * changed.height < least) {
                    least = uint64_t(changed.width) * changed.height;
                    last.control.dispose = dispose;
                    region = changed;
                    under = std::move(candidate);
                }
            }
            if (region.width == 0)
                region.width = region.height = 1;
        }
        control.x = region.x;
        control.y = region.y;
        control.width = region.width;
        control.height = region.height;
        if (overUnchanged && i > 0 && blendsOver(under, shown, control))
            control.blend = 1;
        plan.m_frames.push_back({i, control});
        canvas.drawn(std::move(under), shown, control);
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
    NewCanvas canvas;
    return replay(pictures, animation, [&](size_t i, const Image& shown) {
        if (next == m_frames.size() || m_frames[next].sourceFrame != i)
            return true;
        const FrameControl& control = m_frames[next].control;
        Image under;
        if (next == 0)
            under.reset(shown.width, shown.height, shown.wide);
        else
            under = canvas.under(m_frames[next - 1].control.dispose);
        const Image frame = cropped(shown, control, pictures.interlaced());
        Image over;
        if (control.blend == 1) {
            over = frame;
            clearUnchanged(over, under, control);
        }
        canvas.drawn(std::move(under), shown, control);
        return take(next++, frame, control.blend == 1 ? &over : nullptr);
    });
}

} // namespace Engine
