#include "Deflater.h"

#include <array>
#include <cstdlib>
#include <libdeflate.h>
#include <zopfli/zopfli.h>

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
    unsigned char* out = nullptr;
    size_t size = 0;
    ZopfliCompress(&options, ZOPFLI_FORMAT_ZLIB, data.data(), data.size(), &out, &size);
    std::vector<uint8_t> result(out, out + size);
    std::free(out);
    return result;
}

} // namespace Engine
