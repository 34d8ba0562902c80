// The engine on arbitrary bytes, one thread, at level 1 or 2 by the middle byte. Built
// twice: fuzz_engine takes the bytes as they come, fuzz_engine_crc first makes every
// chunk's CRC right so that mutations get past the CRC check.
#include "Findings.h"
#include "FuzzInput.h"

#include "engine/Engine.h"

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::span<const uint8_t> input(data, size);
#ifdef TAMBERLOW_FUZZ_FIX_CRCS
    const std::vector<uint8_t> fixed = Fuzz::withFixedCrcs(input);
    input = fixed;
#endif
    if (!Fuzz::fewPixels(input))
        return -1;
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
        // The engine's own reading of it, at its cheapest effort.
        if (const Engine::Result again = Engine::optimise(result.bytes, {.level = 1});
            again.status == Engine::Result::Status::Invalid)
            Fuzz::finding("the engine cannot read its own output: " + again.error);
        break;
    case Engine::Result::Status::Unchanged:
    case Engine::Result::Status::Animated:
        if (!std::equal(input.begin(), input.end(), result.bytes.begin(), result.bytes.end()))
            Fuzz::finding("an unchanged result is not the source's bytes");
        break;
    case Engine::Result::Status::Invalid:
        if (result.error.empty() || !result.bytes.empty())
            Fuzz::finding("an invalid source without a reason, or with bytes");
        break;
    }
    return 0;
}
