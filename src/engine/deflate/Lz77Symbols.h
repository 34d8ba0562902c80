#pragma once

#include "deflate/ZopfliApi.h"

#include <cstdint>

namespace Engine {

// Zopfli's list of literals and matches, each with where it starts in `data`, freed on
// every way out.
struct Lz77Symbols
{
    explicit Lz77Symbols(const uint8_t* data) { ZopfliInitLZ77Store(data, &store); }
    ~Lz77Symbols() { ZopfliCleanLZ77Store(&store); }
    Lz77Symbols(const Lz77Symbols&) = delete;
    Lz77Symbols& operator=(const Lz77Symbols&) = delete;

    ZopfliLZ77Store store;
};

} // namespace Engine
