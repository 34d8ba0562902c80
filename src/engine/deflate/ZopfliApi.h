#pragma once

// The parts of libzopfli the engine uses; its headers declare C functions without C
// linkage for C++.
extern "C" {
#include <zopfli/blocksplitter.h>
#include <zopfli/deflate.h>
#include <zopfli/lz77.h>
#include <zopfli/symbols.h>
#include <zopfli/tree.h>
#include <zopfli/util.h>
#include <zopfli/zopfli.h>
}
