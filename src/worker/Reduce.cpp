#include "worker/Reduce.h"

#include "engine/Engine.h"

#include <new>
#include <system_error>

namespace Worker {

namespace {

Verdict verdictOf(Status status)
{
    Verdict verdict;
    verdict.status = status;
    return verdict;
}

Verdict judge(std::span<const uint8_t> source, Engine::Result result)
{
    switch (result.status) {
    case Engine::Result::Status::Invalid: {
        Verdict verdict = verdictOf(Status::Invalid);
        verdict.error = std::move(result.error);
        return verdict;
    }
    case Engine::Result::Status::Animated: {
        // The method says why, when the animation breaks its rules.
        Verdict verdict = verdictOf(Status::Animated);
        verdict.method = std::move(result.method);
        return verdict;
    }
    case Engine::Result::Status::Unchanged:
        return verdictOf(Status::Unchanged);
    case Engine::Result::Status::Smaller:
        break;
    }
    // Never larger: the copy stays as it is.
    if (result.bytes.size() >= source.size())
        return verdictOf(Status::Unchanged);
    // Checked here, where the source's chunks are at hand; the batch checks the pixels on
    // what it reads back.
    if (!Engine::ancillaryChunksKept(source, result.bytes))
        return verdictOf(Status::ChunksLost);
    Verdict verdict = verdictOf(Status::Smaller);
    verdict.method = std::move(result.method);
    verdict.output = std::move(result.bytes);
    return verdict;
}

} // namespace

Verdict reduce(std::span<const uint8_t> source, int level, int threads, const std::atomic<int>* idleProcessors,
    Engine::BestSoFar* bestSoFar)
{
    try {
        return judge(source, Engine::optimise(source, {level, threads, idleProcessors, bestSoFar}));
    } catch (const std::bad_alloc&) {
        return verdictOf(Status::OutOfMemory);
    } catch (const std::system_error& error) {
        // A thread whose stack no longer fits under the limit.
        if (error.code() == std::errc::resource_unavailable_try_again || error.code() == std::errc::not_enough_memory)
            return verdictOf(Status::OutOfMemory);
        throw;
    }
}

Verdict bestFound(std::span<const uint8_t> source, Engine::BestSoFar& bestSoFar)
{
    try {
        Verdict verdict = judge(source, bestSoFar.take());
        if (verdict.status == Status::Smaller)
            return verdict;
    } catch (const std::bad_alloc&) {
        // No room left to check it: as good as nothing found.
    }
    return verdictOf(Status::TimedOut);
}

} // namespace Worker
