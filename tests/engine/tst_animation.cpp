// Animated PNGs through the engine: every output must show what its source shows, frame by
// frame and for as long, as apngdis (a reader that shares no code with the engine) composes
// them, and by the exact check; an animation that breaks the format's rules is left as it is,
// with the reason.
#include "ApngDisplay.h"
#include "ApngWriter.h"
#include "PngChunks.h"

#include "check/ExactCheck.h"
#include "engine/Engine.h"

#include <QTest>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const QByteArray& data)
{
    return {data.begin(), data.end()};
}

QByteArray arrayOf(const Bytes& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())};
}

// A frame of the colour type whose pixel (x, y) is pixel(x, y), stored without compression
// so that every encoding of it is smaller.
ApngFrame frame(int colourType, int depth, uint32_t width, uint32_t height,
    const std::function<PngRgba(uint32_t, uint32_t)>& pixel, uint32_t x = 0, uint32_t y = 0)
{
    PngPicture picture = pngPicture(colourType, depth, width, height, pixel);
    picture.compression = 0;
    return apngFrame(std::move(picture), x, y);
}

PngRgba opaque(uint16_t r, uint16_t g, uint16_t b, uint16_t max = 255)
{
    return {r, g, b, max};
}

// A square of 8 pixels at (position, position) on a background of stripes.
PngRgba movingSquare(uint32_t x, uint32_t y, uint32_t position)
{
    if (x >= position && x < position + 8 && y >= position && y < position + 8)
        return opaque(200, 30, 30);
    return opaque(uint16_t(x * 7 % 256), uint16_t(y * 5 % 256), 90);
}

struct Case
{
    const char* name;
    ApngAnimation animation;
};

QList<Case> cases()
{
    QList<Case> list;
    {
        // Whole opaque frames where little changes: frames cut to what changes pay.
        ApngAnimation a;
        a.width = 48;
        a.height = 48;
        a.plays = 3;
        for (uint32_t i = 0; i < 6; ++i)
            a.frames.append(frame(2, 8, 48, 48, [i](uint32_t x, uint32_t y) { return movingSquare(x, y, i * 5); }));
        list.append({"opaque frames that change a little", a});
        // The same, interlaced: frames made again are interlaced as the header says.
        for (ApngFrame& f : a.frames)
            f.picture.interlaced = true;
        list.append({"interlaced frames", a});
    }
    {
        // Every dispose op after each blend op, on regions with translucent pixels, over a
        // first frame that leaves part of the canvas transparent.
        ApngAnimation a;
        a.width = 24;
        a.height = 20;
        a.frames.append(frame(6, 8, 24, 20, [](uint32_t x, uint32_t y) {
            return PngRgba {uint16_t(x * 10), uint16_t(y * 12), 60, uint16_t(x < 4 ? 0 : 255)};
        }));
        uint8_t op = 0;
        for (uint8_t dispose = 0; dispose < 3; ++dispose) {
            for (uint8_t blend = 0; blend < 2; ++blend, ++op) {
                ApngFrame f = frame(
                    6, 8, 9, 7,
                    [op](uint32_t x, uint32_t y) {
                        return PngRgba {
                            uint16_t(op * 40), uint16_t(x * 20), uint16_t(y * 30), uint16_t((x + y + op) % 3 * 127)};
                    },
                    op * 2, op + 3);
                f.dispose = dispose;
                f.blend = blend;
                a.frames.append(f);
            }
        }
        list.append({"every dispose and blend op", a});
    }
    {
        // A default image that is no frame, and frames smaller than the canvas.
        ApngAnimation a;
        a.width = 16;
        a.height = 16;
        a.separateDefault = true;
        a.defaultImage = pngPicture(
            2, 8, 16, 16, [](uint32_t x, uint32_t y) { return opaque(uint16_t(x * 16), uint16_t(y * 16), 0); });
        a.defaultImage.compression = 0;
        for (uint32_t i = 0; i < 3; ++i)
            a.frames.append(frame(
                2, 8, 10, 10,
                [i](uint32_t x, uint32_t y) { return opaque(uint16_t(i * 80), uint16_t(x * 25), uint16_t(y * 25)); },
                i * 3, i * 2));
        list.append({"default image apart", a});
    }
    {
        // 16-bit samples that 8 bits cannot hold.
        ApngAnimation a;
        a.width = 12;
        a.height = 12;
        for (uint16_t i = 0; i < 3; ++i)
            a.frames.append(frame(6, 16, 12, 12, [i](uint32_t x, uint32_t y) {
                return PngRgba {uint16_t(x * 5000 + i), uint16_t(y * 5001), 1234, uint16_t(65535 - x * 3)};
            }));
        list.append({"16-bit", a});
    }
    {
        // A palette with translucent entries, frames of one pixel among them.
        ApngAnimation a;
        a.width = 10;
        a.height = 10;
        auto palette = [](uint32_t x, uint32_t y) { return PngRgba {uint16_t((x + y) % 4), 0, 0, 0}; };
        ApngFrame first = frame(3, 8, 10, 10, palette);
        first.picture.palette = {{{255, 0, 0}}, {{0, 255, 0}}, {{0, 0, 255}}, {{9, 9, 9}}};
        first.picture.paletteAlpha = {0, 128, 255};
        a.frames.append(first);
        for (uint32_t i = 0; i < 3; ++i) {
            ApngFrame f = frame(
                3, 8, 1, 1,
                [i](uint32_t, uint32_t) {
                    return PngRgba {uint16_t(i + 1), 0, 0, 0};
                },
                i * 3, 9 - i);
            f.picture.palette = first.picture.palette;
            f.picture.paletteAlpha = first.picture.paletteAlpha;
            f.blend = 1;
            a.frames.append(f);
        }
        list.append({"palette with transparency, 1-pixel frames", a});
    }
    {
        // Grey frames that repeat, with delays of every kind: 0, a denominator of 0 (1/100 s),
        // and a pair whose sum no fcTL can store.
        ApngAnimation a;
        a.width = 20;
        a.height = 6;
        const uint16_t delays[][2] = {{1, 10}, {1, 10}, {0, 5}, {3, 0}, {1, 65535}, {1, 65534}, {2, 7}};
        for (size_t i = 0; i < std::size(delays); ++i) {
            const uint16_t shade = i < 2 ? 10 : i < 4 ? 200 : 90;
            ApngFrame f
                = frame(0, 8, 20, 6, [shade](uint32_t x, uint32_t) { return opaque(uint16_t(shade + x), 0, 0); });
            f.picture.samples.assign(f.picture.samples.size(), shade);
            f.delayNumerator = delays[i][0];
            f.delayDenominator = delays[i][1];
            a.frames.append(f);
        }
        list.append({"repeated grey frames", a});
    }
    return list;
}

} // namespace

class tst_Animation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // At every level the output shows the source's timeline exactly, is smaller than the
    // source or the source itself, and keeps every other chunk where it was.
    void showsTheSameAtEveryLevel_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<int>("level");
        for (const Case& c : cases()) {
            QByteArray source = writeApng(c.animation);
            // A text chunk among the frames stays among them.
            const QList<PngChunk> chunks = pngChunks(source);
            QList<PngChunk> withText;
            int controls = 0;
            for (const PngChunk& chunk : chunks) {
                if (chunk.type == "fcTL" && ++controls == 3)
                    withText.append(PngChunk {"tEXt", QByteArray("Comment\0between frames", 22)});
                withText.append(chunk);
            }
            source = assemblePng(withText);
            for (int level = 1; level <= 4; ++level)
                QTest::addRow("%s, level %d", c.name, level) << source << level;
        }
    }

    void showsTheSameAtEveryLevel()
    {
        QFETCH(QByteArray, source);
        QFETCH(int, level);
        QVERIFY(!source.isEmpty());
        const Engine::Result result = Engine::optimise(bytesOf(source), {.level = level});
        QVERIFY2(result.status == Engine::Result::Status::Smaller || result.status == Engine::Result::Status::Unchanged,
            result.method.c_str());
        if (result.status == Engine::Result::Status::Unchanged) {
            QCOMPARE(arrayOf(result.bytes), source);
            return;
        }
        QVERIFY(result.bytes.size() < size_t(source.size()));
        QVERIFY2(result.method.starts_with("animated"), result.method.c_str());
        QVERIFY(Engine::ancillaryChunksKept(bytesOf(source), result.bytes));
        std::string reason;
        const Bytes sourceBytes = bytesOf(source);
        QVERIFY2(Check::compare(sourceBytes, result.bytes, &reason) == Check::Verdict::Same, reason.c_str());
        QString error;
        const QList<ShownCanvas> before = apngdisTimeline(source, &error);
        QVERIFY2(!before.isEmpty(), qPrintable(error));
        const QList<ShownCanvas> after = apngdisTimeline(arrayOf(result.bytes), &error);
        QVERIFY2(!after.isEmpty(), qPrintable(error));
        QCOMPARE(after.size(), before.size());
        for (qsizetype i = 0; i < before.size(); ++i) {
            QVERIFY2(after[i].rgba == before[i].rgba, qPrintable(QStringLiteral("canvas %1 differs").arg(i + 1)));
            QCOMPARE(after[i].delayNumerator, before[i].delayNumerator);
            QCOMPARE(after[i].delayDenominator, before[i].delayDenominator);
        }
        // The number of plays.
        QCOMPARE(pngChunks(arrayOf(result.bytes)).at(1).data.mid(4), pngChunks(source).at(1).data.mid(4));
    }

    // Frames cut to what changes: the moving square's file shrinks by far more than its
    // data's compression alone would give.
    void framesCutToWhatChanges()
    {
        const QByteArray source = writeApng(cases().front().animation);
        const Engine::Result result = Engine::optimise(bytesOf(source), {.level = 2});
        QCOMPARE(result.status, Engine::Result::Status::Smaller);
        QVERIFY2(result.method.find("changed") != std::string::npos, result.method.c_str());
        int wholeFrames = 0;
        for (const PngChunk& chunk : pngChunks(arrayOf(result.bytes))) {
            if (chunk.type == "fcTL" && chunk.data.mid(4, 8) == QByteArray::fromHex("0000003000000030"))
                ++wholeFrames;
        }
        QCOMPARE(wholeFrames, 1);
    }

    // An animation that breaks the rules is left as it is, and the method says why.
    void brokenAnimationsLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("reason");
        const QByteArray good = writeApng(cases().front().animation);
        const QList<PngChunk> chunks = pngChunks(good);
        // The edit, with the sequence numbers counted again in file order unless asked not to.
        auto edited = [&](const std::function<void(QList<PngChunk>&)>& edit, bool renumber = true) {
            QList<PngChunk> copy = chunks;
            edit(copy);
            uint32_t sequence = 0;
            for (PngChunk& chunk : copy) {
                if (renumber && (chunk.type == "fcTL" || chunk.type == "fdAT"))
                    chunk.data.replace(
                        0, 4, QByteArray::fromHex(QByteArray::number(sequence++, 16).rightJustified(8, '0')));
            }
            return assemblePng(copy);
        };
        auto indexOf = [&](const QList<PngChunk>& list, const QByteArray& type, int nth) {
            for (qsizetype i = 0, seen = 0; i < list.size(); ++i) {
                if (list[i].type == type && seen++ == nth)
                    return i;
            }
            return qsizetype(-1);
        };
        QTest::newRow("sequence repeated") << edited(
            [&](QList<PngChunk>& list) {
                list[indexOf(list, "fdAT", 1)].data.replace(0, 4, list[indexOf(list, "fdAT", 0)].data.left(4));
            },
            false) << "sequence numbers";
        QTest::newRow("frame outside the canvas") << edited([&](QList<PngChunk>& list) {
            list[indexOf(list, "fcTL", 2)].data.replace(12, 4, QByteArray::fromHex("00000010"));
        }) << "outside the canvas";
        QTest::newRow("fcTL without data")
            << edited([&](QList<PngChunk>& list) { list.removeAt(indexOf(list, "fdAT", 2)); }) << "without data";
        QTest::newRow("frame count") << edited([&](QList<PngChunk>& list) {
            list[indexOf(list, "acTL", 0)].data.replace(0, 4, QByteArray::fromHex("00000009"));
        }) << "frames where acTL gives 9";
        QTest::newRow("fdAT before its fcTL")
            << edited([&](QList<PngChunk>& list) { list.move(indexOf(list, "fdAT", 0), indexOf(list, "fcTL", 1)); })
            << "fdAT before its fcTL";
    }

    void brokenAnimationsLeftAlone()
    {
        QFETCH(QByteArray, source);
        QFETCH(QString, reason);
        const Engine::Result result = Engine::optimise(bytesOf(source), {.level = 2});
        QCOMPARE(result.status, Engine::Result::Status::Animated);
        QVERIFY2(QString::fromStdString(result.method).contains(reason), result.method.c_str());
        QCOMPARE(arrayOf(result.bytes), source);
    }
};

QTEST_GUILESS_MAIN(tst_Animation)
#include "tst_animation.moc"
