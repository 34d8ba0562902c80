#pragma once

#include <cstddef>
#include <vector>

struct ZopfliLZ77Store;

namespace Engine {

// Where to split a parse into deflate blocks, as zopfli's block splitter does it: the
// largest block not yet settled is cut where its two halves cost least, as long as the
// halves cost no more than the whole, up to 128 blocks. Zopfli tries every cut of a block
// under 1024 symbols by its exact cost, which is most of its time; here those are tried by
// an estimate (the entropy of the symbols, their extra bits, a few bits a symbol for the
// code tables) that takes a fraction of the time, and longer blocks, nine points at a time,
// by the exact cost, which sees the rare symbols the estimate misses. The exact cost always
// decides whether a cut is made. A fast search takes the estimate everywhere, and nine
// points at a time in every block: it finds nearly as good cuts in a fraction of the time,
// for a parse that is not worth zopfli's. Returns the symbol indices where blocks start,
// after the first.
enum class CutSearch { Thorough, Fast };
std::vector<size_t> splitBlocks(const ZopfliLZ77Store& symbols, CutSearch search = CutSearch::Thorough);

// The exact bits of a parse written as blocks that start at `cuts` (after the first), each
// of the cheapest type for it.
double blocksBits(const ZopfliLZ77Store& symbols, const std::vector<size_t>& cuts);

} // namespace Engine
