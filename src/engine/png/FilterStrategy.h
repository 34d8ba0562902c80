#pragma once

#include "png/Layout.h"

#include <string>
#include <vector>

namespace Engine {

// How each row's filter is chosen: one of the five filters for every row, or per row by
// the smallest sum of signed bytes, the lowest byte entropy, the fewest distinct pairs of
// neighbouring bytes, or a trial compression of the row after the rows before it.
enum class FilterStrategy { None, Sub, Up, Average, Paeth, MinSum, Entropy, Bigrams, Brute };

std::string filterName(FilterStrategy strategy);

// The rows filtered, each preceded by its filter byte, as IDAT holds them before deflate.
std::vector<uint8_t> applyFilters(const Scanlines& lines, FilterStrategy strategy);

} // namespace Engine
