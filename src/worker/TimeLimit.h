#pragma once

#include "worker/Reduce.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>

namespace Worker {

struct TimedVerdict
{
    Verdict verdict;
    // The limit came first: the verdict is the best the engine had found by then, and the
    // engine is still at work on a thread of its own, which only the end of the process
    // stops.
    bool limitReached = false;
};

// reduce() on a thread of its own, waited for until the time limit (none when it is zero):
// its verdict when it comes in time, else bestFound(). Where no thread can be started, the
// engine runs on this one, without a limit of its own; the batch's limit still holds.
TimedVerdict reduceWithin(std::span<const uint8_t> source, int level, int threads,
    const std::atomic<int>* idleProcessors, std::chrono::milliseconds limit);

} // namespace Worker
