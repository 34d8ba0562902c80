#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace Engine {

// zlib streams for IDAT: libdeflate at levels 1 to 12, zopfli above that.
class Deflater
{
public:
    static std::vector<uint8_t> compress(std::span<const uint8_t> data, int level);
    // Parts of a megabyte are parsed on up to `threads` threads.
    static std::vector<uint8_t> zopfli(std::span<const uint8_t> data, int iterations, int threads = 1);
};

} // namespace Engine
