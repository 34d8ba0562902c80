#pragma once

#include "deflate/StreamBytes.h"

namespace Engine {

// Bits in deflate's order: values from their lowest bit, Huffman codes from their highest.
class BitWriter
{
public:
    explicit BitWriter(StreamBytes& out)
        : m_out(out)
    {
    }

    void add(unsigned value, int count)
    {
        for (int i = 0; i < count; ++i)
            addBit((value >> i) & 1);
    }
    void addCode(unsigned code, int length)
    {
        for (int i = length - 1; i >= 0; --i)
            addBit((code >> i) & 1);
    }

    // Pads the last byte with zero bits.
    void align() { m_used = 0; }

private:
    void addBit(unsigned bit)
    {
        if (m_used == 0)
            m_out.push_back(0);
        m_out.back() = uint8_t(m_out.back() | bit << m_used);
        m_used = (m_used + 1) & 7;
    }

    StreamBytes& m_out;
    int m_used = 0; // bits used in the last byte
};

} // namespace Engine
