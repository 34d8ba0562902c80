#include "Findings.h"

#include "check/ExactCheck.h"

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
    std::string reason;
    switch (Check::compare(source, output, &reason)) {
    case Check::Verdict::Same:
        return;
    case Check::Verdict::Differ:
        finding(what + ": the output's pixels differ from the source's: " + reason);
    case Check::Verdict::SourceUnreadable:
    case Check::Verdict::SourceTooLarge:
        finding(what + ": libpng cannot read the source the engine took: " + reason);
    case Check::Verdict::OutputUnreadable:
        finding(what + ": libpng cannot read the output: " + reason);
    }
}

} // namespace Fuzz
