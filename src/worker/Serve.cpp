/*
 * Reads each request header and its PNG from the input descriptor, has reduceWithin() judge it
 * under the request's time limit, and writes the answer header, texts and output back, one request
 * at a time. A short read, a wrong magic number or a failed write ends the loop with an exit
 * status in place of an answer.
 */
#include "worker/Serve.h"

#include "worker/Protocol.h"
#include "worker/TimeLimit.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <vector>

#include <unistd.h>

namespace Worker {

namespace {

// Bytes read until size or the end of the stream.
size_t readUpTo(int fd, void* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, static_cast<char*>(data) + done, size - done);
        // A signal that interrupts the call before any byte moves is retried, not taken for the
        // end of the stream.
        if (got < 0 && errno == EINTR)
            continue;
        // 0 is the end of the stream and a negative count an error: either way the caller sees
        // fewer bytes than it asked for.
        if (got <= 0)
            break;
        done += size_t(got);
    }
    return done;
}

bool writeAll(int fd, const void* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(fd, static_cast<const char*>(data) + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        // A write that moves nothing counts as broken; the false ends serve() with
        // kBrokenStreamExit.
        if (put <= 0)
            return false;
        done += size_t(put);
    }
    return true;
}

bool answer(int output, const Verdict& verdict, bool timeLimitReached)
{
    AnswerHeader header;
    header.status = verdict.status;
    header.timeLimitReached = timeLimitReached ? 1 : 0;
    // Texts are cut to kMostTextBytes: a 70000-byte method goes as its first 65536 bytes, and
    // methodSize says 65536.
    header.methodSize = uint32_t(std::min<size_t>(verdict.method.size(), kMostTextBytes));
    header.errorSize = uint32_t(std::min<size_t>(verdict.error.size(), kMostTextBytes));
    header.outputSize = verdict.output.size();
    return writeAll(output, &header, sizeof header) && writeAll(output, verdict.method.data(), header.methodSize)
        && writeAll(output, verdict.error.data(), header.errorSize)
        && writeAll(output, verdict.output.data(), verdict.output.size());
}

} // namespace

int serve(int input, int output, const std::atomic<int>* idleProcessors)
{
    for (;;) {
        RequestHeader request;
        const size_t got = readUpTo(input, &request, sizeof request);
        // Nothing at all before a header means the batch closed the stream between requests, which
        // is the normal end.
        if (got == 0)
            return 0;
        if (got != sizeof request || request.magic != RequestHeader::kMagic)
            return kBrokenStreamExit;
        std::vector<uint8_t> source;
        try {
            // A sourceSize too large for memory or for the vector throws here, and ends the worker
            // as out of memory rather than as a crash.
            source.resize(request.sourceSize);
        } catch (const std::bad_alloc&) {
            return kOutOfMemoryExit;
        } catch (const std::length_error&) {
            return kOutOfMemoryExit;
        }
        if (readUpTo(input, source.data(), source.size()) != source.size())
            return kBrokenStreamExit;
        const TimedVerdict timed = reduceWithin(
            source, request.level, request.threads, idleProcessors, std::chrono::milliseconds(request.timeLimitMs));
        if (!answer(output, timed.verdict, timed.limitReached))
            return kBrokenStreamExit;
        // The engine is still at work on the source: only the end of the process stops it.
        if (timed.limitReached)
            std::_Exit(0);
    }
}

} // namespace Worker
