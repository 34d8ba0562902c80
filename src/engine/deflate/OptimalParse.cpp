#include "deflate/OptimalParse.h"

#include "deflate/Lz77Symbols.h"
#include "deflate/MatchTable.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>
#include <vector>

namespace Engine {

namespace {

// Bits per symbol under codes fitted to a parse's symbol counts.
struct Costs
{
    std::array<double, ZOPFLI_NUM_LL> litLen {};
    std::array<double, ZOPFLI_NUM_D> dist {};
    // Length symbol and extra bits, by match length.
    std::array<double, ZOPFLI_MAX_MATCH + 1> length {};

    Costs(const ZopfliLZ77Store& symbols, size_t begin, size_t end)
    {
        std::array<size_t, ZOPFLI_NUM_LL> litLenCounts {};
        std::array<size_t, ZOPFLI_NUM_D> distCounts {};
        ZopfliLZ77GetHistogram(&symbols, begin, end, litLenCounts.data(), distCounts.data());
        litLenCounts[256] = 1;
        ZopfliCalculateEntropy(litLenCounts.data(), litLenCounts.size(), litLen.data());
        ZopfliCalculateEntropy(distCounts.data(), distCounts.size(), dist.data());
        for (int l = ZOPFLI_MIN_MATCH; l <= ZOPFLI_MAX_MATCH; ++l)
            length[size_t(l)] = litLen[size_t(ZopfliGetLengthSymbol(l))] + ZopfliGetLengthExtraBits(l);
    }
    double ofDistance(int d) const { return dist[size_t(ZopfliGetDistSymbol(d))] + ZopfliGetDistExtraBits(d); }
};

void parseOnce(
    const MatchTable& matches, const uint8_t* data, size_t begin, size_t end, const Costs& costs, ZopfliLZ77Store& out)
{
    const size_t n = end - begin;
    std::vector<double> cost(n + 1, std::numeric_limits<double>::infinity());
    std::vector<uint16_t> lengthTo(n + 1, 0), distTo(n + 1, 0);
    cost[0] = 0;
    for (size_t j = 0; j < n; ++j) {
        const size_t pos = begin + j;
        const double here = cost[j];
        const double literal = here + costs.litLen[data[pos]];
        if (literal < cost[j + 1]) {
            cost[j + 1] = literal;
            lengthTo[j + 1] = 1;
            distTo[j + 1] = 0;
        }
        // Each match serves the lengths from just past the one before it up to its own.
        const size_t limit = n - j;
        unsigned from = ZOPFLI_MIN_MATCH;
        for (const auto& [matchLength, distance] : matches.at(pos)) {
            const unsigned to = unsigned(std::min<size_t>(matchLength, limit));
            const double base = here + costs.ofDistance(distance);
            for (unsigned l = from; l <= to; ++l) {
                const double total = base + costs.length[l];
                if (total < cost[j + l]) {
                    cost[j + l] = total;
                    lengthTo[j + l] = uint16_t(l);
                    distTo[j + l] = distance;
                }
            }
            if (to < matchLength)
                break;
            from = matchLength + 1u;
        }
    }
    std::vector<size_t> steps;
    for (size_t j = n; j > 0; j -= lengthTo[j])
        steps.push_back(j);
    size_t pos = begin;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        const uint16_t length = lengthTo[*it];
        if (length == 1)
            ZopfliStoreLitLenDist(data[pos], 0, pos, &out);
        else
            ZopfliStoreLitLenDist(length, distTo[*it], pos, &out);
        pos += length;
    }
}

} // namespace

void parseOptimally(const MatchTable& matches, const uint8_t* data, size_t begin, size_t end,
    const ZopfliLZ77Store& start, size_t startBegin, size_t startEnd, int iterations, ZopfliLZ77Store& out)
{
    Lz77Symbols best(data);
    double bestSize = std::numeric_limits<double>::infinity();
    Costs costs(start, startBegin, startEnd);
    for (int i = 0; i < std::max(iterations, 1); ++i) {
        Lz77Symbols parsed(data);
        parseOnce(matches, data, begin, end, costs, parsed.store);
        if (i + 1 < iterations)
            costs = Costs(parsed.store, 0, parsed.store.size);
        const double size = ZopfliCalculateBlockSize(&parsed.store, 0, parsed.store.size, 2);
        if (size < bestSize) {
            bestSize = size;
            std::swap(best.store, parsed.store);
        }
    }
    ZopfliAppendLZ77Store(&best.store, &out);
}

} // namespace Engine
