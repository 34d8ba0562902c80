/*
 * Runs reduce() on a thread of its own and waits on a condition variable until the thread posts
 * its verdict or the deadline passes. At the deadline the thread is detached, and bestFound()
 * judges what the engine offered to the shared BestSoFar.
 */
#include "worker/TimeLimit.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace Worker {

namespace {

// What the engine's thread and the waiting one share; the engine's thread may outlive the
// wait, so it holds a share of this.
struct Shared
{
    Engine::BestSoFar bestSoFar;
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Verdict> verdict;
};

} // namespace

TimedVerdict reduceWithin(std::span<const uint8_t> source, int level, int threads,
    const std::atomic<int>* idleProcessors, std::chrono::milliseconds limit)
{
    // A limit of zero or below means none, so no thread is started.
    if (limit <= std::chrono::milliseconds::zero())
        return {reduce(source, level, threads, idleProcessors)};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto shared = std::make_shared<Shared>();
    std::thread engine;
    try {
        // The shared_ptr is captured by value, so Shared stays alive for a detached thread after
        // this function returns.
        engine = std::thread([=] {
            Verdict verdict = reduce(source, level, threads, idleProcessors, &shared->bestSoFar);
            const std::lock_guard lock(shared->mutex);
            shared->verdict = std::move(verdict);
            shared->done.notify_one();
        });
    } catch (const std::system_error&) {
        return {reduce(source, level, threads, idleProcessors)};
    }
    std::unique_lock lock(shared->mutex);
    // The predicate covers spurious wakeups and a verdict posted before the wait began.
    if (shared->done.wait_until(lock, deadline, [&] { return shared->verdict.has_value(); })) {
        lock.unlock();
        engine.join();
        return {std::move(*shared->verdict)};
    }
    lock.unlock();
    engine.detach();
    return {bestFound(source, shared->bestSoFar), true};
}

} // namespace Worker
