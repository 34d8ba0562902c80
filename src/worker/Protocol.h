#pragma once

#include <cstdint>

// How the batch talks to an engine worker: on one stream, the worker's standard input and
// output, a request and then its answer, again and again until the batch closes the
// stream. Both ends are the same build on the same machine, so the headers go as they lie
// in memory; the magic numbers catch a worker from another build.
namespace Worker {

// A request: this header, then sourceSize bytes of PNG.
struct RequestHeader
{
    static constexpr uint32_t kMagic = 0x54425251; // "TBRQ"
    uint32_t magic = kMagic;
    int32_t level = 2;
    int32_t threads = 1;
    // When the worker stops the engine and answers with the best it has found, in
    // milliseconds from the request's arrival; 0 for no limit.
    uint32_t timeLimitMs = 0;
    uint64_t sourceSize = 0;
};

// What the engine made of a request.
enum class Status : uint32_t {
    // A smaller encoding that keeps every ancillary chunk: the answer's output.
    Smaller,
    // Nothing smaller was found, or the source is animated: the copy stays as it is.
    Unchanged,
    Animated,
    // No PNG the engine can read: the error says why.
    Invalid,
    // The smaller encoding lacks an ancillary chunk of the source.
    ChunksLost,
    // The worker's memory limit was reached.
    OutOfMemory,
    // The time limit was reached before the engine found anything smaller.
    TimedOut,
};

// An answer: this header, then methodSize bytes of method, errorSize bytes of error text
// and outputSize bytes of PNG (only for Smaller).
struct AnswerHeader
{
    static constexpr uint32_t kMagic = 0x54424157; // "TBAW"
    uint32_t magic = kMagic;
    Status status = Status::Invalid;
    uint32_t methodSize = 0;
    uint32_t errorSize = 0;
    // 1 when the time limit was reached: the answer is the best the engine had found by
    // then (Smaller, or TimedOut), and the worker ends after it, its engine still at work.
    uint32_t timeLimitReached = 0;
    uint32_t reserved = 0;
    uint64_t outputSize = 0;
};

// Texts longer than this are no answer of a worker's.
constexpr uint32_t kMostTextBytes = 64 * 1024;

// The descriptor on which a worker finds the shared count of idle processors, when it is
// started with --idle-processors.
constexpr int kIdleProcessorsDescriptor = 3;

// A worker's exit status when memory ran out where no answer could be given, such as
// while the request was read.
constexpr int kOutOfMemoryExit = 3;
// Its exit status when the stream broke or carried something other than requests.
constexpr int kBrokenStreamExit = 4;

} // namespace Worker
