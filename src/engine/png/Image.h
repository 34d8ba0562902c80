#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Engine {

// A decoded PNG as RGBA samples at full precision: 0..255 for files of 8 bits or fewer
// (lower depths scaled up exactly), 0..65535 for 16-bit files. Transparency from tRNS
// is applied, so two encodings of the same picture give the same samples.
struct Image
{
    uint32_t width = 0;
    uint32_t height = 0;
    bool wide = false;
    bool interlaced = false;
    std::vector<uint16_t> rgba;

    // Empty string on success, else why the file cannot be decoded.
    std::string decode(std::span<const uint8_t> png);

    uint16_t maxSample() const { return wide ? 65535 : 255; }
    size_t pixelCount() const { return size_t(width) * height; }
};

} // namespace Engine
