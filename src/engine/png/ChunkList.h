#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

// One chunk of a PNG file, with its type as four letters and its data without length or CRC.
struct Chunk
{
    std::string type;
    std::vector<uint8_t> data;

    // The fifth bit of the first letter: lower case means the file can be shown without it.
    bool isAncillary() const { return (type[0] & 0x20) != 0; }
    bool is(std::string_view name) const { return type == name; }
};

// The chunks of a PNG file in their order, read and checked, and written back.
class ChunkList
{
public:
    // Reads every chunk up to and including IEND and checks them against the rules of
    // ChunkRules.h; what follows IEND is kept as it is in `trailing`. Returns an empty
    // string on success, else what is wrong with the file.
    std::string read(std::span<const uint8_t> png);

    // The chunks, then the trailing bytes.
    std::vector<uint8_t> write() const;

    const Chunk* find(std::string_view type) const;
    bool contains(std::string_view type) const { return find(type) != nullptr; }
    // The total size of the IDAT chunks' data.
    size_t imageDataSize() const;

    std::vector<Chunk> chunks;
    // The bytes after IEND: no decoder reads them, and some programs hide their own data
    // there, so they go with the file unchanged.
    std::vector<uint8_t> trailing;
};

void appendBigEndian32(std::vector<uint8_t>& out, uint32_t value);
uint32_t readBigEndian32(const uint8_t* p);
uint16_t readBigEndian16(const uint8_t* p);

} // namespace Engine
