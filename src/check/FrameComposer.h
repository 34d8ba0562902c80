#pragma once

#include "check/AnimationChunks.h"
#include "check/Canvas.h"

#include <array>
#include <cstddef>
#include <string>

namespace Check {

// An animation's frames read by libpng one at a time, each from a PNG of its own, and
// composed in turn on the canvas: no more than the canvas, one region saved for dispose
// op previous and one frame's rows are held, however many frames there are.
class FrameComposer
{
public:
    // The animation must outlive the composer.
    explicit FrameComposer(const Animation& animation);

    // Composes the next frame: false after the last one, or once a frame cannot be read
    // (error() says which and why; the canvas is then left half drawn).
    bool next();

    // The canvas as the frame just composed shows it.
    const Pixels& canvas() const { return m_canvas.pixels(); }
    // The frame just composed, counted from 1, and its fcTL.
    size_t frame() const { return m_next; }
    const FrameControl& control() const { return m_animation.frames[m_next - 1].control; }
    // Where that frame changed the canvas: the previous frame's disposal and its own region.
    const std::array<Region, 2>& changed() const { return m_changed; }
    const std::string& error() const { return m_error; }

private:
    bool fail(std::string why);

    const Animation& m_animation;
    Canvas m_canvas;
    size_t m_next = 0;
    std::array<Region, 2> m_changed;
    std::string m_error;
};

} // namespace Check
