#pragma once

#include "check/AnimationChunks.h"

#include <cstdint>
#include <vector>

namespace Check {

// One frame as a PNG of its own, for libpng to read: the signature, the file's IHDR at
// the frame's size (its depth, colour type and interlace kept), the file's PLTE and tRNS,
// the frame's data as one IDAT, and IEND.
std::vector<uint8_t> framePng(const Animation& animation, const AnimationFrame& frame);

} // namespace Check
