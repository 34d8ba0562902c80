#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Check {

// A PNG's pixels as 16-bit RGBA (lower depths scaled exactly: v * 65535 / (2^depth - 1)),
// tRNS applied. No gamma, colour space or background is applied.
struct Pixels
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint16_t> rgba;
};

// A pixel's four samples in words: "1, 2, 3, 65535".
inline std::string sampleText(const uint16_t* pixel)
{
    return std::to_string(pixel[0]) + ", " + std::to_string(pixel[1]) + ", " + std::to_string(pixel[2]) + ", "
        + std::to_string(pixel[3]);
}

} // namespace Check
