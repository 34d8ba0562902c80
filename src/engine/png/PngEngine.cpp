#include "engine/Engine.h"

#include "deflate/Deflater.h"
#include "deflate/StreamBytes.h"
#include "png/ChunkList.h"
#include "png/ChunkRules.h"
#include "png/FilterStrategy.h"
#include "png/Image.h"
#include "png/Layout.h"
#include "png/LayoutChunks.h"
#include "png/RowSample.h"
#include "threads/ParallelFor.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <utility>

namespace Engine {

namespace {

using enum FilterStrategy;

// Data up to this size is small enough for zopfli's every iteration.
constexpr size_t smallData = 64 * 1024;
// The rows a large image's filter trials run on, in bytes (see RowSample).
constexpr size_t trialSample = size_t(1) << 20;

// What one effort level tries: every strategy on every layout is compressed at the fast
// trial level, and only the best few again at the final level (and with zopfli, if any).
// Cheap trials rank well enough; the final level is where the time goes.
struct Effort
{
    std::vector<FilterStrategy> strategies;
    int trialLevel;
    size_t finalists;
    int finalLevel;
    int zopfliIterations; // 0: no zopfli
    // Where zopfli is likely to follow, the finalists are ranked at this cheaper level
    // (near-optimal parsing, like the final level's, at a third of its time), and the
    // final level is tried on the winner only where zopfli gains little over it.
    int rankLevel = 0;
    // Palettes in the orders that rarely win as well.
    bool morePaletteOrders = false;
    // The rows of an image larger than twice this (in bytes) that its trials run on.
    size_t sample = trialSample;
    // Where the best trial's rows compressed to at least these shares of their size, the
    // final level is one higher, or two: libdeflate's higher levels search longer for
    // matches, which costs much where there are many long ones to find (rows that compress
    // well) and little where there are few. 0: never.
    std::array<double, 2> higherFinalFrom {};
    // The final stream's parse is put in blocks of the engine's own (Deflater::reblock)
    // where the stream is shorter than this: the new blocks gain about 1 % of a stream of a
    // few kilobytes, and only 0.1 or 0.2 % of one of a megabyte, at the same cost a symbol.
    size_t reblockBelow = 0;
};

Effort effortFor(int level)
{
    switch (std::clamp(level, 1, 4)) {
    case 1:
        // Level 1's time goes on the final compression, so its trials are cheap: libdeflate's
        // fastest level on a small sample ranks the four strategies about as well as a slower
        // level on every row.
        return {.strategies = {None, Sub, Entropy, Bigrams},
            .trialLevel = 1,
            .finalists = 1,
            .finalLevel = 10,
            .zopfliIterations = 0,
            .sample = 64 * 1024,
            .higherFinalFrom = {0.25, 0.4},
            .reblockBelow = 256 * 1024};
    case 2:
        return {.strategies = {None, MinSum, Entropy, Brute},
            .trialLevel = 6,
            .finalists = 1,
            .finalLevel = 12,
            .zopfliIterations = 0,
            .reblockBelow = 256 * 1024};
    case 3:
        return {.strategies = {None, Sub, Up, Average, Paeth, MinSum, Entropy, Bigrams, Brute},
            .trialLevel = 6,
            .finalists = 4,
            .finalLevel = 12,
            .zopfliIterations = 0,
            .morePaletteOrders = true,
            .reblockBelow = 256 * 1024};
    default:
        return {.strategies = {None, Sub, Up, Average, Paeth, MinSum, Entropy, Bigrams, Brute},
            .trialLevel = 6,
            .finalists = 4,
            .finalLevel = 12,
            .zopfliIterations = 30,
            .rankLevel = 10,
            .morePaletteOrders = true,
            .reblockBelow = 256 * 1024};
    }
}

// How many zopfli iterations the winner is worth, 0 for none. Zopfli beats libdeflate's
// best by one or two per cent on most images, drawings and icons most, and by a little on
// photographs. Its iterations keep gaining, a few hundredths of a point each, and each costs
// a pass over the data, so data up to 16 megabytes gets every one; above that they are
// scaled down with the size, so that no file takes much longer than one of 16 megabytes.
int zopfliIterationsFor(const Effort& effort, size_t filtered)
{
    constexpr size_t allIterations = 16 * 1024 * 1024;
    if (!effort.zopfliIterations)
        return 0;
    if (filtered <= allIterations)
        return effort.zopfliIterations;
    const size_t scaled = effort.zopfliIterations * allIterations / filtered;
    return int(std::clamp<size_t>(scaled, 1, size_t(effort.zopfliIterations)));
}

enum class Compressor { Libdeflate, LibdeflateReblocked, Zopfli, ZopfliFallback };

// As the method names it, e.g. "libdeflate 12" or "zopfli".
std::string compressorName(Compressor compressor, int level)
{
    switch (compressor) {
    case Compressor::Libdeflate:
        return "libdeflate " + std::to_string(level);
    case Compressor::LibdeflateReblocked:
        return "libdeflate " + std::to_string(level) + " in new blocks";
    case Compressor::Zopfli:
        return "zopfli";
    case Compressor::ZopfliFallback:
        return "zopfli (fallback)";
    }
    return {};
}

struct Candidate
{
    Layout layout;
    ChunkList chunks;
    Scanlines lines;
    size_t filteredSize = 0; // of the rows once filtered, known after they go
    size_t overhead = 0; // the file's size with empty image data
};

struct Try
{
    size_t candidate = 0;
    FilterStrategy strategy = None;
    std::vector<uint8_t> filtered;
    StreamBytes compressed;
    size_t size = 0; // of the whole file, or its estimate from a sample of the rows
    Compressor compressor = Compressor::Libdeflate;
    int level = 0; // libdeflate's
};

// Keeps the filtered rows of the best few trials so far, for the final round, and lets the
// others go as soon as they are beaten: a trial's rows are as large as the image.
class BestFiltered
{
public:
    explicit BestFiltered(size_t count)
        : m_count(count)
    {
    }

    void offer(Try& t, std::vector<uint8_t> filtered)
    {
        const std::lock_guard lock(m_mutex);
        if (m_kept.size() == m_count) {
            auto worst = std::ranges::max_element(m_kept, {}, &Try::size);
            if ((*worst)->size <= t.size)
                return;
            (*worst)->filtered = std::vector<uint8_t>();
            m_kept.erase(worst);
        }
        t.filtered = std::move(filtered);
        m_kept.push_back(&t);
    }

private:
    size_t m_count;
    std::mutex m_mutex;
    std::vector<Try*> m_kept;
};

// Keeps the stream of the best finalist so far alone, the first of equals as the stable
// sort after the round orders them: each is about as large as the image.
class BestFinalist
{
public:
    void offer(Try& t)
    {
        const std::lock_guard lock(m_mutex);
        // The tries lie in order in one vector, so their addresses break a tie.
        Try* beaten = &t;
        if (!m_best || std::pair(t.size, &t) < std::pair(m_best->size, m_best))
            std::swap(beaten, m_best);
        if (beaten)
            beaten->compressed = StreamBytes();
    }

private:
    std::mutex m_mutex;
    Try* m_best = nullptr;
};

struct LibdeflateStream
{
    StreamBytes bytes;
    Compressor compressor = Compressor::Libdeflate;
};

// libdeflate's stream of the rows, in new blocks where the effort has them.
LibdeflateStream libdeflateStream(std::span<const uint8_t> rows, int level, const Effort& effort)
{
    LibdeflateStream stream {Deflater::compress(rows, level)};
    if (stream.bytes.size() < effort.reblockBelow) {
        const size_t before = stream.bytes.size();
        stream.bytes = Deflater::reblock(std::move(stream.bytes), rows);
        if (stream.bytes.size() < before)
            stream.compressor = Compressor::LibdeflateReblocked;
    }
    return stream;
}

void compressWith(Try& t, const Candidate& c, StreamBytes compressed, Compressor compressor, int level = 0)
{
    t.compressed = std::move(compressed);
    t.size = c.overhead + t.compressed.size();
    t.compressor = compressor;
    t.level = level;
}

// Whether the best trial looks like data that zopfli will compress far better than
// libdeflate: large data that the trial level already compressed to a few per cent
// (drawings, screenshots, diagrams).
bool zopfliLikely(const Effort& effort, const Try& best, const std::vector<Candidate>& candidates)
{
    const Candidate& c = candidates[best.candidate];
    const size_t filtered = c.lines.bytes.size();
    return effort.rankLevel && filtered > smallData && double(best.size - c.overhead) < 0.09 * double(filtered);
}

// The final level for the best trial: higher where its rows compressed less well.
int finalLevelFor(const Effort& effort, const Try& best, const std::vector<Candidate>& candidates)
{
    const Candidate& c = candidates[best.candidate];
    const double share = double(best.size - c.overhead) / double(std::max<size_t>(c.filteredSize, 1));
    const auto higher
        = std::ranges::count_if(effort.higherFinalFrom, [&](double from) { return from > 0 && share >= from; });
    return effort.finalLevel + int(higher);
}

Result unchanged(std::span<const uint8_t> png, Result::Status status, std::string error = {})
{
    Result result;
    result.status = status;
    result.bytes.assign(png.begin(), png.end());
    result.error = std::move(error);
    return result;
}

// Threads for the next stage: the file's own, and the processors idle as it starts.
int threadsNow(const Options& options)
{
    const int idle = options.idleProcessors ? options.idleProcessors->load(std::memory_order_relaxed) : 0;
    return std::max(options.threads, 1) + std::max(idle, 0);
}

std::vector<Candidate> candidatesFor(const ChunkList& source, const Image& image, const Effort& effort)
{
    std::vector<Candidate> candidates;
    LayoutChoice choice = layoutsFor(image, effort.morePaletteOrders);
    auto add = [&](Layout layout) {
        std::optional<ChunkList> chunks = layoutChunks(source, image, layout);
        if (!chunks)
            return false;
        Candidate& c = candidates.emplace_back();
        c.layout = layout;
        c.chunks = std::move(*chunks);
        c.overhead = c.chunks.write().size();
        c.lines = layout.pack(image);
        c.filteredSize = c.lines.filteredSize();
        return true;
    };
    for (const Layout& layout : choice.direct) {
        if (add(layout))
            break;
    }
    for (const Layout& layout : choice.palettes)
        add(layout);
    return candidates;
}

} // namespace

Result optimise(std::span<const uint8_t> png, const Options& options)
{
    ChunkList source;
    if (std::string error = source.read(png); !error.empty()) {
        Result result;
        result.error = error;
        return result;
    }
    if (source.contains("acTL"))
        return unchanged(png, Result::Status::Animated);
    // The image is decoded from the file itself; the list keeps the other chunks' data.
    for (Chunk& chunk : source.chunks) {
        if (chunk.is("IDAT"))
            chunk.data = std::vector<uint8_t>();
    }
    // A chunk that may depend on how the pixels are stored, and that the engine does not
    // know, can neither be kept in a new encoding nor dropped from it.
    if (std::ranges::any_of(source.chunks, [](const Chunk& c) { return c.isAncillary() && !copiesSafely(c); }))
        return unchanged(png, Result::Status::Unchanged);

    const Effort effort = effortFor(options.level);
    std::vector<Candidate> candidates;
    {
        // Only the packed rows are needed from here on: the decoded samples go first.
        Image image;
        if (std::string error = image.decode(png); !error.empty()) {
            Result result;
            result.error = error;
            return result;
        }
        candidates = candidatesFor(source, image, effort);
    }
    if (candidates.empty())
        return unchanged(png, Result::Status::Unchanged);

    std::vector<Try> tries;
    for (size_t c = 0; c < candidates.size(); ++c) {
        for (FilterStrategy s : effort.strategies) {
            Try& t = tries.emplace_back();
            t.candidate = c;
            t.strategy = s;
        }
    }
    const Candidate& largest
        = *std::ranges::max_element(candidates, {}, [](const Candidate& c) { return c.lines.bytes.size(); });
    const RowSample sample(largest.lines, effort.sample);
    std::vector<Scanlines> sampled;
    if (!sample.whole()) {
        for (const Candidate& c : candidates)
            sampled.push_back(sample.of(c.lines));
    }
    BestFiltered kept(effort.finalists);

    parallelFor(tries.size(), threadsNow(options), [&](size_t i) {
        Try& t = tries[i];
        const Candidate& c = candidates[t.candidate];
        std::vector<uint8_t> filtered = applyFilters(sample.whole() ? c.lines : sampled[t.candidate], t.strategy);
        const size_t compressed = Deflater::compress(filtered, effort.trialLevel).size();
        t.size = c.overhead + size_t(double(compressed) * sample.scale());
        if (sample.whole())
            kept.offer(t, std::move(filtered));
    });
    sampled.clear();

    auto bySize = [](const Try& a, const Try& b) { return a.size < b.size; };
    std::stable_sort(tries.begin(), tries.end(), bySize);
    // Strategies often choose the same filter for every row; such rows are ranked once.
    std::vector<Try> finalists;
    for (Try& t : tries) {
        if (finalists.size() == effort.finalists)
            break;
        const bool same = std::ranges::any_of(finalists,
            [&](const Try& f) { return f.candidate == t.candidate && f.size == t.size && f.filtered == t.filtered; });
        if (!same)
            finalists.push_back(std::move(t));
    }
    tries = std::move(finalists);
    const int rankLevel = zopfliLikely(effort, tries.front(), candidates)
        ? effort.rankLevel
        : finalLevelFor(effort, tries.front(), candidates);
    BestFinalist finalist;
    // A layout's rows go once the last of its finalists is filtered, those of a layout with
    // none now, and a finalist's filtered rows once compressed.
    std::vector<size_t> unfiltered(candidates.size(), 0);
    for (const Try& t : tries)
        ++unfiltered[t.candidate];
    for (size_t c = 0; c < candidates.size(); ++c) {
        if (unfiltered[c] == 0)
            candidates[c].lines = Scanlines();
    }
    std::mutex unfilteredMutex;
    parallelFor(tries.size(), threadsNow(options), [&](size_t i) {
        Try& t = tries[i];
        Candidate& c = candidates[t.candidate];
        if (t.filtered.empty())
            t.filtered = applyFilters(c.lines, t.strategy);
        {
            const std::lock_guard lock(unfilteredMutex);
            if (--unfiltered[t.candidate] == 0)
                c.lines = Scanlines();
        }
        LibdeflateStream stream = libdeflateStream(t.filtered, rankLevel, effort);
        compressWith(t, c, std::move(stream.bytes), stream.compressor, rankLevel);
        t.filtered = std::vector<uint8_t>();
        finalist.offer(t);
    });
    std::stable_sort(tries.begin(), tries.end(), bySize);
    if (effort.zopfliIterations) {
        Try& t = tries.front();
        const Candidate& c = candidates[t.candidate];
        const size_t ranked = t.compressed.size();
        const int iterations = zopfliIterationsFor(effort, c.filteredSize);
        // The winner's rows come back from its stream, far faster than filtering them again:
        // keeping the best finalist's rows would have held them beside its layout's rows and
        // the next finalist's. Where they do not, the stream is left as it is.
        if (iterations || rankLevel != effort.finalLevel)
            t.filtered = Deflater::inflate(t.compressed, c.filteredSize);
        if (iterations && !t.filtered.empty()) {
            Deflater::ZopfliStream z = Deflater::zopfli(t.filtered, iterations, threadsNow(options));
            if (z.bytes.size() < ranked)
                compressWith(t, c, std::move(z.bytes), z.fallback ? Compressor::ZopfliFallback : Compressor::Zopfli);
        }
        // The final level beats zopfli now and then, where zopfli gains little over the
        // ranking level; below 5 per cent it is tried as well, which on our corpus left no
        // file larger at level 4 than at level 3.
        const bool zopfliGainedWell
            = t.compressor != Compressor::Libdeflate && t.compressed.size() <= ranked * 95 / 100;
        if (rankLevel != effort.finalLevel && !zopfliGainedWell && !t.filtered.empty()) {
            LibdeflateStream best = libdeflateStream(t.filtered, effort.finalLevel, effort);
            if (best.bytes.size() < t.compressed.size())
                compressWith(t, c, std::move(best.bytes), best.compressor, effort.finalLevel);
        }
    }

    Try& best = tries.front();
    if (best.size >= png.size())
        return unchanged(png, Result::Status::Unchanged);
    Candidate& winner = candidates[best.candidate];
    Result result;
    result.status = Result::Status::Smaller;
    result.method
        = winner.layout.name() + ", " + filterName(best.strategy) + ", " + compressorName(best.compressor, best.level);
    for (Chunk& chunk : winner.chunks.chunks) {
        if (chunk.is("IDAT"))
            chunk.data.assign(best.compressed.begin(), best.compressed.end());
    }
    // The rows of every layout go before the file is written.
    const ChunkList chunks = std::move(winner.chunks);
    tries.clear();
    candidates.clear();
    result.bytes = chunks.write();
    return result;
}

} // namespace Engine
