#include "Deflater.h"

#include <array>
#include <cstdlib>
#include <libdeflate.h>
#include "BitWriter.h"
#include "BlockWriter.h"
#include "MatchCache.h"
#include "OptimalParse.h"
#include "ZopfliApi.h"

#include <algorithm>

namespace Engine {

namespace {

// A compressor's tables are large to set up: each thread keeps one per level.
struct Compressors
{
    std::array<libdeflate_compressor*, 13> byLevel {};
    ~Compressors()
    {
        for (libdeflate_compressor* c : byLevel)
            libdeflate_free_compressor(c);
    }
    libdeflate_compressor* at(int level)
    {
        libdeflate_compressor*& c = byLevel[level];
        if (!c)
            c = libdeflate_alloc_compressor(level);
        return c;
    }
};

// Zopfli's data structures, freed on every way out.
struct Symbols
{
    explicit Symbols(const uint8_t* data) { ZopfliInitLZ77Store(data, &store); }
    ~Symbols() { ZopfliCleanLZ77Store(&store); }
    Symbols(const Symbols&) = delete;
    Symbols& operator=(const Symbols&) = delete;
    ZopfliLZ77Store store;
};

struct Block
{
    Block(const ZopfliOptions& options, size_t begin, size_t end) { ZopfliInitBlockState(&options, begin, end, 1, &state); }
    ~Block() { ZopfliCleanBlockState(&state); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ZopfliBlockState state;
};

struct SplitPoints
{
    ~SplitPoints() { std::free(points); }
    size_t* points = nullptr;
    size_t count = 0;
};

// A fast parse of a part, and where zopfli would split it into blocks by the cost of its
// symbols: symbol indices, and the positions where those symbols start.
struct FirstParse
{
    explicit FirstParse(const uint8_t* data)
        : symbols(data)
    {
    }
    Symbols symbols;
    std::vector<size_t> splits;
    std::vector<size_t> starts;
};

void parseFast(const ZopfliOptions& options, Block& whole, const uint8_t* data, FirstParse& parse)
{
    ZopfliHash hash;
    ZopfliAllocHash(ZOPFLI_WINDOW_SIZE, &hash);
    ZopfliLZ77Greedy(&whole.state, data, whole.state.blockstart, whole.state.blockend, &parse.symbols.store, &hash);
    ZopfliCleanHash(&hash);
    const ZopfliLZ77Store& symbols = parse.symbols.store;
    SplitPoints split;
    ZopfliBlockSplitLZ77(&options, &symbols, size_t(options.blocksplittingmax), &split.points, &split.count);
    parse.splits.assign(split.points, split.points + split.count);
    size_t pos = whole.state.blockstart;
    for (size_t i = 0; i < symbols.size && parse.starts.size() < parse.splits.size(); ++i) {
        if (parse.splits[parse.starts.size()] == i)
            parse.starts.push_back(pos);
        pos += symbols.dists[i] == 0 ? 1 : symbols.litlens[i];
    }
}

// What zopfli's deflate does with one part of at most a megabyte, with the matches found
// once, beforehand, for the whole part: split into blocks by a fast parse, each block
// parsed for its own costs, and split again if the parsed symbols split better.
void deflatePart(const ZopfliOptions& options, const uint8_t* data, size_t begin, size_t end, bool last, BitWriter& out)
{
    Block whole(options, begin, end);
    const MatchTable matches = fillMatchCache(whole.state, data);
    FirstParse first(data);
    parseFast(options, whole, data, first);

    Symbols all(data);
    std::vector<size_t> splits; // symbol indices in `all`
    double cost = 0;
    const size_t blocks = first.starts.size() + 1;
    for (size_t i = 0; i < blocks; ++i) {
        const size_t blockBegin = i == 0 ? begin : first.starts[i - 1];
        const size_t blockEnd = i + 1 == blocks ? end : first.starts[i];
        const size_t firstBegin = i == 0 ? 0 : first.splits[i - 1];
        const size_t firstEnd = i + 1 == blocks ? first.symbols.store.size : first.splits[i];
        const size_t from = all.store.size;
        parseOptimally(matches, data, blockBegin, blockEnd, first.symbols.store, firstBegin, firstEnd,
            options.numiterations, all.store);
        cost += ZopfliCalculateBlockSizeAutoType(&all.store, from, all.store.size);
        if (i + 1 < blocks)
            splits.push_back(all.store.size);
    }
    if (splits.size() > 1) {
        SplitPoints again;
        ZopfliBlockSplitLZ77(&options, &all.store, size_t(options.blocksplittingmax), &again.points, &again.count);
        double costAgain = 0;
        for (size_t i = 0; i <= again.count; ++i) {
            costAgain += ZopfliCalculateBlockSizeAutoType(&all.store, i == 0 ? 0 : again.points[i - 1],
                i == again.count ? all.store.size : again.points[i]);
        }
        if (costAgain < cost)
            splits.assign(again.points, again.points + again.count);
    }
    for (size_t i = 0; i <= splits.size(); ++i) {
        writeBlock(out, all.store, i == 0 ? 0 : splits[i - 1], i == splits.size() ? all.store.size : splits[i],
            last && i == splits.size());
    }
}

bool inflatesTo(std::span<const uint8_t> stream, std::span<const uint8_t> data)
{
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::vector<uint8_t> back(data.size());
    size_t size = 0;
    const libdeflate_result r = libdeflate_zlib_decompress(d, stream.data(), stream.size(), back.data(), back.size(), &size);
    libdeflate_free_decompressor(d);
    return r == LIBDEFLATE_SUCCESS && size == data.size() && std::equal(back.begin(), back.end(), data.begin());
}

} // namespace

std::vector<uint8_t> Deflater::compress(std::span<const uint8_t> data, int level)
{
    thread_local Compressors compressors;
    libdeflate_compressor* c = compressors.at(level);
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, data.size()));
    out.resize(libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size()));
    return out;
}

std::vector<uint8_t> Deflater::zopfli(std::span<const uint8_t> data, int iterations)
{
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    options.numiterations = iterations;
    std::vector<uint8_t> out {0x78, 0xDA};
    BitWriter bits(out);
    if (data.empty()) {
        // One last block with fixed codes and nothing but its end code.
        bits.add(1, 1);
        bits.add(1, 2);
        bits.add(0, 7);
    }
    for (size_t begin = 0; begin < data.size(); begin += ZOPFLI_MASTER_BLOCK_SIZE) {
        const size_t end = std::min(data.size(), begin + ZOPFLI_MASTER_BLOCK_SIZE);
        deflatePart(options, data.data(), begin, end, end == data.size(), bits);
    }
    const uint32_t adler = libdeflate_adler32(1, data.data(), data.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(adler >> shift));
    if (inflatesTo(out, data))
        return out;
    // Never expected; zopfli's own search is the safe way.
    unsigned char* plain = nullptr;
    size_t size = 0;
    ZopfliCompress(&options, ZOPFLI_FORMAT_ZLIB, data.data(), data.size(), &plain, &size);
    std::vector<uint8_t> result(plain, plain + size);
    std::free(plain);
    return result;
}

} // namespace Engine
