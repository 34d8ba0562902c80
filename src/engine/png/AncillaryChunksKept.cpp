#include "engine/Engine.h"
#include "png/Animation.h"
#include "png/ChunkList.h"

#include <algorithm>

namespace Engine {

namespace {

bool isConverted(const Chunk& chunk)
{
    return chunk.is("tRNS") || chunk.is("bKGD") || chunk.is("sBIT") || chunk.is("hIST");
}

// Ancillary chunks that must stay as they are (an animation's own are written anew with
// its frames, and the exact check proves what they show), each marked with whether it comes after
// the image data.
std::vector<std::pair<const Chunk*, bool>> keptChunks(const ChunkList& list)
{
    std::vector<std::pair<const Chunk*, bool>> kept;
    bool afterImageData = false;
    for (const Chunk& chunk : list.chunks) {
        afterImageData |= chunk.is("IDAT");
        if (chunk.isAncillary() && !isConverted(chunk) && !isAnimationChunk(chunk))
            kept.emplace_back(&chunk, afterImageData);
    }
    return kept;
}

} // namespace

bool ancillaryChunksKept(std::span<const uint8_t> source, std::span<const uint8_t> output)
{
    ChunkList in, out;
    if (!in.read(source).empty() || !out.read(output).empty() || in.trailing != out.trailing)
        return false;
    const auto a = keptChunks(in), b = keptChunks(out);
    const auto same = [](const auto& x, const auto& y) {
        return x.second == y.second && x.first->type == y.first->type && x.first->data == y.first->data;
    };
    if (!std::equal(a.begin(), a.end(), b.begin(), b.end(), same))
        return false;
    for (const char* type : {"bKGD", "sBIT", "hIST"}) {
        if (in.contains(type) && !out.contains(type))
            return false;
    }
    return true;
}

} // namespace Engine
