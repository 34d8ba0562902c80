/*
 * Rewrites a source PNG's chunk list for a new pixel layout. layoutChunks walks the source chunks
 * once: it copies unrelated chunks in place, replaces IHDR, collapses the IDAT run into one empty
 * IDAT, and rebuilds PLTE, tRNS, bKGD, sBIT and hIST through the helpers above it. The background
 * is converted before the walk because it may grow the shared Layout's palette and change its
 * depth, and the new header and palette chunks are built from that updated layout. Any chunk that
 * cannot be expressed in the layout, or any order that would have to change, makes the whole
 * rewrite return nothing.
 */
#include "png/LayoutChunks.h"

#include <algorithm>
#include <set>

namespace Engine {

namespace {

struct Header
{
    int depth;
    int type;
};

// Assumes the first chunk is IHDR; its data bytes 8 and 9 follow the 4-byte width and the 4-byte
// height.
Header headerOf(const ChunkList& chunks)
{
    const std::vector<uint8_t>& h = chunks.chunks.front().data;
    return {h[8], h[9]};
}

// The source's samples of a chunk field as canonical samples of the image.
uint16_t canonical(uint16_t value, const Header& source)
{
    // Grey below 8 bits is scaled to the 8-bit range. At depth 2 the factor is 255/3 = 85, so a
    // stored 2 becomes 170. Every other case passes through unchanged.
    return source.type == 0 && source.depth < 8 ? value * (255 / ((1 << source.depth) - 1)) : value;
}

bool fitsSource(uint16_t value, const Header& source)
{
    // Rejects values beyond the source depth, such as 300 in an 8-bit file; 16-bit values always
    // fit.
    return source.depth == 16 || value < (1 << source.depth);
}

std::optional<std::array<uint16_t, 3>> backgroundColour(
    const Chunk& bkgd, const ChunkList& source, const Header& header)
{
    const std::vector<uint8_t>& d = bkgd.data;
    // For a palette source, bKGD is a single index whose three bytes must lie inside PLTE, so
    // index 5 needs at least 18 bytes.
    if (header.type == 3) {
        const Chunk* plte = source.find("PLTE");
        if (d.size() != 1 || !plte || d[0] * 3u + 3 > plte->data.size())
            return std::nullopt;
        const uint8_t* entry = &plte->data[d[0] * 3u];
        return std::array<uint16_t, 3> {entry[0], entry[1], entry[2]};
    }
    const size_t samples = header.type == 0 || header.type == 4 ? 1 : 3;
    if (d.size() != samples * 2)
        return std::nullopt;
    std::array<uint16_t, 3> colour {};
    for (size_t c = 0; c < 3; ++c) {
        // min(c, samples - 1) reads the one grey sample for all three channels, or red, green and
        // blue in turn.
        const uint16_t v = readBigEndian16(&d[2 * std::min(c, samples - 1)]);
        if (!fitsSource(v, header))
            return std::nullopt;
        colour[c] = canonical(v, header);
    }
    return colour;
}

void appendSample(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// Returns nothing when the colour cannot be stored exactly in the layout.
std::optional<std::vector<uint8_t>> convertBackground(
    const std::array<uint16_t, 3>& colour, const Image& image, Layout& layout)
{
    std::vector<uint8_t> out;
    switch (layout.type) {
    case Layout::Palette: {
        auto same
            = [&](const std::array<uint16_t, 4>& e) { return std::equal(colour.begin(), colour.end(), e.begin()); };
        auto found = std::find_if(layout.palette.begin(), layout.palette.end(), same);
        if (found == layout.palette.end()) {
            // A colour that is missing is appended as an opaque entry and the palette depth is
            // refitted, unless all 256 entries are taken.
            if (layout.palette.size() == 256)
                return std::nullopt;
            layout.palette.push_back({colour[0], colour[1], colour[2], image.maxSample()});
            layout.fitPaletteDepth();
            found = layout.palette.end() - 1;
        }
        // Palette bytes are the high bytes of wide samples, so only multiples of 257 (such as
        // 0x4242) come back unchanged.
        if (image.wide && !std::all_of(colour.begin(), colour.end(), [](uint16_t v) { return v % 257 == 0; }))
            return std::nullopt;
        out.push_back(uint8_t(found - layout.palette.begin()));
        return out;
    }
    case Layout::Grey:
    case Layout::GreyAlpha:
        if (colour[0] != colour[1] || colour[0] != colour[2] || !layout.holds(colour[0], image.wide))
            return std::nullopt;
        appendSample(out, layout.outputSample(colour[0], image.wide));
        return out;
    default:
        for (uint16_t v : colour) {
            if (!layout.holds(v, image.wide))
                return std::nullopt;
            appendSample(out, layout.outputSample(v, image.wide));
        }
        return out;
    }
}

std::optional<std::vector<uint8_t>> convertSignificantBits(
    const std::vector<uint8_t>& d, const Header& source, const Layout& layout)
{
    // One byte per source channel: grey 1, grey-alpha 2, RGBA 4, and RGB or palette 3.
    const size_t expected = source.type == 0 ? 1 : source.type == 4 ? 2 : source.type == 6 ? 4 : 3;
    if (d.size() != expected)
        return std::nullopt;
    const bool sourceGrey = source.type == 0 || source.type == 4;
    // Collapsing colour to grey keeps the largest of the three counts.
    const uint8_t colourBits = sourceGrey ? d[0] : std::max({d[0], d[1], d[2]});
    // For a palette, sBIT counts the bits of the 8-bit PLTE samples, not the bits of the index.
    const int outputDepth = layout.type == Layout::Palette ? 8 : layout.depth;
    // When the source has no alpha channel, the added alpha is given the full output depth.
    const uint8_t alphaBits = source.type == 4 ? d[1] : source.type == 6 ? d[3] : uint8_t(layout.depth);

    std::vector<uint8_t> out;
    if (layout.type == Layout::Grey || layout.type == Layout::GreyAlpha)
        out.push_back(colourBits);
    else if (sourceGrey)
        out.insert(out.end(), 3, d[0]);
    else
        out.insert(out.end(), d.begin(), d.begin() + 3);
    if (layout.type == Layout::GreyAlpha || layout.type == Layout::Rgba)
        out.push_back(alphaBits);
    // Each value must lie between 1 and the output depth. For example, a 16-bit source with sBIT
    // 12 cannot describe an 8-bit output.
    for (uint8_t bits : out) {
        if (bits == 0 || bits > outputDepth)
            return std::nullopt;
    }
    return out;
}

// Source palette entries as the image's canonical colours, alpha from tRNS.
std::vector<std::array<uint16_t, 4>> sourcePalette(const ChunkList& source)
{
    std::vector<std::array<uint16_t, 4>> entries;
    const Chunk* plte = source.find("PLTE");
    const Chunk* trns = source.find("tRNS");
    for (size_t i = 0; plte && i + 3 <= plte->data.size(); i += 3) {
        const size_t index = i / 3;
        const uint16_t alpha = trns && index < trns->data.size() ? trns->data[index] : 255;
        entries.push_back({plte->data[i], plte->data[i + 1], plte->data[i + 2], alpha});
    }
    return entries;
}

// Matches colours to carry hIST counts over, since the output palette's order and size may differ
// from the source's.
std::optional<std::vector<uint8_t>> convertHistogram(
    const std::vector<uint8_t>& d, const ChunkList& source, const Layout& layout)
{
    const std::vector<std::array<uint16_t, 4>> entries = sourcePalette(source);
    // hIST holds one 16-bit count per source PLTE entry and applies only to palette output.
    if (layout.type != Layout::Palette || d.size() != entries.size() * 2)
        return std::nullopt;
    std::vector<uint32_t> counts(layout.palette.size(), 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        // Counts of source entries that merge into one output entry are summed; a source entry
        // with no match contributes nothing.
        const auto found = std::find(layout.palette.begin(), layout.palette.end(), entries[i]);
        if (found != layout.palette.end())
            counts[found - layout.palette.begin()] += readBigEndian16(&d[2 * i]);
    }
    std::vector<uint8_t> out;
    // Sums are clamped to the 16-bit field, so 40000 + 30000 becomes 65535.
    for (uint32_t count : counts)
        appendSample(out, uint16_t(std::min<uint32_t>(count, 65535)));
    return out;
}

// Returns empty when nothing is transparent, and the caller then writes no tRNS.
std::vector<uint8_t> transparency(const Layout& layout, const Image& image)
{
    std::vector<uint8_t> out;
    if (layout.type == Layout::Palette) {
        for (const auto& entry : layout.palette) {
            // Translucent entries come first, so tRNS ends at the first opaque entry and the
            // entries after it default to opaque.
            if (entry[3] == image.maxSample())
                break;
            out.push_back(uint8_t(image.wide ? entry[3] >> 8 : entry[3]));
        }
    } else if (layout.keyed) {
        // A key is one grey sample or three RGB samples, each written as two bytes whatever the
        // depth.
        const int samples = layout.type == Layout::Grey ? 1 : 3;
        for (int c = 0; c < samples; ++c)
            appendSample(out, layout.outputSample(layout.key[c], image.wide));
    }
    return out;
}

std::vector<uint8_t> paletteColours(const Layout& layout, const Image& image)
{
    std::vector<uint8_t> out;
    for (const auto& entry : layout.palette) {
        for (int c = 0; c < 3; ++c)
            out.push_back(uint8_t(image.wide ? entry[c] >> 8 : entry[c]));
    }
    return out;
}

// Chunks whose content depends on the layout and is rebuilt rather than copied.
bool isLayoutChunk(const Chunk& c)
{
    return c.is("PLTE") || c.is("tRNS") || c.is("bKGD") || c.is("sBIT") || c.is("hIST");
}

// Chunks that must come before PLTE.
bool precedesPalette(const Chunk& c)
{
    static const std::set<std::string, std::less<>> names
        = {"sBIT", "gAMA", "cHRM", "iCCP", "sRGB", "cICP", "mDCv", "cLLI"};
    return names.contains(c.type);
}

} // namespace

std::optional<ChunkList> layoutChunks(const ChunkList& source, const Image& image, Layout& layout)
{
    const Header header = headerOf(source);
    const bool sourceTrueColour = header.type == 2 || header.type == 6;
    // A colour profile is made either for grey images or for colour ones (palettes
    // included), and decoders ignore one on the other kind.
    const bool sourceGrey = header.type == 0 || header.type == 4;
    const bool outputGrey = layout.type == Layout::Grey || layout.type == Layout::GreyAlpha;
    if (source.contains("iCCP") && sourceGrey != outputGrey)
        return std::nullopt;

    // bKGD first: it may add a palette entry and so change the palette's depth.
    std::optional<std::vector<uint8_t>> background;
    if (const Chunk* bkgd = source.find("bKGD")) {
        const auto colour = backgroundColour(*bkgd, source, header);
        if (!colour || !(background = convertBackground(*colour, image, layout)))
            return std::nullopt;
    }

    ChunkList out;
    // The header is copied whole so that width, height and the other fields stay; only depth and
    // type change.
    Chunk ihdr = source.chunks.front();
    ihdr.data[8] = uint8_t(layout.depth);
    ihdr.data[9] = uint8_t(layout.type);
    const bool paletteOut = layout.type == Layout::Palette;
    // A truecolour source's PLTE is a suggested palette, kept only when the output is also
    // truecolour.
    const bool keepSuggestedPalette = sourceTrueColour && (layout.type == Layout::Rgb || layout.type == Layout::Rgba);
    const std::vector<uint8_t> trns = transparency(layout, image);
    bool paletteDone = !paletteOut;
    // With no transparency to write, any source tRNS is dropped.
    bool transparencyDone = trns.empty();
    bool imageDataDone = false;

    auto placePalette = [&] {
        if (!paletteDone)
            out.chunks.push_back({"PLTE", paletteColours(layout, image)});
        paletteDone = true;
    };
    for (const Chunk& chunk : source.chunks) {
        if (chunk.is("IHDR")) {
            out.chunks.push_back(ihdr);
            continue;
        }
        if (chunk.is("IDAT")) {
            // The first IDAT gets PLTE and tRNS placed ahead of it if they are still pending.
            // Later IDATs are dropped, leaving one empty chunk for the compressed stream.
            if (!imageDataDone) {
                placePalette();
                if (!transparencyDone)
                    out.chunks.push_back({"tRNS", trns});
                transparencyDone = imageDataDone = true;
                out.chunks.push_back({"IDAT", {}});
            }
            continue;
        }
        // These chunks must follow PLTE, so a palette built for a source that had none goes in
        // just before the first of them.
        if (chunk.is("tRNS") || chunk.is("bKGD") || chunk.is("hIST"))
            placePalette();
        // Once such an inserted PLTE is in place, a later chunk that must precede PLTE could only
        // be kept by reordering, so the rewrite fails.
        if (!imageDataDone && paletteDone && paletteOut && precedesPalette(chunk) && !source.contains("PLTE"))
            return std::nullopt;
        if (!isLayoutChunk(chunk)) {
            out.chunks.push_back(chunk);
        } else if (chunk.is("PLTE")) {
            // When the output is not a palette, a palette source's PLTE is dropped.
            if (paletteOut)
                placePalette();
            else if (keepSuggestedPalette)
                out.chunks.push_back(chunk);
        } else if (chunk.is("tRNS")) {
            if (!transparencyDone)
                out.chunks.push_back({"tRNS", trns});
            transparencyDone = true;
        } else if (chunk.is("bKGD")) {
            // background holds a value here, because the source's bKGD was converted before the
            // walk.
            out.chunks.push_back({"bKGD", *background});
        } else if (chunk.is("sBIT")) {
            const auto bits = convertSignificantBits(chunk.data, header, layout);
            if (!bits)
                return std::nullopt;
            out.chunks.push_back({"sBIT", *bits});
        } else if (chunk.is("hIST")) {
            const auto histogram = convertHistogram(chunk.data, source, layout);
            if (!histogram)
                return std::nullopt;
            out.chunks.push_back({"hIST", *histogram});
        }
    }
    out.trailing = source.trailing;
    return out;
}

} // namespace Engine
