// Animated PNGs, every chunk's CRC made right first, through the engine at level 1 or 2 by
// the middle byte: a smaller result must be smaller, keep every other chunk where it was,
// and show the same animation by the exact check. The
// check itself must stand any animation, and find one the same as itself unless it
// refuses it as a source (unreadable, or too large where the header is not first).
#include "Findings.h"
#include "FuzzInput.h"

#include "check/AnimationChunks.h"
#include "check/ExactCheck.h"
#include "engine/Engine.h"

#include <algorithm>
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
    switch (result.status) {
    case Engine::Result::Status::Smaller:
        if (result.bytes.size() >= input.size())
            Fuzz::finding("a smaller output is not smaller");
        if (!Engine::ancillaryChunksKept(input, result.bytes))
            Fuzz::finding("the output lost or moved an ancillary chunk");
        Fuzz::requireSamePicture(input, result.bytes, "engine (" + result.method + ")");
        break;
    case Engine::Result::Status::Unchanged:
    case Engine::Result::Status::Animated:
        if (!std::equal(input.begin(), input.end(), result.bytes.begin(), result.bytes.end()))
            Fuzz::finding("an unchanged result is not the source's bytes");
        break;
    case Engine::Result::Status::Invalid:
        break;
    }
    return 0;
}
