#pragma once

#include "deflate/StreamBytes.h"
#include "engine/Options.h"
#include "png/ChunkList.h"
#include "png/FilterStrategy.h"
#include "png/Layout.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace Engine {

// The rows a large image's filter trials run on, in bytes (see RowSample).
constexpr size_t trialSample = size_t(1) << 20;

// What one effort level tries: every strategy on every layout is compressed at the fast
// trial level, and only the best few again at the final level (and with zopfli, if any).
// Cheap trials rank well enough; the final level is where the time goes. A level also
// makes the finalists of each level below it, as that level compresses them, so that it
// never gives a larger file than a lower one: their trials cost little, and are mostly its
// own.
struct Effort
{
    std::vector<FilterStrategy> strategies;
    int trialLevel;
    size_t finalists;
    int finalLevel;
    int zopfliIterations; // 0: no zopfli, else on the best of every finalist
    // Palettes in the orders that rarely win as well.
    bool morePaletteOrders = false;
    // The rows of an image larger than twice this (in bytes) that its trials run on.
    size_t sample = trialSample;
    // Where the best trial's rows compressed to at least these shares of their size, the
    // final level is one higher, or two: libdeflate's higher levels search longer for
    // matches, which costs much where there are many long ones to find (rows that compress
    // well) and little where there are few. 0: never.
    std::array<double, 2> higherFinalFrom {};
    // Whether the final streams are put in blocks of the engine's own where that is smaller.
    bool reblock = true;
};

// The efforts of every level up to this one, this level's last.
std::vector<Effort> effortsUpTo(int level);
// An effort far below level 1's, that ranks whole ways of storing a file alike: two
// strategies and libdeflate's fastest level, in its own blocks.
std::vector<Effort> rankingEfforts();

enum class Compressor { Libdeflate, LibdeflateReblocked, Zopfli, ZopfliFallback };

// As the method names it, e.g. "libdeflate 12" or "zopfli".
std::string compressorName(Compressor compressor, int level);

// One way to store an image's pixels: its layout, the file's chunks for it with empty image
// data, and its rows packed in it.
struct Candidate
{
    Layout layout;
    ChunkList chunks;
    Scanlines lines;
    bool morePaletteOrdersOnly = false; // a layout of the levels that try more orders
    size_t filteredSize = 0; // of the rows once filtered, known after they go
    size_t overhead = 0; // the file's size with empty image data
};

// One encoding of a candidate's rows: a filter strategy, then a compressor.
struct Try
{
    size_t candidate = 0;
    FilterStrategy strategy = FilterStrategy::None;
    size_t round = 0; // of the trials, by their level and sample (see TrialRound)
    std::vector<uint8_t> filtered;
    StreamBytes compressed;
    size_t size = 0; // of the whole file, or its estimate from a sample of the rows
    Compressor compressor = Compressor::Libdeflate;
    int level = 0; // libdeflate's
    // For a finalist: the libdeflate levels it is compressed at, for the levels it is one of.
    std::vector<int> finalLevels;
};

// The candidates for an image: the first of the direct layouts that the file's chunks can
// follow, then each palette.
std::vector<Candidate> candidatesFor(const ChunkList& source, const Image& image, const LayoutChoice& choice);

// Threads for the next stage: the file's own, and the processors idle as it starts.
int threadsNow(const Options& options);

// Called with each encoding whose size is exact as it is found, and its stream, for a
// caller that may have to stop the engine before it ends.
using OfferEncoding = std::function<void(const Candidate&, const Try&, std::span<const uint8_t>)>;

// The smallest encoding of the candidates' rows that the efforts find, in their rounds:
// trials of every strategy on every layout at a fast level, on a sample of the rows where
// they are many; each level's best few filtered whole and compressed at its final level;
// zopfli on the winner at the highest effort. The candidates' rows are let go on the way.
// Its compressed holds the stream.
Try encodeBest(std::vector<Candidate>& candidates, const std::vector<Effort>& efforts, const Options& options,
    const OfferEncoding& offer = {});

} // namespace Engine
