#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Check {

// A rectangle of the canvas; empty when it has no width or height.
struct Region
{
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;

    bool empty() const { return width == 0 || height == 0; }
};

// One frame's fcTL: where it goes, how long it shows, and its ops in APNG's numbers
// (dispose 0 none, 1 background, 2 previous; blend 0 source, 1 over).
struct FrameControl
{
    Region region;
    uint16_t delayNumerator = 0;
    uint16_t delayDenominator = 0;
    uint8_t dispose = 0;
    uint8_t blend = 0;
};

struct AnimationFrame
{
    FrameControl control;
    // The frame's zlib stream in pieces: the IDAT payloads for the default image, else the
    // fdAT payloads past their sequence numbers. They point into the file.
    std::vector<std::span<const uint8_t>> data;
    bool fromFdat = false;
};

// An animated PNG's structure, pointing into its bytes: what each frame needs to be read
// on its own, not the frames' pixels.
struct Animation
{
    // IHDR's 13 bytes; the canvas is its size.
    std::span<const uint8_t> header;
    uint32_t width = 0;
    uint32_t height = 0;
    // PLTE and tRNS as they come before the image data; empty where the file has none.
    std::span<const uint8_t> palette;
    std::span<const uint8_t> transparency;
    // 0: for ever.
    uint32_t plays = 0;
    std::vector<AnimationFrame> frames;
};

// Whether the file is an animated PNG: one with an acTL before its first IDAT. An acTL
// later than that is no animation for any viewer, which shows the still image.
bool isAnimated(std::span<const uint8_t> png);

// Empty when the animated PNG keeps APNG's rules and its canvas has no more pixels than
// kMaxPixels, with out describing it; otherwise the rule it breaks, in words. Reads chunks
// only, no image data; the file as a PNG (its IHDR, its image data, the CRCs of the chunks
// libpng knows) is libpng's to judge.
std::string readAnimation(std::span<const uint8_t> png, Animation& out);

} // namespace Check
