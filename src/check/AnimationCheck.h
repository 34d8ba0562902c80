#pragma once

#include "check/Verdict.h"

#include <cstdint>
#include <span>
#include <string>

namespace Check {

// An animated source against its output, once libpng has read both files' default images
// and found them as `images` says. The output must be animated too, play as many times
// and show the same pictures for the same durations, one after another (Timeline.h).
// Both must keep APNG's rules. The source's frames are read to the last before the output
// is said to differ or to fail, so that a fault of the source is said first.
Verdict compareAnimation(
    std::span<const uint8_t> source, std::span<const uint8_t> output, Verdict images, std::string* reason);

} // namespace Check
