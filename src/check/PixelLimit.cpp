/*
 * Judges a PNG's claimed size against kMaxPixels from its first 33 bytes, without libpng. Only a
 * file that starts with the signature and an IHDR of length 13 whose CRC matches has its size
 * judged.
 */
#include "check/PixelLimit.h"

#include <algorithm>
#include <array>
#include <zlib.h>

namespace Check {

namespace {

constexpr std::array<uint8_t, 16> kStart {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
// The signature, IHDR's length, type, 13 bytes of data and CRC.
constexpr size_t kHeaderEnd = 33;
// PNG's largest width or height.
constexpr uint32_t kMostSide = 0x7fffffff;

uint32_t bigEndian(std::span<const uint8_t> bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

} // namespace

std::string tooManyPixels(uint32_t width, uint32_t height)
{
    // The 64-bit product cannot overflow even for two sides of 2^31 - 1.
    if (uint64_t(width) * height <= kMaxPixels)
        return {};
    return std::to_string(width) + " x " + std::to_string(height) + " pixels, more than the limit of "
        + std::to_string(kMaxPixels);
}

std::string tooManyPixels(std::span<const uint8_t> png)
{
    if (png.size() < kHeaderEnd || !std::equal(kStart.begin(), kStart.end(), png.begin()))
        return {};
    // The CRC covers the type and the data.
    const std::span<const uint8_t> typeAndData = png.subspan(12, 17);
    if (crc32(0, typeAndData.data(), uInt(typeAndData.size())) != bigEndian(png.subspan(29, 4)))
        return {};
    const uint32_t width = bigEndian(png.subspan(16, 4));
    const uint32_t height = bigEndian(png.subspan(20, 4));
    // Sizes that are zero or above PNG's largest side are left for the reader to refuse.
    if (width == 0 || height == 0 || width > kMostSide || height > kMostSide)
        return {};
    return tooManyPixels(width, height);
}

} // namespace Check
