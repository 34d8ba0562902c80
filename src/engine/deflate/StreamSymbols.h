#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

struct ZopfliLZ77Store;

namespace Engine {

// Reads the literals and matches of a raw deflate stream back, a few blocks at a time. Only
// a stream that inflates to exactly `data` is read: every literal and every match is held
// against the data, and anything else (a malformed stream, codes zlib refuses, other bytes,
// bytes left over at either end) fails.
class StreamSymbols
{
public:
    StreamSymbols(std::span<const uint8_t> stream, std::span<const uint8_t> data);
    ~StreamSymbols();
    StreamSymbols(const StreamSymbols&) = delete;
    StreamSymbols& operator=(const StreamSymbols&) = delete;

    enum class Read { Failed, More, Done };
    // Appends whole blocks to `out`, whose data must be `data`, until it holds at least
    // `symbols` symbols or the stream has ended (Done).
    Read read(ZopfliLZ77Store& out, size_t symbols);

private:
    class State;
    std::unique_ptr<State> m_state;
};

} // namespace Engine
