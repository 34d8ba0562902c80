/*
 * Checks a chunk list against PNG's structural rules and decides which ancillary chunks may be
 * copied into a re-encoded file. brokenChunkRule first validates the 13-byte IHDR, then walks the
 * remaining chunks in order. As it goes, it tracks which single-use chunks have appeared, whether
 * PLTE and IDAT have been seen, and how many palette entries there are. Per-chunk placement comes
 * from a constant table, and the palette and transparency checks use the header's colour type and
 * bit depth. It returns the first fault as text, or an empty string.
 */
#include "png/ChunkRules.h"

#include <algorithm>
#include <set>
#include <string_view>

namespace Engine {

namespace {

// Where a known chunk may stand, and whether it may appear more than once.
struct Placement
{
    std::string_view type;
    // The chunk may appear at most once; a repeat is caught through the caller's set of seen
    // types.
    bool once;
    bool beforePalette;
    // Only enforced when the colour type is 3.
    bool afterPalette; // of a palette image
    bool beforeImageData;
};

// tIME is the only entry allowed after IDAT, and sPLT is the only one that may repeat.
constexpr Placement placements[] = {
    {"PLTE", true, false, false, true},
    {"tRNS", true, false, true, true},
    {"bKGD", true, false, true, true},
    {"hIST", true, false, true, true},
    {"cHRM", true, true, false, true},
    {"gAMA", true, true, false, true},
    {"iCCP", true, true, false, true},
    {"sBIT", true, true, false, true},
    {"sRGB", true, true, false, true},
    {"cICP", true, true, false, true},
    {"mDCv", true, true, false, true},
    {"cLLI", true, true, false, true},
    {"pHYs", true, false, false, true},
    {"sPLT", false, false, false, true},
    {"oFFs", true, false, false, true},
    {"pCAL", true, false, false, true},
    {"sCAL", true, false, false, true},
    {"tIME", true, false, false, false},
    {"acTL", true, false, false, true},
};

// Returns nullptr for chunks not in the table, such as unknown ancillary ones, which then get no
// placement checks.
const Placement* placementOf(const Chunk& chunk)
{
    const auto found = std::find_if(
        std::begin(placements), std::end(placements), [&](const Placement& p) { return chunk.is(p.type); });
    return found == std::end(placements) ? nullptr : found;
}

bool isGreyType(int type)
{
    return type == 0 || type == 4;
}

// h is IHDR's body; the caller has already checked that it is 13 bytes long.
std::string headerFault(const std::vector<uint8_t>& h)
{
    const uint32_t width = readBigEndian32(&h[0]), height = readBigEndian32(&h[4]);
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
        return "the image header gives an invalid size";
    const int depth = h[8], type = h[9];
    const bool lowDepth = depth == 1 || depth == 2 || depth == 4;
    // For example, colour type 3 at depth 16, or type 2 at depth 4, fails here.
    const bool depthFits = type == 0          ? lowDepth || depth == 8 || depth == 16
        : type == 3                           ? lowDepth || depth == 8
        : type == 2 || type == 4 || type == 6 ? depth == 8 || depth == 16
                                              : false;
    if (!depthFits)
        return "the image header gives an invalid colour type or bit depth";
    // Bytes 10 to 12 are the compression, filter and interlace methods; interlace may be 0 or 1.
    if (h[10] != 0 || h[11] != 0 || h[12] > 1)
        return "the image header gives an unknown compression, filter or interlace method";
    return {};
}

std::string paletteFault(const Chunk& plte, int type, int depth)
{
    if (isGreyType(type))
        return "PLTE in a grey image";
    // Three bytes per entry, from 1 to 256 entries: 768 bytes passes, while 0 or 770 bytes fails.
    if (plte.data.empty() || plte.data.size() % 3 != 0 || plte.data.size() > 3 * 256)
        return "PLTE of an invalid length";
    // Depth 2 allows 4 entries, so a 15-byte PLTE with 5 entries fails.
    if (type == 3 && plte.data.size() / 3 > size_t(1) << depth)
        return "PLTE has more entries than the bit depth allows";
    return {};
}

std::string transparencyFault(const Chunk& trns, int type, int depth, size_t paletteEntries)
{
    if (type == 4 || type == 6)
        return "tRNS in an image with an alpha channel";
    // A palette image stores one alpha byte per entry. The placement rules guarantee that PLTE
    // came earlier, so paletteEntries is set.
    if (type == 3) {
        if (trns.data.empty())
            return "tRNS of an invalid length";
        if (trns.data.size() > paletteEntries)
            return "tRNS has more entries than the palette";
        return {};
    }
    // A grey image stores one 16-bit sample and an RGB image three.
    const size_t samples = type == 0 ? 1 : 3;
    if (trns.data.size() != 2 * samples)
        return "tRNS of an invalid length";
    for (size_t i = 0; i < samples; ++i) {
        // Example at depth 4: a sample of 15 passes, but 16 shifted right by 4 gives 1, which
        // fails.
        if (depth < 16 && readBigEndian16(&trns.data[2 * i]) >> depth != 0)
            return "tRNS colour out of range for " + std::to_string(depth) + "-bit samples";
    }
    return {};
}

} // namespace

std::string brokenChunkRule(const ChunkList& list)
{
    const std::vector<Chunk>& chunks = list.chunks;
    if (chunks.empty() || !chunks.front().is("IHDR") || chunks.front().data.size() != 13)
        return "the file does not start with an image header";
    const std::vector<uint8_t>& header = chunks.front().data;
    if (std::string fault = headerFault(header); !fault.empty())
        return fault;
    const int depth = header[8], type = header[9];

    std::set<std::string, std::less<>> seen;
    size_t paletteEntries = 0;
    bool palette = false, imageData = false, imageDataEnded = false;
    // Starts at 1 because the header was checked above.
    for (size_t i = 1; i < chunks.size(); ++i) {
        const Chunk& chunk = chunks[i];
        if (chunk.is("IDAT")) {
            if (imageDataEnded)
                return "the IDAT chunks are not consecutive";
            imageData = true;
            continue;
        }
        // This becomes true at the first non-IDAT chunk after image data, so any later IDAT is
        // refused.
        imageDataEnded = imageData;
        if (chunk.is("IHDR"))
            return "a second IHDR";
        if (chunk.is("IEND")) {
            if (!chunk.data.empty())
                return "IEND carries data";
            continue;
        }
        // Besides IHDR, IDAT and IEND, which are handled above, PLTE is the only critical chunk
        // accepted.
        if (!chunk.isAncillary() && !chunk.is("PLTE"))
            return "unknown critical chunk " + chunk.type;
        if (const Placement* rule = placementOf(chunk)) {
            // insert reports false when the type is already present, which marks a repeat.
            if (rule->once && !seen.insert(chunk.type).second)
                return "more than one " + chunk.type;
            if (rule->beforeImageData && imageData)
                return chunk.type + " after the image data";
            if (rule->beforePalette && palette)
                return chunk.type + " after PLTE";
            if (rule->afterPalette && type == 3 && !palette)
                return chunk.type + " before PLTE";
        }
        std::string fault;
        if (chunk.is("PLTE")) {
            fault = paletteFault(chunk, type, depth);
            palette = true;
            paletteEntries = chunk.data.size() / 3;
        } else if (chunk.is("tRNS")) {
            fault = transparencyFault(chunk, type, depth, paletteEntries);
        } else if (chunk.is("hIST") && !palette) {
            fault = "hIST without a palette";
        }
        if (!fault.empty())
            return fault;
    }
    if (!imageData)
        return "no image data (IDAT)";
    if (type == 3 && !palette)
        return "a palette image without PLTE";
    return {};
}

bool copiesSafely(const Chunk& chunk)
{
    static const std::set<std::string, std::less<>> known = {
        "tRNS", "bKGD", "sBIT", "hIST", "cHRM", "gAMA", "iCCP", "sRGB", "cICP", "cLLI", "sPLT", "sCAL", "sTER", "tIME"};
    // A set 0x20 bit in the fourth letter (lower case) is PNG's safe-to-copy flag; otherwise only
    // the listed types are copied.
    return (chunk.type[3] & 0x20) != 0 || known.contains(chunk.type);
}

} // namespace Engine
