#pragma once

// The engine as its users see it: this header is all they include.
#include "engine/BestSoFar.h"
#include "engine/Options.h"
#include "engine/Result.h"

#include <cstdint>
#include <span>

namespace Engine {

// An animation whose canvas, counted once for every frame, has more pixels than this keeps
// its frames as stored: making them again from what it shows passes over the whole canvas
// a few times for every frame.
inline constexpr uint64_t kMostRecomposedPixels = uint64_t(1) << 30;

// Re-encodes a PNG losslessly: the smallest encoding found at the options' effort, or the
// source's own bytes when none is smaller.
Result optimise(std::span<const uint8_t> png, const Options& options);

// Whether every ancillary chunk of the source is in the output, unchanged and on the same
// side of the image data; tRNS, bKGD, sBIT and hIST describe the colour layout and may be
// converted to the output's (tRNS may be gone into an alpha channel), but bKGD, sBIT and
// hIST must still be there. The bytes after IEND must be the same.
bool ancillaryChunksKept(std::span<const uint8_t> source, std::span<const uint8_t> output);

} // namespace Engine
