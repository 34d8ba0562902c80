/*
 * Prepares fuzz inputs from the raw bytes. withFixedCrcs walks the chunks after the 8-byte
 * signature and rewrites each CRC. fewPixels multiplies the width and height at the header's
 * offsets to turn away large images.
 */
#include "FuzzInput.h"

#include <zlib.h>

namespace Fuzz {

namespace {

constexpr uint64_t maxPixels = 1 << 16;

uint32_t bigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace

std::vector<uint8_t> withFixedCrcs(std::span<const uint8_t> png)
{
    std::vector<uint8_t> out(png.begin(), png.end());
    // A chunk is 4 length bytes, 4 type bytes, its data and a 4-byte CRC, so at least 12 bytes
    // must remain. A chunk with length 13 at offset 8 spans 25 bytes, and the next one starts at
    // 33.
    for (size_t at = 8; out.size() >= 12 && at <= out.size() - 12;) {
        const uint64_t length = bigEndian32(&out[at]);
        if (length > out.size() - at - 12)
            break;
        uint8_t* type = &out[at + 4];
        // The CRC covers the type and data only, not the length field.
        const uint32_t crc = uint32_t(crc32(0, type, uInt(4 + length)));
        for (int i = 0; i < 4; ++i)
            type[4 + length + i] = uint8_t(crc >> (24 - 8 * i));
        at += 12 + length;
    }
    return out;
}

bool fewPixels(std::span<const uint8_t> png)
{
    if (png.size() < 24)
        return true;
    // The product is taken in 64 bits, so two 32-bit sizes cannot overflow. Input shorter than 24
    // bytes has no size to read and counts as few.
    return uint64_t(bigEndian32(&png[16])) * bigEndian32(&png[20]) <= maxPixels;
}

} // namespace Fuzz
