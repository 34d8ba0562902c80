#include "png/Encoder.h"

#include "deflate/Deflater.h"
#include "png/LayoutChunks.h"
#include "png/RowSample.h"
#include "threads/ParallelFor.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

namespace Engine {

namespace {

using enum FilterStrategy;

// The final stream's parse is put in blocks of the engine's own (Deflater::reblock) where
// the stream is shorter than this, at every level: the new blocks gain about 1 % of a
// stream of a few kilobytes, and only 0.1 or 0.2 % of one of a megabyte, at the same cost a
// symbol.
constexpr size_t reblockBelow = 256 * 1024;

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

// The trials at one libdeflate level on one sample of the rows, which levels share.
struct TrialRound
{
    int trialLevel = 0;
    size_t sampleBudget = 0;
    std::optional<RowSample> sample;
    std::vector<Scanlines> sampled; // each candidate's, where the sample is not whole

    bool serves(const Effort& effort) const { return trialLevel == effort.trialLevel && sampleBudget == effort.sample; }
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

// Keeps the stream of the best try so far alone, the first of equals in their vector's
// order: each is about as large as the image.
class BestStream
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

// libdeflate's stream of the rows, in new blocks where that is smaller.
LibdeflateStream libdeflateStream(std::span<const uint8_t> rows, int level, bool reblock)
{
    LibdeflateStream stream {Deflater::compress(rows, level)};
    if (reblock && stream.bytes.size() < reblockBelow) {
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

// The final level for the best trial: higher where its rows compressed less well.
int finalLevelFor(const Effort& effort, const Try& best, const std::vector<Candidate>& candidates)
{
    const Candidate& c = candidates[best.candidate];
    const double share = double(best.size - c.overhead) / double(std::max<size_t>(c.filteredSize, 1));
    const auto higher
        = std::ranges::count_if(effort.higherFinalFrom, [&](double from) { return from > 0 && share >= from; });
    return effort.finalLevel + int(higher);
}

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
            .higherFinalFrom = {0.25, 0.4}};
    case 2:
        return {.strategies = {None, MinSum, Entropy, Brute},
            .trialLevel = 6,
            .finalists = 1,
            .finalLevel = 12,
            .zopfliIterations = 0};
    case 3:
        return {.strategies = {None, Sub, Up, Average, Paeth, MinSum, Entropy, Bigrams, Brute},
            .trialLevel = 6,
            .finalists = 4,
            .finalLevel = 12,
            .zopfliIterations = 0,
            .morePaletteOrders = true};
    default:
        return {.strategies = {None, Sub, Up, Average, Paeth, MinSum, Entropy, Bigrams, Brute},
            .trialLevel = 6,
            .finalists = 4,
            .finalLevel = 12,
            .zopfliIterations = 30,
            .morePaletteOrders = true};
    }
}

} // namespace

std::vector<Effort> rankingEfforts()
{
    return {{.strategies = {None, Entropy},
        .trialLevel = 1,
        .finalists = 1,
        .finalLevel = 1,
        .zopfliIterations = 0,
        .sample = 64 * 1024,
        .reblock = false}};
}

std::vector<Effort> effortsUpTo(int level)
{
    std::vector<Effort> efforts;
    for (int l = 1; l <= std::clamp(level, 1, 4); ++l)
        efforts.push_back(effortFor(l));
    return efforts;
}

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

int threadsNow(const Options& options)
{
    const int idle = options.idleProcessors ? options.idleProcessors->load(std::memory_order_relaxed) : 0;
    return std::max(options.threads, 1) + std::max(idle, 0);
}

std::vector<Candidate> candidatesFor(const ChunkList& source, const Image& image, const LayoutChoice& choice)
{
    std::vector<Candidate> candidates;
    auto add = [&](Layout layout, bool morePaletteOrdersOnly = false) {
        std::optional<ChunkList> chunks = layoutChunks(source, image, layout);
        if (!chunks)
            return false;
        Candidate& c = candidates.emplace_back();
        c.layout = layout;
        c.morePaletteOrdersOnly = morePaletteOrdersOnly;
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
    for (size_t i = 0; i < choice.palettes.size(); ++i)
        add(choice.palettes[i], i >= choice.everyLevelPalettes);
    return candidates;
}

namespace {

// The trials each level takes, in the order the level alone would add them, so that its
// ranking of equals is its own: its layouts (as many as it has), each with its strategies,
// in the round of its trial level and sample. A later level adds only the trials that are
// new, and reads the others from the lower levels'.
std::vector<Try> triesFor(
    const std::vector<Effort>& efforts, const std::vector<Candidate>& candidates, std::vector<TrialRound>& rounds)
{
    std::vector<Try> tries;
    for (const Effort& effort : efforts) {
        auto round = std::ranges::find_if(rounds, [&](const TrialRound& r) { return r.serves(effort); });
        const auto r = size_t(round - rounds.begin());
        if (round == rounds.end()) {
            TrialRound& added = rounds.emplace_back();
            added.trialLevel = effort.trialLevel;
            added.sampleBudget = effort.sample;
        }
        for (size_t c = 0; c < candidates.size(); ++c) {
            if (candidates[c].morePaletteOrdersOnly && !effort.morePaletteOrders)
                continue;
            for (FilterStrategy s : effort.strategies) {
                const bool known = std::ranges::any_of(
                    tries, [&](const Try& t) { return t.candidate == c && t.strategy == s && t.round == r; });
                if (known)
                    continue;
                Try& t = tries.emplace_back();
                t.candidate = c;
                t.strategy = s;
                t.round = r;
            }
        }
    }
    return tries;
}

// The finalists of each level, with the libdeflate levels each is compressed at: a level's
// best few of its own trials (rows that rank alike counted once), at its final level.
// A layout and strategy that several levels pick is filtered once, and compressed at each
// level they ask for.
std::vector<Try> finalistsFor(const std::vector<Effort>& efforts, std::vector<Try>& tries,
    const std::vector<TrialRound>& rounds, const std::vector<Candidate>& candidates)
{
    std::vector<Try> finalists;
    for (const Effort& effort : efforts) {
        std::vector<Try*> own;
        for (Try& t : tries) {
            if (rounds[t.round].serves(effort) && std::ranges::count(effort.strategies, t.strategy)
                && (effort.morePaletteOrders || !candidates[t.candidate].morePaletteOrdersOnly))
                own.push_back(&t);
        }
        std::ranges::stable_sort(own, {}, &Try::size);
        const int level = finalLevelFor(effort, *own.front(), candidates);
        std::vector<const Try*> picked;
        for (Try* t : own) {
            if (picked.size() == effort.finalists)
                break;
            const bool same = std::ranges::any_of(picked, [&](const Try* f) {
                return f->candidate == t->candidate && f->size == t->size && f->filtered == t->filtered;
            });
            if (same)
                continue;
            picked.push_back(t);
            auto finalist = std::ranges::find_if(
                finalists, [&](const Try& f) { return f.candidate == t->candidate && f.strategy == t->strategy; });
            if (finalist == finalists.end()) {
                finalist = finalists.emplace(finalists.end());
                finalist->candidate = t->candidate;
                finalist->strategy = t->strategy;
            }
            if (!std::ranges::count(finalist->finalLevels, level))
                finalist->finalLevels.push_back(level);
        }
    }
    // The rows a trial on every row kept are the finalist's, whichever round it was in.
    for (Try& f : finalists) {
        for (Try& t : tries) {
            if (f.filtered.empty() && t.candidate == f.candidate && t.strategy == f.strategy && !t.filtered.empty())
                f.filtered = std::move(t.filtered);
        }
    }
    return finalists;
}

} // namespace

Try encodeBest(std::vector<Candidate>& candidates, const std::vector<Effort>& efforts, const Options& options,
    const OfferEncoding& offer)
{
    const Effort& effort = efforts.back();
    std::vector<TrialRound> rounds;
    std::vector<Try> tries = triesFor(efforts, candidates, rounds);
    const Candidate& largest
        = *std::ranges::max_element(candidates, {}, [](const Candidate& c) { return c.lines.bytes.size(); });
    for (TrialRound& round : rounds) {
        round.sample.emplace(largest.lines, round.sampleBudget);
        if (!round.sample->whole()) {
            for (const Candidate& c : candidates)
                round.sampled.push_back(round.sample->of(c.lines));
        }
    }
    // A trial on every row has an exact size, and its stream may beat the final levels': the
    // best of them is kept, for the final round.
    BestStream exactTrial;
    // The rows of this level's own best trials on every row are kept for its finalists.
    const TrialRound& ownRound = *std::ranges::find_if(rounds, [&](const TrialRound& r) { return r.serves(effort); });
    BestFiltered kept(effort.finalists);

    parallelFor(tries.size(), threadsNow(options), [&](size_t i) {
        Try& t = tries[i];
        const Candidate& c = candidates[t.candidate];
        const TrialRound& round = rounds[t.round];
        const bool whole = round.sample->whole();
        std::vector<uint8_t> filtered = applyFilters(whole ? c.lines : round.sampled[t.candidate], t.strategy);
        StreamBytes compressed = Deflater::compress(filtered, round.trialLevel);
        t.size = c.overhead + size_t(double(compressed.size()) * round.sample->scale());
        if (whole) {
            t.level = round.trialLevel;
            if (offer)
                offer(c, t, compressed);
            t.compressed = std::move(compressed);
            exactTrial.offer(t);
            if (&round == &ownRound)
                kept.offer(t, std::move(filtered));
        }
    });
    for (TrialRound& round : rounds)
        round.sampled.clear();

    std::vector<Try> finalists = finalistsFor(efforts, tries, rounds, candidates);
    std::optional<Try> bestTrial;
    if (auto exact = std::ranges::find_if(tries, [](const Try& t) { return !t.compressed.empty(); });
        exact != tries.end()) {
        bestTrial = std::move(*exact);
        bestTrial->filtered = std::vector<uint8_t>();
    }
    tries.clear();
    BestStream finalist;
    // A layout's rows go once the last of its finalists is filtered, those of a layout with
    // none now, and a finalist's filtered rows once compressed.
    std::vector<size_t> unfiltered(candidates.size(), 0);
    for (const Try& t : finalists)
        ++unfiltered[t.candidate];
    for (size_t c = 0; c < candidates.size(); ++c) {
        if (unfiltered[c] == 0)
            candidates[c].lines = Scanlines();
    }
    std::mutex unfilteredMutex;
    parallelFor(finalists.size(), threadsNow(options), [&](size_t i) {
        Try& t = finalists[i];
        Candidate& c = candidates[t.candidate];
        if (t.filtered.empty())
            t.filtered = applyFilters(c.lines, t.strategy);
        {
            const std::lock_guard lock(unfilteredMutex);
            if (--unfiltered[t.candidate] == 0)
                c.lines = Scanlines();
        }
        for (int level : t.finalLevels) {
            LibdeflateStream stream = libdeflateStream(t.filtered, level, effort.reblock);
            if (t.compressed.empty() || stream.bytes.size() < t.compressed.size())
                compressWith(t, c, std::move(stream.bytes), stream.compressor, level);
        }
        t.filtered = std::vector<uint8_t>();
        if (offer)
            offer(c, t, t.compressed);
        finalist.offer(t);
    });
    if (bestTrial)
        finalists.push_back(std::move(*bestTrial));
    std::ranges::stable_sort(finalists, {}, &Try::size);
    if (effort.zopfliIterations) {
        // The winner's rows come back from its stream, far faster than filtering them again:
        // keeping the best finalist's rows would have held them beside its layout's rows and
        // the next finalist's. Where they do not, the stream is left as it is.
        Try& t = finalists.front();
        const Candidate& c = candidates[t.candidate];
        const std::vector<uint8_t> rows = Deflater::inflate(t.compressed, c.filteredSize);
        if (!rows.empty()) {
            Deflater::ZopfliStream z
                = Deflater::zopfli(rows, zopfliIterationsFor(effort, c.filteredSize), threadsNow(options));
            if (z.bytes.size() < t.compressed.size()) {
                compressWith(t, c, std::move(z.bytes), z.fallback ? Compressor::ZopfliFallback : Compressor::Zopfli);
                if (offer)
                    offer(c, t, t.compressed);
            }
        }
    }
    return std::move(finalists.front());
}

} // namespace Engine
