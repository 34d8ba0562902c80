#include "deflate/BlockSplit.h"

#include "deflate/ZopfliApi.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace Engine {

namespace {

// log2 of a count, looked up for the counts of most symbols.
double log2Of(size_t count)
{
    static const std::vector<double> table = [] {
        std::vector<double> t(size_t(1) << 16);
        for (size_t c = 1; c < t.size(); ++c)
            t[c] = std::log2(double(c));
        return t;
    }();
    return count < table.size() ? table[count] : std::log2(double(count));
}

// The bits of symbols [begin, end) in a block of their own, about: under codes fitted to
// them, their entropy (but at least a bit a symbol, as a code has), their extra bits and a
// few bits for each symbol's length in the code tables; or exactly, under the fixed codes,
// which a block of a few symbols uses.
double estimatedBits(const ZopfliLZ77Store& symbols, size_t begin, size_t end)
{
    std::array<size_t, ZOPFLI_NUM_LL> litLen {};
    std::array<size_t, ZOPFLI_NUM_D> dist {};
    ZopfliLZ77GetHistogram(&symbols, begin, end, litLen.data(), dist.data());
    litLen[256] = 1;
    auto litLenExtra = [](size_t s) { return s > 256 ? ZopfliGetLengthSymbolExtraBits(int(s)) : 0; };
    auto distExtra = [](size_t s) { return ZopfliGetDistSymbolExtraBits(int(s)); };
    auto fittedBits = [](const auto& counts, auto extraBits) {
        double total = 0;
        for (size_t c : counts)
            total += double(c);
        const double log2Total = total > 0 ? log2Of(size_t(total)) : 0;
        double bits = 0;
        for (size_t i = 0; i < counts.size(); ++i) {
            if (counts[i] == 0)
                continue;
            const double c = double(counts[i]);
            bits += c * (std::max(1.0, log2Total - log2Of(counts[i])) + extraBits(i)) + 4;
        }
        return bits;
    };
    const double fitted = 14 + 4 * 19 + fittedBits(litLen, litLenExtra) + fittedBits(dist, distExtra);
    double fixed = 0;
    for (size_t i = 0; i < litLen.size(); ++i) {
        if (litLen[i] == 0)
            continue;
        const int length = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        fixed += double(litLen[i]) * (length + litLenExtra(i));
    }
    for (size_t i = 0; i < dist.size(); ++i) {
        if (dist[i] != 0)
            fixed += double(dist[i]) * (5 + distExtra(i));
    }
    return 3 + std::min(fitted, fixed);
}

double exactBits(const ZopfliLZ77Store& symbols, size_t begin, size_t end)
{
    return ZopfliCalculateBlockSizeAutoType(&symbols, begin, end);
}

// The cut in (begin, end) whose halves cost fewest bits. A thorough search tries every
// point of a short block by the estimate, else nine points evenly spread by the exact bits,
// then nine around the best of them, and so on, while the best improves; a fast one
// searches nine points at a time in every block, by the estimate.
size_t cheapestCut(const ZopfliLZ77Store& symbols, size_t begin, size_t end, CutSearch search)
{
    size_t from = begin + 1;
    size_t to = end;
    if (to - from < 1024 && search == CutSearch::Thorough) {
        size_t best = from;
        double bestCost = std::numeric_limits<double>::infinity();
        for (size_t cut = from; cut < to; ++cut) {
            if (const double c = estimatedBits(symbols, begin, cut) + estimatedBits(symbols, cut, end); c < bestCost) {
                bestCost = c;
                best = cut;
            }
        }
        return best;
    }
    auto cost = [&](size_t cut) {
        if (search == CutSearch::Fast)
            return estimatedBits(symbols, begin, cut) + estimatedBits(symbols, cut, end);
        return exactBits(symbols, begin, cut) + exactBits(symbols, cut, end);
    };
    constexpr size_t points = 9;
    size_t best = from;
    double lastCost = std::numeric_limits<double>::infinity();
    while (to - from > points) {
        std::array<size_t, points> cut {};
        std::array<double, points> costs {};
        for (size_t i = 0; i < points; ++i) {
            cut[i] = from + (i + 1) * ((to - from) / (points + 1));
            costs[i] = cost(cut[i]);
        }
        const auto i = size_t(std::ranges::min_element(costs) - costs.begin());
        if (costs[i] > lastCost)
            break;
        from = i == 0 ? from : cut[i - 1];
        to = i == points - 1 ? to : cut[i + 1];
        best = cut[i];
        lastCost = costs[i];
    }
    return best;
}

// At most this many blocks: real images give fewer than 50 to a megabyte, and the bound keeps
// data made to split everywhere from taking a search for every few symbols.
constexpr size_t mostBlocks = 128;

} // namespace

std::vector<size_t> splitBlocks(const ZopfliLZ77Store& symbols, CutSearch search)
{
    std::vector<size_t> cuts;
    // Tiny parses are not worth a search.
    if (symbols.size < 10)
        return cuts;
    // Blocks by their first symbol that no cut improves, and the exact bits of those known.
    std::vector<bool> settled(symbols.size, false);
    std::unordered_map<size_t, double> blockBits;
    size_t begin = 0;
    size_t end = symbols.size;
    while (cuts.size() + 1 < mostBlocks) {
        const size_t cut = cheapestCut(symbols, begin, end, search);
        bool worthIt = false;
        if (cut > begin + 1 && cut < end) {
            auto [whole, fresh] = blockBits.try_emplace(begin, 0.0);
            if (fresh)
                whole->second = exactBits(symbols, begin, end);
            const double first = exactBits(symbols, begin, cut);
            const double second = exactBits(symbols, cut, end);
            worthIt = first + second <= whole->second;
            if (worthIt) {
                whole->second = first;
                blockBits[cut] = second;
            }
        }
        if (worthIt)
            cuts.insert(std::ranges::upper_bound(cuts, cut), cut);
        else
            settled[begin] = true;
        // The largest block not yet settled goes next.
        size_t largest = 0;
        for (size_t i = 0; i <= cuts.size(); ++i) {
            const size_t b = i == 0 ? 0 : cuts[i - 1];
            const size_t e = i == cuts.size() ? symbols.size : cuts[i];
            if (!settled[b] && e - b > largest) {
                largest = e - b;
                begin = b;
                end = e;
            }
        }
        if (largest < 10)
            break;
    }
    return cuts;
}

double blocksBits(const ZopfliLZ77Store& symbols, const std::vector<size_t>& cuts)
{
    double bits = 0;
    for (size_t i = 0; i <= cuts.size(); ++i)
        bits += exactBits(symbols, i == 0 ? 0 : cuts[i - 1], i == cuts.size() ? symbols.size : cuts[i]);
    return bits;
}

} // namespace Engine
