/*
 * Wraps one frame's data in a minimal PNG that libpng reads as an ordinary image. Chunks get a
 * big-endian length, their type and data, and a zlib CRC. framePng() gives the IHDR the frame
 * region's size and takes the rest of the file's IHDR as it is.
 */
#include "check/FramePng.h"

#include <array>
#include <string_view>
#include <zlib.h>

namespace Check {

namespace {

constexpr std::array<uint8_t, 8> kSignature {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

void appendBigEndian(std::vector<uint8_t>& out, uint32_t value)
{
    // Most significant byte first: 13 is written as 0, 0, 0, 13.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

// A chunk of the given type whose data is the pieces one after another.
void appendChunk(std::vector<uint8_t>& out, std::string_view type, std::span<const std::span<const uint8_t>> pieces)
{
    // The total comes first because the length field precedes the data.
    size_t length = 0;
    for (const std::span<const uint8_t>& piece : pieces)
        length += piece.size();
    appendBigEndian(out, uint32_t(length));
    const size_t typeAt = out.size();
    out.insert(out.end(), type.begin(), type.end());
    for (const std::span<const uint8_t>& piece : pieces)
        out.insert(out.end(), piece.begin(), piece.end());
    // The CRC covers the type and data but not the length, which is why it starts at typeAt.
    appendBigEndian(out, uint32_t(crc32(0, out.data() + typeAt, uInt(out.size() - typeAt))));
}

void appendChunk(std::vector<uint8_t>& out, std::string_view type, std::span<const uint8_t> data)
{
    // A single span is passed as a list of one piece.
    appendChunk(out, type, std::span<const std::span<const uint8_t>>(&data, 1));
}

} // namespace

std::vector<uint8_t> framePng(const Animation& animation, const AnimationFrame& frame)
{
    std::vector<uint8_t> png(kSignature.begin(), kSignature.end());
    std::vector<uint8_t> header;
    appendBigEndian(header, frame.control.region.width);
    appendBigEndian(header, frame.control.region.height);
    // Skips the 8 bytes of width and height; this needs the header to hold IHDR's full 13 bytes.
    header.insert(header.end(), animation.header.begin() + 8, animation.header.end());
    appendChunk(png, "IHDR", header);
    if (!animation.palette.empty())
        appendChunk(png, "PLTE", animation.palette);
    if (!animation.transparency.empty())
        appendChunk(png, "tRNS", animation.transparency);
    // The pieces are joined into one chunk, since the zlib stream runs on across them.
    appendChunk(png, "IDAT", frame.data);
    appendChunk(png, "IEND", std::span<const uint8_t>());
    return png;
}

} // namespace Check
