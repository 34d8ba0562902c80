#pragma once

#include "check/AnimationChunks.h"
#include "check/Pixels.h"

#include <optional>
#include <span>

namespace Check {

struct Point
{
    uint32_t x = 0;
    uint32_t y = 0;
};

// The first pixel, row by row, at which two pictures of one size differ within the
// regions; none when they agree there. Outside the regions they are not looked at.
std::optional<Point> firstDifference(const Pixels& a, const Pixels& b, std::span<const Region> regions);

// The regions of `from` copied into `to`, a picture of the same size.
void copyRegions(const Pixels& from, Pixels& to, std::span<const Region> regions);

} // namespace Check
