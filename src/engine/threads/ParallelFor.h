#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace Engine {

// Calls work(i) for every i below count, on up to `threads` threads including the
// caller's; the next free thread takes the next index. An exception thrown by the work
// (running out of memory) stops the rest and is thrown again in the caller's thread once
// every thread has ended, where an exception in any other thread would end the program.
template<typename Work> void parallelFor(size_t count, int threads, Work&& work)
{
    std::atomic<size_t> next {0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto drain = [&] {
        try {
            for (size_t i = next++; i < count; i = next++)
                work(i);
        } catch (...) {
            next = count;
            const std::lock_guard lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> helpers;
        const size_t helperCount = std::min<size_t>(count, size_t(std::max(threads, 1))) - (count > 0 ? 1 : 0);
        for (size_t h = 0; h < helperCount; ++h)
            helpers.emplace_back(drain);
        drain();
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace Engine
