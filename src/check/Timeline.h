#pragma once

#include "check/AnimationChunks.h"
#include "check/Duration.h"
#include "check/FrameComposer.h"
#include "check/Pixels.h"

#include <array>
#include <cstddef>
#include <string>

namespace Check {

// An animation's one play as a viewer shows it: the pictures one after another, each
// with how long it shows. A frame that leaves the canvas as the picture before it adds
// its delay to that picture's, delay 0 or not. Holds the canvas, the picture shown and
// what the composer holds.
class Timeline
{
public:
    // The animation must outlive the timeline.
    explicit Timeline(const Animation& animation);

    // The next picture, with its whole duration: false after the last one, or once a frame
    // cannot be read or the delays cannot be summed (error() says why).
    bool next();

    const Pixels& picture() const { return m_picture; }
    const Duration& duration() const { return m_duration; }
    // Where the picture may differ from the one before: the whole canvas for the first.
    const std::array<Region, 2>& changed() const { return m_changed; }
    // The pictures given so far.
    size_t shown() const { return m_shown; }
    const std::string& error() const { return m_error; }

private:
    bool startPicture();
    bool addDelay();

    FrameComposer m_frames;
    Pixels m_picture;
    Duration m_duration;
    std::array<Region, 2> m_changed;
    size_t m_shown = 0;
    // The composer's canvas already shows the next picture, from its last frame.
    bool m_nextStarted = false;
    std::string m_error;
};

} // namespace Check
