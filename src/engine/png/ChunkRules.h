#pragma once

#include "png/ChunkList.h"

#include <string>

namespace Engine {

// What breaks the rules of PNG's chunk structure in a list read up to IEND: a bad header,
// critical chunks missing, repeated, misplaced or unknown, colour chunks out of order,
// a palette or transparency that does not fit the image. Decoders disagree on such files,
// and the engine would carry the fault into its output, so they are refused. Empty when
// nothing is wrong.
std::string brokenChunkRule(const ChunkList& list);

// Whether an ancillary chunk may be copied as it is into a file whose header, palette and
// image data are new. A chunk whose fourth letter is upper case may depend on them and must
// then be dropped by a program that does not know it; the engine knows the colour chunks,
// and that the scale and stereo chunks depend only on the image's size, which never changes.
bool copiesSafely(const Chunk& chunk);

} // namespace Engine
