#pragma once

// libzopfli's headers, which declare its C functions without C linkage for C++.
extern "C" {
#include <zopfli/blocksplitter.h>
#include <zopfli/cache.h>
#include <zopfli/deflate.h>
#include <zopfli/hash.h>
#include <zopfli/lz77.h>
#include <zopfli/squeeze.h>
#include <zopfli/symbols.h>
#include <zopfli/tree.h>
#include <zopfli/util.h>
#include <zopfli/zopfli.h>
}
