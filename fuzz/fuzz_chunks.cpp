// The chunk list and the layouts, with every CRC made right. What is read writes back to
// the same bytes; every layout the engine may try, with the chunks converted for it and
// the rows unfiltered, shows the source's picture and keeps its ancillary chunks.
#include "Findings.h"
#include "FuzzInput.h"

#include "check/AnimationChunks.h"
#include "deflate/Deflater.h"
#include "engine/Engine.h"
#include "png/ChunkList.h"
#include "png/FilterStrategy.h"
#include "png/Image.h"
#include "png/Layout.h"
#include "png/LayoutChunks.h"

#include <algorithm>

namespace {

void requireSameChunks(const Engine::ChunkList& a, const Engine::ChunkList& b)
{
    const auto same
        = [](const Engine::Chunk& x, const Engine::Chunk& y) { return x.type == y.type && x.data == y.data; };
    if (!std::equal(a.chunks.begin(), a.chunks.end(), b.chunks.begin(), b.chunks.end(), same))
        Fuzz::finding("the chunks read back differ from those written");
}

void checkLayout(
    const Engine::ChunkList& source, std::span<const uint8_t> png, const Engine::Image& image, Engine::Layout layout)
{
    std::optional<Engine::ChunkList> chunks = Engine::layoutChunks(source, image, layout);
    if (!chunks)
        return;
    const std::string name = layout.name();
    const std::vector<uint8_t>& header = chunks->chunks.front().data;
    if (!chunks->chunks.front().is("IHDR") || header[8] != layout.depth || header[9] != layout.type)
        Fuzz::finding(name + ": the header does not name the layout");
    const auto imageData = std::count_if(
        chunks->chunks.begin(), chunks->chunks.end(), [](const Engine::Chunk& c) { return c.is("IDAT"); });
    if (imageData != 1)
        Fuzz::finding(name + ": the converted chunks do not hold exactly one IDAT");
    const std::vector<uint8_t> rows = Engine::applyFilters(layout.pack(image), Engine::FilterStrategy::None);
    for (Engine::Chunk& chunk : chunks->chunks) {
        if (chunk.is("IDAT")) {
            const Engine::StreamBytes stream = Engine::Deflater::compress(rows, 1);
            chunk.data.assign(stream.begin(), stream.end());
        }
    }
    const std::vector<uint8_t> output = chunks->write();
    if (!Engine::ancillaryChunksKept(png, output))
        Fuzz::finding(name + ": an ancillary chunk is lost or moved");
    Fuzz::requireSamePicture(png, output, name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> png = Fuzz::withFixedCrcs({data, size});
    Engine::ChunkList source;
    if (!source.read(png).empty())
        return 0;
    const std::vector<uint8_t> written = source.write();
    if (written.size() > png.size() || !std::equal(written.begin(), written.end(), png.begin()))
        Fuzz::finding("the chunk list does not write back the bytes it read");
    Engine::ChunkList again;
    if (!again.read(written).empty())
        Fuzz::finding("the chunk list cannot read what it wrote");
    requireSameChunks(source, again);

    // A layout converts the still image alone: an animation's frames would keep the old one,
    // which the exact check reads. Animations go through the engine whole in fuzz_animation.
    if (!Fuzz::fewPixels(png) || Check::isAnimated(png))
        return -1;
    Engine::Image image;
    if (!image.decode(png).empty())
        return 0;
    const Engine::LayoutChoice choice = Engine::layoutsFor(image);
    if (choice.direct.empty())
        Fuzz::finding("no direct layout for a decoded image");
    for (const Engine::Layout& layout : choice.direct)
        checkLayout(source, png, image, layout);
    for (const Engine::Layout& layout : choice.palettes)
        checkLayout(source, png, image, layout);
    return 0;
}
