#include "deflate/OptimalParse.h"

#include "deflate/DeflateConstants.h"
#include "deflate/Lz77Symbols.h"
#include "deflate/MatchTable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace Engine {

namespace {

// A way to reach a position, as one number: the bits it costs in fixed point, above the
// length of the last step (1 for a literal). The cheapest arrival is the smallest number, so
// that relaxing a run of lengths is a run of minimums, with no branch to mispredict, and the
// distance of a match comes back from the match table when the parse is traced.
using Arrival = int64_t;
constexpr int stepBits = 9; // lengths up to 258
constexpr double fixedOne = 1 << 16; // bits are counted in 1/65536ths

Arrival fixedBits(double bits)
{
    return Arrival(std::llround(bits * fixedOne));
}

// Bits per symbol under codes fitted to a parse's symbol counts.
struct Costs
{
    std::array<Arrival, ZOPFLI_NUM_LL> litLen {};
    // With the symbol's extra bits.
    std::array<Arrival, ZOPFLI_NUM_D> dist {};
    // A match's length symbol and extra bits, by its length, shifted above the length.
    std::array<Arrival, ZOPFLI_MAX_MATCH + 1> lengthStep {};

    Costs(const ZopfliLZ77Store& symbols, size_t begin, size_t end)
    {
        std::array<size_t, ZOPFLI_NUM_LL> litLenCounts {};
        std::array<size_t, ZOPFLI_NUM_D> distCounts {};
        ZopfliLZ77GetHistogram(&symbols, begin, end, litLenCounts.data(), distCounts.data());
        litLenCounts[256] = 1;
        std::array<double, ZOPFLI_NUM_LL> litLenBits {};
        std::array<double, ZOPFLI_NUM_D> distBits {};
        ZopfliCalculateEntropy(litLenCounts.data(), litLenCounts.size(), litLenBits.data());
        ZopfliCalculateEntropy(distCounts.data(), distCounts.size(), distBits.data());
        std::ranges::transform(litLenBits, litLen.begin(), fixedBits);
        for (size_t i = 0; i < ZOPFLI_NUM_D; ++i) {
            // Deflate has 30 distance symbols; the code's last two are never used.
            const int extra = i < size_t(Deflate::kDistSymbols) ? ZopfliGetDistSymbolExtraBits(int(i)) : 0;
            dist[i] = fixedBits(distBits[i]) + fixedBits(extra);
        }
        for (int l = ZOPFLI_MIN_MATCH; l <= ZOPFLI_MAX_MATCH; ++l) {
            const Arrival bits = litLen[size_t(ZopfliGetLengthSymbol(l))] + fixedBits(ZopfliGetLengthExtraBits(l));
            lengthStep[size_t(l)] = (bits << stepBits) | l;
        }
    }
    Arrival ofDistance(int d) const { return dist[size_t(ZopfliGetDistSymbol(d))]; }
};

// The distance of the match of `length` that the table offers at `pos`: the first match
// that reaches it, as the parse took it.
uint16_t distanceOf(const MatchTable& matches, size_t pos, unsigned length)
{
    for (const auto& [matchLength, distance] : matches.at(pos)) {
        if (matchLength >= length)
            return distance;
    }
    return 0;
}

// The runs of minimums take four arrivals at a time where the processor has AVX2; the
// arithmetic is on integers, so every processor finds the same parse. ThreadSanitizer
// instruments the clones' resolver, which the loader runs before the sanitizer has
// started: its builds take the default clone alone.
#if defined(__SANITIZE_THREAD__)
#define TAMBERLOW_AVX2_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TAMBERLOW_AVX2_CLONES
#endif
#endif
#ifndef TAMBERLOW_AVX2_CLONES
#define TAMBERLOW_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#endif
TAMBERLOW_AVX2_CLONES void parseOnce(
    const MatchTable& matches, const uint8_t* data, size_t begin, size_t end, const Costs& costs, ZopfliLZ77Store& out)
{
    const size_t n = end - begin;
    std::vector<Arrival> best(n + 1, std::numeric_limits<Arrival>::max());
    best[0] = 0;
    for (size_t j = 0; j < n; ++j) {
        const size_t pos = begin + j;
        const Arrival here = best[j] >> stepBits;
        best[j + 1] = std::min(best[j + 1], ((here + costs.litLen[data[pos]]) << stepBits) | 1);
        // Each match serves the lengths from just past the one before it up to its own.
        const size_t limit = n - j;
        unsigned from = ZOPFLI_MIN_MATCH;
        Arrival* reach = best.data() + j;
        for (const auto& [matchLength, distance] : matches.at(pos)) {
            const unsigned to = unsigned(std::min<size_t>(matchLength, limit));
            const Arrival base = (here + costs.ofDistance(distance)) << stepBits;
            for (unsigned l = from; l <= to; ++l)
                reach[l] = std::min(reach[l], base + costs.lengthStep[l]);
            if (to < matchLength)
                break;
            from = matchLength + 1u;
        }
    }
    constexpr Arrival stepMask = (1 << stepBits) - 1;
    std::vector<size_t> steps;
    for (size_t j = n; j > 0; j -= size_t(best[j] & stepMask))
        steps.push_back(j);
    size_t pos = begin;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        const auto length = unsigned(best[*it] & stepMask);
        if (length == 1)
            ZopfliStoreLitLenDist(data[pos], 0, pos, &out);
        else
            ZopfliStoreLitLenDist(uint16_t(length), distanceOf(matches, pos, length), pos, &out);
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
