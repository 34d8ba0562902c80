/*
 * Runs one TreeMatcher pass over a block and records, for each position, the longest match in
 * zopfli's cache fields and the nearest distance for each shorter length in its sublen entry. It
 * also keeps the full match list in a MatchTable, whose pool stores runs of matches and shares a
 * run between neighbouring positions that found the same matches.
 */
#include "MatchCache.h"

#include "TreeMatcher.h"
#include "ZopfliApi.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace Engine {

namespace {

// A cache entry's "sublen" part: the nearest distance for each match length, packed.
constexpr size_t entryBytes = ZOPFLI_CACHE_LENGTH * 3;

} // namespace

MatchTable fillMatchCache(ZopfliBlockState& block, const uint8_t* data)
{
    ZopfliLongestMatchCache& cache = *block.lmc;
    const size_t begin = block.blockstart, end = block.blockend;
    MatchTable table;
    table.m_begin = begin;
    table.m_first.resize(end - begin);
    table.m_count.resize(end - begin);
    TreeMatcher matcher;
    // The window before the block is inserted without collecting matches, so matches may reach
    // back across the block's start.
    for (size_t pos = begin > ZOPFLI_WINDOW_SIZE ? begin - ZOPFLI_WINDOW_SIZE : 0; pos < begin; ++pos)
        matcher.insert(data, pos, end, nullptr);
    std::array<unsigned short, ZOPFLI_MAX_MATCH + 1> nearest {};
    std::vector<TreeMatcher::Match> found;
    bool previousKept = false;
    for (size_t pos = begin; pos < end; ++pos) {
        const size_t i = pos - begin;
        found.clear();
        matcher.insert(data, pos, end, &found);
        if (found.empty()) {
            cache.length[i] = 0;
            cache.dist[i] = 0;
            // Count stays zero from resize, so at() gives an empty span here.
            table.m_first[i] = uint32_t(table.m_pool.size());
            previousKept = false;
            continue;
        }
        // The last match is the longest, since each is longer than the one before.
        const unsigned length = found.back().first;
        cache.length[i] = static_cast<unsigned short>(length);
        cache.dist[i] = found.back().second;
        // Repeating data finds the same matches position after position: keep them once.
        if (previousKept && std::equal(found.begin(), found.end(), table.m_pool.begin() + table.m_first[i - 1],
                                table.m_pool.begin() + table.m_first[i - 1] + table.m_count[i - 1])) {
            // Shares the previous pool slice and copies its sublen entry instead of rebuilding it.
            table.m_first[i] = table.m_first[i - 1];
            table.m_count[i] = table.m_count[i - 1];
            std::memcpy(cache.sublen + entryBytes * i, cache.sublen + entryBytes * (i - 1), entryBytes);
            continue;
        }
        table.m_first[i] = uint32_t(table.m_pool.size());
        table.m_count[i] = uint16_t(found.size());
        table.m_pool.insert(table.m_pool.end(), found.begin(), found.end());
        // Matches (5, 100) and (9, 300) fill lengths from the minimum up to 5 with distance 100,
        // and 6 to 9 with 300. Entries above this position's length may be stale, but only those
        // up to the length are read.
        unsigned from = ZOPFLI_MIN_MATCH;
        for (const auto& [matchLength, distance] : found) {
            for (unsigned l = from; l <= matchLength; ++l)
                nearest[l] = distance;
            from = matchLength + 1u;
        }
        ZopfliSublenToCache(nearest.data(), i, length, &cache);
        previousKept = true;
    }
    return table;
}

} // namespace Engine
