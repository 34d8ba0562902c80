#pragma once

#include "engine/Options.h"
#include "engine/Result.h"
#include "png/ChunkList.h"

#include <cstdint>
#include <span>

namespace Engine {

// Re-encodes an animated PNG, read into source, losslessly: one layout for every frame and
// the default image, each frame's rows filtered and compressed at the options' effort, the
// frames' regions, timing and ops and every other chunk kept where they are. The source's
// own bytes when nothing is smaller, and with the reason in the method when the animation
// breaks its rules.
Result optimiseAnimation(std::span<const uint8_t> png, const ChunkList& source, const Options& options);

} // namespace Engine
