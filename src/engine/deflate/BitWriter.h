#pragma once

#include "deflate/StreamBytes.h"

namespace Engine {

// A Huffman code of `length` bits turned around: deflate sends codes from their highest bit
// and everything else from its lowest.
inline unsigned reversedBits(unsigned code, int length)
{
    unsigned reversed = 0;
    for (int i = 0; i < length; ++i)
        reversed |= ((code >> i) & 1) << (length - 1 - i);
    return reversed;
}

// Bits in deflate's order: values from their lowest bit, Huffman codes from their highest.
class BitWriter
{
public:
    explicit BitWriter(StreamBytes& out)
        : m_out(out)
    {
    }

    // Up to 32 bits of value.
    void add(unsigned value, int count)
    {
        if (count == 0)
            return;
        // The last byte's free bits are filled first; it is taken off and put back whole.
        uint64_t bits = uint64_t(value) & ((uint64_t(1) << count) - 1);
        if (m_used != 0) {
            bits = bits << m_used | m_out.back();
            m_out.pop_back();
        }
        int total = m_used + count;
        for (; total >= 8; total -= 8, bits >>= 8)
            m_out.push_back(uint8_t(bits));
        if (total != 0)
            m_out.push_back(uint8_t(bits));
        m_used = total;
    }
    void addCode(unsigned code, int length) { add(reversedBits(code, length), length); }

    // Pads the last byte with zero bits.
    void align() { m_used = 0; }

private:
    StreamBytes& m_out;
    int m_used = 0; // bits used in the last byte
};

} // namespace Engine
