#include "png/AnimationEngine.h"

#include "engine/Engine.h"

#include "engine/BestSoFar.h"
#include "png/Animation.h"
#include "png/AnimationPictures.h"
#include "png/ChunkRules.h"
#include "png/Encoder.h"
#include "png/FramePlan.h"
#include "png/Image.h"
#include "png/Layout.h"
#include "threads/ParallelFor.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <tuple>

namespace Engine {

namespace {

// The source's chunks without the pictures' data, which the new file does not take.
ChunkList withoutImageData(const ChunkList& source)
{
    ChunkList list;
    list.trailing = source.trailing;
    for (const Chunk& chunk : source.chunks) {
        if (chunk.is("IDAT") || chunk.is("fdAT"))
            list.chunks.push_back({chunk.type, {}});
        else
            list.chunks.push_back(chunk);
    }
    return list;
}

// The new file: the layout's chunks with the plan's frames in place of the source's. Each
// new frame's control and data go where those of the source frame it starts were, its
// data in one chunk; the controls and data of frames merged into it go; every other chunk
// stays where it was. Sequence numbers are counted again.
ChunkList assemble(const ChunkList& layoutChunks, const FramePlan& plan, const std::vector<uint8_t>& blends,
    bool defaultIsFirstFrame, const StreamBytes& defaultImage, const std::vector<StreamBytes>& frames)
{
    std::vector<std::optional<size_t>> started;
    for (size_t k = 0; k < plan.frames().size(); ++k) {
        started.resize(plan.frames()[k].sourceFrame + 1);
        started[plan.frames()[k].sourceFrame] = k;
    }
    ChunkList out;
    out.trailing = layoutChunks.trailing;
    uint32_t sequence = 0;
    size_t sourceFrame = 0;
    std::optional<size_t> frame; // the new frame of the source frame whose chunks these are
    bool dataWritten = false;
    for (const Chunk& chunk : layoutChunks.chunks) {
        if (chunk.is("acTL")) {
            Chunk control {"acTL", {}};
            appendBigEndian32(control.data, uint32_t(plan.frames().size()));
            control.data.insert(control.data.end(), chunk.data.begin() + 4, chunk.data.end());
            out.chunks.push_back(std::move(control));
        } else if (chunk.is("fcTL")) {
            frame = sourceFrame < started.size() ? started[sourceFrame] : std::nullopt;
            ++sourceFrame;
            dataWritten = false;
            if (frame) {
                FrameControl control = plan.frames()[*frame].control;
                if (plan.isRecomposed())
                    control.blend = blends[*frame];
                out.chunks.push_back({"fcTL", control.chunkData(sequence++)});
            }
        } else if (chunk.is("IDAT")) {
            const StreamBytes& stream = defaultIsFirstFrame ? frames[0] : defaultImage;
            out.chunks.push_back({"IDAT", {stream.begin(), stream.end()}});
        } else if (chunk.is("fdAT")) {
            if (frame && !dataWritten) {
                std::vector<uint8_t> data;
                appendBigEndian32(data, sequence++);
                data.insert(data.end(), frames[*frame].begin(), frames[*frame].end());
                out.chunks.push_back({"fdAT", std::move(data)});
            }
            dataWritten = true;
        } else {
            out.chunks.push_back(chunk);
        }
    }
    return out;
}

struct Encoded
{
    std::vector<uint8_t> bytes;
    std::string method;
};

// A stream to keep until the file is written, without the room for the worst case that it
// was written into: that would hold about the frame's size again for every frame.
StreamBytes kept(const StreamBytes& stream)
{
    return {stream.begin(), stream.end()};
}

// The effort each frame is made at: the level's own, with the filter strategies of the
// levels below it tried at its trial level too, rather than each lower level's effort whole
// (an animation's frames are many, and the plans are ranked at an effort of their own); at
// level 2 without the brute-force strategy, which costs a third of the time there for about
// a point of saving, and is left to the higher levels.
Effort frameEffort(int level)
{
    const std::vector<Effort> efforts = effortsUpTo(level);
    Effort effort = efforts.back();
    for (const Effort& lower : efforts) {
        for (FilterStrategy strategy : lower.strategies) {
            if (!std::ranges::count(effort.strategies, strategy))
                effort.strategies.push_back(strategy);
        }
    }
    if (level == 2)
        std::erase(effort.strategies, FilterStrategy::Brute);
    return effort;
}

// The file a plan makes at the efforts, or nothing where a picture cannot be decoded or no
// layout fits the file's chunks.
std::optional<Encoded> encodePlan(const ChunkList& source, const Animation& animation,
    const AnimationPictures& pictures, const FramePlan& plan, const std::vector<Effort>& efforts,
    const Options& options)
{
    const bool separate = !animation.defaultIsFirstFrame;
    // Every picture of the new file, one at a time: the default image, then the new frames.
    const EachImage each = [&](const std::function<void(const Image&)>& take) {
        if (separate) {
            Image image;
            if (!pictures.decode(0, image).empty())
                return;
            take(image);
        }
        plan.forEachFrame(pictures, animation, [&](size_t, const Image& frame, const Image* over) {
            take(frame);
            if (over)
                take(*over);
            return true;
        });
    };
    const LayoutChoice choice = layoutsFor(each, efforts.back().morePaletteOrders);

    // The layout is the one that wins on the largest picture, and its stream is kept.
    size_t largest = 0;
    for (size_t k = 1; k < plan.frames().size(); ++k) {
        const FrameControl& a = plan.frames()[k].control;
        const FrameControl& b = plan.frames()[largest].control;
        if (uint64_t(a.width) * a.height > uint64_t(b.width) * b.height)
            largest = k;
    }
    const ChunkList skeleton = withoutImageData(source);
    std::vector<Candidate> candidates;
    plan.forEachFrame(pictures, animation, [&](size_t k, const Image& frame, const Image*) {
        if (k != largest)
            return true;
        candidates = candidatesFor(skeleton, frame, choice);
        return false;
    });
    if (candidates.empty())
        return std::nullopt;
    Try best = encodeBest(candidates, efforts, options);
    const Candidate& winner = candidates[best.candidate];

    // The other pictures on a thread each, a few at a time.
    Options one = options;
    one.threads = 1;
    one.idleProcessors = nullptr;
    one.bestSoFar = nullptr;
    // A frame that may be blended over is tried both ways, as two candidates of one layout.
    std::vector<uint8_t> blends(plan.frames().size(), 0);
    auto encode = [&](const Image& image, const Image* over) {
        std::vector<Candidate> own(over ? 2 : 1);
        for (size_t i = 0; i < own.size(); ++i) {
            own[i].layout = winner.layout;
            own[i].lines = winner.layout.pack(i == 0 ? image : *over);
            own[i].filteredSize = own[i].lines.filteredSize();
        }
        // The two ways rank alike at the ranking effort: at the efforts that make one
        // finalist, only the better one goes on.
        size_t way = 0;
        if (own.size() == 2 && efforts.back().finalists == 1) {
            std::vector<Candidate> both(2);
            for (size_t i = 0; i < 2; ++i) {
                both[i].layout = own[i].layout;
                both[i].lines = own[i].lines;
                both[i].filteredSize = own[i].filteredSize;
            }
            way = encodeBest(both, rankingEfforts(), one).candidate;
            own.erase(own.begin() + std::ptrdiff_t(1 - way));
        }
        Try t = encodeBest(own, efforts, one);
        return std::pair(kept(t.compressed), uint8_t(own.size() == 2 ? t.candidate : way));
    };
    StreamBytes defaultImage;
    if (separate) {
        Image image;
        pictures.decode(0, image);
        defaultImage = encode(image, nullptr).first;
    }
    std::vector<StreamBytes> streams(plan.frames().size());
    streams[largest] = kept(best.compressed);
    const auto threads = size_t(threadsNow(options));
    struct Pending
    {
        size_t frame;
        Image copy;
        std::optional<Image> over;
    };
    std::vector<Pending> batch;
    auto encodeBatch = [&] {
        parallelFor(batch.size(), int(threads), [&](size_t i) {
            Pending& p = batch[i];
            std::tie(streams[p.frame], blends[p.frame]) = encode(p.copy, p.over ? &*p.over : nullptr);
            p = Pending();
        });
        batch.clear();
    };
    const bool whole = plan.forEachFrame(pictures, animation, [&](size_t k, const Image& frame, const Image* over) {
        if (k != largest)
            batch.push_back({k, frame, over ? std::optional(*over) : std::nullopt});
        if (batch.size() == threads)
            encodeBatch();
        return true;
    });
    encodeBatch();
    if (!whole)
        return std::nullopt;

    Encoded encoded;
    encoded.bytes = assemble(winner.chunks, plan, blends, animation.defaultIsFirstFrame, defaultImage, streams).write();
    encoded.method = "animated, " + std::to_string(animation.frames.size()) + " frames";
    if (plan.frames().size() != animation.frames.size())
        encoded.method += " made " + std::to_string(plan.frames().size());
    encoded.method += !plan.isRecomposed() ? " as stored"
        : plan.isOverUnchanged()           ? " of the changed pixels"
                                           : " of the changed regions";
    encoded.method += ": " + winner.layout.name() + ", " + compressorName(best.compressor, best.level);
    if (!source.trailing.empty())
        encoded.method += " (" + std::to_string(source.trailing.size()) + " bytes after IEND kept)";
    return encoded;
}

} // namespace

Result optimiseAnimation(std::span<const uint8_t> png, const ChunkList& source, const Options& options)
{
    Animation animation;
    if (std::string fault = animation.read(source); !fault.empty()) {
        Result result = Result::unchanged(png, Result::Status::Animated);
        result.method = std::move(fault);
        return result;
    }
    if (std::ranges::any_of(
            source.chunks, [](const Chunk& c) { return c.isAncillary() && !isAnimationChunk(c) && !copiesSafely(c); }))
        return Result::unchanged(png, Result::Status::Unchanged);

    // Every picture must decode: the default image as the file's image, each frame as one
    // of the animation.
    const AnimationPictures pictures(source, animation);
    for (size_t i = 0; i < pictures.count(); ++i) {
        Image image;
        if (std::string error = pictures.decode(i, image); !error.empty()) {
            if (pictures.isDefaultImage(i) || (i == 0 && animation.defaultIsFirstFrame)) {
                Result result;
                result.error = std::move(error);
                return result;
            }
            Result result = Result::unchanged(png, Result::Status::Animated);
            result.method = pictures.fault(i, error);
            return result;
        }
    }

    // The frames made again from what the animation shows, as a copy of the changed region
    // or over the canvas with the unchanged pixels transparent, and the frames as stored.
    // Making frames again passes over the whole canvas a few times for every frame, in each
    // of a few replays: past a budget of canvases (a few hundred at full HD) the frames stay
    // as stored, whose cost follows the frames' own sizes.
    std::vector<FramePlan> plans;
    const uint64_t canvases = uint64_t(pictures.canvasWidth()) * pictures.canvasHeight() * animation.frames.size();
    for (bool overUnchanged : {false, true}) {
        if (canvases > kMostRecomposedPixels)
            break;
        if (std::optional<FramePlan> recomposed = FramePlan::recomposed(pictures, animation, overUnchanged))
            plans.push_back(std::move(*recomposed));
    }
    plans.push_back(FramePlan::asStored(animation));
    // Each plan is made at an effort far below level 1's, and the best again at the level's
    // effort: the plans rank alike at either. The best at the ranking effort is a file too,
    // offered to a caller that may stop the engine before the level's effort ends.
    std::vector<std::pair<size_t, const FramePlan*>> ranked;
    std::optional<Encoded> smallest;
    auto keepSmaller = [&](std::optional<Encoded> encoded) {
        if (encoded && (!smallest || encoded->bytes.size() < smallest->bytes.size()))
            smallest = std::move(encoded);
    };
    for (const FramePlan& plan : plans) {
        std::optional<Encoded> encoded = encodePlan(source, animation, pictures, plan, rankingEfforts(), options);
        if (encoded)
            ranked.emplace_back(encoded->bytes.size(), &plan);
        keepSmaller(std::move(encoded));
    }
    if (ranked.empty())
        return Result::unchanged(png, Result::Status::Unchanged);
    if (options.bestSoFar && smallest->bytes.size() < png.size()
        && options.bestSoFar->wouldKeep(smallest->bytes.size())) {
        Result soFar;
        soFar.status = Result::Status::Smaller;
        soFar.bytes = smallest->bytes;
        soFar.method = smallest->method;
        options.bestSoFar->offer(std::move(soFar));
    }
    const FramePlan& best = *std::ranges::min_element(ranked, {}, &std::pair<size_t, const FramePlan*>::first)->second;
    keepSmaller(encodePlan(source, animation, pictures, best, {frameEffort(options.level)}, options));
    if (smallest->bytes.size() >= png.size())
        return Result::unchanged(png, Result::Status::Unchanged);
    Result result;
    result.status = Result::Status::Smaller;
    result.bytes = std::move(smallest->bytes);
    result.method = std::move(smallest->method);
    return result;
}

} // namespace Engine
