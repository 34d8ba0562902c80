#pragma once

#include <cstddef>
#include <cstdint>

struct ZopfliLZ77Store;

namespace Engine {

class MatchTable;

// A fast parse of data[begin, end), as zopfli makes it to find where blocks should end:
// the longest match at each position, unless the next position's is longer (lazy
// matching); a far match counts one byte shorter. Appended to `out`.
void parseLazily(const MatchTable& matches, const uint8_t* data, size_t begin, size_t end, ZopfliLZ77Store& out);

} // namespace Engine
