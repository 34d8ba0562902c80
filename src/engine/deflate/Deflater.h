#pragma once

#include "deflate/StreamBytes.h"

#include <cstdint>
#include <span>
#include <vector>

namespace Engine {

// zlib streams for IDAT: libdeflate at levels 1 to 12, zopfli above that.
class Deflater
{
public:
    static StreamBytes compress(std::span<const uint8_t> data, int level);
    // The parse of `stream`, a zlib stream of `data`, in blocks and codes of the engine's
    // own: libdeflate ends its blocks where running statistics of its matches change, and
    // fits its codes by a quick rule; the exact costs of the parse's symbols find better
    // cuts, and the block writer the shortest codes and code tables. The new stream where
    // it is smaller and inflates to the data, else `stream` as it is.
    static StreamBytes reblock(StreamBytes stream, std::span<const uint8_t> data);
    // The data of a zlib stream that holds exactly `size` bytes, or nothing where it does not.
    static std::vector<uint8_t> inflate(std::span<const uint8_t> stream, size_t size);

    struct ZopfliStream
    {
        StreamBytes bytes;
        // The engine's own stream did not inflate to the data, and zopfli's library made
        // this one instead.
        bool fallback = false;
    };
    // Parts of a megabyte are parsed on up to `threads` threads, and written as they are
    // done, in order, so that only a few parts' parses are held at a time.
    static ZopfliStream zopfli(std::span<const uint8_t> data, int iterations, int threads = 1);
    // How many zopfli streams of this process fell back so far: each is a fault of the
    // engine's parsers or block writer, so tests expect none.
    static int fallbackCount();
};

} // namespace Engine
