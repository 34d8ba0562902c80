#pragma once

#include <atomic>

namespace Engine {

class BestSoFar;

struct Options
{
    // Effort, 1 (fastest) to 4 (smallest).
    int level = 2;
    // Threads one file's trials may use, the caller's included.
    int threads = 1;
    // Processors that nothing else uses at the moment, if the caller keeps count: each stage
    // of the work may use them as well, so that a large file that runs last does not leave
    // them waiting.
    const std::atomic<int>* idleProcessors = nullptr;
    // Where the engine offers each smaller encoding it finds on the way, if the caller may
    // have to stop it before it ends (see BestSoFar.h).
    BestSoFar* bestSoFar = nullptr;
};

} // namespace Engine
