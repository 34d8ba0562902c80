#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// A picture as libpng is to store it, for layouts no image writer makes (grey with a
// transparent grey, 16-bit colour with a colour key, low depths): the samples in the
// file's own layout and depth, row after row.
struct PngPicture
{
    uint32_t width = 0;
    uint32_t height = 0;
    // PNG's own numbers: 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA.
    int colourType = 2;
    int depth = 8;
    bool interlaced = false;
    // The channels of each pixel, or its palette index.
    std::vector<uint16_t> samples;
    std::vector<std::array<uint8_t, 3>> palette;
    std::vector<uint8_t> paletteAlpha;
    // The tRNS colour key: the grey in the first, or red, green and blue.
    std::optional<std::array<uint16_t, 3>> key;
    // zlib's level; at 0 the data is stored, so that any optimiser makes the file smaller.
    int compression = 1;
};

using PngRgba = std::array<uint16_t, 4>;

// A fixed scramble of a pixel's place, for pictures whose neighbouring pixels have nothing
// in common: each salt gives another picture.
uint32_t pixelHash(uint32_t x, uint32_t y, uint32_t salt = 0);

// The samples a pixel of the colour type has: 1 for grey and for a palette index.
int pngChannels(int colourType);

// A picture whose pixel (x, y) is pixel(x, y) as red, green, blue and alpha, of which it
// takes what the colour type has: grey is red, and a palette index is red too.
PngPicture pngPicture(int colourType, int depth, uint32_t width, uint32_t height,
    const std::function<PngRgba(uint32_t x, uint32_t y)>& pixel);

// The PNG libpng writes for it; empty when libpng refuses it. libpng says nothing on
// standard error.
QByteArray writePng(const PngPicture& picture);
