#pragma once

#include "png/Animation.h"
#include "png/AnimationPictures.h"
#include "png/Image.h"

#include <functional>
#include <optional>
#include <vector>

namespace Engine {

// The frames of the new file. Either the frames as stored, each kept with its region and
// ops; or frames made again from what the animation shows: each frame cut to the region
// where the canvas changes, blended as a copy and left on the canvas, and frames that show
// nothing new merged into the one before, their delays added.
class FramePlan
{
public:
    struct Frame
    {
        size_t sourceFrame = 0; // the first of the source's frames it stands for
        FrameControl control;
    };

    static FramePlan asStored(const Animation& animation);
    // Nothing where a frame cannot be decoded or a blend mixes colours (see Canvas). With
    // overUnchanged, a frame whose changed pixels are all opaque may also be blended over the
    // canvas, its pixels that do not change made transparent black: runs of them compress
    // better than what they hide, where the file can hold transparency. Such a frame's
    // control says blend over, and the encoder picks the smaller of the two.
    static std::optional<FramePlan> recomposed(
        const AnimationPictures& pictures, const Animation& animation, bool overUnchanged);

    const std::vector<Frame>& frames() const { return m_frames; }
    bool isRecomposed() const { return m_recomposed; }
    bool isOverUnchanged() const { return m_overUnchanged; }

    // Calls take(k, frame, over) with each new frame's pixels in order, one at a time, and
    // for a frame that may be blended over, its pixels for that (else nullptr); false, and
    // stops, when take does or a frame cannot be decoded.
    using TakeFrame = std::function<bool(size_t, const Image&, const Image*)>;
    bool forEachFrame(const AnimationPictures& pictures, const Animation& animation, const TakeFrame& take) const;

private:
    std::vector<Frame> m_frames;
    bool m_recomposed = false;
    bool m_overUnchanged = false;
};

// The sum of two delays of a frame, as the fraction of seconds fcTL stores (a denominator
// of 0 means 100); nothing when the sum cannot be stored.
std::optional<std::pair<uint16_t, uint16_t>> addedDelays(uint16_t n1, uint16_t d1, uint16_t n2, uint16_t d2);

} // namespace Engine
