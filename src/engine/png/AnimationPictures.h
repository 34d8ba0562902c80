#pragma once

#include "png/Animation.h"
#include "png/ChunkList.h"
#include "png/Image.h"

#include <cstdint>
#include <string>

namespace Engine {

// The pictures an animated PNG stores, decoded one at a time: the default image first where
// it is no frame of the animation, then the frames in order.
class AnimationPictures
{
public:
    AnimationPictures(const ChunkList& source, const Animation& animation);

    size_t count() const { return m_separate + m_animation.frames.size(); }
    bool isDefaultImage(size_t i) const { return i < m_separate; }
    // The picture of a frame.
    size_t ofFrame(size_t frame) const { return m_separate + frame; }
    uint32_t canvasWidth() const;
    uint32_t canvasHeight() const;
    bool wide() const { return m_source.chunks.front().data[8] == 16; }
    bool interlaced() const { return m_source.chunks.front().data[12] == 1; }

    // Empty on success, else why the picture cannot be decoded.
    std::string decode(size_t i, Image& image) const;
    // Why a picture cannot be decoded, in words that name it.
    std::string fault(size_t i, const std::string& error) const;

private:
    const ChunkList& m_source;
    const Animation& m_animation;
    size_t m_separate;
};

} // namespace Engine
