#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace Engine {

// Calls work(i) for every i below count, on up to `threads` threads including the
// caller's; the next free thread takes the next index.
template<typename Work> void parallelFor(size_t count, int threads, Work&& work)
{
    std::atomic<size_t> next {0};
    auto drain = [&] {
        for (size_t i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::jthread> helpers;
    const size_t helperCount = std::min<size_t>(count, size_t(std::max(threads, 1))) - (count > 0 ? 1 : 0);
    for (size_t h = 0; h < helperCount; ++h)
        helpers.emplace_back(drain);
    drain();
}

} // namespace Engine
