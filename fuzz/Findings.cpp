#include "Findings.h"

#include "engine/PngEngine.h"

#include <cstdio>
#include <cstdlib>

namespace Fuzz {

void finding(const std::string& what)
{
    std::fprintf(stderr, "FINDING: %s\n", what.c_str());
    std::abort();
}

void requireSamePicture(std::span<const uint8_t> source, std::span<const uint8_t> output, const std::string& what)
{
    if (!Engine::samePixels(source, output))
        finding(what + ": the output's pixels differ from the source's");
}

} // namespace Fuzz
