/*
 * Decides whether an animated PNG's output matches its source. compareAnimation reads both files'
 * animation chunks. Comparison then advances one Timeline per side in step, checking play counts,
 * frame counts, the pixels within the regions either side changed, and each displayed frame's
 * duration. Whenever the output would be called different or unreadable, the source's timeline is
 * first run to its end, so a fault in the source is reported instead. Results come from verdict(),
 * which gets the caller's optional reason string.
 */
#include "check/AnimationCheck.h"

#include "check/AnimationChunks.h"
#include "check/Ordinal.h"
#include "check/PictureRegions.h"
#include "check/Timeline.h"

#include <array>

namespace Check {

namespace {

std::string playsText(const Animation& source, const Animation& output)
{
    // Plays of 0 and 3 read "the source plays 0 times, the output 3 (0: for ever)".
    return "the source plays " + std::to_string(source.plays) + " times, the output " + std::to_string(output.plays)
        + (source.plays == 0 || output.plays == 0 ? " (0: for ever)" : "");
}

std::string pixelText(const Timeline& source, const Timeline& output, Point at)
{
    // Four bytes per pixel, rows in order: in a 10-pixel-wide picture, (2, 3) starts at byte (3 *
    // 10 + 2) * 4 = 128. The source's width serves for both pictures.
    const size_t offset = (size_t(at.y) * source.picture().width + at.x) * 4;
    return "the " + ordinal(source.shown()) + " displayed frame differs at (" + std::to_string(at.x) + ", "
        + std::to_string(at.y) + "): RGBA " + sampleText(source.picture().rgba.data() + offset) + " in the source and "
        + sampleText(output.picture().rgba.data() + offset) + " in the output";
}

std::string durationText(const Timeline& source, const Timeline& output)
{
    return "the " + ordinal(source.shown()) + " displayed frame shows for " + source.duration().text()
        + " in the source and " + output.duration().text() + " in the output";
}

// Compares the two animations' pictures side by side.
class Comparison
{
public:
    Comparison(const Animation& source, std::string* reason)
        : m_animation(source)
        , m_source(source)
        , m_reason(reason)
    {
    }

    Verdict run(const Animation& output)
    {
        if (m_animation.plays != output.plays)
            return outputAt(Verdict::Differ, playsText(m_animation, output));
        Timeline other(output);
        for (;;) {
            // The source steps first and its error is checked before the output's, so a source
            // fault wins within a step.
            const bool more = m_source.next();
            if (!m_source.error().empty())
                return verdict(Verdict::SourceUnreadable, m_reason, m_source.error());
            const bool otherMore = other.next();
            if (!other.error().empty())
                return outputAt(Verdict::OutputUnreadable, other.error());
            // Both ran out in the same step, with every picture and duration equal so far.
            if (!more && !otherMore)
                return verdict(Verdict::Same, m_reason, {});
            if (more != otherMore)
                return counts(other);
            // The pictures before were the same: they can differ only where either changed.
            const std::array<Region, 4> changed {
                m_source.changed()[0], m_source.changed()[1], other.changed()[0], other.changed()[1]};
            if (const std::optional<Point> at = firstDifference(m_source.picture(), other.picture(), changed))
                return outputAt(Verdict::Differ, pixelText(m_source, other, *at));
            if (m_source.duration() != other.duration())
                return outputAt(Verdict::Differ, durationText(m_source, other));
        }
    }

    // The output fails or differs: said so only once the source's frames have all been read.
    Verdict outputAt(Verdict what, std::string why)
    {
        while (m_source.next()) { }
        if (!m_source.error().empty())
            return verdict(Verdict::SourceUnreadable, m_reason, m_source.error());
        return verdict(what, m_reason, std::move(why));
    }

private:
    // One side has shown its last picture and the other not: both counted to their ends.
    Verdict counts(Timeline& other)
    {
        // Both sides are counted to their ends so the message gives both frame totals. The source
        // is drained first, for the same precedence.
        while (m_source.next()) { }
        if (!m_source.error().empty())
            return verdict(Verdict::SourceUnreadable, m_reason, m_source.error());
        while (other.next()) { }
        if (!other.error().empty())
            return verdict(Verdict::OutputUnreadable, m_reason, other.error());
        return verdict(Verdict::Differ, m_reason,
            "the source shows " + std::to_string(m_source.shown()) + " frames, the output "
                + std::to_string(other.shown()));
    }

    const Animation& m_animation;
    Timeline m_source;
    std::string* m_reason;
};

} // namespace

Verdict compareAnimation(
    std::span<const uint8_t> source, std::span<const uint8_t> output, Verdict images, std::string* reason)
{
    Animation sourceAnimation;
    if (std::string why = readAnimation(source, sourceAnimation); !why.empty())
        return verdict(Verdict::SourceUnreadable, reason, why);
    Comparison comparison(sourceAnimation, reason);
    // Default images that already differ or failed decide the verdict. Only Differ gets "the
    // default image: " before the reason, and a null reason pointer gives an empty reason.
    if (images != Verdict::Same) {
        const std::string why = reason ? *reason : std::string();
        return comparison.outputAt(images, images == Verdict::Differ ? "the default image: " + why : why);
    }
    // Checked before reading, so a plain output is reported as different, not as unreadable.
    if (!isAnimated(output))
        return comparison.outputAt(Verdict::Differ, "the source is animated and the output is not");
    Animation outputAnimation;
    if (std::string why = readAnimation(output, outputAnimation); !why.empty())
        return comparison.outputAt(Verdict::OutputUnreadable, why);
    return comparison.run(outputAnimation);
}

} // namespace Check
