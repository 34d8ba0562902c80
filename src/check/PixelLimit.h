#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace Check {

// The most pixels an image may have for the check to read it, as for the engine: above
// this the samples of one image alone would take half a gigabyte.
inline constexpr uint64_t kMaxPixels = uint64_t(1) << 26;

// Empty when an image of this size has no more pixels than kMaxPixels; otherwise the
// size and the limit in words: "30000 x 30000 pixels, more than the limit of 67108864".
std::string tooManyPixels(uint32_t width, uint32_t height);

// The same for the size a PNG's header claims, read from its first bytes and nothing
// else, so that a file the check would refuse for its size is refused before any tool
// spends its time and memory on it. Empty where there is no sound header to read (no PNG
// signature, no IHDR first, a bad CRC, a size PNG does not allow): the reader refuses
// such a file in its own words.
std::string tooManyPixels(std::span<const uint8_t> png);

} // namespace Check
