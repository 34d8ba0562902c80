/*
 * Thin entry points over RowReader. decode() keeps a whole image. whyUnreadable() reads a file to
 * its end without keeping rows. compare() compares the images first and then, for an animated
 * source, hands that verdict on for the frames to be compared.
 */
#include "check/ExactCheck.h"

#include "check/AnimationCheck.h"
#include "check/AnimationChunks.h"
#include "check/ImageCheck.h"
#include "check/RowReader.h"

namespace Check {

std::string decode(std::span<const uint8_t> png, Pixels& out)
{
    out = {};
    RowReader reader(png);
    if (!reader.open())
        return reader.error();
    // finish() reads on to IEND, so a fault after the image data still fails the decode.
    std::vector<uint16_t> rgba(reader.rowSamples() * reader.height());
    if (!reader.readImage(rgba.data()) || !reader.finish())
        return reader.error();
    out.width = reader.width();
    out.height = reader.height();
    out.rgba = std::move(rgba);
    return {};
}

std::string whyUnreadable(std::span<const uint8_t> png)
{
    RowReader reader(png);
    if (!reader.open() || !reader.finish())
        return reader.error();
    return {};
}

Verdict compare(std::span<const uint8_t> source, std::span<const uint8_t> output, std::string* reason)
{
    const Verdict images = compareImages(source, output, reason);
    // An unreadable or oversized source ends the check before its chunks are looked at for
    // animation.
    if (images == Verdict::SourceUnreadable || images == Verdict::SourceTooLarge)
        return images;
    if (isAnimated(source))
        return compareAnimation(source, output, images, reason);
    // Only a match of still images needs this check; any other verdict already says enough.
    if (images == Verdict::Same && isAnimated(output))
        return verdict(Verdict::Differ, reason, "the output is animated and the source is not");
    return images;
}

} // namespace Check
