#pragma once

#include "engine/BestSoFar.h"
#include "worker/Protocol.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Worker {

// The engine's verdict on one source, as the answer carries it.
struct Verdict
{
    Status status = Status::Invalid;
    std::string method;
    std::string error;
    // The smaller encoding, for Smaller only.
    std::vector<uint8_t> output;
};

// Re-encodes a source with the engine and judges the result as the batch would keep it:
// never larger than the source and holding each of its ancillary chunks. Running out of
// memory on this thread is an answer, not an end. The engine offers what it finds on the
// way to bestSoFar, if given.
Verdict reduce(std::span<const uint8_t> source, int level, int threads, const std::atomic<int>* idleProcessors,
    Engine::BestSoFar* bestSoFar = nullptr);

// The best encoding the engine offered before it was stopped, judged as reduce() judges
// its result: Smaller, or TimedOut where nothing smaller was offered or it would not be kept.
Verdict bestFound(std::span<const uint8_t> source, Engine::BestSoFar& bestSoFar);

} // namespace Worker
