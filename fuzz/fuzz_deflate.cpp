// The deflater's round trip: the first byte picks libdeflate's level and, for small data,
// zopfli's iterations; the rest is the data. zlib inflates each stream. libdeflate's stream
// is put in the engine's own blocks, as it is and with one bit of it turned over; and the
// data, read as a zlib stream itself, is put in new blocks against what zlib inflates it
// to, or else against itself, which must leave it as it is.
#include "Findings.h"

#include "deflate/Deflater.h"

#include <algorithm>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

// Zopfli takes seconds on a few kilobytes under the sanitizers, whatever the data:
// small data keeps a run short.
constexpr size_t zopfliLimit = 2048;

void requireRoundTrip(std::span<const uint8_t> stream, std::span<const uint8_t> data, const std::string& what)
{
    std::vector<uint8_t> back(data.size() + 1);
    uLongf size = uLongf(back.size());
    const int status = uncompress(back.data(), &size, stream.data(), uLong(stream.size()));
    if (status != Z_OK)
        Fuzz::finding(what + ": zlib cannot inflate the stream (" + std::to_string(status) + ")");
    if (size != data.size() || !std::equal(data.begin(), data.end(), back.begin()))
        Fuzz::finding(what + ": the stream inflates to other data");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return -1;
    const uint8_t mode = data[0];
    const std::span<const uint8_t> payload(data + 1, size - 1);
    const int level = 1 + mode % 12;
    const Engine::StreamBytes stream = Engine::Deflater::compress(payload, level);
    requireRoundTrip(stream, payload, "libdeflate " + std::to_string(level));
    const Engine::StreamBytes reblocked = Engine::Deflater::reblock(stream, payload);
    if (reblocked.size() > stream.size())
        Fuzz::finding("new blocks made libdeflate's stream longer");
    requireRoundTrip(reblocked, payload, "libdeflate " + std::to_string(level) + " in new blocks");

    // A stream a bit away from a good one: left as it is, or in new blocks of the data.
    if (stream.size() > 6) {
        Engine::StreamBytes turned = stream;
        const size_t at = 2 + (payload.size() * 7919 + mode) % (turned.size() - 6);
        turned[at] ^= uint8_t(1u << (mode % 8));
        const Engine::StreamBytes result = Engine::Deflater::reblock(turned, payload);
        if (result != turned)
            requireRoundTrip(result, payload, "a stream with a bit turned, in new blocks");
    }

    const Engine::StreamBytes given(payload.begin(), payload.end());
    std::vector<uint8_t> inflated(64 * 1024);
    uLongf inflatedSize = uLongf(inflated.size());
    if (uncompress(inflated.data(), &inflatedSize, payload.data(), uLong(payload.size())) == Z_OK) {
        inflated.resize(inflatedSize);
        requireRoundTrip(Engine::Deflater::reblock(given, inflated), inflated, "a given stream in new blocks");
    } else if (Engine::Deflater::reblock(given, payload) != given) {
        Fuzz::finding("a stream that does not inflate to the data was changed");
    }
    if (mode & 0x80 && payload.size() <= zopfliLimit) {
        const int iterations = 1 + (mode >> 4) % 3;
        const Engine::Deflater::ZopfliStream stream = Engine::Deflater::zopfli(payload, iterations);
        if (stream.fallback)
            Fuzz::finding("the engine's zopfli stream did not inflate to the data; zopfli's library stood in");
        requireRoundTrip(stream.bytes, payload, "zopfli");
    }
    return 0;
}
