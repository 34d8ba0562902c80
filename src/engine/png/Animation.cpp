/*
 * Reads the animation chunks of a chunk list and joins frame data. Animation::read walks the
 * chunks once, checking acTL, fcTL and fdAT against each other and against a canvas size taken
 * from the first chunk's first eight bytes; it records each frame's control with the indices of
 * its data chunks, and the IDAT indices of the default image. When an fcTL comes before any IDAT,
 * the default image is the first frame and its IDATs are that frame's data. frameData and
 * defaultData then join those payloads.
 */
#include "png/Animation.h"

namespace Engine {

namespace {

constexpr size_t controlSize = 26;

// Concatenates the listed chunks' data in order, dropping the first `skip` bytes of each; each
// chunk must hold at least `skip` bytes, which read ensures for fdAT (at least 4).
std::vector<uint8_t> joined(const ChunkList& list, const std::vector<size_t>& chunks, size_t skip)
{
    std::vector<uint8_t> data;
    for (size_t i : chunks)
        data.insert(data.end(), list.chunks[i].data.begin() + std::ptrdiff_t(skip), list.chunks[i].data.end());
    return data;
}

} // namespace

bool isAnimationChunk(const Chunk& chunk)
{
    return chunk.is("acTL") || chunk.is("fcTL") || chunk.is("fdAT");
}

// Expects the 26 bytes read checked for; bytes 0 to 3 are the sequence number and are not kept.
FrameControl FrameControl::read(const std::vector<uint8_t>& data)
{
    FrameControl c;
    c.width = readBigEndian32(&data[4]);
    c.height = readBigEndian32(&data[8]);
    c.x = readBigEndian32(&data[12]);
    c.y = readBigEndian32(&data[16]);
    c.delayNumerator = readBigEndian16(&data[20]);
    c.delayDenominator = readBigEndian16(&data[22]);
    c.dispose = data[24];
    c.blend = data[25];
    return c;
}

// Writes the sequence number first, then the fields big-endian, 26 bytes in all, the layout read
// takes apart.
std::vector<uint8_t> FrameControl::chunkData(uint32_t sequence) const
{
    std::vector<uint8_t> data;
    for (uint32_t v : {sequence, width, height, x, y})
        appendBigEndian32(data, v);
    for (uint16_t v : {delayNumerator, delayDenominator}) {
        data.push_back(uint8_t(v >> 8));
        data.push_back(uint8_t(v));
    }
    data.push_back(dispose);
    data.push_back(blend);
    return data;
}

std::string Animation::read(const ChunkList& list)
{
    const std::vector<Chunk>& chunks = list.chunks;
    const uint32_t canvasWidth = readBigEndian32(&chunks.front().data[0]);
    const uint32_t canvasHeight = readBigEndian32(&chunks.front().data[4]);
    const Chunk* control = list.find("acTL");
    if (!control || control->data.size() != 8)
        return "acTL of an invalid length";
    const uint32_t frameCount = readBigEndian32(&control->data[0]);
    plays = readBigEndian32(&control->data[4]);
    if (frameCount == 0)
        return "acTL gives no frames";

    uint32_t sequence = 0;
    bool imageDataSeen = false;
    // fcTL and fdAT share one counter from 0, advanced even on a mismatch: fcTL 0, fdAT 1, fcTL 2
    // passes.
    auto nextSequence = [&](const Chunk& chunk) { return readBigEndian32(chunk.data.data()) == sequence++; };
    for (size_t i = 0; i < chunks.size(); ++i) {
        const Chunk& chunk = chunks[i];
        if (chunk.is("IDAT")) {
            imageDataSeen = true;
            defaultChunks.push_back(i);
            if (defaultIsFirstFrame)
                frames.front().dataChunks.push_back(i);
        } else if (chunk.is("fcTL")) {
            if (chunk.data.size() != controlSize)
                return "fcTL of an invalid length";
            if (!nextSequence(chunk))
                return "sequence numbers out of order or repeated";
            // A frame must have data before the next control; the last frame is checked after the
            // loop.
            if (!frames.empty() && frames.back().dataChunks.empty())
                return "a frame control without data";
            const FrameControl c = FrameControl::read(chunk.data);
            // In 64 bits so that x + width cannot wrap: 0xFFFFFFF0 + 0x20 would pass in 32.
            if (c.width == 0 || c.height == 0 || uint64_t(c.x) + c.width > canvasWidth
                || uint64_t(c.y) + c.height > canvasHeight)
                return "a frame outside the canvas";
            if (c.dispose > 2 || c.blend > 1)
                return "an unknown dispose or blend op";
            if (!imageDataSeen) {
                if (c.x != 0 || c.y != 0 || c.width != canvasWidth || c.height != canvasHeight)
                    return "a first frame that is the default image but not the whole canvas";
                defaultIsFirstFrame = true;
            }
            frames.push_back({c, i, {}});
        } else if (chunk.is("fdAT")) {
            if (chunk.data.size() < 4)
                return "fdAT of an invalid length";
            if (!nextSequence(chunk))
                return "sequence numbers out of order or repeated";
            // While the default image is the first frame, that frame's data is the IDATs, so an
            // fdAT before the second fcTL is refused.
            if (frames.empty() || !imageDataSeen || (defaultIsFirstFrame && frames.size() == 1))
                return "fdAT before its fcTL";
            frames.back().dataChunks.push_back(i);
        }
    }
    if (!frames.empty() && frames.back().dataChunks.empty())
        return "a frame control without data";
    if (frames.size() != frameCount)
        return std::to_string(frames.size()) + " frames where acTL gives " + std::to_string(frameCount);
    return {};
}

std::vector<uint8_t> Animation::frameData(const ChunkList& list, size_t frame) const
{
    // IDAT data has no sequence number to skip.
    const bool imageData = frame == 0 && defaultIsFirstFrame;
    return joined(list, frames[frame].dataChunks, imageData ? 0 : 4);
}

std::vector<uint8_t> Animation::defaultData(const ChunkList& list) const
{
    return joined(list, defaultChunks, 0);
}

} // namespace Engine
