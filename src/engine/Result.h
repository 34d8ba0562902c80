#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Engine {

struct Result
{
    enum class Status {
        Smaller, // bytes hold a smaller encoding of the same picture
        Unchanged, // nothing smaller was found: bytes are the source's
        Animated, // an animated PNG is left as it is: bytes are the source's
        Invalid, // the source could not be decoded: error says why, bytes are empty
    };
    Status status = Status::Invalid;
    std::vector<uint8_t> bytes;
    // Layout, filters and compressor of the output, e.g. "palette 4-bit, filter 0, zopfli".
    std::string method;
    std::string error;

    // A result that keeps the source's bytes.
    static Result unchanged(std::span<const uint8_t> source, Status status)
    {
        Result result;
        result.status = status;
        result.bytes.assign(source.begin(), source.end());
        return result;
    }
};

} // namespace Engine
