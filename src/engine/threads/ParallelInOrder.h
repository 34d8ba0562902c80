#pragma once

#include "threads/ParallelFor.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

namespace Engine {

// Calls make(i) for every i below count on up to `threads` threads, as parallelFor does,
// and use(i, result) in the order of i, each as soon as its result and every use before
// it are done, on whichever thread finished the result the next use waited for. Results
// made ahead are held until their turn, so a thread waits before making one while twice
// as many as there are threads are made or held: what is held stays bounded however many
// there are, and a slow result does not keep the other threads idle.
template<typename Make, typename Use> void parallelInOrder(size_t count, int threads, Make&& make, Use&& use)
{
    using Result = std::invoke_result_t<Make&, size_t>;
    const size_t ahead = 2 * size_t(std::max(threads, 1));
    std::mutex mutex;
    std::condition_variable turn;
    std::vector<std::optional<Result>> made(count);
    size_t used = 0; // the next result to use
    bool usingResults = false; // by one thread at a time
    bool failed = false;
    parallelFor(count, threads, [&](size_t i) {
        try {
            {
                std::unique_lock lock(mutex);
                turn.wait(lock, [&] { return failed || i < used + ahead; });
                if (failed)
                    return;
            }
            Result result = make(i);
            std::unique_lock lock(mutex);
            made[i] = std::move(result);
            if (usingResults)
                return;
            usingResults = true;
            while (!failed && used < count && made[used]) {
                {
                    std::optional<Result> next = std::move(made[used]);
                    made[used].reset();
                    const size_t index = used;
                    lock.unlock();
                    use(index, std::move(*next));
                }
                lock.lock();
                ++used;
                turn.notify_all();
            }
            usingResults = false;
        } catch (...) {
            // The threads waiting for their turn would wait for ever.
            const std::lock_guard lock(mutex);
            failed = true;
            turn.notify_all();
            throw;
        }
    });
}

} // namespace Engine
