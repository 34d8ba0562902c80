#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace Fuzz {

// Says what went wrong and aborts: libFuzzer keeps the input as a crash.
[[noreturn]] void finding(const std::string& what);

// A finding unless the output decodes to exactly the source's pixels.
void requireSamePicture(std::span<const uint8_t> source, std::span<const uint8_t> output, const std::string& what);

} // namespace Fuzz
