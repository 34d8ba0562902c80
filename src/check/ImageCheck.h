#pragma once

#include "check/Verdict.h"

#include <cstdint>
#include <span>
#include <string>

namespace Check {

// The images libpng reads of both files (an animated PNG's default image), every sample
// of them, as compare() says (ExactCheck.h). Images that are not interlaced are read a row
// at a time, side by side.
Verdict compareImages(std::span<const uint8_t> source, std::span<const uint8_t> output, std::string* reason);

} // namespace Check
