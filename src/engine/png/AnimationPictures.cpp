/*
 * Maps a picture's index to the source chunks that hold it. With a separate default image, index 0
 * is that image and index i is frame i − 1; otherwise index i is frame i. decode gathers the
 * picture's data as one stream and passes it to decodeFrame, with the canvas size for the default
 * image and the frame's own size for a frame.
 */
#include "png/AnimationPictures.h"

#include "png/FrameImage.h"

namespace Engine {

AnimationPictures::AnimationPictures(const ChunkList& source, const Animation& animation)
    : m_source(source)
    , m_animation(animation)
    , m_separate(animation.defaultIsFirstFrame ? 0 : 1)
{
}

uint32_t AnimationPictures::canvasWidth() const
{
    // The first chunk's data holds the width at byte 0 and the height at byte 4, both big-endian.
    return readBigEndian32(&m_source.chunks.front().data[0]);
}

uint32_t AnimationPictures::canvasHeight() const
{
    return readBigEndian32(&m_source.chunks.front().data[4]);
}

std::string AnimationPictures::decode(size_t i, Image& image) const
{
    if (isDefaultImage(i))
        return decodeFrame(m_source, canvasWidth(), canvasHeight(), m_animation.defaultData(m_source), image);
    // With a separate default image, m_separate is 1, so picture 1 is frame 0.
    const FrameControl& c = m_animation.frames[i - m_separate].control;
    return decodeFrame(m_source, c.width, c.height, m_animation.frameData(m_source, i - m_separate), image);
}

std::string AnimationPictures::fault(size_t i, const std::string& error) const
{
    if (isDefaultImage(i))
        return error;
    // Frames are named from 1, so frame 0 reads "frame 1".
    return "frame " + std::to_string(i - m_separate + 1) + ": " + error;
}

} // namespace Engine
