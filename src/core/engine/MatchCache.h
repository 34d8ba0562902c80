#pragma once

#include "TreeMatcher.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct ZopfliBlockState;

namespace Engine {

// Zopfli spends most of its time looking for matches, the same search at every position of
// a block. These fill its longest-match cache beforehand, so that its own searches find
// their answer there.

// The matches found at each position of a block: each longer and farther than the one
// before, the first that reaches a length being the nearest match of that length.
class MatchTable
{
public:
    std::span<const TreeMatcher::Match> at(size_t pos) const
    {
        const size_t i = pos - m_begin;
        return {m_pool.data() + m_first[i], m_count[i]};
    }

private:
    friend MatchTable fillMatchCache(ZopfliBlockState& block, const uint8_t* data);
    size_t m_begin = 0;
    std::vector<uint32_t> m_first;
    std::vector<uint16_t> m_count;
    std::vector<TreeMatcher::Match> m_pool;
};

// Fills the cache of `block` for every one of its positions, from a TreeMatcher that sees
// the 32 KB before the block as well, and returns what it found in full: the cache keeps
// only the first few distances of a position.
MatchTable fillMatchCache(ZopfliBlockState& block, const uint8_t* data);

} // namespace Engine
