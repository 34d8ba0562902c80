#include "deflate/Deflater.h"

#include "deflate/BitWriter.h"
#include "deflate/BlockSplit.h"
#include "deflate/BlockWriter.h"
#include "deflate/LazyParse.h"
#include "deflate/Lz77Symbols.h"
#include "deflate/MatchTable.h"
#include "deflate/OptimalParse.h"
#include "deflate/StreamSymbols.h"
#include "threads/ParallelInOrder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <libdeflate.h>
#include <memory>
#include <new>
#define ZLIB_CONST
#include <zlib.h>

namespace Engine {

namespace {

std::atomic<int> fallbacks {0};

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

// A fast parse of a part, and the symbol indices where it splits into blocks by the cost of
// its symbols.
struct FirstParse
{
    explicit FirstParse(const uint8_t* data)
        : symbols(data)
    {
    }
    Lz77Symbols symbols;
    std::vector<size_t> splits;
};

void parseFast(const MatchTable& matches, const uint8_t* data, size_t begin, size_t end, FirstParse& parse)
{
    parseLazily(matches, data, begin, end, parse.symbols.store);
    parse.splits = splitBlocks(parse.symbols.store);
}

// One part's symbols, and the symbol indices where its blocks start.
struct PartParse
{
    explicit PartParse(const uint8_t* data)
        : all(data)
    {
    }
    Lz77Symbols all;
    std::vector<size_t> splits;
};

// What zopfli's deflate does with one part of at most a megabyte, with the matches found
// once, beforehand, for the whole part: split into blocks by a fast parse, each block
// parsed for its own costs, and split again if the parsed symbols split better. Parts only
// read the data before them, so they can be parsed at the same time.
void parsePart(int iterations, const uint8_t* data, size_t begin, size_t end, PartParse& part)
{
    const MatchTable matches(data, begin, end);
    FirstParse first(data);
    parseFast(matches, data, begin, end, first);

    const ZopfliLZ77Store& fast = first.symbols.store;
    ZopfliLZ77Store& all = part.all.store;
    std::vector<size_t>& splits = part.splits;
    const size_t blocks = first.splits.size() + 1;
    for (size_t i = 0; i < blocks; ++i) {
        const size_t firstBegin = i == 0 ? 0 : first.splits[i - 1];
        const size_t firstEnd = i + 1 == blocks ? fast.size : first.splits[i];
        const size_t blockBegin = i == 0 ? begin : fast.pos[firstBegin];
        const size_t blockEnd = i + 1 == blocks ? end : fast.pos[firstEnd];
        parseOptimally(matches, data, blockBegin, blockEnd, fast, firstBegin, firstEnd, iterations, all);
        if (i + 1 < blocks)
            splits.push_back(all.size);
    }
    if (splits.size() > 1) {
        std::vector<size_t> again = splitBlocks(all);
        if (blocksBits(all, again) < blocksBits(all, splits))
            splits = std::move(again);
    }
}

void writePart(const PartParse& part, bool last, BitWriter& out)
{
    const std::vector<size_t>& splits = part.splits;
    const ZopfliLZ77Store& all = part.all.store;
    for (size_t i = 0; i <= splits.size(); ++i)
        writeBlock(out, all, i == 0 ? 0 : splits[i - 1], i == splits.size() ? all.size : splits[i],
            last && i == splits.size());
}

// Inflates the stream a piece at a time against the data, so that the check holds no
// second copy of it.
bool inflatesTo(std::span<const uint8_t> stream, std::span<const uint8_t> data)
{
    z_stream z {};
    if (inflateInit(&z) != Z_OK)
        return false;
    std::vector<uint8_t> piece(64 * 1024);
    size_t fed = 0;
    size_t matched = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        if (z.avail_in == 0) {
            // zlib counts its input in 32 bits.
            const size_t n = std::min<size_t>(stream.size() - fed, size_t(1) << 30);
            z.next_in = stream.data() + fed;
            z.avail_in = uInt(n);
            fed += n;
        }
        z.next_out = piece.data();
        z.avail_out = uInt(piece.size());
        status = inflate(&z, Z_NO_FLUSH);
        const size_t n = piece.size() - z.avail_out;
        if (n > data.size() - matched
            || !std::equal(piece.begin(), piece.begin() + long(n), data.begin() + long(matched)))
            status = Z_DATA_ERROR;
        matched += n;
    }
    inflateEnd(&z);
    return status == Z_STREAM_END && matched == data.size() && z.avail_in == 0 && fed == stream.size();
}

} // namespace

StreamBytes Deflater::compress(std::span<const uint8_t> data, int level)
{
    thread_local Compressors compressors;
    libdeflate_compressor* c = compressors.at(level);
    // Written straight into the vector returned, sized for the worst case, which is larger
    // than the data: only the pages the stream reaches take memory. The room past its end
    // is kept, as shrinking the vector would copy the stream.
    StreamBytes stream(libdeflate_zlib_compress_bound(c, data.size()));
    stream.resize(libdeflate_zlib_compress(c, data.data(), data.size(), stream.data(), stream.size()));
    return stream;
}

StreamBytes Deflater::reblock(StreamBytes stream, std::span<const uint8_t> data)
{
    // Symbols a part: its parse is held at about 25 bytes a symbol, so that a large image
    // takes a few megabytes, whatever its size. Parts end where libdeflate's blocks do.
    constexpr size_t partSymbols = 256 * 1024;
    constexpr size_t zlibHeader = 2, adlerBytes = 4;
    if (stream.size() <= zlibHeader + adlerBytes)
        return stream;
    const std::span<const uint8_t> raw(stream.data() + zlibHeader, stream.size() - zlibHeader - adlerBytes);
    StreamSymbols reader(raw, data);
    StreamBytes out(stream.begin(), stream.begin() + zlibHeader);
    BitWriter bits(out);
    for (StreamSymbols::Read read = StreamSymbols::Read::More; read == StreamSymbols::Read::More;) {
        Lz77Symbols part(data.data());
        read = reader.read(part.store, partSymbols);
        if (read == StreamSymbols::Read::Failed)
            return stream;
        const std::vector<size_t> cuts = splitBlocks(part.store, CutSearch::Fast);
        for (size_t i = 0; i <= cuts.size(); ++i) {
            const bool last = read == StreamSymbols::Read::Done && i == cuts.size();
            writeBlock(bits, part.store, i == 0 ? 0 : cuts[i - 1], i == cuts.size() ? part.store.size : cuts[i], last);
        }
        if (out.size() >= stream.size())
            return stream;
    }
    out.insert(out.end(), stream.end() - adlerBytes, stream.end());
    if (out.size() >= stream.size() || !inflatesTo(out, data))
        return stream;
    return out;
}

std::vector<uint8_t> Deflater::inflate(std::span<const uint8_t> stream, size_t size)
{
    std::vector<uint8_t> data(size);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (!d)
        throw std::bad_alloc();
    const libdeflate_result r
        = libdeflate_zlib_decompress(d, stream.data(), stream.size(), data.data(), data.size(), nullptr);
    libdeflate_free_decompressor(d);
    if (r != LIBDEFLATE_SUCCESS)
        return {};
    return data;
}

Deflater::ZopfliStream Deflater::zopfli(std::span<const uint8_t> data, int iterations, int threads)
{
    StreamBytes out {0x78, 0xDA};
    BitWriter bits(out);
    if (data.empty()) {
        const Lz77Symbols none(data.data());
        writeBlock(bits, none.store, 0, 0, true);
    }
    const size_t partCount = (data.size() + ZOPFLI_MASTER_BLOCK_SIZE - 1) / ZOPFLI_MASTER_BLOCK_SIZE;
    parallelInOrder(
        partCount, std::max(1, threads),
        [&](size_t i) {
            const size_t begin = i * ZOPFLI_MASTER_BLOCK_SIZE;
            auto part = std::make_unique<PartParse>(data.data());
            parsePart(iterations, data.data(), begin, std::min(data.size(), begin + ZOPFLI_MASTER_BLOCK_SIZE), *part);
            return part;
        },
        [&](size_t i, std::unique_ptr<PartParse> part) { writePart(*part, i + 1 == partCount, bits); });
    const uint32_t adler = libdeflate_adler32(1, data.data(), data.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(adler >> shift));
    if (inflatesTo(out, data))
        return {std::move(out), false};
    // Never expected; zopfli's own search is the safe way, and the fault is counted.
    fallbacks.fetch_add(1, std::memory_order_relaxed);
    unsigned char* plain = nullptr;
    size_t size = 0;
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    options.numiterations = iterations;
    ZopfliCompress(&options, ZOPFLI_FORMAT_ZLIB, data.data(), data.size(), &plain, &size);
    ZopfliStream result {StreamBytes(plain, plain + size), true};
    std::free(plain);
    return result;
}

int Deflater::fallbackCount()
{
    return fallbacks.load(std::memory_order_relaxed);
}

} // namespace Engine
