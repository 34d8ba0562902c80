#pragma once

#include "png/ChunkList.h"
#include "png/Image.h"

#include <cstdint>
#include <span>
#include <string>

namespace Engine {

// Decodes one frame of an animation, or its default image: the frame's data read as a PNG
// of the frame's size with the file's header, palette and transparency. Empty on success,
// else why it cannot be decoded.
std::string decodeFrame(
    const ChunkList& file, uint32_t width, uint32_t height, std::span<const uint8_t> data, Image& image);

} // namespace Engine
