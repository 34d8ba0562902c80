#pragma once

#include "png/Image.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Engine {

// Rows of an image in one layout, unfiltered and without filter bytes: the whole image,
// or the seven passes one after the other for an interlaced one.
struct Scanlines
{
    struct Pass
    {
        size_t offset = 0;
        size_t rowBytes = 0;
        uint32_t rows = 0;
    };
    std::vector<uint8_t> bytes;
    std::vector<Pass> passes;
    // Bytes per complete pixel, at least 1: how far back the filters look.
    int filterDistance = 1;

    // The size of the rows once filtered, each with its filter byte.
    size_t filteredSize() const
    {
        size_t size = 0;
        for (const Pass& pass : passes)
            size += (pass.rowBytes + 1) * pass.rows;
        return size;
    }
};

// How the pixels are stored in the output: colour type, bit depth, and the palette or the
// single transparent colour that go with it.
struct Layout
{
    enum ColourType { Grey = 0, Rgb = 2, Palette = 3, GreyAlpha = 4, Rgba = 6 };

    ColourType type = Rgba;
    int depth = 8;
    // Palette entries as canonical RGBA samples of the image, translucent ones first.
    std::vector<std::array<uint16_t, 4>> palette;
    // The colour that stands for every transparent pixel, as canonical samples.
    bool keyed = false;
    std::array<uint16_t, 3> key {};

    int channels() const;
    std::string name() const;
    // The output's sample for a canonical sample of an image; 8-bit canonical samples are
    // scaled down to grey depths below 8, 16-bit ones to 8 bits.
    uint16_t outputSample(uint16_t canonical, bool wideImage) const;
    // Whether a canonical sample survives outputSample unchanged.
    bool holds(uint16_t canonical, bool wideImage) const;
    void fitPaletteDepth();

    Scanlines pack(const Image& image) const;
};

// The layouts worth trying for an image: a chain of direct layouts, most reduced first,
// each a fallback for the one before when the file's chunks cannot follow it; and, when
// the image has few enough colours, its palette in each order worth trying (more of them
// when asked, for the higher efforts).
struct LayoutChoice
{
    std::vector<Layout> direct;
    std::vector<Layout> palettes;
    // How many of the palettes, first in the list, are those tried without more orders.
    size_t everyLevelPalettes = 0;
};

LayoutChoice layoutsFor(const Image& image, bool morePaletteOrders = false);

// Calls its argument with each image of a set in turn, as many times as asked: the frames
// of an animation, decoded one at a time so that no more than one is held.
using EachImage = std::function<void(const std::function<void(const Image&)>&)>;

// The layouts that hold every image of the set, for a file whose images share one layout.
LayoutChoice layoutsFor(const EachImage& images, bool morePaletteOrders = false);

} // namespace Engine
