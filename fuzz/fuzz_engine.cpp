// The engine on arbitrary bytes, one thread, at level 1 or 2 by the middle byte. Built
// twice: fuzz_engine takes the bytes as they come, fuzz_engine_crc first makes every
// chunk's CRC right so that mutations get past the CRC check.
#include "Findings.h"
#include "FuzzInput.h"

#include "engine/Engine.h"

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
    Fuzz::requireSoundResult(input, result);
    return 0;
}
