/*
 * Parses a PNG byte stream into its chunks, checking the signature, each length, each name and
 * each CRC. Parsing stops at IEND, then the whole list is checked against the chunk rules, and the
 * bytes after IEND are kept as they are. write lays the chunks back out with freshly computed
 * CRCs, so chunks whose data has been changed come out with valid CRCs.
 */
#include "png/ChunkList.h"

#include "png/ChunkRules.h"

#include <algorithm>

#include <libdeflate.h>

namespace Engine {

namespace {

constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bool isLetters(const uint8_t* p)
{
    for (int i = 0; i < 4; ++i) {
        // Clearing bit 0x20 folds lower case onto upper case, so each byte must be an ASCII letter
        // in either case.
        const uint8_t c = p[i] & ~0x20;
        if (c < 'A' || c > 'Z')
            return false;
    }
    return true;
}

} // namespace

uint32_t readBigEndian32(const uint8_t* p)
{
    // For example, the bytes 00 00 01 02 read as 258.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint16_t readBigEndian16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

void appendBigEndian32(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(uint8_t(value >> 24));
    out.push_back(uint8_t(value >> 16));
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

std::string ChunkList::read(std::span<const uint8_t> png)
{
    chunks.clear();
    trailing.clear();
    if (png.size() < sizeof signature || !std::equal(signature, signature + 8, png.begin()))
        return "not a PNG file";
    size_t at = sizeof signature;
    while (true) {
        // Each chunk takes at least 12 bytes: 4 for the length, 4 for the type and 4 for the CRC.
        // Subtracting from the size avoids overflow, because at never passes the file's end.
        if (png.size() - at < 12)
            return "the file is truncated";
        const uint32_t length = readBigEndian32(&png[at]);
        const uint8_t* type = &png[at + 4];
        // Lengths above 2³¹ − 1 are refused. Checking the remaining room before reading the data
        // keeps both the data and the CRC inside the file.
        if (length > 0x7fffffffu || png.size() - at - 12 < length)
            return "the file is truncated";
        if (!isLetters(type))
            return "a chunk has an invalid name";
        // The CRC covers the type and the data but not the length.
        const uint32_t crc = libdeflate_crc32(0, type, 4 + size_t(length));
        if (crc != readBigEndian32(type + 4 + length))
            return "bad CRC in chunk " + std::string(type, type + 4);
        Chunk& chunk = chunks.emplace_back();
        chunk.type.assign(type, type + 4);
        chunk.data.assign(type + 4, type + 4 + length);
        at += 12 + size_t(length);
        // The chunk loop ends at IEND. The chunk rules are checked only after that, and trailing
        // is filled only if they pass.
        if (chunk.is("IEND"))
            break;
    }
    if (std::string fault = brokenChunkRule(*this); !fault.empty())
        return fault;
    trailing.assign(png.begin() + ptrdiff_t(at), png.end());
    return {};
}

std::vector<uint8_t> ChunkList::write() const
{
    // The exact size is summed first, so the output is allocated once and written in place through
    // a pointer.
    size_t size = sizeof signature + trailing.size();
    for (const Chunk& chunk : chunks)
        size += 12 + chunk.data.size();
    std::vector<uint8_t> out(size);
    uint8_t* p = std::copy(signature, signature + 8, out.data());
    for (const Chunk& chunk : chunks) {
        const uint32_t length = uint32_t(chunk.data.size());
        for (int shift = 24; shift >= 0; shift -= 8)
            *p++ = uint8_t(length >> shift);
        uint8_t* type = p;
        p = std::copy(chunk.data.begin(), chunk.data.end(), std::copy(chunk.type.begin(), chunk.type.end(), p));
        // The CRC is computed again from the type and data just written, never copied from the
        // source.
        const uint32_t crc = libdeflate_crc32(0, type, 4 + chunk.data.size());
        for (int shift = 24; shift >= 0; shift -= 8)
            *p++ = uint8_t(crc >> shift);
    }
    std::copy(trailing.begin(), trailing.end(), p);
    return out;
}

const Chunk* ChunkList::find(std::string_view type) const
{
    // Only the first chunk of the given type is returned, or null when there is none.
    for (const Chunk& chunk : chunks) {
        if (chunk.is(type))
            return &chunk;
    }
    return nullptr;
}

size_t ChunkList::imageDataSize() const
{
    size_t size = 0;
    // IDAT chunks are counted wherever they stand in the list.
    for (const Chunk& chunk : chunks) {
        if (chunk.is("IDAT"))
            size += chunk.data.size();
    }
    return size;
}

} // namespace Engine
