#pragma once

#include "png/ChunkList.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Engine {

// How one frame of an animation is shown (an fcTL chunk without its sequence number): its
// region of the canvas, how long it shows, and what becomes of the region before the next.
struct FrameControl
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t x = 0;
    uint32_t y = 0;
    uint16_t delayNumerator = 0;
    uint16_t delayDenominator = 0;
    uint8_t dispose = 0; // 0 none, 1 background, 2 previous
    uint8_t blend = 0; // 0 source, 1 over

    // From an fcTL chunk's data, which the caller has checked is 26 bytes long.
    static FrameControl read(const std::vector<uint8_t>& data);
    std::vector<uint8_t> chunkData(uint32_t sequence) const;
};

// An animated PNG's frames as its chunks hold them: each frame's control and the chunks
// of its data, in a list of chunks read by ChunkList.
struct Animation
{
    struct Frame
    {
        FrameControl control;
        // Where its fcTL stands in the list, and its data chunks: IDAT for a frame that is
        // also the default image, else fdAT.
        size_t controlChunk = 0;
        std::vector<size_t> dataChunks;
    };

    uint32_t plays = 0;
    // Whether the image data (IDAT) is the first frame too, or only the image that programs
    // without animation show.
    bool defaultIsFirstFrame = false;
    std::vector<size_t> defaultChunks;
    std::vector<Frame> frames;

    // Reads the animation of a list that holds an acTL. Empty when it keeps the rules of
    // animated PNGs, else the first it breaks: decoders that find such a fault disagree on
    // what the file shows, so it is not re-encoded.
    std::string read(const ChunkList& list);

    // The image data of a frame, or of the default image, as one zlib stream.
    std::vector<uint8_t> frameData(const ChunkList& list, size_t frame) const;
    std::vector<uint8_t> defaultData(const ChunkList& list) const;
};

// acTL, fcTL and fdAT.
bool isAnimationChunk(const Chunk& chunk);

} // namespace Engine
