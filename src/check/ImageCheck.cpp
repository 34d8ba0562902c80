/*
 * Compares two PNGs' decoded images, reading their rows in step and stopping at the first row that
 * differs. A fault in the output is reported only after the source has been read to its end, so an
 * unreadable source always wins. The helpers build the reason texts.
 */
#include "check/ImageCheck.h"

#include "check/PixelLimit.h"
#include "check/Pixels.h"
#include "check/RowReader.h"

#include <algorithm>

namespace Check {

namespace {

std::string sizeText(const RowReader& image)
{
    return std::to_string(image.width()) + " x " + std::to_string(image.height());
}

// Where two rows first differ, in words.
std::string firstDifference(const uint16_t* a, const uint16_t* b, size_t samples, uint32_t y)
{
    // The index counts samples, so it is divided by 4 to get the pixel: a mismatch at sample 9 is
    // pixel 2.
    const size_t at = std::mismatch(a, a + samples, b).first - a;
    const size_t x = at / 4;
    // Prints the whole pixel from its first sample, whichever of its samples differs.
    return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is RGBA " + sampleText(a + 4 * x)
        + " in the source and " + sampleText(b + 4 * x) + " in the output";
}

// The output failed or differs: said so only once the source has proved readable to its end.
Verdict outputAt(Verdict what, RowReader& source, std::string* reason, std::string why)
{
    // finish() reads the source's remaining rows and chunks, and a failure there replaces the
    // output's verdict.
    if (!source.finish())
        return verdict(Verdict::SourceUnreadable, reason, source.error());
    return verdict(what, reason, std::move(why));
}

} // namespace

Verdict compareImages(std::span<const uint8_t> source, std::span<const uint8_t> output, std::string* reason)
{
    RowReader a(source), b(output);
    if (!a.open()) {
        // Only the header's size check sets tooLarge; the text is rebuilt from the size read.
        if (a.tooLarge()) {
            return verdict(Verdict::SourceTooLarge, reason, tooManyPixels(a.width(), a.height()));
        }
        return verdict(Verdict::SourceUnreadable, reason, a.error());
    }
    if (!b.open())
        return outputAt(Verdict::OutputUnreadable, a, reason, b.error());
    // Rows of different widths cannot be compared sample by sample, so sizes are checked first.
    if (a.width() != b.width() || a.height() != b.height()) {
        return outputAt(
            Verdict::Differ, a, reason, "the source is " + sizeText(a) + " pixels and the output " + sizeText(b));
    }
    for (uint32_t y = 0; y < a.height(); ++y) {
        const uint16_t* sourceRow = a.nextRow();
        // The source failed itself, so its error is reported directly without outputAt().
        if (!sourceRow)
            return verdict(Verdict::SourceUnreadable, reason, a.error());
        const uint16_t* outputRow = b.nextRow();
        if (!outputRow)
            return outputAt(Verdict::OutputUnreadable, a, reason, b.error());
        if (!std::equal(sourceRow, sourceRow + a.rowSamples(), outputRow))
            return outputAt(Verdict::Differ, a, reason, firstDifference(sourceRow, outputRow, a.rowSamples(), y));
    }
    // The source is finished first, so its fault after the image data outranks the output's.
    if (!a.finish())
        return verdict(Verdict::SourceUnreadable, reason, a.error());
    if (!b.finish())
        return verdict(Verdict::OutputUnreadable, reason, b.error());
    return verdict(Verdict::Same, reason, {});
}

} // namespace Check
