#pragma once

#include "png/Animation.h"
#include "png/Image.h"

namespace Engine {

// An animation's canvas as a viewer shows it, frame after frame: each frame blended in,
// then its dispose op applied before the next. The canvas starts transparent black.
// Only blends that copy samples are taken: a translucent pixel blended over one that is
// not fully transparent mixes colours, which viewers round each their own way, so that no
// other encoding of the frames can be sure to show the same.
class Canvas
{
public:
    Canvas(uint32_t width, uint32_t height, bool wide);

    // Shows the next frame; false where its blend would mix colours. The first frame's
    // "previous" dispose op counts as "background".
    bool show(const Image& frame, const FrameControl& control, bool first);
    const Image& shown() const { return m_shown; }
    // Applies the op of the frame last shown.
    void dispose();

private:
    Image m_shown;
    Image m_saved; // the frame's region before it, for the "previous" op
    FrameControl m_control;
};

// The smallest rectangle that holds every pixel in which two images of one size differ;
// a width of 0 when they are the same.
FrameControl changedRegion(const Image& before, const Image& after);

// The region of an image as an image of its own, interlaced as asked.
Image cropped(const Image& image, const FrameControl& region, bool interlaced);

} // namespace Engine
