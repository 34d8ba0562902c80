/*
 * Writes a range of zopfli LZ77 symbols as one deflate block, whichever of four forms costs fewest
 * bits. writeBlock counts the symbols and builds a dynamic code from those counts, and another
 * from the same counts evened out so that their lengths form runs; each code is priced with its
 * cheapest header from encodeLengths. It also prices the fixed code, and the stored bytes with
 * their piece headers, then writes the cheapest. forEachCode is the one walk over the symbols,
 * shared by dataBits for pricing and writeSymbols for writing, so both see the same codes and
 * extra bits.
 */
#include "deflate/BlockWriter.h"

#include "deflate/DeflateConstants.h"
#include "deflate/ZopfliApi.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace Engine {

namespace {

using namespace Deflate;

// Extra bits after a code length code: the run lengths of 16, 17 and 18.
int extraBitsOf(int code)
{
    // For example, 16 takes 2 extra bits for 3 to 6 repeats, and 18 takes 7 bits for 11 to 138
    // zeros.
    return code == kRepeatPrevious ? 2 : code == kRepeatZeroShort ? 3 : code == kRepeatZeroLong ? 7 : 0;
}

using LitLenLengths = std::array<unsigned, ZOPFLI_NUM_LL>;
using DistLengths = std::array<unsigned, ZOPFLI_NUM_D>;

// The code lengths as deflate sends them: lengths and run codes (16 repeats the previous
// length, 17 and 18 give runs of zeros) with the extra bits of each.
struct LengthHeader
{
    std::vector<std::pair<int, int>> items; // code, extra bits' value
    std::array<unsigned, kCodeLengthSymbols> lengths {};
    // Lengths are sent in kCodeLengthOrder; trailing zero lengths in that order are dropped, but
    // never fewer than 4 are sent.
    int sent = kLeastCodeLengthsSent; // code length code lengths sent, in kCodeLengthOrder
    // Header bits after the block type: HLIT, HDIST and HCLEN, the code length code lengths, then
    // every item with its extra bits.
    size_t bits = 0;
};

// Splits the lengths into runs of equal value; each flag allows one kind of run code, so that
// codesFor can price all eight mixes. For a run of nine 5s with use16, the items are 5, then 16
// with extra 3 (six repeats), then two plain 5s.
LengthHeader encodeLengths(const std::vector<unsigned>& lengths, bool use16, bool use17, bool use18)
{
    LengthHeader h;
    for (size_t i = 0; i < lengths.size();) {
        const unsigned value = lengths[i];
        size_t run = 1;
        while (i + run < lengths.size() && lengths[i + run] == value)
            ++run;
        i += run;
        if (value == 0) {
            // A run of 150 zeros with both flags gives 18 with extra 127 (138 zeros), then 17 with
            // extra 7 (10 zeros); the 2 zeros left go out as plain zeros.
            for (; use18 && run >= 11; run -= std::min<size_t>(run, 138))
                h.items.push_back({kRepeatZeroLong, int(std::min<size_t>(run, 138) - 11)});
            for (; use17 && run >= 3; run -= std::min<size_t>(run, 10))
                h.items.push_back({kRepeatZeroShort, int(std::min<size_t>(run, 10) - 3)});
        } else if (use16 && run >= 4) {
            h.items.push_back({int(value), 0});
            for (--run; run >= 3; run -= std::min<size_t>(run, 6))
                h.items.push_back({kRepeatPrevious, int(std::min<size_t>(run, 6) - 3)});
        }
        for (; run > 0; --run)
            h.items.push_back({int(value), 0});
    }
    std::array<size_t, kCodeLengthSymbols> counts {};
    for (const auto& item : h.items)
        ++counts[item.first];
    // Limited to 7 bits, because each code length code length is sent in a 3-bit field.
    ZopfliCalculateBitLengths(counts.data(), counts.size(), 7, h.lengths.data());
    h.sent = kCodeLengthSymbols;
    while (h.sent > kLeastCodeLengthsSent && h.lengths[size_t(kCodeLengthOrder[size_t(h.sent) - 1])] == 0)
        --h.sent;
    // 14 bits are 5 for HLIT, 5 for HDIST and 4 for HCLEN; each sent code length code length adds
    // 3.
    h.bits = 14 + 3 * size_t(h.sent);
    for (const auto& [code, extra] : h.items)
        h.bits += h.lengths[code] + unsigned(extraBitsOf(code));
    return h;
}

// A block's dynamic code with the header chosen to send it.
struct Codes
{
    LitLenLengths litLen {};
    DistLengths dist {};
    int litLenSent = kLeastLitLenSent;
    int distSent = kLeastDistSent;
    LengthHeader header;

    std::vector<unsigned> sentLengths() const
    {
        // Literal/length and distance lengths form one list, so that a run code in the header may
        // cross from one to the other.
        std::vector<unsigned> lengths(litLen.begin(), litLen.begin() + litLenSent);
        lengths.insert(lengths.end(), dist.begin(), dist.begin() + distSent);
        return lengths;
    }
};

// Walks a range of symbols as deflate sends them, with the end code last: `code(symbol,
// isDistance)` for each Huffman code, `extra(value, bits)` for each field of extra bits.
template<typename Code, typename Extra>
void forEachCode(const ZopfliLZ77Store& lz, size_t begin, size_t end, Code&& code, Extra&& extra)
{
    // A distance of 0 marks a literal, whose byte is held in litlens. A match sends its length
    // symbol and extra bits, then its distance symbol and extra bits, in deflate's order.
    for (size_t i = begin; i < end; ++i) {
        const int length = lz.litlens[i];
        const int distance = lz.dists[i];
        if (distance == 0) {
            code(length, false);
            continue;
        }
        code(ZopfliGetLengthSymbol(length), false);
        extra(unsigned(ZopfliGetLengthExtraBitsValue(length)), ZopfliGetLengthExtraBits(length));
        code(ZopfliGetDistSymbol(distance), true);
        extra(unsigned(ZopfliGetDistExtraBitsValue(distance)), ZopfliGetDistExtraBits(distance));
    }
    // Each block ends with one end code, which is counted in its price as well.
    code(256, false);
}

size_t dataBits(const ZopfliLZ77Store& lz, size_t begin, size_t end, const unsigned* litLen, const unsigned* dist)
{
    size_t bits = 0;
    forEachCode(
        lz, begin, end, [&](int symbol, bool isDistance) { bits += (isDistance ? dist : litLen)[symbol]; },
        [&](unsigned, int count) { bits += size_t(count); });
    return bits;
}

// Evens out stretches of similar counts, so that their code lengths come out equal and are
// sent as runs; runs that are long enough already are left alone.
void evenOutForRuns(size_t* counts, size_t size)
{
    // Trailing zero counts are left untouched.
    size_t n = size;
    while (n > 0 && counts[n - 1] == 0)
        --n;
    std::vector<bool> keep(n);
    for (size_t i = 0, run = 1; i < n; i += run) {
        run = 1;
        while (i + run < n && counts[i + run] == counts[i])
            ++run;
        // Runs that can already be sent as run codes are kept as they are: 5 or more zeros, or 7
        // or more equal nonzero counts.
        if (run >= (counts[i] == 0 ? 5u : 7u))
            std::fill(keep.begin() + long(i), keep.begin() + long(i + run), true);
    }
    // The level a stretch must stay within: the rounded mean of the four counts from i, the count
    // itself near the end, and 0 at n.
    auto typical = [&](size_t i) {
        return i + 3 < n ? (counts[i] + counts[i + 1] + counts[i + 2] + counts[i + 3] + 2) / 4 : i < n ? counts[i] : 0;
    };
    size_t stride = 0, sum = 0, limit = n ? typical(0) : 0;
    for (size_t i = 0; i <= n; ++i) {
        const size_t count = i < n ? counts[i] : 0;
        // For counts 10, 11, 12, 10, 30: the limit is (45+2)/4 = 11, and the first four counts
        // stay within 3 of it. The 30 ends that stretch, which becomes 11 four times ((43+2)/4);
        // the 30 then starts a new stretch.
        if (i == n || keep[i] || (count > limit ? count - limit : limit - count) >= 4) {
            if (stride >= 4 || (stride >= 3 && sum == 0)) {
                // A stretch with any use averages to at least 1, so that no used symbol loses its
                // code.
                const size_t average = sum == 0 ? 0 : std::max<size_t>(1, (sum + stride / 2) / stride);
                std::fill(counts + (i - stride), counts + i, average);
            }
            stride = 0;
            sum = 0;
            limit = typical(i);
        }
        ++stride;
        sum += count;
    }
}

// Some decoders want at least two distance codes.
void fillDistances(DistLengths& dist)
{
    const auto used = std::count_if(dist.begin(), dist.begin() + kDistSymbols, [](unsigned l) { return l != 0; });
    if (used == 0)
        dist[0] = dist[1] = 1;
    else if (used == 1)
        dist[dist[0] ? 1 : 0] = 1;
}

// Code lengths are limited to 15, which is deflate's longest code.
Codes codesFor(
    const std::array<size_t, ZOPFLI_NUM_LL>& litLenCounts, const std::array<size_t, ZOPFLI_NUM_D>& distCounts)
{
    Codes c;
    ZopfliCalculateBitLengths(litLenCounts.data(), litLenCounts.size(), 15, c.litLen.data());
    ZopfliCalculateBitLengths(distCounts.data(), distCounts.size(), 15, c.dist.data());
    fillDistances(c.dist);
    // Trailing unused codes are not sent, down to the format's least of 257 literal/length codes
    // and 1 distance code.
    c.litLenSent = kLitLenSymbols;
    while (c.litLenSent > kLeastLitLenSent && c.litLen[size_t(c.litLenSent) - 1] == 0)
        --c.litLenSent;
    c.distSent = kDistSymbols;
    while (c.distSent > kLeastDistSent && c.dist[size_t(c.distSent) - 1] == 0)
        --c.distSent;
    const std::vector<unsigned> lengths = c.sentLengths();
    // Tries every mix of the three run codes. ways 0 is taken first, so that c.header always holds
    // one of them.
    for (int ways = 0; ways < 8; ++ways) {
        LengthHeader h = encodeLengths(lengths, ways & 1, ways & 2, ways & 4);
        if (ways == 0 || h.bits < c.header.bits)
            c.header = std::move(h);
    }
    return c;
}

void writeSymbols(
    BitWriter& out, const ZopfliLZ77Store& lz, size_t begin, size_t end, const unsigned* litLen, const unsigned* dist)
{
    std::array<unsigned, ZOPFLI_NUM_LL> litLenCodes {};
    std::array<unsigned, ZOPFLI_NUM_D> distCodes {};
    // Canonical codes are built from the lengths, as a decoder rebuilds them from the header.
    ZopfliLengthsToSymbols(litLen, ZOPFLI_NUM_LL, 15, litLenCodes.data());
    ZopfliLengthsToSymbols(dist, ZOPFLI_NUM_D, 15, distCodes.data());
    // Codes go from their highest bit: turned around once here, each is written as a value.
    auto reverse = [](unsigned* codes, const unsigned* lengths, size_t count) {
        for (size_t s = 0; s < count; ++s)
            codes[s] = reversedBits(codes[s], int(lengths[s]));
    };
    reverse(litLenCodes.data(), litLen, ZOPFLI_NUM_LL);
    reverse(distCodes.data(), dist, ZOPFLI_NUM_D);
    forEachCode(
        lz, begin, end,
        [&](int symbol, bool isDistance) {
            if (isDistance)
                out.add(distCodes[size_t(symbol)], int(dist[symbol]));
            else
                out.add(litLenCodes[size_t(symbol)], int(litLen[symbol]));
        },
        [&](unsigned value, int count) { out.add(value, count); });
}

} // namespace

void writeBlock(BitWriter& out, const ZopfliLZ77Store& symbols, size_t begin, size_t end, bool last)
{
    std::array<size_t, ZOPFLI_NUM_LL> litLenCounts {};
    std::array<size_t, ZOPFLI_NUM_D> distCounts {};
    ZopfliLZ77GetHistogram(&symbols, begin, end, litLenCounts.data(), distCounts.data());
    // The histogram leaves out the end code, which forEachCode sends once.
    litLenCounts[256] = 1;

    Codes best = codesFor(litLenCounts, distCounts);
    size_t bestBits = best.header.bits + dataBits(symbols, begin, end, best.litLen.data(), best.dist.data());
    // This rewrites the counts in place, which is why the plain code is priced first. Both codes
    // are priced against the real symbols, so the evened one wins only where its shorter header
    // outweighs its longer data.
    evenOutForRuns(litLenCounts.data(), litLenCounts.size());
    evenOutForRuns(distCounts.data(), distCounts.size());
    Codes even = codesFor(litLenCounts, distCounts);
    const size_t evenBits = even.header.bits + dataBits(symbols, begin, end, even.litLen.data(), even.dist.data());
    if (evenBits < bestBits) {
        best = std::move(even);
        bestBits = evenBits;
    }

    LitLenLengths fixedLitLen {};
    DistLengths fixedDist {};
    for (size_t i = 0; i < fixedLitLen.size(); ++i)
        fixedLitLen[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    fixedDist.fill(5);
    const size_t fixedBits = dataBits(symbols, begin, end, fixedLitLen.data(), fixedDist.data());

    // Data that does not compress goes as it is, in pieces of at most 65535 bytes.
    const size_t bytes = ZopfliLZ77GetByteRange(&symbols, begin, end);
    // Each piece is counted at 40 bits for its header, padding and length fields. For example,
    // 65535 bytes make 1 piece and 65536 bytes make 2; an empty range still counts 1.
    const size_t pieces = std::max<size_t>(1, (bytes + 65534) / 65535);
    // An empty range is never stored, so it is written with its end code alone.
    if (begin < end && 8 * bytes + 40 * pieces < std::min(bestBits, fixedBits)) {
        const uint8_t* data = symbols.data + symbols.pos[begin];
        for (size_t piece = 0; piece < pieces; ++piece) {
            const size_t size = std::min<size_t>(65535, bytes - piece * 65535);
            // Only the final piece of the final block carries BFINAL.
            out.add(last && piece + 1 == pieces, 1);
            out.add(0, 2);
            out.align();
            out.add(unsigned(size), 16);
            // NLEN is LEN's ones' complement, as deflate checks.
            out.add(unsigned(~size & 0xFFFF), 16);
            for (size_t i = 0; i < size; ++i)
                out.add(data[piece * 65535 + i], 8);
        }
        return;
    }

    out.add(last, 1);
    // On a tie the fixed code is written, since it sends no header.
    if (fixedBits <= bestBits) {
        out.add(1, 2);
        writeSymbols(out, symbols, begin, end, fixedLitLen.data(), fixedDist.data());
        return;
    }
    out.add(2, 2);
    // HLIT, HDIST and HCLEN are sent less their least values: 257, 1 and 4.
    out.add(unsigned(best.litLenSent - kLeastLitLenSent), 5);
    out.add(unsigned(best.distSent - kLeastDistSent), 5);
    out.add(unsigned(best.header.sent - kLeastCodeLengthsSent), 4);
    for (int i = 0; i < best.header.sent; ++i)
        out.add(best.header.lengths[size_t(kCodeLengthOrder[size_t(i)])], 3);
    std::array<unsigned, 19> headerCodes {};
    ZopfliLengthsToSymbols(best.header.lengths.data(), 19, 7, headerCodes.data());
    for (const auto& [code, extra] : best.header.items) {
        // The header's codes go to addCode as ZopfliLengthsToSymbols builds them, while the data
        // codes are turned around in writeSymbols before add.
        out.addCode(headerCodes[code], int(best.header.lengths[code]));
        out.add(unsigned(extra), extraBitsOf(code));
    }
    writeSymbols(out, symbols, begin, end, best.litLen.data(), best.dist.data());
}

} // namespace Engine
