#pragma once

#include "png/ChunkList.h"
#include "png/Image.h"
#include "png/Layout.h"

#include <optional>

namespace Engine {

// The source's chunks rewritten for a new layout: a new header, the palette and
// transparency of the layout, bKGD, sBIT and hIST converted, one empty IDAT where the
// first one was, every other chunk as it was and where it was, and the bytes after IEND.
// Nothing when a chunk cannot
// be expressed in the layout or the order of chunks would have to change; a background
// colour missing from a palette is added to it when there is room.
std::optional<ChunkList> layoutChunks(const ChunkList& source, const Image& image, Layout& layout);

} // namespace Engine
