/*
 * Works out which PNG colour types and bit depths can hold a set of decoded images exactly, and
 * packs an image's samples into the raw rows of a chosen layout. layoutsFor first surveys every
 * pixel once (twice when a transparent key colour looks possible), then lists the direct layouts
 * and, for at most 256 colours, palettes built in up to three entry orders. Layout::pack turns an
 * image into Scanlines, pass by pass, as applyFilters expects them.
 */
#include "png/Layout.h"

#include "png/Adam7.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace Engine {

namespace {

// Four samples of up to 16 bits each, red in the top bits, so one key works for 8-bit and 16-bit
// images alike.
template<class Sample> uint64_t colourKey(const Sample* p)
{
    return uint64_t(p[0]) << 48 | uint64_t(p[1]) << 32 | uint64_t(p[2]) << 16 | p[3];
}

// Exact step between grey levels of an 8-bit sample stored at a lower depth.
int greyStep(int depth)
{
    // Depth 1 gives 255, depth 2 gives 85, depth 4 gives 17: an 8-bit grey of 170 is stored at
    // depth 2 as 170 / 85 = 2.
    return 255 / ((1 << depth) - 1);
}

// What the survey learns about every pixel of every image, each flag starting true and only ever
// cleared.
struct Pixels
{
    bool wide = false;
    // Set when a 16-bit sample has high and low bytes that differ, so 8 bits would lose it.
    bool needs16 = false;
    bool opaque = true;
    bool grey = true;
    // True while every pixel that is not opaque is fully transparent with one shared colour, kept
    // in key.
    bool keyable = true;
    std::array<uint16_t, 3> key {};
    // The smallest grey depth, 1, 2, 4 or 8, whose steps hold every grey level seen.
    int greyDepth = 1;
    // Cleared once a 257th distinct colour turns up; colours then stops growing and is incomplete.
    bool fewColours = true;
    std::unordered_set<uint64_t> colours;
};

// Runs over each image that images hands to its callback, skipping a pixel equal to the one before
// it, since it can change no result.
Pixels survey(const EachImage& images)
{
    Pixels s;
    bool sawTransparent = false;
    images([&](const Image& image) {
        // Each image overwrites this, so the last image's sample width is the one recorded.
        s.wide = image.wide;
        image.visit([&](const auto* begin) {
            const uint16_t opaque = image.maxSample();
            const auto* end = begin + image.pixelCount() * 4;
            for (const auto* p = begin; p != end; p += 4) {
                // A pixel like the one before adds nothing.
                if (p != begin && std::equal(p, p + 4, p - 4))
                    continue;
                const uint64_t colour = colourKey(p);
                // A 16-bit sample fits in 8 bits only as a multiple of 257, such as 0x1212 = 18 *
                // 257, whose two bytes are equal.
                if (image.wide && !s.needs16) {
                    for (int c = 0; c < 4; ++c)
                        s.needs16 |= p[c] % 257 != 0;
                }
                if (p[0] != p[1] || p[0] != p[2])
                    s.grey = false;
                else if (s.greyDepth < 8 && !image.wide) {
                    // The depth doubles until the level is a multiple of its step: grey 85 fails
                    // at depth 1 (step 255) and fits at depth 2 (step 85).
                    while (s.greyDepth < 8 && p[0] % greyStep(s.greyDepth) != 0)
                        s.greyDepth *= 2;
                } else if (s.greyDepth < 8) {
                    // A 16-bit grey reaches here only if it can be held in 8 bits, so its high
                    // byte is the 8-bit level.
                    while (s.greyDepth < 8 && (p[0] >> 8) % greyStep(s.greyDepth) != 0)
                        s.greyDepth *= 2;
                }
                if (p[3] != opaque) {
                    s.opaque = false;
                    // Only one colour, under full transparency alone, can become the key.
                    if (p[3] != 0 || (sawTransparent && s.key != std::array<uint16_t, 3> {p[0], p[1], p[2]})) {
                        s.keyable = false;
                    } else if (!sawTransparent) {
                        sawTransparent = true;
                        s.key = {p[0], p[1], p[2]};
                    }
                }
                // Insertion stops once the set passes 256 entries, which bounds the memory used on
                // photographs.
                if (s.fewColours) {
                    s.colours.insert(colour);
                    s.fewColours = s.colours.size() <= 256;
                }
            }
        });
    });
    // With no transparency there is nothing for a key to stand for.
    if (s.opaque)
        s.keyable = false;
    // The key must not also be the colour of an opaque pixel.
    if (s.keyable) {
        images([&](const Image& image) {
            image.visit([&](const auto* begin) {
                const uint16_t opaque = image.maxSample();
                const auto* end = begin + image.pixelCount() * 4;
                for (const auto* p = begin; s.keyable && p != end; p += 4) {
                    if (p[3] == opaque && std::equal(p, p + 3, s.key.begin()))
                        s.keyable = false;
                }
            });
        });
    }
    return s;
}

// Weights of 299, 587 and 114 per thousand give a brightness used only to sort entries; 16-bit
// samples keep it below 2^32.
uint32_t luma(const std::array<uint16_t, 4>& c)
{
    return 299u * c[0] + 587u * c[1] + 114u * c[2];
}

// Which order a palette's entries are tried in. Dark to light suits photographs and
// gradients; the order in which colours first appear keeps neighbouring indices close in
// drawings, so that the Sub and Up filters leave small numbers; a chain of the colours that
// touch each other most often does that better still where colours are scattered over the
// image, as in diagrams and anti-aliased drawings.
enum class PaletteOrder { Lightness, Appearance, Neighbours };

// The position of each colour in order of first appearance.
std::unordered_map<uint64_t, uint32_t> appearanceRanks(const EachImage& images, size_t colourCount)
{
    std::unordered_map<uint64_t, uint32_t> rank;
    rank.reserve(colourCount);
    images([&](const Image& image) {
        image.visit([&](const auto* begin) {
            const auto* end = begin + image.pixelCount() * 4;
            for (const auto* p = begin; p != end && rank.size() < colourCount; p += 4)
                rank.try_emplace(colourKey(p), uint32_t(rank.size()));
        });
    });
    return rank;
}

// The position of each colour in a chain that starts with the most common colour and goes
// on each time with the colour that touches the last one (left, right, above or below)
// most often, the more common one on a tie.
std::unordered_map<uint64_t, uint32_t> neighbourRanks(const EachImage& images, size_t colourCount)
{
    // Colours are numbered by first appearance; with at most 256 colours each number fits a byte,
    // which the pixel map relies on.
    const std::unordered_map<uint64_t, uint32_t> index = appearanceRanks(images, colourCount);
    const size_t n = index.size();
    std::vector<uint64_t> colourAt(n);
    for (const auto& [colour, i] : index)
        colourAt[i] = colour;
    std::vector<uint64_t> count(n, 0);
    std::vector<uint32_t> touching(n * n, 0);
    images([&](const Image& image) {
        // The image as colour numbers, looked up once per run of equal pixels instead of once per
        // pixel.
        std::vector<uint8_t> pixels(image.pixelCount());
        image.visit([&](const auto* samples) {
            uint64_t lastColour = ~uint64_t(0);
            uint8_t lastIndex = 0;
            for (size_t i = 0; i < pixels.size(); ++i) {
                const uint64_t colour = colourKey(samples + i * 4);
                if (colour != lastColour) {
                    lastColour = colour;
                    lastIndex = uint8_t(index.at(colour));
                }
                pixels[i] = lastIndex;
            }
        });
        const size_t width = image.width;
        for (size_t i = 0; i < pixels.size(); ++i) {
            const uint8_t a = pixels[i];
            ++count[a];
            // Left neighbours, skipped at the first pixel of a row; each pair is counted both ways
            // so the table stays symmetric.
            if (i % width != 0 && pixels[i - 1] != a) {
                ++touching[a * n + pixels[i - 1]];
                ++touching[pixels[i - 1] * n + a];
            }
            // Neighbours above, from the second row on.
            if (i >= width && pixels[i - width] != a) {
                ++touching[a * n + pixels[i - width]];
                ++touching[pixels[i - width] * n + a];
            }
        }
    });
    std::vector<bool> placed(n, false);
    std::unordered_map<uint64_t, uint32_t> rank;
    size_t last = n;
    // Greedy chain: at the first position nothing has been placed, so every touch count is taken
    // as 0 and the most common colour wins.
    for (uint32_t position = 0; position < n; ++position) {
        size_t next = n;
        for (size_t c = 0; c < n; ++c) {
            if (placed[c])
                continue;
            if (next == n)
                next = c;
            const uint32_t t = last == n ? 0 : touching[last * n + c];
            const uint32_t best = last == n ? 0 : touching[last * n + next];
            // On equal touches the more common colour wins; with equal counts too the lowest
            // number, the earliest to appear, stays.
            if (t > best || (t == best && count[c] > count[next]))
                next = c;
        }
        placed[next] = true;
        rank.emplace(colourAt[next], position);
        last = next;
    }
    return rank;
}

// The image's colours as palette entries, translucent ones first so that tRNS ends early.
std::vector<std::array<uint16_t, 4>> paletteInOrder(const EachImage& images, const Pixels& s, PaletteOrder order)
{
    using Entry = std::array<uint16_t, 4>;
    // Empty for the lightness order, which sorts by the samples alone.
    std::unordered_map<uint64_t, uint32_t> rank;
    const std::unordered_set<uint64_t>& colours = s.colours;
    if (order == PaletteOrder::Appearance)
        rank = appearanceRanks(images, colours.size());
    else if (order == PaletteOrder::Neighbours)
        rank = neighbourRanks(images, colours.size());
    std::vector<Entry> palette;
    palette.reserve(colours.size());
    for (uint64_t c : colours)
        palette.push_back({uint16_t(c >> 48), uint16_t(c >> 32), uint16_t(c >> 16), uint16_t(c)});
    // The survey's last image decides whether entries hold 8-bit or 16-bit samples.
    const uint16_t opaque = s.wide ? 65535 : 255;
    std::sort(palette.begin(), palette.end(), [&](const Entry& a, const Entry& b) {
        // Any entry that is not opaque sorts before every opaque one, so only the first entries
        // need a tRNS value.
        if ((a[3] == opaque) != (b[3] == opaque))
            return b[3] == opaque;
        if (order != PaletteOrder::Lightness)
            return rank.at(colourKey(a.data())) < rank.at(colourKey(b.data()));
        // Lightness order: lower alpha first, then darker, then the samples compared in turn, so
        // no two distinct colours tie.
        if (a[3] != b[3])
            return a[3] < b[3];
        if (luma(a) != luma(b))
            return luma(a) < luma(b);
        return a < b;
    });
    return palette;
}

} // namespace

int Layout::channels() const
{
    switch (type) {
    case Grey:
    case Palette:
        return 1;
    case GreyAlpha:
        return 2;
    case Rgb:
        return 3;
    default:
        return 4;
    }
}

std::string Layout::name() const
{
    // Indexed by the type's value, so the entries follow PNG's colour type numbers 0 to 6, with
    // blanks at 1 and 5.
    static const char* const names[] = {"grey", "", "RGB", "palette", "grey+alpha", "", "RGBA"};
    std::string text = std::string(names[type]) + " " + std::to_string(depth) + "-bit";
    if (keyed)
        text += " with a transparent colour";
    return text;
}

uint16_t Layout::outputSample(uint16_t canonical, bool wideImage) const
{
    if (depth == 16)
        return canonical;
    // A 16-bit image keeps its high byte, 0xAAAA giving 170; below 8 bits the level is divided by
    // the step, 170 at depth 2 becoming 2.
    const uint16_t eight = wideImage ? canonical >> 8 : canonical;
    return depth < 8 ? eight / greyStep(depth) : eight;
}

bool Layout::holds(uint16_t canonical, bool wideImage) const
{
    // Depth 16 passes the sample through unchanged, so it can only hold samples that are already
    // 16-bit.
    if (depth == 16)
        return wideImage;
    // A 16-bit sample survives 8 bits only as a multiple of 257.
    if (wideImage && canonical % 257 != 0)
        return false;
    const uint16_t eight = wideImage ? canonical >> 8 : canonical;
    return depth >= 8 || eight % greyStep(depth) == 0;
}

void Layout::fitPaletteDepth()
{
    // Five colours need indices 0 to 4, so depth 4; more than 16 take a full byte.
    depth = palette.size() <= 2 ? 1 : palette.size() <= 4 ? 2 : palette.size() <= 16 ? 4 : 8;
}

Scanlines Layout::pack(const Image& image) const
{
    const std::span<const PassGeometry> geometry = passGeometry(image.interlaced);
    const int bitsPerPixel = channels() * depth;
    Scanlines lines;
    // Bytes per whole pixel, at least 1 for depths under 8, as the PNG filters compare bytes that
    // far apart.
    lines.filterDistance = std::max(1, bitsPerPixel / 8);
    for (const PassGeometry& g : geometry) {
        // Pixels in the pass's row, rounded up: a 10-pixel width with x0 4 and dx 8 gives (10 - 4
        // + 7) / 8 = 1.
        const uint32_t w = image.width > g.x0 ? (image.width - g.x0 + g.dx - 1) / g.dx : 0;
        const uint32_t h = image.height > g.y0 ? (image.height - g.y0 + g.dy - 1) / g.dy : 0;
        if (w == 0 || h == 0)
            continue;
        // Bits rounded up to whole bytes: 5 pixels of 2-bit grey take 10 bits, so 2 bytes, the
        // last padded with zero bits.
        lines.passes.push_back({lines.bytes.size(), (size_t(w) * bitsPerPixel + 7) / 8, h});
        // New bytes start at zero, which put's or-ing of sub-byte samples and the padding bits
        // both rely on.
        lines.bytes.resize(lines.bytes.size() + lines.passes.back().rowBytes * h);
    }

    std::unordered_map<uint64_t, uint16_t> indexOf;
    for (size_t i = 0; i < palette.size(); ++i)
        indexOf.emplace(colourKey(palette[i].data()), uint16_t(i));
    std::optional<uint64_t> lastColour;
    uint16_t lastIndex = 0;

    const bool wideImage = image.wide;
    image.visit([&](const auto* samples) {
        size_t passIndex = 0;
        for (const PassGeometry& g : geometry) {
            // Passes left empty were never added to lines.passes, so the same test skips them here
            // to keep passIndex in step.
            if (passIndex == lines.passes.size() || image.width <= g.x0 || image.height <= g.y0)
                continue;
            const Scanlines::Pass& pass = lines.passes[passIndex++];
            for (uint32_t row = 0; row < pass.rows; ++row) {
                uint8_t* out = lines.bytes.data() + pass.offset + row * pass.rowBytes;
                const uint32_t y = g.y0 + row * g.dy;
                int bit = 0;
                // Writes one sample of the output's depth at the next position of the row.
                auto put = [&](uint16_t v) {
                    if (depth == 16) {
                        *out++ = uint8_t(v >> 8);
                        *out++ = uint8_t(v);
                    } else if (depth == 8) {
                        *out++ = uint8_t(v);
                    } else {
                        *out |= uint8_t(v << (8 - depth - bit));
                        bit += depth;
                        if (bit == 8) {
                            bit = 0;
                            ++out;
                        }
                    }
                };
                for (uint32_t x = g.x0; x < image.width; x += g.dx) {
                    const auto* p = samples + (size_t(y) * image.width + x) * 4;
                    switch (type) {
                    case Palette: {
                        const uint64_t colour = colourKey(p);
                        // Runs of one colour reuse the last index; a colour missing from the
                        // palette makes at throw.
                        if (colour != lastColour) {
                            lastColour = colour;
                            lastIndex = indexOf.at(colour);
                        }
                        put(lastIndex);
                        break;
                    }
                    case Grey:
                        // A keyed layout writes each fully transparent pixel as the key, whatever
                        // colour its samples held, so tRNS marks it transparent again.
                        put(keyed && p[3] == 0 ? outputSample(key[0], wideImage) : outputSample(p[0], wideImage));
                        break;
                    case GreyAlpha:
                        put(outputSample(p[0], wideImage));
                        put(outputSample(p[3], wideImage));
                        break;
                    case Rgb:
                        for (int c = 0; c < 3; ++c)
                            put(outputSample(keyed && p[3] == 0 ? key[c] : p[c], wideImage));
                        break;
                    case Rgba:
                        for (int c = 0; c < 4; ++c)
                            put(outputSample(p[c], wideImage));
                        break;
                    }
                }
            }
        }
    });
    return lines;
}

LayoutChoice layoutsFor(const Image& image, bool morePaletteOrders)
{
    return layoutsFor([&](const std::function<void(const Image&)>& take) { take(image); }, morePaletteOrders);
}

LayoutChoice layoutsFor(const EachImage& images, bool morePaletteOrders)
{
    const Pixels s = survey(images);
    LayoutChoice choice;

    // A 16-bit image whose samples all fit in 8 bits tries both depths; one that needs 16 tries
    // nothing smaller.
    std::vector<int> depths;
    if (s.needs16)
        depths = {16};
    else if (s.wide)
        depths = {8, 16};
    else
        depths = {8};
    std::vector<Layout::ColourType> kinds;
    // A keyable grey image also tries grey with alpha, and a keyable image RGBA, since a full
    // alpha channel can still pack smaller than a key.
    if (s.grey)
        kinds.push_back(s.opaque || s.keyable ? Layout::Grey : Layout::GreyAlpha);
    if (s.grey && s.keyable)
        kinds.push_back(Layout::GreyAlpha);
    kinds.push_back(s.opaque || s.keyable ? Layout::Rgb : Layout::Rgba);
    if (s.keyable)
        kinds.push_back(Layout::Rgba);
    for (Layout::ColourType kind : kinds) {
        std::vector<int> kindDepths = depths;
        if (kind == Layout::Grey && !s.needs16) {
            // Lower grey depths go first, ascending: greyDepth 2 turns {8} into {2, 4, 8}, while
            // greyDepth 8 adds none.
            for (int d = 4; d >= s.greyDepth; d /= 2)
                kindDepths.insert(kindDepths.begin(), d);
        }
        for (int depth : kindDepths) {
            Layout layout;
            layout.type = kind;
            layout.depth = depth;
            // Only grey and RGB carry the key; the alpha layouts store transparency themselves.
            layout.keyed = s.keyable && (kind == Layout::Grey || kind == Layout::Rgb);
            layout.key = s.key;
            choice.direct.push_back(layout);
        }
    }

    // Palette entries here hold at most 8 bits, and the colour set is complete only while
    // fewColours holds.
    if (s.fewColours && !s.needs16) {
        auto addPalette = [&](PaletteOrder order) {
            Layout layout;
            layout.type = Layout::Palette;
            layout.palette = paletteInOrder(images, s, order);
            layout.fitPaletteDepth();
            // Orders often agree on few colours: the same palette is tried once.
            const bool tried
                = std::ranges::any_of(choice.palettes, [&](const Layout& l) { return l.palette == layout.palette; });
            if (!tried)
                choice.palettes.push_back(layout);
        };
        addPalette(PaletteOrder::Lightness);
        addPalette(PaletteOrder::Appearance);
        // Counts only the palettes from the lightness and appearance orders, before the neighbour
        // order may add one.
        choice.everyLevelPalettes = choice.palettes.size();
        if (morePaletteOrders)
            addPalette(PaletteOrder::Neighbours);
    }
    return choice;
}

} // namespace Engine
