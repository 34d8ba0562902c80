/*
 * Builds the small animations the tests and fuzzers share. Each picture's pixels come from
 * pixelHash with a salt of its own within a sample. opsOver is the frame layout that the dispose
 * and blend samples, the separate default image, the delays and the interlaced sample start from
 * and then alter. The one-pixel, 16-bit, palette and grey samples lay out their own frames.
 * animationSamples gathers them all under their names, each with the flag telling whether some
 * blend mixes a partly clear pixel.
 */
#include "AnimationSamples.h"

#include <png.h>

namespace {

// Colours of every kind of alpha: clear (with a colour under it), partly clear, opaque.
PngRgba mixed(uint32_t x, uint32_t y, uint32_t salt)
{
    // Seven entries with 255 twice, so (h >> 24) % 7 picks opaque more often than any other single
    // alpha; 0 still carries a colour under it.
    static constexpr uint16_t kAlphas[] {0, 1, 77, 128, 200, 255, 255};
    const uint32_t h = pixelHash(x, y, salt);
    // Red, green and blue come from the hash's three low bytes and the alpha index from its top
    // byte, so each channel uses bits of its own and stays within 0..255.
    return {uint16_t(h & 255), uint16_t((h >> 8) & 255), uint16_t((h >> 16) & 255), kAlphas[(h >> 24) % 7]};
}

// A full first frame, then one of 3 x 2 inside the canvas with the ops given, then one of
// 3 x 3 that overlaps part of it, so that its canvas shows what the ops left.
ApngAnimation opsOver(uint8_t dispose, uint8_t blend)
{
    ApngAnimation a;
    a.width = 6;
    a.height = 5;
    // The second frame covers x 2..4, y 1..2 and the third covers x 1..3, y 2..4. They share only
    // row 2 at x 2..3, and both stay inside the 6 x 5 canvas.
    a.frames = {apngFrame(rgbaPicture(6, 5, [](uint32_t x, uint32_t y) { return mixed(x, y, 1); }), 0, 0, 0, 0),
        apngFrame(rgbaPicture(3, 2, [](uint32_t x, uint32_t y) { return mixed(x, y, 2); }), 2, 1, dispose, blend),
        apngFrame(rgbaPicture(3, 3, [](uint32_t x, uint32_t y) { return mixed(x, y, 3); }), 1, 2, 0, 1)};
    return a;
}

ApngAnimation withDefaultImage()
{
    // Dispose background with blend over. The default image has the canvas size, since writeApng
    // puts the canvas size into IHDR over the default image's own data.
    ApngAnimation a = opsOver(1, 1);
    a.separateDefault = true;
    a.defaultImage = rgbaPicture(6, 5, [](uint32_t x, uint32_t y) { return mixed(x, y, 9); });
    return a;
}

ApngAnimation onePixelFrames()
{
    ApngAnimation a;
    a.width = 3;
    a.height = 3;
    // The picture is 1 x 1 and its one pixel is mixed(0, 0, salt), so the salt alone sets the
    // dot's colour.
    const auto dot
        = [](uint32_t salt) { return rgbaPicture(1, 1, [salt](uint32_t, uint32_t) { return mixed(0, 0, salt); }); };
    // Dots go on three corners of the 3 x 3 canvas, (2, 2) twice, each with a different dispose
    // and blend pair. Each later dot then meets what an earlier dot's dispose left.
    a.frames = {apngFrame(rgbaPicture(3, 3, [](uint32_t x, uint32_t y) { return mixed(x, y, 4); }), 0, 0, 0, 0),
        apngFrame(dot(5), 2, 2, 1, 1), apngFrame(dot(6), 0, 2, 2, 0), apngFrame(dot(7), 2, 0, 0, 1),
        apngFrame(dot(8), 2, 2, 2, 1)};
    return a;
}

// 16 bits, whose samples are no 8-bit ones; partly clear pixels only replace.
ApngAnimation sixteenBits()
{
    const auto picture = [](uint32_t width, uint32_t height, uint32_t salt, bool partial) {
        return pngPicture(PNG_COLOR_TYPE_RGBA, 16, width, height, [=](uint32_t x, uint32_t y) {
            const uint32_t h = pixelHash(x, y, salt);
            // For h % 3 == 2 a partial picture gets (h >> 16) | 1, which is odd and so never 0; a
            // non-partial one gets opaque.
            const uint16_t alpha = h % 3 == 0 ? 0 : h % 3 == 1 || !partial ? 65535 : uint16_t(h >> 16 | 1);
            // The three samples are overlapping 16-bit windows of the hash, so they use the whole
            // 16-bit range.
            return PngRgba {uint16_t(h), uint16_t(h >> 8), uint16_t(h >> 16), alpha};
        });
    };
    ApngAnimation a;
    a.width = 5;
    a.height = 4;
    // Only the first and third frames pass partial true, and both replace (blend 0). The two
    // frames that blend over are wholly clear or opaque, which is why this sample is flagged
    // false.
    a.frames = {apngFrame(picture(5, 4, 10, true), 0, 0, 0, 0), apngFrame(picture(3, 2, 11, false), 1, 1, 2, 1),
        apngFrame(picture(2, 3, 12, true), 3, 1, 1, 0), apngFrame(picture(4, 2, 13, false), 0, 2, 0, 1)};
    return a;
}

ApngAnimation palette()
{
    const auto picture = [](uint32_t width, uint32_t height, uint32_t salt) {
        // Only the first sample carries the 4-bit index, which is 0..5, one value for each palette
        // entry.
        PngPicture p = pngPicture(PNG_COLOR_TYPE_PALETTE, 4, width, height, [salt](uint32_t x, uint32_t y) {
            return PngRgba {uint16_t(pixelHash(x, y, salt) % 6), 0, 0, 0};
        });
        p.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}, {200, 201, 202}, {7, 8, 9}};
        // Five tRNS alphas for six entries, so the last entry is opaque, as PNG reads palette
        // entries beyond tRNS.
        p.paletteAlpha = {0, 128, 255, 1, 30};
        return p;
    };
    ApngAnimation a;
    a.width = 7;
    a.height = 4;
    a.frames = {apngFrame(picture(7, 4, 14), 0, 0, 0, 0), apngFrame(picture(4, 3, 15), 3, 1, 2, 1),
        apngFrame(picture(5, 2, 16), 1, 2, 1, 1), apngFrame(picture(2, 2, 17), 0, 0, 0, 1)};
    return a;
}

// Grey and alpha over grey with a transparent grey would need one colour type: grey and
// alpha it is, at 8 bits.
ApngAnimation grey()
{
    const auto picture = [](uint32_t width, uint32_t height, uint32_t salt) {
        return pngPicture(PNG_COLOR_TYPE_GRAY_ALPHA, 8, width, height, [salt](uint32_t x, uint32_t y) {
            // Grey takes the red byte and alpha the fourth sample of an 8-bit colour, so the grey
            // frames get the same mix of clear, partial and opaque pixels.
            const PngRgba v = mixed(x, y, salt);
            return PngRgba {v[0], 0, 0, v[3]};
        });
    };
    ApngAnimation a;
    a.width = 4;
    a.height = 4;
    a.frames = {apngFrame(picture(4, 4, 18), 0, 0, 0, 0), apngFrame(picture(2, 3, 19), 1, 0, 1, 1),
        apngFrame(picture(3, 2, 20), 1, 2, 2, 1), apngFrame(picture(4, 1, 21), 0, 3, 0, 1)};
    return a;
}

// A frame of delay 0 between others, and a delay in hundredths by a denominator of 0.
ApngAnimation delays()
{
    // From the default 1/10, the second frame becomes 0/10 and the third 3/0, which APNG reads as
    // 3/100.
    ApngAnimation a = opsOver(0, 0);
    a.frames[1].delayNumerator = 0;
    a.frames[2].delayNumerator = 3;
    a.frames[2].delayDenominator = 0;
    return a;
}

ApngAnimation interlaced()
{
    // Dispose previous and blend over, with all three pictures interlaced, so the data of each
    // frame is stored interlaced.
    ApngAnimation a = opsOver(2, 1);
    for (ApngFrame& f : a.frames)
        f.picture.interlaced = true;
    return a;
}

} // namespace

PngPicture rgbaPicture(uint32_t width, uint32_t height, const std::function<PngRgba(uint32_t, uint32_t)>& pixel)
{
    return pngPicture(PNG_COLOR_TYPE_RGBA, 8, width, height, pixel);
}

QList<AnimationSample> animationSamples()
{
    QList<AnimationSample> samples;
    // These are six samples, one for each dispose 0..2 and blend 0..1 pair over the same frames.
    for (uint8_t dispose : {0, 1, 2}) {
        for (uint8_t blend : {0, 1}) {
            samples.append(
                {QStringLiteral("dispose-%1-blend-%2").arg(dispose).arg(blend), opsOver(dispose, blend), true});
        }
    }
    samples.append({QStringLiteral("default-image-apart"), withDefaultImage(), true});
    samples.append({QStringLiteral("one-pixel-frames"), onePixelFrames(), true});
    // This is the only sample flagged false, since its partly clear pixels sit only in frames that
    // replace.
    samples.append({QStringLiteral("sixteen-bits"), sixteenBits(), false});
    samples.append({QStringLiteral("palette-with-trns"), palette(), true});
    samples.append({QStringLiteral("grey-and-alpha"), grey(), true});
    samples.append({QStringLiteral("delay-0-and-denominator-0"), delays(), true});
    samples.append({QStringLiteral("interlaced"), interlaced(), true});
    return samples;
}
