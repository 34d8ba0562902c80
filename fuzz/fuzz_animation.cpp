// Animated PNGs, every chunk's CRC made right first, through the engine at level 1 or 2 by
// the middle byte: the result must keep the engine's promises (Fuzz::requireSoundResult),
// the exact check proving a smaller one the same animation. The check itself must stand any
// animation, and find one the same as itself unless it refuses it as a source (unreadable,
// or too large where the header is not first).
#include "Findings.h"
#include "FuzzInput.h"

#include "check/AnimationChunks.h"
#include "check/ExactCheck.h"
#include "engine/Engine.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> fixed = Fuzz::withFixedCrcs({data, size});
    const std::span<const uint8_t> input(fixed);
    if (!Fuzz::fewPixels(input) || !Check::isAnimated(input))
        return -1;
    std::string reason;
    const Check::Verdict itself = Check::compare(input, input, &reason);
    if (itself == Check::Verdict::Differ || itself == Check::Verdict::OutputUnreadable)
        Fuzz::finding("the check does not find an animation the same as itself: " + reason);

    Engine::Options options;
    options.level = size ? 1 + data[size / 2] % 2 : 1;
    const Engine::Result result = Engine::optimise(input, options);
    Fuzz::requireSoundResult(input, result);
    return 0;
}
