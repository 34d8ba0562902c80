#pragma once

#include <cstddef>
#include <vector>

struct ZopfliLZ77Store;

namespace Engine {

// Where to split a parse into deflate blocks, as zopfli's block splitter does it: the
// largest block not yet settled is cut where its two halves cost least, as long as the
// halves cost no more than the whole. The cut is searched for by an estimate of each half's
// cost (the entropy of its symbols, their extra bits, a few bits a symbol for the code
// tables), which takes a fraction of the time of the exact cost and finds about the same
// cuts; the exact cost decides whether a cut is made, so that no number of blocks need
// be set to keep poor cuts out. Returns the symbol indices where blocks start, after the
// first.
std::vector<size_t> splitBlocks(const ZopfliLZ77Store& symbols);

} // namespace Engine
