/*
 * Builds a one-frame PNG in memory (the frame's own IHDR, the file's PLTE and tRNS when present,
 * the frame's data as a single IDAT, then IEND) and decodes it into image.
 */
#include "png/FrameImage.h"

namespace Engine {

std::string decodeFrame(
    const ChunkList& file, uint32_t width, uint32_t height, std::span<const uint8_t> data, Image& image)
{
    ChunkList frame;
    Chunk header {"IHDR", {}};
    appendBigEndian32(header.data, width);
    appendBigEndian32(header.data, height);
    const std::vector<uint8_t>& fileHeader = file.chunks.front().data;
    // The new IHDR takes the frame's width and height, then bytes 8 onward of the file's IHDR: bit
    // depth, colour type, compression, filter and interlace method, so the frame decodes as the
    // file would.
    header.data.insert(header.data.end(), fileHeader.begin() + 8, fileHeader.end());
    frame.chunks.push_back(std::move(header));
    for (const char* type : {"PLTE", "tRNS"}) {
        if (const Chunk* chunk = file.find(type))
            frame.chunks.push_back(*chunk);
    }
    frame.chunks.push_back({"IDAT", {data.begin(), data.end()}});
    frame.chunks.push_back({"IEND", {}});
    const std::vector<uint8_t> png = frame.write();
    return image.decode(png);
}

} // namespace Engine
