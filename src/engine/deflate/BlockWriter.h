#pragma once

#include "deflate/BitWriter.h"

#include <cstddef>

struct ZopfliLZ77Store;

namespace Engine {

// Writes a range of zopfli's LZ77 symbols as one deflate block, with fixed codes or with
// codes of its own, whichever is shorter, or the bytes as they are where that is shorter
// still. The code lengths are sent in the shortest of the
// ways deflate allows, also after evening out counts so that the lengths form runs.
void writeBlock(BitWriter& out, const ZopfliLZ77Store& symbols, size_t begin, size_t end, bool last);

} // namespace Engine
