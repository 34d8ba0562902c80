#pragma once

#include "engine/Result.h"

#include <cstdint>
#include <span>
#include <string>

namespace Fuzz {

// Says what went wrong and aborts: libFuzzer keeps the input as a crash.
[[noreturn]] void finding(const std::string& what);

// A finding unless the output decodes to exactly the source's pixels.
void requireSamePicture(std::span<const uint8_t> source, std::span<const uint8_t> output, const std::string& what);

// A finding unless the engine's result keeps its promises for this source: a smaller one is
// smaller, keeps every ancillary chunk in place, shows the source's pixels and can be read
// by the engine again; an unchanged one is the source's bytes; an invalid one says why and
// has no bytes.
void requireSoundResult(std::span<const uint8_t> source, const Engine::Result& result);

} // namespace Fuzz
