#pragma once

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
// memory on this thread is an answer, not an end.
Verdict reduce(std::span<const uint8_t> source, int level, int threads, const std::atomic<int>* idleProcessors);

} // namespace Worker
