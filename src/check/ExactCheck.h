#pragma once

#include "check/PixelLimit.h"
#include "check/Pixels.h"
#include "check/Verdict.h"

#include <cstdint>
#include <span>
#include <string>

namespace Check {

// Empty on success; otherwise why libpng cannot read it, in words (libpng's own message
// text), and out is left empty.
std::string decode(std::span<const uint8_t> png, Pixels& out);

// Empty when libpng reads every row of the file through to its IEND; otherwise why not,
// as decode() says it. Holds no more than a row at a time, unless the file is interlaced.
std::string whyUnreadable(std::span<const uint8_t> png);

// Every sample of both, colours under full transparency included. reason (if given) gets
// the decoder's message for an unreadable file, or e.g. the first differing pixel. A
// source that cannot be read is reported as such even when the output also fails; one
// too large to be read, with its size and the limit.
// Images that are not interlaced are read a row at a time, side by side.
Verdict compare(std::span<const uint8_t> source, std::span<const uint8_t> output, std::string* reason = nullptr);

} // namespace Check
