#pragma once

#include "ApngWriter.h"

#include <QList>
#include <QString>

// Small hand-made animations that between them use every dispose and blend op over frames
// that do not cover the canvas, the default image in and out of the animation, 1-pixel
// frames, 16-bit, palette, grey and interlaced frames, and delays of 0 and with a
// denominator of 0. The exact check's tests compose them, and the fuzzers start from them.
struct AnimationSample
{
    // Also a file name: lower case and dashes.
    QString name;
    ApngAnimation animation;
    // Some partly transparent pixel goes over a canvas pixel that is neither clear nor
    // opaque, or over an opaque one: where 8-bit arithmetic rounds differently from 16-bit.
    bool blendsPartialAlpha = false;
};

QList<AnimationSample> animationSamples();

// An 8-bit RGBA picture whose pixel (x, y) is pixel(x, y).
PngPicture rgbaPicture(uint32_t width, uint32_t height, const std::function<PngRgba(uint32_t, uint32_t)>& pixel);
