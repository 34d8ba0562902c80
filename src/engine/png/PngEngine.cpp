#include "engine/Engine.h"

#include "png/AnimationEngine.h"
#include "png/ChunkList.h"
#include "png/ChunkRules.h"
#include "png/Encoder.h"
#include "png/Image.h"
#include "png/Layout.h"
#include "png/LayoutChunks.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace Engine {

namespace {

// As the result names it, e.g. "palette 4-bit, filter 0, zopfli".
std::string methodOf(const ChunkList& source, const Candidate& c, const Try& t)
{
    std::string method = c.layout.name() + ", " + filterName(t.strategy) + ", " + compressorName(t.compressor, t.level);
    if (!source.trailing.empty())
        method += " (" + std::to_string(source.trailing.size()) + " bytes after IEND kept)";
    return method;
}

void setImageData(ChunkList& chunks, std::span<const uint8_t> stream)
{
    for (Chunk& chunk : chunks.chunks) {
        if (chunk.is("IDAT"))
            chunk.data.assign(stream.begin(), stream.end());
    }
}

// Offers the file of a try whose size is exact, with this stream as its image data, to a
// caller that may stop the engine early, where it is smaller than the source and than
// what was offered before.
void offerSoFar(const Options& options, std::span<const uint8_t> png, const ChunkList& source, const Candidate& c,
    const Try& t, std::span<const uint8_t> stream)
{
    if (!options.bestSoFar || t.size >= png.size() || !options.bestSoFar->wouldKeep(t.size))
        return;
    ChunkList chunks = c.chunks;
    setImageData(chunks, stream);
    Result result;
    result.status = Result::Status::Smaller;
    result.method = methodOf(source, c, t);
    result.bytes = chunks.write();
    options.bestSoFar->offer(std::move(result));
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
        return optimiseAnimation(png, source, options);
    // The image is decoded from the file itself; the list keeps the other chunks' data.
    for (Chunk& chunk : source.chunks) {
        if (chunk.is("IDAT"))
            chunk.data = std::vector<uint8_t>();
    }
    // A chunk that may depend on how the pixels are stored, and that the engine does not
    // know, can neither be kept in a new encoding nor dropped from it.
    if (std::ranges::any_of(source.chunks, [](const Chunk& c) { return c.isAncillary() && !copiesSafely(c); }))
        return Result::unchanged(png, Result::Status::Unchanged);

    // This level's effort last, after those of the levels below it.
    const std::vector<Effort> efforts = effortsUpTo(options.level);
    const Effort& effort = efforts.back();
    std::vector<Candidate> candidates;
    {
        // Only the packed rows are needed from here on: the decoded samples go first.
        Image image;
        if (std::string error = image.decode(png); !error.empty()) {
            Result result;
            result.error = error;
            return result;
        }
        candidates = candidatesFor(source, image, layoutsFor(image, effort.morePaletteOrders));
    }
    if (candidates.empty())
        return Result::unchanged(png, Result::Status::Unchanged);

    Try best = encodeBest(
        candidates, efforts, options, [&](const Candidate& c, const Try& t, std::span<const uint8_t> stream) {
            offerSoFar(options, png, source, c, t, stream);
        });
    if (best.size >= png.size())
        return Result::unchanged(png, Result::Status::Unchanged);
    Candidate& winner = candidates[best.candidate];
    Result result;
    result.status = Result::Status::Smaller;
    result.method = methodOf(source, winner, best);
    setImageData(winner.chunks, best.compressed);
    // The rows of every layout go before the file is written.
    const ChunkList chunks = std::move(winner.chunks);
    best = Try();
    candidates.clear();
    result.bytes = chunks.write();
    return result;
}

} // namespace Engine
