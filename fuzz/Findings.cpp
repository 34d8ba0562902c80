/*
 * Turns a broken promise into a libFuzzer crash. requireSoundResult checks an engine result by its
 * status and passes the pixel comparison to requireSamePicture, which calls Check::compare. Both
 * report through finding, which prints the reason and aborts, so no check returns once one has
 * failed.
 */
#include "Findings.h"

#include "check/ExactCheck.h"
#include "engine/Engine.h"

#include <algorithm>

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
    // Each verdict other than Same ends in finding, which never returns. That is why the cases
    // need no break and none falls into the next, and why reason, filled by compare, is read only
    // on those paths.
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

void requireSoundResult(std::span<const uint8_t> source, const Engine::Result& result)
{
    switch (result.status) {
    case Engine::Result::Status::Smaller:
        if (result.bytes.size() >= source.size())
            finding("a smaller output is not smaller");
        if (!Engine::ancillaryChunksKept(source, result.bytes))
            finding("the output lost or moved an ancillary chunk");
        // The label carries the engine's method, so a finding shows which compression path
        // produced the bad output.
        requireSamePicture(source, result.bytes, "engine (" + result.method + ")");
        // The engine's own reading of it, at its cheapest effort.
        if (const Engine::Result again = Engine::optimise(result.bytes, {.level = 1});
            again.status == Engine::Result::Status::Invalid)
            finding("the engine cannot read its own output: " + again.error);
        break;
    case Engine::Result::Status::Unchanged:
    case Engine::Result::Status::Animated:
        // Passing both ranges to std::equal also fails when the lengths differ, so a prefix of the
        // source does not pass.
        if (!std::equal(source.begin(), source.end(), result.bytes.begin(), result.bytes.end()))
            finding("an unchanged result is not the source's bytes");
        break;
    case Engine::Result::Status::Invalid:
        // An Invalid result passes only with a non-empty reason and an empty byte vector; missing
        // either one is a finding.
        if (result.error.empty() || !result.bytes.empty())
            finding("an invalid source without a reason, or with bytes");
        break;
    }
}

} // namespace Fuzz
