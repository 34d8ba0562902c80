/*
 * Checks the animation comparison: APNG bytes are written from in-memory animations, sometimes
 * altered chunk by chunk, and passed to Check::compare, whose verdict and reason text are tested.
 * Each sample's frame-by-frame composition is matched against apngdis's output for the same bytes.
 * The over formula and Duration sums are checked against worked numbers. Pairs that should show
 * the same animation are compared both ways, pairs that differ must name the difference, and
 * broken files must be refused as source and as output with the broken rule named. Most cases
 * start from base(), a four-frame animation on a 6 x 5 canvas.
 */
#include "AnimationSamples.h"
#include "ApngDisplay.h"
#include "ApngWriter.h"
#include "PngChunks.h"
#include "PngWriter.h"
#include "TemporaryFolder.h"

#include "check/AnimationChunks.h"
#include "check/Canvas.h"
#include "check/Duration.h"
#include "check/ExactCheck.h"
#include "check/FrameComposer.h"

#include <QDir>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include <png.h>

namespace {

// Views the QByteArray's bytes as the unsigned span the Check functions take, without copying, so
// the span is only valid while data lives unchanged.
std::span<const uint8_t> bytesOf(const QByteArray& data)
{
    return {reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size())};
}

// Returns the verdict as an int so it can be compared with the k constants below; reason, when
// given, receives the verdict's text.
int compare(const QByteArray& source, const QByteArray& output, std::string* reason = nullptr)
{
    return int(Check::compare(bytesOf(source), bytesOf(output), reason));
}

using Delays = QList<QPair<int, int>>;

// The verdicts as plain ints, so a failed QCOMPARE prints readable numbers.
constexpr int kSame = int(Check::Verdict::Same);
constexpr int kDiffer = int(Check::Verdict::Differ);
constexpr int kSourceUnreadable = int(Check::Verdict::SourceUnreadable);
constexpr int kOutputUnreadable = int(Check::Verdict::OutputUnreadable);

// Red, green and blue are the three low bytes of pixelHash, so every sample is at most 255 in a
// 16-bit field; different salts give different pictures at the same coordinates.
PngRgba opaque(uint32_t x, uint32_t y, uint32_t salt)
{
    const uint32_t h = pixelHash(x, y, salt);
    return {uint16_t(h & 255), uint16_t((h >> 8) & 255), uint16_t((h >> 16) & 255), 255};
}

// Some clear (with colours under them), some partly clear, most opaque.
PngRgba partly(uint32_t x, uint32_t y, uint32_t salt)
{
    PngRgba v = opaque(x, y, salt);
    // Salt + 1000 picks the alpha independently of the colour: kind 0 is clear, 1 is alpha 90, and
    // 2 and 3 both give 255, which is why most pixels are opaque.
    const uint32_t kind = pixelHash(x, y, salt + 1000) % 4;
    v[3] = kind == 0 ? 0 : kind == 1 ? 90 : 255;
    return v;
}

PngPicture full(uint32_t salt)
{
    // A picture covering the whole 6 x 5 base canvas, different for each salt.
    return rgbaPicture(6, 5, [salt](uint32_t x, uint32_t y) { return partly(x, y, salt); });
}

// Four frames of 1/10 s on a 6 x 5 canvas, each showing another picture: a full one, one
// of 3 x 2 going over it, a full one replacing all, one of 2 x 2 going over that.
ApngAnimation base()
{
    ApngAnimation a;
    a.width = 6;
    a.height = 5;
    // The last four apngFrame arguments are x offset, y offset, dispose op and blend op, so the
    // second and fourth frames sit at (2, 1) and (4, 3) with dispose 0 and blend 1, over.
    a.frames = {apngFrame(full(1)),
        apngFrame(rgbaPicture(3, 2, [](uint32_t x, uint32_t y) { return partly(x, y, 2); }), 2, 1, 0, 1),
        apngFrame(full(3)),
        apngFrame(rgbaPicture(2, 2, [](uint32_t x, uint32_t y) { return opaque(x, y, 4); }), 4, 3, 0, 1)};
    return a;
}

// The animation with every picture in one shared palette and tRNS.
ApngAnimation asPalette(ApngAnimation a)
{
    // Gathers the distinct RGBA values of all frames in first-seen order; a value's place in this
    // list becomes its palette index. base() has 30 + 6 + 30 + 4 = 70 pixels, so at most 70
    // entries, well inside a palette's 256.
    QList<PngRgba> colours;
    for (const ApngFrame& f : a.frames) {
        for (size_t i = 0; i < f.picture.samples.size(); i += 4) {
            const PngRgba c {
                f.picture.samples[i], f.picture.samples[i + 1], f.picture.samples[i + 2], f.picture.samples[i + 3]};
            if (!colours.contains(c))
                colours.append(c);
        }
    }
    for (ApngFrame& f : a.frames) {
        // The lambda reads the RGBA samples from this copy while f.picture is being replaced by
        // the palette picture.
        const PngPicture rgba = f.picture;
        f.picture = pngPicture(PNG_COLOR_TYPE_PALETTE, 8, rgba.width, rgba.height, [&](uint32_t x, uint32_t y) {
            const size_t i = (size_t(y) * rgba.width + x) * 4;
            const PngRgba c {rgba.samples[i], rgba.samples[i + 1], rgba.samples[i + 2], rgba.samples[i + 3]};
            // The palette index is put in the first field and the other three are zero.
            return PngRgba {uint16_t(colours.indexOf(c)), 0, 0, 0};
        });
        // Every frame gets the same palette and tRNS in the same order, so a colour has one index
        // in all frames. The RGBA samples came from opaque() and partly(), so they fit in uint8_t.
        for (const PngRgba& c : colours) {
            f.picture.palette.push_back({uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2])});
            f.picture.paletteAlpha.push_back(uint8_t(c[3]));
        }
    }
    return a;
}

// Chunk surgery on a written animation; CRCs are made right again unless said otherwise.
QByteArray changed(const ApngAnimation& a, const std::function<void(QList<PngChunk>&)>& change)
{
    // pngChunks splits the written file into a list, change edits the list, and assemblePng joins
    // it again.
    QList<PngChunk> chunks = pngChunks(writeApng(a));
    change(chunks);
    return assemblePng(chunks);
}

// Index of the n-th chunk of the given type, counting from 0, or -1 if there are fewer. n-- is
// compared before it is decremented, so n = 0 matches the first such chunk.
qsizetype nth(const QList<PngChunk>& chunks, const QByteArray& type, int n)
{
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        if (chunks[i].type == type && n-- == 0)
            return i;
    }
    return -1;
}

// Writes value as four big-endian bytes at offset at in the chunk's data. By the APNG layout,
// offset 0 of fcTL is its sequence number, 4 its width, 12 its x offset; offset 0 of acTL is its
// frame count; offsets 0 and 4 of IHDR are width and height.
void setNumber(PngChunk& chunk, int at, quint32 value)
{
    qToBigEndian(value, chunk.data.data() + at);
}

// The fcTL and fdAT chunks numbered 0, 1, 2, … again.
void renumber(QList<PngChunk>& chunks)
{
    // fcTL and fdAT share one counter in file order, so after a chunk is removed the numbers run
    // without a gap again and only the removal itself is a fault.
    quint32 sequence = 0;
    for (PngChunk& chunk : chunks) {
        if (chunk.type == "fcTL" || chunk.type == "fdAT")
            setNumber(chunk, 0, sequence++);
    }
}

// Whether our 16-bit sample agrees with apngdis's 8-bit one t (which libpng reads as 257
// t). apngdis takes a 16-bit sample by its high byte, and an 8-bit one as it is, whose
// 16-bit value is 257 t; either way t is ours >> 8 where it only copies. Where it blends
// partly clear pixels (8-bit samples only here) it computes the formula in Canvas.h on
// the 8-bit samples, whose u and v are ours over 257 * 257, but truncates where we round:
// ours is round(257 x) and its floor(x) for one real x, so ours lies in [257 t, 257 t + 257].
bool agrees(uint16_t ours, uint16_t theirs16, bool blended)
{
    // libpng widens apngdis's 8-bit t to 257 t, so this division is exact. Example: theirs16 =
    // 25700 gives t = 100. Copied, ours must have high byte 100, so 25700 agrees. Blended, ours
    // may lie anywhere in [25700, 25957].
    const uint32_t t = theirs16 / 257;
    if (blended)
        return ours >= 257 * t && ours <= 257 * t + 257;
    return uint32_t(ours >> 8) == t;
}

} // namespace

// Qt Test runs the private slots in order, and each _data slot feeds its rows to the slot of the
// same name without the suffix.
class TestAnimationCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each sample composed by the check frame by frame, against apngdis's composition of
    // the same file, and as the same animation as itself.
    void composition_data()
    {
        QTest::addColumn<QByteArray>("apng");
        QTest::addColumn<bool>("defaultImageApart");
        QTest::addColumn<bool>("blended");
        for (const AnimationSample& sample : animationSamples()) {
            QTest::newRow(qPrintable(sample.name))
                << writeApng(sample.animation) << sample.animation.separateDefault << sample.blendsPartialAlpha;
        }
    }

    void composition()
    {
        QFETCH(QByteArray, apng);
        QFETCH(bool, defaultImageApart);
        QFETCH(bool, blended);
        QVERIFY(!apng.isEmpty());
        std::string reason;
        // A file compared with itself must be Same first; a sample the check cannot read or
        // compose fails here with the check's reason.
        QVERIFY2(compare(apng, apng, &reason) == kSame, reason.c_str());

        QString error;
        // apngdis's frames for the same bytes, each with its delay text and its 8-bit pixels read
        // as 16-bit samples.
        QList<ApngdisFrame> theirs = apngdisFrames(apng, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // A default image kept apart is the first entry in apngdis's list but is not one of the
        // check's frames, so it is dropped to line the two lists up.
        if (defaultImageApart)
            theirs.removeFirst();
        Check::Animation animation;
        // readAnimation returns an empty string when it reads the file, and it must find as many
        // frames as apngdis shows.
        QCOMPARE(Check::readAnimation(bytesOf(apng), animation), std::string());
        QCOMPARE(qsizetype(animation.frames.size()), theirs.size());
        // The loop relies on next() composing the following frame and returning false at the end
        // or on an error, with control() and canvas() describing the frame just composed.
        Check::FrameComposer ours(animation);
        for (const ApngdisFrame& their : theirs) {
            QVERIFY2(ours.next(), ours.error().c_str());
            const Check::FrameControl& control = ours.control();
            // The numerator and denominator are compared as written in the fcTL, unreduced, in
            // apngdis's "delay=n/d" form.
            QCOMPARE(
                their.delay, QStringLiteral("delay=%1/%2").arg(control.delayNumerator).arg(control.delayDenominator));
            const Check::Pixels& canvas = ours.canvas();
            QCOMPARE(their.pixels.width, canvas.width);
            QCOMPARE(their.pixels.height, canvas.height);
            // The canvas holds four 16-bit samples per pixel, so i / 4 is the pixel and i % 4 the
            // channel, as the failure message reports them.
            for (size_t i = 0; i < canvas.rgba.size(); ++i) {
                if (!agrees(canvas.rgba[i], their.pixels.rgba[i], blended)) {
                    QFAIL(qPrintable(QStringLiteral("frame %1, pixel %2, sample %3: ours %4, apngdis's %5 (times 257)")
                                         .arg(ours.frame())
                                         .arg(i / 4)
                                         .arg(i % 4)
                                         .arg(canvas.rgba[i])
                                         .arg(their.pixels.rgba[i] / 257)));
                }
            }
        }
        // The check must end without an error after exactly as many frames as apngdis shows.
        QVERIFY(!ours.next());
        QCOMPARE(ours.error(), std::string());
    }

    // Partly clear over partly clear at 16 bits, where no other reader is exact: the
    // formula in Canvas.h worked by hand.
    void overArithmetic_data()
    {
        QTest::addColumn<PngRgba>("source");
        QTest::addColumn<PngRgba>("destination");
        QTest::addColumn<PngRgba>("result");
        QTest::newRow("opaque source") << PngRgba {1, 2, 3, 65535} << PngRgba {9, 9, 9, 300}
                                       << PngRgba {1, 2, 3, 65535};
        QTest::newRow("clear source keeps the colour under a clear canvas")
            << PngRgba {1, 2, 3, 0} << PngRgba {7, 8, 9, 0} << PngRgba {7, 8, 9, 0};
        QTest::newRow("onto clear canvas: the source")
            << PngRgba {1, 2, 3, 4} << PngRgba {7, 8, 9, 0} << PngRgba {1, 2, 3, 4};
        // u = 32768 M, v = 32767 M: half and half, alpha whole.
        QTest::newRow("half over opaque") << PngRgba {65535, 0, 1000, 32768} << PngRgba {0, 65535, 1000, 65535}
                                          << PngRgba {32768, 32767, 1000, 65535};
        // u = 21845 M, v = 21845 * 43690: alpha 21845 + 14563.33 = 36408.33 -> 36408;
        // red 65535 * 65535 / (65535 + 43690) = 39321 exactly, green 26214.
        QTest::newRow("a third over a third")
            << PngRgba {65535, 0, 0, 21845} << PngRgba {0, 65535, 0, 21845} << PngRgba {39321, 26214, 0, 36408};
        // u = M, v = 65534 M: blue (3 + 65534) / 65535 = 1.00003 -> 1, alpha 65535.
        QTest::newRow("alpha 1 over opaque rounds")
            << PngRgba {65535, 65535, 3, 1} << PngRgba {0, 0, 1, 65535} << PngRgba {1, 1, 1, 65535};
    }

    void overArithmetic()
    {
        QFETCH(PngRgba, source);
        QFETCH(PngRgba, destination);
        QFETCH(PngRgba, result);
        // over writes its result into destination, which is then compared with the expected row.
        Check::Canvas::over(source.data(), destination.data());
        QCOMPARE(destination, result);
    }

    // Delays are summed as exact fractions; a denominator of 0 means hundredths.
    void durations_data()
    {
        // Each pair is a numerator and a denominator as they stand in an fcTL.
        QTest::addColumn<Delays>("delays");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << Delays {} << "0 s";
        QTest::newRow("1/10 + 1/10") << Delays {{1, 10}, {1, 10}} << "1/5 s";
        // A denominator of 0 is read as hundredths, so 3/0 is 3/100 s.
        QTest::newRow("denominator 0") << Delays {{3, 0}} << "3/100 s";
        // 1/3 + 0/7 + 2/3 = 1; the zero term leaves no trace of its denominator 7 in the sum.
        QTest::newRow("delay 0 adds nothing") << Delays {{1, 3}, {0, 7}, {2, 3}} << "1 s";
        // 65535/1 + 65535/65535 = 65535 + 1 = 65536 s.
        QTest::newRow("largest") << Delays {{65535, 1}, {65535, 65535}} << "65536 s";
        // 1/65521 + 1/65519 = (65519 + 65521) / (65521 × 65519) = 131040/4292870399. Neither prime
        // divides the numerator, so nothing reduces.
        QTest::newRow("coprime denominators") << Delays {{1, 65521}, {1, 65519}} << "131040/4292870399 s";
    }

    void durations()
    {
        QFETCH(Delays, delays);
        QFETCH(QString, text);
        Check::Duration sum;
        // add returns false when a sum no longer fits; every row here must fit.
        for (const QPair<int, int>& delay : delays)
            QVERIFY(sum.add(uint16_t(delay.first), uint16_t(delay.second)));
        QCOMPARE(QString::fromStdString(sum.text()), text);
    }

    // A sum past 64-bit terms is refused, not wrapped, and says so for the file.
    void durationsPastWhatFits()
    {
        Check::Duration sum;
        // Distinct primes share no factor, so the exact sum's denominator is their product: about
        // 1.84e19 after four and about 1.2e24 after five, which is past 64 bits.
        const uint16_t primes[] {65521, 65519, 65497, 65479, 65449};
        int added = 0;
        for (uint16_t p : primes)
            added += sum.add(1, p) ? 1 : 0;
        // Exactly the first four additions succeed and the fifth is refused.
        QCOMPARE(added, 4);

        ApngAnimation a = base();
        // One frame, then five more whose delays have the five primes as denominators. The same
        // bytes are source and output, so the refusal is reported for the source, which is read
        // first.
        a.frames = {apngFrame(full(1))};
        for (uint16_t p : primes) {
            a.frames.append(apngFrame(full(1)));
            a.frames.last().delayDenominator = p;
        }
        std::string reason;
        QCOMPARE(compare(writeApng(a), writeApng(a), &reason), kSourceUnreadable);
        QVERIFY2(QString::fromStdString(reason).contains("add up past what the check sums exactly"), reason.c_str());
    }

    // Files that show the same pictures for the same time, one after another.
    void samePictures_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("output");
        // Each row is compared both ways in samePictures, so sameness must not depend on which
        // file is the source.
        QTest::newRow("itself") << writeApng(base()) << writeApng(base());
        // The same pixels as indexes into one shared palette with tRNS; expanded, they equal the
        // RGBA frames.
        QTest::newRow("in a palette with tRNS") << writeApng(base()) << writeApng(asPalette(base()));

        // The second frame changes 2 x 2 pixels of an opaque first one: cropped to them, over
        // instead of source, and without a disposal that the full third frame hides anyway.
        ApngAnimation whole;
        whole.width = 6;
        whole.height = 5;
        const auto second = [](uint32_t x, uint32_t y) {
            return x >= 3 && x < 5 && y >= 2 && y < 4 ? opaque(x, y, 6) : opaque(x, y, 5);
        };
        whole.frames = {apngFrame(rgbaPicture(6, 5, [](uint32_t x, uint32_t y) { return opaque(x, y, 5); })),
            apngFrame(rgbaPicture(6, 5, second), 0, 0, 1, 0), apngFrame(full(7))};
        ApngAnimation cropped = whole;
        // A 2 x 2 frame at (3, 2) whose pixel (x, y) is second's (x + 3, y + 2), exactly the
        // pixels where second differs from the first frame. They are opaque, so blending over
        // gives the same result as source.
        cropped.frames[1]
            = apngFrame(rgbaPicture(2, 2, [&](uint32_t x, uint32_t y) { return second(x + 3, y + 2); }), 3, 2, 0, 1);
        QTest::newRow("a frame cropped to what it changes") << writeApng(whole) << writeApng(cropped);

        ApngAnimation twice = base();
        // The first frame is shown twice at 1/10 s each; merged shows it once with denominator 5,
        // 1/5 s.
        twice.frames.insert(1, twice.frames[0]);
        ApngAnimation merged = base();
        merged.frames[0].delayDenominator = 5;
        QTest::newRow("two equal frames as one, 1/10 + 1/10 = 1/5") << writeApng(twice) << writeApng(merged);

        ApngAnimation apart = base();
        apart.separateDefault = true;
        // The default image apart equals the first frame and is not part of the animation, so the
        // displayed frames are unchanged.
        apart.defaultImage = apart.frames[0].picture;
        QTest::newRow("the first frame also as a default image apart") << writeApng(base()) << writeApng(apart);
    }

    void samePictures()
    {
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, output);
        QVERIFY(!source.isEmpty() && !output.isEmpty());
        std::string reason;
        QVERIFY2(compare(source, output, &reason) == kSame, reason.c_str());
        QVERIFY2(compare(output, source, &reason) == kSame, reason.c_str());
    }

    void differentAnimations_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("reason");
        const QByteArray original = writeApng(base());

        ApngAnimation pixel = base();
        // (1 × 6 + 4) × 4 is the red sample of pixel (4, 1) in a 6-wide picture, and XOR 1 flips
        // its lowest bit. The third frame is full(3), so partly(4, 1, 3) is the source's value,
        // reported as a 16-bit sample, 257 times the 8-bit one.
        pixel.frames[2].picture.samples[(1 * 6 + 4) * 4] ^= 1;
        const PngRgba before = partly(4, 1, 3);
        QTest::newRow("one pixel in the 3rd frame")
            << original << writeApng(pixel)
            << QStringLiteral("the 3rd displayed frame differs at (4, 1): RGBA %1").arg(before[0] * 257);

        ApngAnimation delay = base();
        // The second frame's delay goes from 1/10 to 1/5 s.
        delay.frames[1].delayDenominator = 5;
        QTest::newRow("a delay") << original << writeApng(delay)
                                 << "the 2nd displayed frame shows for 1/10 s in the source and 1/5 s in the output";

        ApngAnimation plays = base();
        // The source's play count is 0, which means for ever, as the expected reason spells out.
        plays.plays = 2;
        QTest::newRow("plays") << original << writeApng(plays)
                               << "the source plays 0 times, the output 2 (0: for ever)";

        ApngAnimation dropped = base();
        dropped.frames.removeLast();
        QTest::newRow("the last frame dropped")
            << original << writeApng(dropped) << "the source shows 4 frames, the output 3";

        // A frame of delay 0 is shown all the same.
        ApngAnimation instant = base();
        instant.frames[1].delayNumerator = 0;
        ApngAnimation withoutInstant = instant;
        // Without it, the output's second displayed frame is the source's third picture, so the
        // frames differ.
        withoutInstant.frames.removeAt(1);
        QTest::newRow("a frame of delay 0 dropped")
            << writeApng(instant) << writeApng(withoutInstant) << "the 2nd displayed frame differs";

        ApngAnimation flipped = base();
        // With blend 0, the 3 x 2 frame's clear and partly clear pixels replace the canvas instead
        // of going over it, so some pixel in its region changes.
        flipped.frames[1].blend = 0;
        QTest::newRow("blend op over flipped to source")
            << original << writeApng(flipped) << "the 2nd displayed frame differs at (";

        // The third frame replaces the canvas, clear pixels' colours too.
        ApngAnimation underClear = base();
        uint32_t clearAt = 0;
        // Finds the first clear pixel of full(3) in row order; the index is y × 6 + x, and XOR
        // 0x40 then changes that pixel's green sample.
        while (partly(clearAt % 6, clearAt / 6, 3)[3] != 0)
            ++clearAt;
        underClear.frames[2].picture.samples[clearAt * 4 + 1] ^= 0x40;
        QTest::newRow("a colour under a clear pixel that the canvas takes")
            << original << writeApng(underClear)
            << QStringLiteral("the 3rd displayed frame differs at (%1, %2)").arg(clearAt % 6).arg(clearAt / 6);

        // The third frame draws nothing: only the second's disposal changes the picture.
        ApngAnimation disposed = base();
        // The second frame now disposes to background, the third becomes one clear pixel at (0, 0)
        // blended over, which draws nothing, and the fourth is dropped.
        disposed.frames[1].dispose = 1;
        disposed.frames[2] = apngFrame(rgbaPicture(1, 1, [](uint32_t, uint32_t) { return PngRgba {}; }), 0, 0, 0, 1);
        disposed.frames.removeLast();
        ApngAnimation kept = disposed;
        // Without the disposal, the second and third frames show the same picture and count as one
        // frame of 1/10 + 1/10 = 1/5 s, so the difference is reported as a duration.
        kept.frames[1].dispose = 0;
        QTest::newRow("a disposal to background dropped")
            << writeApng(disposed) << writeApng(kept)
            << "the 2nd displayed frame shows for 1/10 s in the source and 1/5 s in the output";

        // The output's second frame covers the canvas, clear but for the source's second
        // frame and one pixel more, outside the region the source's frame changes.
        ApngAnimation wider = base();
        const PngPicture small = base().frames[1].picture;
        wider.frames[1] = apngFrame(
            rgbaPicture(6, 5,
                [&](uint32_t x, uint32_t y) {
                    // The one pixel outside the 3 x 2 region at (2, 1) that the source's second
                    // frame covers.
                    if (x == 5 && y == 4)
                        return PngRgba {1, 2, 3, 255};
                    if (x < 2 || x >= 5 || y < 1 || y >= 3)
                        return PngRgba {};
                    // Maps canvas (x, y) inside the region to the small picture's (x - 2, y - 1)
                    // in its 3-wide rows; every other pixel is clear and leaves the canvas as it
                    // is under blend over.
                    const size_t i = (size_t(y - 1) * 3 + x - 2) * 4;
                    return PngRgba {small.samples[i], small.samples[i + 1], small.samples[i + 2], small.samples[i + 3]};
                }),
            0, 0, 0, 1);
        QTest::newRow("a pixel changed outside the source's frame")
            << original << writeApng(wider) << "the 2nd displayed frame differs at (5, 4)";

        ApngAnimation otherDefault = base();
        otherDefault.separateDefault = true;
        // Both files have a default image apart, full(8) and full(9), and the same frames, so only
        // the default images differ.
        otherDefault.defaultImage = full(8);
        ApngAnimation otherDefault2 = otherDefault;
        otherDefault2.defaultImage = full(9);
        QTest::newRow("the default image apart")
            << writeApng(otherDefault) << writeApng(otherDefault2) << "the default image: pixel (";

        // A still PNG of the first frame's picture.
        const QByteArray still = writePng(base().frames[0].picture);
        QTest::newRow("an animated source, a still output")
            << original << still << "the source is animated and the output is not";
        QTest::newRow("a still source, an animated output")
            << still << original << "the output is animated and the source is not";
    }

    void differentAnimations()
    {
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, output);
        QFETCH(QString, reason);
        std::string why;
        QCOMPARE(compare(source, output, &why), kDiffer);
        QVERIFY2(QString::fromStdString(why).contains(reason), why.c_str());
    }

    // Files that break APNG's rules: refused as a source and as an output, with the rule.
    void brokenFiles_data()
    {
        QTest::addColumn<QByteArray>("broken");
        QTest::addColumn<QString>("fault");
        const ApngAnimation a = base();
        // In file order the numbers run fcTL 0, fcTL 1, fdAT 2, …; swapping fcTL 1's and the first
        // fdAT's numbers makes the second fcTL say 2 where 1 is due.
        QTest::newRow("sequence numbers out of order") << changed(a, [](QList<PngChunk>& c) {
            setNumber(c[nth(c, "fcTL", 1)], 0, 2);
            setNumber(c[nth(c, "fdAT", 0)], 0, 1);
        }) << "fcTL: sequence number 2 where 1 was due";
        QTest::newRow("a sequence number repeated")
            << changed(a, [](QList<PngChunk>& c) { setNumber(c[nth(c, "fdAT", 0)], 0, 1); })
            << "fdAT: sequence number 1 where 2 was due";
        // The last frame is 2 wide, so an x offset of 5 makes it reach x = 7 on a 6-wide canvas.
        QTest::newRow("a frame outside the canvas")
            << changed(a, [](QList<PngChunk>& c) { setNumber(c[nth(c, "fcTL", 3)], 12, 5); })
            << "the 4th frame's fcTL: its region 2 x 2 at (5, 3) lies outside the 6 x 5 canvas";
        // Width 0 at offset 4 of the second fcTL.
        QTest::newRow("an empty frame") << changed(a, [](QList<PngChunk>& c) { setNumber(c[nth(c, "fcTL", 1)], 4, 0); })
                                        << "the 2nd frame's fcTL: its region 0 x 2 at (2, 1) is empty";
        QTest::newRow("fcTL without data") << changed(a, [](QList<PngChunk>& c) {
            // Renumbering after the removal keeps the sequence numbers from being the fault that
            // is reported.
            c.removeAt(nth(c, "fdAT", 0));
            renumber(c);
        }) << "the 2nd frame has no image data";
        // The last fdAT carries the last sequence number, so removing it leaves no gap and needs
        // no renumbering.
        QTest::newRow("the last fcTL without data")
            << changed(a, [](QList<PngChunk>& c) { c.removeAt(nth(c, "fdAT", 2)); })
            << "the 4th frame has no image data";
        // Offset 0 of acTL is the frame count that the file is checked against.
        QTest::newRow("more frames than acTL says")
            << changed(a, [](QList<PngChunk>& c) { setNumber(c[nth(c, "acTL", 0)], 0, 3); })
            << "acTL says 3 frames, and the file has 4";
        QTest::newRow("fewer frames than acTL says")
            << changed(a, [](QList<PngChunk>& c) { setNumber(c[nth(c, "acTL", 0)], 0, 5); })
            << "acTL says 5 frames, and the file has 4";
        QTest::newRow("no frames") << changed(a, [](QList<PngChunk>& c) { setNumber(c[nth(c, "acTL", 0)], 0, 0); })
                                   << "acTL: an animation of no frames";
        // Swaps the second fcTL and the first fdAT, so that frame's data comes before its control
        // chunk.
        QTest::newRow("fdAT before its fcTL")
            << changed(a, [](QList<PngChunk>& c) { c.swapItemsAt(nth(c, "fcTL", 1), nth(c, "fdAT", 0)); })
            << "fdAT before its fcTL";
        // QList::move puts the first fdAT at IDAT's index and shifts IDAT after it.
        QTest::newRow("fdAT before the image data")
            << changed(a, [](QList<PngChunk>& c) { c.move(nth(c, "fdAT", 0), nth(c, "IDAT", 0)); })
            << "fdAT before the image data";
        // A copy of the acTL placed just before IEND.
        QTest::newRow("a second acTL") << changed(a, [](QList<PngChunk>& c) {
            c.insert(nth(c, "IEND", 0), c[nth(c, "acTL", 0)]);
        }) << "a second acTL";
        // The first fcTL comes before IDAT, so it belongs to the default image; a width of 5
        // leaves it short of the 6-wide canvas.
        QTest::newRow("a default image frame that is not the whole canvas")
            << changed(a, [](QList<PngChunk>& c) { setNumber(c[nth(c, "fcTL", 0)], 4, 5); })
            << "it is the default image, but its region 5 x 5 at (0, 0) is not the whole canvas";
        // Offset 24 of fcTL is the dispose op, where only 0 to 2 are valid; offset 25 is the blend
        // op, where only 0 and 1 are valid.
        QTest::newRow("dispose op 3") << changed(a, [](QList<PngChunk>& c) { c[nth(c, "fcTL", 2)].data[24] = 3; })
                                      << "the 3rd frame's fcTL: dispose op 3";
        QTest::newRow("blend op 2") << changed(a, [](QList<PngChunk>& c) { c[nth(c, "fcTL", 2)].data[25] = 2; })
                                    << "the 3rd frame's fcTL: blend op 2";
        // Halving the second fdAT's data, the third frame's, cuts its compressed stream; only the
        // prefix of the reason is expected, and the decoder's own words follow it.
        QTest::newRow("a frame's data cut short") << changed(a, [](QList<PngChunk>& c) {
            PngChunk& data = c[nth(c, "fdAT", 1)];
            data.data.chop(data.data.size() / 2);
        }) << "the 3rd frame: fdAT: ";
        QByteArray damagedCrc = writeApng(a);
        // The fcTL data starts 4 bytes after its type and is 26 bytes long, so this flips a bit of
        // its stored CRC. changed() is not used because it would make the CRC right again.
        damagedCrc[damagedCrc.indexOf("fcTL") + 4 + 26] ^= 1;
        QTest::newRow("a damaged fcTL") << damagedCrc << "fcTL: CRC error";
    }

    void brokenFiles()
    {
        QFETCH(QByteArray, broken);
        QFETCH(QString, fault);
        const QByteArray good = writeApng(base());
        std::string reason;
        // The same broken bytes must be SourceUnreadable as source and OutputUnreadable as output,
        // naming the same fault both ways.
        QCOMPARE(compare(broken, good, &reason), kSourceUnreadable);
        QVERIFY2(QString::fromStdString(reason).contains(fault), reason.c_str());
        QCOMPARE(compare(good, broken, &reason), kOutputUnreadable);
        QVERIFY2(QString::fromStdString(reason).contains(fault), reason.c_str());
    }

    // A fault in the source is said first, though the output fails or differs before it.
    void sourceFaultFirst()
    {
        // The source's fault lies in its third frame's data.
        const QByteArray lateFault = changed(base(), [](QList<PngChunk>& c) {
            PngChunk& data = c[nth(c, "fdAT", 1)];
            data.data.chop(data.data.size() / 2);
        });
        ApngAnimation early = base();
        early.frames[1].picture.samples[0] ^= 1;
        // Alpha 255 makes the changed red show under blend over, so this output differs at the
        // second frame, before the source's fault.
        early.frames[1].picture.samples[3] = 255;
        // An output that differs early, one that is not a PNG, and a still PNG: in each case the
        // source's fault must be the reason given.
        for (const QByteArray& output : {writeApng(early), QByteArray("not a PNG"), writePng(full(1))}) {
            std::string reason;
            QCOMPARE(compare(lateFault, output, &reason), kSourceUnreadable);
            QVERIFY2(QString::fromStdString(reason).contains("the 3rd frame: fdAT: "), reason.c_str());
        }
    }

    // The pixel limit holds for an animation's canvas as for any image, before a frame is read.
    void canvasOverTheLimit()
    {
        const QByteArray large = changed(base(), [](QList<PngChunk>& c) {
            // IHDR is the first chunk. 8193 × 8193 = 67125249, just past the 67108864 = 8192 ×
            // 8192 limit, while the frames stay small.
            setNumber(c[0], 0, 8193);
            setNumber(c[0], 4, 8193);
        });
        const QByteArray fine = writeApng(base());
        std::string reason;
        QCOMPARE(compare(large, fine, &reason), int(Check::Verdict::SourceTooLarge));
        QCOMPARE(reason, std::string("8193 x 8193 pixels, more than the limit of 67108864"));
        // As an output, the same file is unreadable and its reason says it is too large.
        QCOMPARE(compare(fine, large, &reason), kOutputUnreadable);
        QVERIFY2(QString::fromStdString(reason).contains("too large"), reason.c_str());
    }

    // optipng recompresses an animation's default image and keeps its frames as they are:
    // its output shows the same animation.
    void optipngsOutput()
    {
        ApngAnimation stored = base();
        // The first frame gets alpha 0, 50, …, 250 across x, so the default image has partly clear
        // pixels.
        stored.frames[0].picture = rgbaPicture(6, 5, [](uint32_t x, uint32_t) {
            return PngRgba {10, 20, 30, uint16_t(x * 50)};
        });
        for (ApngFrame& f : stored.frames)
            f.picture.compression = 0;
        TemporaryFolder folder;
        const QByteArray source = writeApng(stored);
        folder.file(QStringLiteral("in.png"), source);
        QProcess optipng;
        optipng.start(QStringLiteral(TAMBERLOW_TEST_OPTIPNG),
            {QStringLiteral("-quiet"), QStringLiteral("-out"), folder.path(QStringLiteral("out.png")),
                folder.path(QStringLiteral("in.png"))});
        // Waits up to 60 seconds for optipng, which must then exit with 0.
        QVERIFY(optipng.waitForFinished(60000));
        QCOMPARE(optipng.exitCode(), 0);
        const QByteArray output = TemporaryFolder::contents(folder.path(QStringLiteral("out.png")));
        // A smaller output shows that optipng rewrote the file rather than copying it.
        QVERIFY(output.size() < source.size());
        std::string reason;
        QVERIFY2(compare(source, output, &reason) == kSame, reason.c_str());
    }

    // A thousand frames of one pixel on a canvas of a million: each is composed and compared
    // where it changes, not over the whole canvas, and a change in the last one is found.
    void manyFramesOnALargeCanvas()
    {
        ApngAnimation a;
        a.width = 1000;
        a.height = 1000;
        // A 1000 x 1000 default image tiling the hash with period 7 x 5.
        a.frames = {apngFrame(rgbaPicture(1000, 1000, [](uint32_t x, uint32_t y) { return opaque(x % 7, y % 5, 1); }))};
        for (uint32_t i = 0; i < 1000; ++i) {
            // Frame i is one pixel at (i, 999 - i), on the anti-diagonal, and it cycles through
            // dispose ops 0 to 2 and blend ops 0 and 1.
            a.frames.append(apngFrame(rgbaPicture(1, 1, [i](uint32_t, uint32_t) { return opaque(i, 0, 2); }), i,
                999 - i, uint8_t(i % 3), uint8_t(i % 2)));
        }
        ApngAnimation last = a;
        // The last frame is i = 999 at (999, 0). With the default image, that makes it the 1001st
        // displayed frame, where the changed red must be found.
        last.frames.last().picture.samples[0] ^= 1;
        std::string reason;
        QVERIFY2(compare(writeApng(a), writeApng(a), &reason) == kSame, reason.c_str());
        QCOMPARE(compare(writeApng(a), writeApng(last), &reason), kDiffer);
        QVERIFY2(
            QString::fromStdString(reason).contains("the 1001st displayed frame differs at (999, 0)"), reason.c_str());
    }
};

// Runs the slots under a QCoreApplication with no GUI; the .moc include that follows is needed
// because a Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestAnimationCheck)
#include "tst_animationcheck.moc"
