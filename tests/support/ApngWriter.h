#pragma once

#include "PngWriter.h"

#include <QByteArray>
#include <QList>

#include <cstdint>

// One frame of an animation as the file stores it: its picture (in the animation's colour
// type, depth and palette), where it goes on the canvas, how long it shows and what
// happens to its region before the next frame.
struct ApngFrame
{
    PngPicture picture;
    uint32_t x = 0;
    uint32_t y = 0;
    uint16_t delayNumerator = 1;
    uint16_t delayDenominator = 10;
    // APNG's own numbers: dispose 0 none, 1 background, 2 previous; blend 0 source, 1 over.
    uint8_t dispose = 0;
    uint8_t blend = 0;
};

// A frame of the picture at (x, y) with the ops given.
ApngFrame apngFrame(PngPicture picture, uint32_t x = 0, uint32_t y = 0, uint8_t dispose = 0, uint8_t blend = 0);

struct ApngAnimation
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t plays = 0;
    // The image a viewer without animation shows, when it is not the first frame.
    bool separateDefault = false;
    PngPicture defaultImage;
    QList<ApngFrame> frames;
    // Image data in chunks of at most this many bytes, so that frames span several.
    int chunkBytes = 1 << 20;
};

// The animation as an APNG file: IHDR, PLTE and tRNS from the first frame's picture (or the
// separate default image's), acTL, then each frame's fcTL and data (IDAT for the default
// image, fdAT for the others) in sequence. Empty if libpng refuses a picture.
QByteArray writeApng(const ApngAnimation& animation);
