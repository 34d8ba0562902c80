#pragma once

#include "ChunkList.h"

#include <string>

namespace Engine {

// What breaks the rules of PNG's chunk structure in a list read up to IEND: a bad header,
// critical chunks missing, repeated, misplaced or unknown, colour chunks out of order,
// a palette or transparency that does not fit the image. Decoders disagree on such files,
// and the engine would carry the fault into its output, so they are refused. Empty when
// nothing is wrong.
std::string brokenChunkRule(const ChunkList& list);

} // namespace Engine
