#pragma once

#include <cstddef>
#include <cstdint>

struct ZopfliLZ77Store;

namespace Engine {

class MatchTable;

// The cheapest parse of data[begin, end) into literals and matches, where a symbol costs
// the bits it would take under codes fitted to `start` (symbols of an earlier parse of the
// same range), and each further iteration fits the codes to the parse before it. The
// matches come from `matches`; the parse is appended to `out`.
void parseOptimally(const MatchTable& matches, const uint8_t* data, size_t begin, size_t end,
    const ZopfliLZ77Store& start, size_t startBegin, size_t startEnd, int iterations, ZopfliLZ77Store& out);

} // namespace Engine
