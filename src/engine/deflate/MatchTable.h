#pragma once

#include "deflate/TreeMatcher.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Engine {

// The matches at every position of a part of the data, found once with a TreeMatcher that
// also sees the 32 KB before the part: at each position, matches each longer and farther
// than the one before, the first that reaches a length being the nearest match of that
// length (but for the longest, past the first few). Matches end with the part.
class MatchTable
{
public:
    MatchTable(const uint8_t* data, size_t begin, size_t end);

    std::span<const TreeMatcher::Match> at(size_t pos) const
    {
        const size_t i = pos - m_begin;
        return {m_pool.data() + m_first[i], m_count[i]};
    }

private:
    size_t m_begin = 0;
    std::vector<uint32_t> m_first;
    std::vector<uint16_t> m_count;
    std::vector<TreeMatcher::Match> m_pool;
};

} // namespace Engine
