#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace Fuzz {

// The bytes with every whole chunk's CRC made right, so that mutations reach what lies
// behind the CRC check; anything after the last whole chunk is kept as it is.
std::vector<uint8_t> withFixedCrcs(std::span<const uint8_t> png);

// Whether the header claims few enough pixels for a run to take well under a second.
// Large images are the benchmark's business: here they only slow the search down.
bool fewPixels(std::span<const uint8_t> png);

} // namespace Fuzz
