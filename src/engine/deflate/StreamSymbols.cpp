#include "deflate/StreamSymbols.h"

#include "deflate/BitWriter.h"
#include "deflate/DeflateConstants.h"
#include "deflate/ZopfliApi.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace Engine {

namespace {

using namespace Deflate;

// The stream's bits from the lowest of each byte, 56 or more at a time; past its end the
// reader gives zero bits and counts them, so that a stream that ends early is seen after.
class BitReader
{
public:
    explicit BitReader(std::span<const uint8_t> bytes)
        : m_bytes(bytes)
    {
    }

    uint32_t peek(int count)
    {
        if (m_count < count)
            refill();
        return uint32_t(m_buffer & ((uint64_t(1) << count) - 1));
    }
    void skip(int count)
    {
        m_buffer >>= count;
        m_count -= count;
    }
    uint32_t take(int count)
    {
        const uint32_t value = peek(count);
        skip(count);
        return value;
    }
    void toByte() { skip(m_count % 8); }
    // Whether the bits taken so far lie within the stream, with less than a byte after them.
    bool endsHere() const
    {
        const size_t taken = m_next * 8 - size_t(m_count);
        return taken <= m_bytes.size() * 8 && m_bytes.size() * 8 - taken < 8;
    }

private:
    void refill()
    {
        while (m_count <= 56) {
            const uint64_t byte = m_next < m_bytes.size() ? m_bytes[m_next] : 0;
            m_buffer |= byte << m_count;
            m_count += 8;
            ++m_next;
        }
    }

    std::span<const uint8_t> m_bytes;
    size_t m_next = 0;
    uint64_t m_buffer = 0;
    int m_count = 0;
};

constexpr int longestCode = 15;

// A canonical Huffman code as a table of every value of its longest code's bits, read from
// the lowest: the symbol and its code's length, or a length of 0 where no code starts so.
class Decoder
{
public:
    // False where the lengths make too many codes of some length, or leave room over: that
    // is allowed only for a code of one symbol, one bit long, or of none (a block of literals
    // has no distance code), and never for the code of the code lengths. No code reads no
    // symbol.
    bool build(const uint8_t* lengths, size_t count, bool mayBeShort = true)
    {
        // Until it is built, the code reads no symbol.
        m_entries.assign(1, 0);
        m_bits = 0;
        std::array<uint32_t, longestCode + 1> perLength {};
        for (size_t s = 0; s < count; ++s)
            ++perLength[lengths[s]];
        perLength[0] = 0;
        int bits = longestCode;
        while (bits > 0 && perLength[size_t(bits)] == 0)
            --bits;
        std::array<uint32_t, longestCode + 2> next {};
        uint32_t code = 0;
        for (int l = 1; l <= longestCode; ++l) {
            code = (code + perLength[size_t(l) - 1]) << 1;
            next[size_t(l)] = code;
            if (perLength[size_t(l)] > (uint32_t(1) << l) - code)
                return false;
        }
        uint32_t room = uint32_t(1) << longestCode;
        for (int l = 1; l <= longestCode; ++l)
            room -= perLength[size_t(l)] << (longestCode - l);
        if (room != 0 && (!mayBeShort || bits > 1))
            return false;
        m_bits = bits;
        m_entries.assign(size_t(1) << m_bits, 0);
        for (size_t s = 0; s < count; ++s) {
            const int length = lengths[s];
            if (length == 0)
                continue;
            const uint32_t reversed = reversedBits(next[size_t(length)]++, length);
            for (uint32_t at = reversed; at < m_entries.size(); at += uint32_t(1) << length)
                m_entries[at] = uint16_t(s << 4 | size_t(length));
        }
        return true;
    }

    // The next symbol, or -1 where no code matches.
    int read(BitReader& in) const
    {
        const uint16_t entry = m_entries[in.peek(m_bits)];
        const int length = entry & 15;
        if (length == 0)
            return -1;
        in.skip(length);
        return entry >> 4;
    }

private:
    std::vector<uint16_t> m_entries;
    int m_bits = 0;
};

constexpr std::array<uint16_t, kLengthSymbols> lengthBase {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, kLengthSymbols> lengthExtra {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, kDistSymbols> distanceBase {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, kDistSymbols> distanceExtra {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The code lengths of a block with codes of its own, into the two decoders.
bool readCodes(BitReader& in, Decoder& litLen, Decoder& dist)
{
    const size_t litLenCount = in.take(5) + kLeastLitLenSent;
    const size_t distCount = in.take(5) + kLeastDistSent;
    const size_t lengthCodes = in.take(4) + kLeastCodeLengthsSent;
    if (litLenCount > kLitLenSymbols || distCount > kDistSymbols)
        return false;
    std::array<uint8_t, kCodeLengthSymbols> lengthLengths {};
    for (size_t i = 0; i < lengthCodes; ++i)
        lengthLengths[size_t(kCodeLengthOrder[i])] = uint8_t(in.take(3));
    Decoder lengthDecoder;
    if (!lengthDecoder.build(lengthLengths.data(), lengthLengths.size(), false))
        return false;
    std::array<uint8_t, kLitLenSymbols + kDistSymbols> lengths {};
    for (size_t i = 0; i < litLenCount + distCount;) {
        const int code = lengthDecoder.read(in);
        if (code < 0)
            return false;
        if (code < kRepeatPrevious) {
            lengths[i++] = uint8_t(code);
            continue;
        }
        if (code == kRepeatPrevious && i == 0)
            return false;
        const uint8_t value = code == kRepeatPrevious ? lengths[i - 1] : 0;
        const size_t run = code == kRepeatPrevious ? 3 + in.take(2)
            : code == kRepeatZeroShort             ? 3 + in.take(3)
                                                   : 11 + in.take(7);
        if (i + run > litLenCount + distCount)
            return false;
        std::fill_n(lengths.begin() + long(i), run, value);
        i += run;
    }
    if (lengths[kEndOfBlock] == 0)
        return false;
    return litLen.build(lengths.data(), litLenCount) && dist.build(lengths.data() + litLenCount, distCount);
}

} // namespace

class StreamSymbols::State
{
public:
    State(std::span<const uint8_t> stream, std::span<const uint8_t> data)
        : m_in(stream)
        , m_data(data)
    {
        // The fixed codes are complete with the symbols no stream may use: 286, 287 and the
        // distances 30 and 31, which reading refuses.
        std::array<uint8_t, kFixedLitLenSymbols + kFixedDistSymbols> lengths {};
        std::fill_n(lengths.begin(), 144, 8);
        std::fill_n(lengths.begin() + 144, 112, 9);
        std::fill_n(lengths.begin() + 256, 24, 7);
        std::fill_n(lengths.begin() + 280, 8, 8);
        std::fill_n(lengths.begin() + kFixedLitLenSymbols, kFixedDistSymbols, 5);
        m_fixedLitLen.build(lengths.data(), kFixedLitLenSymbols);
        m_fixedDist.build(lengths.data() + kFixedLitLenSymbols, kFixedDistSymbols);
    }

    Read read(ZopfliLZ77Store& out, size_t symbols)
    {
        if (m_failed)
            return Read::Failed;
        const size_t first = out.size;
        while (!m_last && out.size - first < symbols) {
            if (!readBlock(out)) {
                m_failed = true;
                return Read::Failed;
            }
        }
        if (!m_last)
            return Read::More;
        if (m_pos != m_data.size() || !m_in.endsHere()) {
            m_failed = true;
            return Read::Failed;
        }
        return Read::Done;
    }

private:
    bool readBlock(ZopfliLZ77Store& out)
    {
        m_last = m_in.take(1) != 0;
        const uint32_t type = m_in.take(2);
        if (type == 0)
            return readStored(out);
        if (type == 3 || (type == 2 && !readCodes(m_in, m_litLen, m_dist)))
            return false;
        const Decoder& litLenCode = type == 1 ? m_fixedLitLen : m_litLen;
        const Decoder& distCode = type == 1 ? m_fixedDist : m_dist;
        for (;;) {
            const int symbol = litLenCode.read(m_in);
            if (symbol < 0 || symbol >= kLitLenSymbols)
                return false;
            if (symbol < kEndOfBlock) {
                if (m_pos == m_data.size() || m_data[m_pos] != symbol)
                    return false;
                ZopfliStoreLitLenDist(uint16_t(symbol), 0, m_pos, &out);
                ++m_pos;
                continue;
            }
            if (symbol == kEndOfBlock)
                return true;
            const size_t l = size_t(symbol) - kFirstLengthSymbol;
            const size_t length = lengthBase[l] + m_in.take(lengthExtra[l]);
            const int d = distCode.read(m_in);
            if (d < 0 || d >= kDistSymbols)
                return false;
            const size_t distance = distanceBase[size_t(d)] + m_in.take(distanceExtra[size_t(d)]);
            if (distance > m_pos || length > m_data.size() - m_pos)
                return false;
            // Each byte the match copies, from `distance` back, must be the data's.
            if (std::memcmp(m_data.data() + m_pos, m_data.data() + m_pos - distance, length) != 0)
                return false;
            ZopfliStoreLitLenDist(uint16_t(length), uint16_t(distance), m_pos, &out);
            m_pos += length;
        }
    }

    // A stored block's bytes, as literals.
    bool readStored(ZopfliLZ77Store& out)
    {
        m_in.toByte();
        const uint32_t length = m_in.take(16);
        if ((m_in.take(16) ^ 0xFFFF) != length || length > m_data.size() - m_pos)
            return false;
        for (uint32_t i = 0; i < length; ++i, ++m_pos) {
            if (m_in.take(8) != m_data[m_pos])
                return false;
            ZopfliStoreLitLenDist(m_data[m_pos], 0, m_pos, &out);
        }
        return true;
    }

    BitReader m_in;
    std::span<const uint8_t> m_data;
    Decoder m_fixedLitLen, m_fixedDist, m_litLen, m_dist;
    size_t m_pos = 0;
    bool m_last = false;
    bool m_failed = false;
};

StreamSymbols::StreamSymbols(std::span<const uint8_t> stream, std::span<const uint8_t> data)
    : m_state(std::make_unique<State>(stream, data))
{
}

StreamSymbols::~StreamSymbols() = default;

StreamSymbols::Read StreamSymbols::read(ZopfliLZ77Store& out, size_t symbols)
{
    return m_state->read(out, symbols);
}

} // namespace Engine
