/*
 * Tests the exact pixel check: Check::decode, Check::compare, Check::whyUnreadable and
 * Check::tooManyPixels. Inputs come from the PngSuite folder, from optipng's output for those
 * files, and from PNGs built in memory by the pngPicture/writePng helpers, then altered chunk by
 * chunk. compare() turns the Verdict into an int so the data columns can hold it. initTestCase
 * first confirms that the suite on disk matches kSuiteFaults, since suiteFiles uses that table to
 * tell valid files from corrupt ones. nothingOnStandardError redirects file descriptor 2 while it
 * runs and restores it before it returns.
 */
#include "PngChunks.h"
#include "PngWriter.h"
#include "TemporaryFolder.h"

#include "check/ExactCheck.h"
#include "check/PixelLimit.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QtEndian>

#include <cstdio>
#include <optional>
#include <png.h>
#include <unistd.h>
#include <utility>

namespace {

// Adjacent string literals join at compile time, so TAMBERLOW_TEST_DATA has to expand to a string
// literal.
const QString kSuite = QStringLiteral(TAMBERLOW_TEST_DATA "/pngsuite");

// A view over the array's bytes with no copy, valid only while the QByteArray is alive and
// unchanged.
std::span<const uint8_t> bytesOf(const QByteArray& data)
{
    return {reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size())};
}

// The source is the first argument and the output the second; the reason may be left null, as
// nothingOnStandardError does.
int compare(const QByteArray& source, const QByteArray& output, std::string* reason = nullptr)
{
    return int(Check::compare(bytesOf(source), bytesOf(output), reason));
}

// Plain ints of the verdicts, for the int "verdict" column in unreadable_data.
constexpr int kSame = int(Check::Verdict::Same);
constexpr int kDiffer = int(Check::Verdict::Differ);
constexpr int kSourceUnreadable = int(Check::Verdict::SourceUnreadable);
constexpr int kOutputUnreadable = int(Check::Verdict::OutputUnreadable);
constexpr int kSourceTooLarge = int(Check::Verdict::SourceTooLarge);

// A 16-bit sample that is never a multiple of 257, so no 8-bit file holds it.
uint16_t wide(uint32_t x, uint32_t y, uint32_t salt)
{
    const uint16_t v = uint16_t(pixelHash(x, y, salt));
    // 8-bit samples widen to multiples of 257, so such a value is moved by one: 514 (2 x 257)
    // becomes 515.
    return v % 257 == 0 ? uint16_t(v + 1) : v;
}

// Clear where (x + y) % 3 == 0, in the colour kKey; elsewhere opaque, in colours that are never kKey.
constexpr PngRgba kKey {1, 2, 3, 0};
// Alpha is only 0 or 65535 here, so an RGB file with a tRNS key of kKey can hold exactly this
// picture.
PngRgba binaryAlpha(uint32_t x, uint32_t y)
{
    if ((x + y) % 3 == 0)
        return kKey;
    // Setting bit 8 makes blue at least 256, so it never equals kKey's blue of 3, and no opaque
    // pixel matches the key.
    return {wide(x, y, 1), wide(x, y, 2), uint16_t(wide(x, y, 3) | 0x100), 65535};
}

// The same picture at 8 and at 16 bits: 16-bit samples are the 8-bit ones times 257.
PngRgba eightBit(uint32_t x, uint32_t y)
{
    // Each channel uses its own salt and is masked to 0..255, so the picture fits 8 bits exactly.
    return {uint16_t(pixelHash(x, y, 4) & 255), uint16_t(pixelHash(x, y, 5) & 255), uint16_t(pixelHash(x, y, 6) & 255),
        uint16_t(pixelHash(x, y, 7) & 255)};
}

PngRgba times257(PngRgba v)
{
    // Multiplying by 257 maps 0 to 0 and 255 to 65535, the same widening the "grey, 8 bits"
    // expansion row expects.
    return {uint16_t(v[0] * 257), uint16_t(v[1] * 257), uint16_t(v[2] * 257), uint16_t(v[3] * 257)};
}

// Grey with one grey (7) clear: grey and a key, or grey and alpha.
uint16_t greyAt(uint32_t x, uint32_t y)
{
    const uint16_t v = uint16_t(pixelHash(x, y, 8) & 255);
    // Where (x * y) % 5 == 1 the grey is 7, the key, and is clear; for example (2, 3) gives 6 % 5
    // = 1. Elsewhere a hashed 7 becomes 8, so that no other pixel matches the key.
    return (x * y) % 5 == 1 ? 7 : v == 7 ? 8 : v;
}

QByteArray greyWithKey(uint32_t width, uint32_t height)
{
    // For grey, the level goes in the first entry and the other three are zero.
    PngPicture p = pngPicture(PNG_COLOR_TYPE_GRAY, 8, width, height, [](uint32_t x, uint32_t y) {
        return PngRgba {greyAt(x, y), 0, 0, 0};
    });
    // The tRNS key 7 makes every pixel of grey 7 decode with alpha 0.
    p.key = {7, 0, 0};
    return writePng(p);
}

// Six colours, some partly or wholly clear; index i at (x, y) as paletteIndex() gives it.
const std::vector<std::array<uint8_t, 3>> kPalette {
    {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}, {200, 201, 202}, {0, 0, 0}};
// Four alpha entries for six colours: indexes 4 and 5 have none and are opaque, as paletteColour's
// 255 shows.
const std::vector<uint8_t> kPaletteAlpha {0, 128, 255, 1};
uint16_t paletteIndex(uint32_t x, uint32_t y)
{
    // The modulo keeps the index in 0..5, within kPalette.
    return uint16_t(pixelHash(x, y, 9) % kPalette.size());
}

QByteArray palette(int depth, bool interlaced = false)
{
    // At 4 bits, 13 pixels fill 6.5 bytes, so each row ends partway through a byte.
    PngPicture p = pngPicture(PNG_COLOR_TYPE_PALETTE, depth, 13, 11, [](uint32_t x, uint32_t y) {
        return PngRgba {paletteIndex(x, y), 0, 0, 0};
    });
    p.palette = kPalette;
    p.paletteAlpha = kPaletteAlpha;
    p.interlaced = interlaced;
    return writePng(p);
}

PngRgba paletteColour(uint32_t x, uint32_t y)
{
    // The RGBA each palette pixel should decode to, used to build an RGBA file that shows the same
    // picture.
    const uint16_t i = paletteIndex(x, y);
    return {
        kPalette[i][0], kPalette[i][1], kPalette[i][2], uint16_t(i < kPaletteAlpha.size() ? kPaletteAlpha[i] : 255)};
}

QByteArray rgba(int depth, uint32_t width, uint32_t height, const std::function<PngRgba(uint32_t, uint32_t)>& pixel,
    bool interlaced = false)
{
    // interlaced defaults to false, so only the rows that ask for it are written Adam7-interlaced.
    PngPicture p = pngPicture(PNG_COLOR_TYPE_RGBA, depth, width, height, pixel);
    p.interlaced = interlaced;
    return writePng(p);
}

// Chunk surgery on fixtures.
QByteArray withHeaderSize(const QByteArray& png, quint32 width, quint32 height)
{
    // chunks[0] is taken to be IHDR, which PNG puts first; its width and height are its first two
    // big-endian 32-bit fields.
    QList<PngChunk> chunks = pngChunks(png);
    qToBigEndian(width, chunks[0].data.data());
    qToBigEndian(height, chunks[0].data.data() + 4);
    return assemblePng(chunks);
}

QByteArray withBadCrc(const QByteArray& png, const QByteArray& type)
{
    QByteArray damaged = png;
    // at is where the chunk's 4-byte length field starts, just before the first occurrence of the
    // type.
    const qsizetype at = png.indexOf(type) - 4;
    // at + 8 skips the length and the type, and adding the data length reaches the CRC's first
    // byte. For IEND, whose length is 0, that is at + 8. Flipping its lowest bit breaks the CRC
    // and leaves the data as it was.
    damaged[at + 8 + qFromBigEndian<quint32>(png.constData() + at)] ^= 1;
    return damaged;
}

// The image data changed as a whole, in one IDAT chunk.
QByteArray withImageData(const QByteArray& png, const std::function<QByteArray(const QByteArray&)>& change)
{
    // Every IDAT's data is gathered in order, so that change works on the whole zlib stream and
    // not on one piece of it.
    QList<PngChunk> chunks;
    QByteArray data;
    for (const PngChunk& chunk : pngChunks(png)) {
        if (chunk.type != "IDAT")
            chunks.append(chunk);
        data += chunk.type == "IDAT" ? chunk.data : QByteArray();
    }
    // Inserting at size() - 1 puts the single new IDAT before the last chunk, which is IEND in
    // files from writePng.
    chunks.insert(chunks.size() - 1, {"IDAT", change(data)});
    return assemblePng(chunks);
}

// 8-bit grey or RGB of any size, written by hand: libpng writes no more than a million rows
// or columns. Each row's samples are its row number's bytes, and pixel (x, y) is changed
// to white where given, so that a difference shows only where it is read.
QByteArray largeByHand(
    quint32 width, quint32 height, int colourType, std::optional<std::pair<quint32, quint32>> white = {})
{
    // Only RGB gives 3 channels; every other colour type is written as 1-channel grey.
    const int channels = colourType == PNG_COLOR_TYPE_RGB ? 3 : 1;
    QByteArray rows;
    // One filter byte plus width x channels per row; size_t keeps the product from overflowing for
    // a million columns.
    rows.reserve(qsizetype((size_t(width) * channels + 1) * height));
    for (quint32 y = 0; y < height; ++y) {
        // Filter type 0 (none), so the samples below are stored unfiltered.
        rows += '\0';
        // Channel c takes byte c of the row number: for y = 1000000 (0x0F4240) an RGB pixel is
        // 0x40, 0x42, 0x0F, and grey keeps 0x40. The pixel named in white is 255 in every channel.
        for (quint32 x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c)
                rows += white == std::pair(x, y) ? char(255) : char(y >> (8 * c));
        }
    }
    // IHDR's 13 bytes: bytes 10 to 12 stay zero, meaning deflate, standard filtering and no
    // interlace.
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 8;
    header[9] = char(colourType);
    // zlib's stream is qCompress's without the size in front of it.
    return assemblePng({{"IHDR", header}, {"IDAT", qCompress(rows, 1).mid(4)}, {"IEND", {}}});
}

QByteArray withoutChunk(const QByteArray& png, const QByteArray& type)
{
    QList<PngChunk> chunks = pngChunks(png);
    // Every chunk of that type is removed, not just the first.
    chunks.removeIf([&](const PngChunk& chunk) { return chunk.type == type; });
    return assemblePng(chunks);
}

QByteArray suiteFile(const QString& name)
{
    return TemporaryFolder::contents(kSuite + QLatin1Char('/') + name);
}

// The corrupt files of the suite and what their reasons must name.
const QMap<QString, QString> kSuiteFaults {
    {QStringLiteral("xc1n0g08.png"), QStringLiteral("Invalid color type in IHDR")},
    {QStringLiteral("xc9n2c08.png"), QStringLiteral("Invalid color type in IHDR")},
    {QStringLiteral("xcrn0g04.png"), QStringLiteral("corrupted by ASCII conversion")},
    {QStringLiteral("xcsn0g01.png"), QStringLiteral("IDAT: CRC error")},
    {QStringLiteral("xd0n2c08.png"), QStringLiteral("Invalid bit depth in IHDR")},
    {QStringLiteral("xd3n2c08.png"), QStringLiteral("Invalid bit depth in IHDR")},
    {QStringLiteral("xd9n2c08.png"), QStringLiteral("Invalid bit depth in IHDR")},
    {QStringLiteral("xdtn0g01.png"), QStringLiteral("no IDAT chunk")},
    {QStringLiteral("xhdn0g08.png"), QStringLiteral("IHDR: CRC error")},
    {QStringLiteral("xlfn0g04.png"), QStringLiteral("corrupted by ASCII conversion")},
    {QStringLiteral("xs1n0g01.png"), QStringLiteral("Not a PNG file")},
    {QStringLiteral("xs2n0g01.png"), QStringLiteral("Not a PNG file")},
    {QStringLiteral("xs4n0g01.png"), QStringLiteral("Not a PNG file")},
    {QStringLiteral("xs7n0g01.png"), QStringLiteral("corrupted by ASCII conversion")},
};

QStringList suiteNames()
{
    // Only files ending .png, sorted by name, so the data rows come in a fixed order.
    return QDir(kSuite).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
}

} // namespace

class TestExactCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Runs before every other test, so a suite that is missing or has changed fails here and
        // not as scattered row failures.
        const QStringList names = suiteNames();
        QCOMPARE(names.size(), 175);
        // With one name per file, the count of x files equals the table's size and each key is
        // present; so the x files and the keys are the same set.
        QCOMPARE(names.filter(QRegularExpression(QStringLiteral("^x"))).size(), kSuiteFaults.size());
        for (const QString& name : kSuiteFaults.keys())
            QVERIFY2(names.contains(name), qPrintable(name));
    }

    // Every valid file of the suite decodes at the size its header gives; every corrupt
    // one is refused, as a source or as an output, with a reason that names its fault.
    void suiteFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fault");
        // QMap::value gives an empty string for names not in the table, and an empty fault marks a
        // valid file.
        for (const QString& name : suiteNames())
            QTest::newRow(qPrintable(name)) << name << kSuiteFaults.value(name);
    }

    void suiteFiles()
    {
        QFETCH(QString, name);
        QFETCH(QString, fault);
        const QByteArray png = suiteFile(name);
        Check::Pixels pixels;
        const std::string error = Check::decode(bytesOf(png), pixels);
        if (fault.isEmpty()) {
            QCOMPARE(error, std::string());
            // Width and height sit at offsets 16 and 20: an 8-byte signature, then IHDR's length
            // and type.
            QCOMPARE(pixels.width, qFromBigEndian<quint32>(png.constData() + 16));
            QCOMPARE(pixels.height, qFromBigEndian<quint32>(png.constData() + 20));
            // Four 16-bit samples per pixel, RGBA, whatever the file's own layout.
            QCOMPARE(pixels.rgba.size(), size_t(pixels.width) * pixels.height * 4);
            // whyUnreadable must agree with decode, giving an empty reason for a readable file.
            QCOMPARE(Check::whyUnreadable(bytesOf(png)), std::string());
            return;
        }
        QVERIFY2(QString::fromStdString(error).contains(fault), error.c_str());
        QVERIFY(pixels.rgba.empty());
        QCOMPARE(Check::whyUnreadable(bytesOf(png)), error);
        std::string reason;
        // The file is both source and output; the source is reported, with decode's own reason.
        QCOMPARE(compare(png, png, &reason), kSourceUnreadable);
        QCOMPARE(reason, error);
    }

    // Every valid file of the suite and optipng's encoding of it show the same picture.
    void suiteOptimised_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString& name : suiteNames()) {
            if (!kSuiteFaults.contains(name))
                QTest::newRow(qPrintable(name)) << name;
        }
    }

    void suiteOptimised()
    {
        QFETCH(QString, name);
        TemporaryFolder folder;
        const QString output = folder.path(name);
        QProcess optipng;
        // -o2 optimisation, -quiet, and -out writing into the temporary folder, so the suite files
        // are left as they are.
        optipng.start(QStringLiteral(TAMBERLOW_TEST_OPTIPNG),
            {QStringLiteral("-quiet"), QStringLiteral("-o2"), QStringLiteral("-out"), output,
                kSuite + QLatin1Char('/') + name});
        // A 60-second wait, after which the test fails rather than hangs.
        QVERIFY(optipng.waitForFinished(60000));
        QCOMPARE(optipng.exitCode(), 0);
        std::string reason;
        QVERIFY2(compare(suiteFile(name), TemporaryFolder::contents(output), &reason) == kSame, reason.c_str());
    }

    // Each layout expands to the samples its depth and tRNS define: lower depths scaled
    // by 65535 / (2^depth - 1), 8 bits times 257, a key or a palette's alpha made alpha.
    void expansion_data()
    {
        QTest::addColumn<QByteArray>("png");
        QTest::addColumn<QList<quint16>>("expected"); // RGBA of each pixel of one row
        const auto row
            = [](int type, int depth, const QList<quint16>& samples, std::optional<std::array<uint16_t, 3>> key = {}) {
                  PngPicture p;
                  p.colourType = type;
                  p.depth = depth;
                  p.height = 1;
                  p.samples.assign(samples.begin(), samples.end());
                  // The width comes from the sample count: six RGB samples over 3 channels give 2
                  // pixels.
                  p.width = uint32_t(samples.size() / pngChannels(type));
                  p.key = key;
                  return writePng(p);
              };
        // The expected RGBA of one grey pixel, opaque unless an alpha is given.
        const auto grey = [](quint16 v, quint16 alpha = 65535) { return QList<quint16> {v, v, v, alpha}; };
        QTest::newRow("grey, 1 bit") << row(PNG_COLOR_TYPE_GRAY, 1, {0, 1}) << grey(0) + grey(65535);
        // 2 bits scale by 65535 / 3 = 21845, so 1 becomes 21845 and 2 becomes 43690.
        QTest::newRow("grey, 2 bits") << row(PNG_COLOR_TYPE_GRAY, 2, {0, 1, 2, 3})
                                      << grey(0) + grey(21845) + grey(43690) + grey(65535);
        // 4 bits scale by 65535 / 15 = 4369, so 7 becomes 30583.
        QTest::newRow("grey, 4 bits") << row(PNG_COLOR_TYPE_GRAY, 4, {0, 1, 7, 15})
                                      << grey(0) + grey(4369) + grey(30583) + grey(65535);
        // 8 bits times 257: 128 becomes 32896.
        QTest::newRow("grey, 8 bits") << row(PNG_COLOR_TYPE_GRAY, 8, {0, 1, 128, 255})
                                      << grey(0) + grey(257) + grey(32896) + grey(65535);
        QTest::newRow("grey, 16 bits") << row(PNG_COLOR_TYPE_GRAY, 16, {0, 1, 0x1234, 65535})
                                       << grey(0) + grey(1) + grey(0x1234) + grey(65535);
        // The key 1 makes only the second pixel clear; its grey of 21845 is kept.
        QTest::newRow("grey, 2 bits, a key")
            << row(PNG_COLOR_TYPE_GRAY, 2, {0, 1, 2, 3}, std::array<uint16_t, 3> {1, 0, 0})
            << grey(0) + grey(21845, 0) + grey(43690) + grey(65535);
        // libpng keeps only the key's bits that the depth has: 5 is 1 at 2 bits, 0x180 is
        // 0x80 at 8. A decoder must not drop such a key, nor match it in full.
        QTest::newRow("grey, 2 bits, a key out of range") << withPngChunk(row(PNG_COLOR_TYPE_GRAY, 2, {0, 1, 2, 3}),
            "IDAT", "tRNS", QByteArray("\0\5", 2)) << grey(0) + grey(21845, 0) + grey(43690) + grey(65535);
        // The tRNS sample 0x0180 keeps only its low 8 bits, 0x80, so only the middle pixel is
        // clear.
        QTest::newRow("grey, 8 bits, a key out of range")
            << withPngChunk(row(PNG_COLOR_TYPE_GRAY, 8, {0x7f, 0x80, 0x81}), "IDAT", "tRNS", QByteArray("\1\x80", 2))
            << grey(0x7f * 257) + grey(0x80 * 257, 0) + grey(0x81 * 257);
        // Grey and alpha in pairs: (10, 0) becomes 2570 with alpha 0, and (20, 255) becomes 5140
        // opaque.
        QTest::newRow("grey and alpha, 8 bits")
            << row(PNG_COLOR_TYPE_GRAY_ALPHA, 8, {10, 0, 20, 255}) << grey(2570, 0) + grey(5140, 65535);
        // The first pixel matches the key 1, 2, 3 and is clear; the second, 1, 2, 4, is opaque.
        QTest::newRow("RGB, 8 bits, a key")
            << row(PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 1, 2, 4}, std::array<uint16_t, 3> {1, 2, 3})
            << QList<quint16> {257, 514, 771, 0, 257, 514, 1028, 65535};
        QTest::newRow("RGB, 16 bits, a key") << row(
            PNG_COLOR_TYPE_RGB, 16, {1000, 2000, 3000, 1000, 2000, 3001}, std::array<uint16_t, 3> {1000, 2000, 3000})
                                             << QList<quint16> {1000, 2000, 3000, 0, 1000, 2000, 3001, 65535};
        // Each key sample is 16 bits (0x0101, 0x0002, 0x0003); at 8 bits they keep 1, 2, 3, so the
        // first pixel is still the one that is clear.
        QTest::newRow("RGB, 8 bits, a key out of range") << withPngChunk(
            row(PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 1, 2, 4}), "IDAT", "tRNS", QByteArray("\1\1\0\2\0\3", 6))
                                                         << QList<quint16> {257, 514, 771, 0, 257, 514, 1028, 65535};
        QTest::newRow("RGBA, 16 bits") << row(PNG_COLOR_TYPE_RGBA, 16, {1, 2, 3, 4, 65535, 0, 65534, 1})
                                       << QList<quint16> {1, 2, 3, 4, 65535, 0, 65534, 1};
        PngPicture p;
        p.colourType = PNG_COLOR_TYPE_PALETTE;
        p.depth = 2;
        p.width = 4;
        p.height = 1;
        p.samples = {0, 1, 2, 3};
        p.palette = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {255, 254, 253}};
        // Alpha for only the first two entries: index 0 becomes 0 and index 1 becomes 128 x 257 =
        // 32896; indexes 2 and 3 are opaque.
        p.paletteAlpha = {0, 128};
        QTest::newRow("palette, 2 bits, alpha for some") << writePng(p)
                                                         << QList<quint16> {257, 514, 771, 0, 1028, 1285, 1542, 32896,
                                                                1799, 2056, 2313, 65535, 65535, 65278, 65021, 65535};
    }

    void expansion()
    {
        QFETCH(QByteArray, png);
        QFETCH(QList<quint16>, expected);
        // Guards against a writer that failed and returned nothing, which would otherwise fail
        // with a vaguer decode error.
        QVERIFY(!png.isEmpty());
        Check::Pixels pixels;
        const std::string error = Check::decode(bytesOf(png), pixels);
        QCOMPARE(error, std::string());
        QCOMPARE(QList<quint16>(pixels.rgba.begin(), pixels.rgba.end()), expected);
    }

    // The same picture in two encodings is the same, whichever is the source.
    void samePictures_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        PngPicture keyed = pngPicture(PNG_COLOR_TYPE_RGB, 16, 19, 17, binaryAlpha);
        // The clear pixels of binaryAlpha are exactly kKey's colour, so keying it in an RGB file
        // gives the same RGBA.
        keyed.key = {kKey[0], kKey[1], kKey[2]};
        QTest::newRow("16-bit RGBA, alpha only clear or opaque, and RGB with a key")
            << rgba(16, 19, 17, binaryAlpha) << writePng(keyed);
        QTest::newRow("8-bit grey with a key, and grey with alpha") << greyWithKey(
            21, 9) << writePng(pngPicture(PNG_COLOR_TYPE_GRAY_ALPHA, 8, 21, 9, [](uint32_t x, uint32_t y) {
            const uint16_t v = greyAt(x, y);
            return PngRgba {v, 0, 0, uint16_t(v == 7 ? 0 : 255)};
        }));
        QTest::newRow("palette with alpha, and RGBA") << palette(8) << rgba(8, 13, 11, paletteColour);
        QTest::newRow("a palette of 4 bits and of 8") << palette(4) << palette(8);
        QTest::newRow("interlaced and not") << palette(8, true) << rgba(8, 13, 11, paletteColour);
        // The final true interlaces the 16-bit file, so the row tests depth and interlace at once.
        QTest::newRow("8 bits, and 16 bits at 257 times")
            << rgba(8, 20, 30, eightBit)
            << rgba(
                   16, 20, 30, [](uint32_t x, uint32_t y) { return times257(eightBit(x, y)); }, true);
        // 2-bit grey widens by 21845, which is 85 x 257, so the RGB file's (x + y) % 4 x 85 at 8
        // bits matches: 1 gives 85, then 21845.
        QTest::newRow("grey of 2 bits, and RGB of 8") << writePng(
            pngPicture(PNG_COLOR_TYPE_GRAY, 2, 9, 9, [](uint32_t x, uint32_t y) {
                return PngRgba {uint16_t((x + y) % 4), 0, 0, 0};
            })) << writePng(pngPicture(PNG_COLOR_TYPE_RGB, 8, 9, 9, [](uint32_t x, uint32_t y) {
            const uint16_t v = uint16_t((x + y) % 4 * 85);
            return PngRgba {v, v, v, 0};
        }));
    }

    void samePictures()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        // a != b makes sure the encodings really differ, so Same cannot come from comparing one
        // file with itself.
        QVERIFY(!a.isEmpty() && !b.isEmpty() && a != b);
        std::string reason;
        QVERIFY2(compare(a, b, &reason) == kSame, reason.c_str());
        // Compared both ways, since the source is read differently from the output.
        QVERIFY2(compare(b, a, &reason) == kSame, reason.c_str());
    }

    // One sample that differs anywhere is found, and named.
    void differentPictures_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("where");
        // The returned picture is binaryAlpha with one channel at one pixel moved by "by".
        const auto changedAt = [](uint32_t cx, uint32_t cy, int channel, int by) {
            return [=](uint32_t x, uint32_t y) {
                PngRgba v = binaryAlpha(x, y);
                if (x == cx && y == cy)
                    v[channel] = uint16_t(v[channel] + by);
                return v;
            };
        };
        const QByteArray original = rgba(16, 19, 17, binaryAlpha);
        QTest::newRow("first row") << original << rgba(16, 19, 17, changedAt(5, 0, 0, 1)) << "(5, 0)";
        // (18, 16) is the last pixel of 19 x 17 and is opaque, since 34 % 3 = 1; its alpha drops
        // from 65535 to 65534.
        QTest::newRow("last row") << original << rgba(16, 19, 17, changedAt(18, 16, 3, -1)) << "(18, 16)";
        QTest::newRow("interlaced") << rgba(16, 19, 17, binaryAlpha, true)
                                    << rgba(16, 19, 17, changedAt(7, 9, 2, 1), true) << "(7, 9)";
        // (3, 0) is a clear pixel; changing only its green must still differ, so the colour of
        // clear pixels counts.
        QTest::newRow("only the colour of a clear pixel")
            << original << rgba(16, 19, 17, changedAt(3, 0, 1, 1)) << "(3, 0)";
        PngPicture keyed = pngPicture(PNG_COLOR_TYPE_RGB, 16, 19, 17, binaryAlpha);
        keyed.key = {kKey[0], kKey[1], kKey[2]};
        // Offset 3 is pixel (1, 0) in an RGB row; set to the key, it decodes clear, while the
        // source shows it opaque.
        keyed.samples[3 * 1] = kKey[0];
        keyed.samples[3 * 1 + 1] = kKey[1];
        keyed.samples[3 * 1 + 2] = kKey[2];
        QTest::newRow("an opaque pixel in the key's colour") << rgba(16, 19, 17, [](uint32_t x, uint32_t y) {
            return x == 1 && y == 0 ? PngRgba {1, 2, 3, 65535} : binaryAlpha(x, y);
        }) << writePng(keyed) << "(1, 0)";
        QTest::newRow("8 bits, and 16 bits at 256 times") << rgba(
            8, 20, 30, eightBit) << rgba(16, 20, 30, [](uint32_t x, uint32_t y) {
            const PngRgba v = eightBit(x, y);
            // Shifting by 8 multiplies by 256, not 257, so each sample v is off by v, and any
            // nonzero sample differs.
            return PngRgba {uint16_t(v[0] << 8), uint16_t(v[1] << 8), uint16_t(v[2] << 8), uint16_t(v[3] << 8)};
        }) << "(0, 0)";
        // One row fewer; the reason names the size, 19 x 17 pixels.
        QTest::newRow("another size") << original << rgba(16, 19, 16, binaryAlpha) << "19 x 17 pixels";
    }

    void differentPictures()
    {
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, output);
        QFETCH(QString, where);
        std::string reason;
        QCOMPARE(compare(source, output, &reason), kDiffer);
        QVERIFY2(QString::fromStdString(reason).contains(where), reason.c_str());
    }

    // A file libpng cannot read is named as such, with libpng's reason; the source is read
    // to its end, so a damaged source is said even when the output differs or fails too.
    void unreadable_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("fault");
        const QByteArray good = rgba(8, 20, 30, eightBit);
        const QByteArray large = rgba(8, 200, 300, eightBit);
        // other differs from large only at (0, 0), where every sample is zero.
        const QByteArray other
            = rgba(8, 200, 300, [](uint32_t x, uint32_t y) { return x + y == 0 ? PngRgba {} : eightBit(x, y); });
        const QByteArray text("not a PNG at all");
        QTest::newRow("no PNG in") << text << good << kSourceUnreadable << "Not a PNG file";
        QTest::newRow("no PNG out") << good << text << kOutputUnreadable << "Not a PNG file";
        QTest::newRow("neither") << text << text << kSourceUnreadable << "Not a PNG file";
        // Five bytes are shorter than the 8-byte signature.
        QTest::newRow("too short for a signature") << good << good.left(5) << kOutputUnreadable << "Not a PNG file";
        QTest::newRow("output cut inside its image data")
            << large << large.left(large.size() / 2) << kOutputUnreadable << "IDAT: the file ends inside";
        // IEND is 12 bytes (length, type and CRC, no data), so this drops exactly that chunk.
        QTest::newRow("output without IEND")
            << good << good.left(good.size() - 12) << kOutputUnreadable << "ends before its IEND";
        QTest::newRow("output's IDAT damaged")
            << large << withBadCrc(large, "IDAT") << kOutputUnreadable << "IDAT: CRC error";
        QTest::newRow("output's IEND damaged")
            << good << withBadCrc(good, "IEND") << kOutputUnreadable << "IEND: CRC error";
        QTest::newRow("output's image data short")
            << large << withImageData(large, [](const QByteArray& d) { return d.left(d.size() / 2); })
            << kOutputUnreadable << "IDAT: Not enough image data";
        // The zlib stream's first byte, its header, becomes 0xff; the reason need only start with
        // "IDAT: ".
        QTest::newRow("output's deflate stream damaged")
            << large << withImageData(large, [](const QByteArray& d) { return "\xff" + d.mid(1); }) << kOutputUnreadable
            << "IDAT: ";
        // An upper-case first letter marks a chunk as critical in PNG, so an unknown one cannot be
        // skipped.
        QTest::newRow("output with an unknown critical chunk")
            << good << withPngChunk(good, "IDAT", "ZZZz", "data") << kOutputUnreadable << "ZZZz";
        // The source's fault is said, though its first rows already differ from the output's.
        QTest::newRow("source damaged after a difference")
            << withImageData(large, [](const QByteArray& d) { return d.left(d.size() / 2); }) << other
            << kSourceUnreadable << "IDAT: Not enough image data";
        // The source's bad IEND is named even though the output is not a PNG at all.
        QTest::newRow("source damaged, output unreadable")
            << withBadCrc(large, "IEND") << text << kSourceUnreadable << "IEND: CRC error";
        // Refused before anything the size of the image is allocated; a source as too large,
        // naming the limit, not as unreadable.
        QTest::newRow("too many pixels") << good << withHeaderSize(good, 8193, 8193) << kOutputUnreadable
                                         << "the image is too large: 8193 x 8193 pixels";
        QTest::newRow("a source with too many pixels") << withHeaderSize(good, 8193, 8193) << good << kSourceTooLarge
                                                       << "8193 x 8193 pixels, more than the limit of 67108864";
        // One pixel over the limit, in a single column.
        QTest::newRow("a source of one column too many pixels tall")
            << withHeaderSize(good, 1, 67108865) << good << kSourceTooLarge << "1 x 67108865 pixels";
        // 8000 x 8000 = 64,000,000 pixels is under the limit, but its image data is that of a 20 x
        // 30 picture.
        QTest::newRow("far too little image data for its size")
            << withHeaderSize(good, 8000, 8000) << good << kSourceUnreadable << "IDAT: too little image data";
        QTest::newRow("no image data") << withoutChunk(good, "IDAT") << good << kSourceUnreadable << "no IDAT chunk";
    }

    void unreadable()
    {
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, output);
        QFETCH(int, verdict);
        QFETCH(QString, fault);
        std::string reason;
        QCOMPARE(compare(source, output, &reason), verdict);
        QVERIFY2(QString::fromStdString(reason).contains(fault), reason.c_str());
    }

    // The size a header claims, read before any tool works on the file: refused exactly
    // where the check refuses the file for its size, and left alone where the header is
    // not sound, for the check to refuse in its own words.
    void claimedSize_data()
    {
        QTest::addColumn<QByteArray>("png");
        QTest::addColumn<QString>("tooMany"); // empty: not refused for its size
        const QByteArray good = rgba(8, 20, 30, eightBit);
        const QString limit = QStringLiteral(", more than the limit of 67108864");
        QTest::newRow("small") << good << QString();
        QTest::newRow("at the limit") << withHeaderSize(good, 8192, 8192) << QString();
        // 8192 x 8193 = 67,117,056 pixels, just over the limit.
        QTest::newRow("one row more") << withHeaderSize(good, 8192, 8193)
                                      << QStringLiteral("8192 x 8193 pixels") + limit;
        QTest::newRow("30000 x 30000") << withHeaderSize(good, 30000, 30000)
                                       << QStringLiteral("30000 x 30000 pixels") + limit;
        // 0x7fffffff is the widest PNG allows; its one row still exceeds the limit.
        QTest::newRow("widest") << withHeaderSize(good, 0x7fffffff, 1)
                                << QStringLiteral("2147483647 x 1 pixels") + limit;
        // A header with a bad CRC is left alone here, however large its size.
        QTest::newRow("header damaged") << withBadCrc(withHeaderSize(good, 30000, 30000), "IHDR") << QString();
        QTest::newRow("no width") << withHeaderSize(good, 0, 30000) << QString();
        QTest::newRow("wider than PNG allows") << withHeaderSize(good, 0x80000000, 30000) << QString();
        QTest::newRow("no PNG") << QByteArray("plain text, not an image\n") << QString();
        // 8 signature bytes, 8 of length and type, 13 of data and a 4-byte CRC make 33; 30 bytes
        // end inside IHDR.
        QTest::newRow("cut inside the header") << withHeaderSize(good, 30000, 30000).left(30) << QString();
    }

    void claimedSize()
    {
        QFETCH(QByteArray, png);
        QFETCH(QString, tooMany);
        // An empty string means the size is not refused.
        QCOMPARE(QString::fromStdString(Check::tooManyPixels(bytesOf(png))), tooMany);
        // The check refuses every file refused here, as too large and in the same words,
        // unless libpng refuses the header itself first (a size PNG does not allow).
        std::string checkSays;
        const int verdict = compare(png, png, &checkSays);
        const QString reason = QString::fromStdString(checkSays);
        if (tooMany.isEmpty())
            QVERIFY2(verdict != kSourceTooLarge, checkSays.c_str());
        else
            QVERIFY2(
                (verdict == kSourceTooLarge && reason == tooMany) || verdict == kSourceUnreadable, checkSays.c_str());
    }

    // What libpng reads past by default does not make a file unreadable: a damaged
    // ancillary chunk (dropped), bytes after IEND. Colour chunks change no sample.
    void benignFaults_data()
    {
        QTest::addColumn<QByteArray>("output");
        const QByteArray good = rgba(8, 20, 30, eightBit);
        // A tEXt chunk with keyword "a" and text "b", with its CRC broken.
        QTest::newRow("ancillary chunk damaged")
            << withBadCrc(withPngChunk(good, "IDAT", "tEXt", QByteArray("a\0b", 3)), "tEXt");
        // Bytes after IEND are expected to be ignored.
        QTest::newRow("bytes after IEND") << good + "trailing bytes";
        // gAMA, cHRM (all zero) and sBIT are added; decoded samples must stay exactly the same.
        QTest::newRow("gamma, chromaticities and significant bits")
            << withPngChunk(withPngChunk(withPngChunk(good, "IDAT", "gAMA", QByteArray::fromHex("00002710")), "IDAT",
                                "cHRM", QByteArray(32, '\0')),
                   "IDAT", "sBIT", QByteArray("\2\3\4\5", 4));
    }

    void benignFaults()
    {
        QFETCH(QByteArray, output);
        std::string reason;
        // The output is checked as output against the 8-bit original, then as source against the
        // 16-bit copy at 257 times.
        QVERIFY2(compare(rgba(8, 20, 30, eightBit), output, &reason) == kSame, reason.c_str());
        QVERIFY2(
            compare(output, rgba(16, 20, 30, [](uint32_t x, uint32_t y) { return times257(eightBit(x, y)); }), &reason)
                == kSame,
            reason.c_str());
    }

    // libpng's own limits (a million rows or columns, an ancillary chunk of 8 MB) are not
    // the program's: such files are read to their last row, which shows where they differ.
    void pastLibpngsLimits_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("changed");
        QTest::addColumn<QString>("where");
        // 1,000,001 rows is past libpng's million-row limit, yet far below the program's pixel
        // limit.
        QTest::newRow("1 x 1,000,001 RGB")
            << largeByHand(1, 1000001, PNG_COLOR_TYPE_RGB)
            << largeByHand(1, 1000001, PNG_COLOR_TYPE_RGB, std::pair(0u, 1000000u)) << "(0, 1000000)";
        QTest::newRow("1,000,001 x 1 grey")
            << largeByHand(1000001, 1, PNG_COLOR_TYPE_GRAY)
            << largeByHand(1000001, 1, PNG_COLOR_TYPE_GRAY, std::pair(1000000u, 0u)) << "(1000000, 0)";
        // Keyword "note", a NUL, then 9,000,000 bytes of text: a tEXt chunk over 8 MB.
        const QByteArray note = QByteArray("note") + '\0' + QByteArray(9'000'000, 'n');
        const QByteArray small = largeByHand(30, 20, PNG_COLOR_TYPE_RGB);
        // The changed file lacks the note and has its last pixel, (29, 19), white, so a difference
        // is found only if the source is read to its end.
        QTest::newRow("a text of 9 MB") << withPngChunk(small, "IDAT", "tEXt", note)
                                        << largeByHand(30, 20, PNG_COLOR_TYPE_RGB, std::pair(29u, 19u)) << "(29, 19)";
    }

    void pastLibpngsLimits()
    {
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, changed);
        QFETCH(QString, where);
        std::string reason;
        // Each large file must first read as the same as itself.
        QVERIFY2(compare(source, source, &reason) == kSame, reason.c_str());
        QCOMPARE(compare(source, changed, &reason), kDiffer);
        QVERIFY2(QString::fromStdString(reason).contains(where), reason.c_str());
    }

    // libpng's errors and warnings are kept for the reason and never printed.
    void nothingOnStandardError()
    {
        // Every suite file, plus files that make libpng raise errors or warnings: a damaged
        // ancillary chunk, a zero cHRM and a cut file.
        QList<QByteArray> files;
        for (const QString& name : suiteNames())
            files.append(suiteFile(name));
        const QByteArray good = rgba(8, 20, 30, eightBit);
        files << withBadCrc(withPngChunk(good, "IDAT", "tEXt", QByteArray("a\0b", 3)), "tEXt")
              << withPngChunk(good, "IDAT", "cHRM", QByteArray(32, '\0')) << good.left(good.size() / 2);

        TemporaryFolder folder;
        // Flushed before redirecting, so earlier buffered output goes to the real standard error
        // and not into the capture.
        std::fflush(stderr);
        // A copy of descriptor 2, to restore standard error afterwards.
        const int saved = ::dup(STDERR_FILENO);
        FILE* capture = std::fopen(qPrintable(folder.path(QStringLiteral("stderr"))), "w");
        QVERIFY(saved >= 0 && capture);
        ::dup2(::fileno(capture), STDERR_FILENO);
        for (const QByteArray& file : files) {
            // Results are discarded: only what reaches standard error matters.
            Check::Pixels pixels;
            (void)Check::decode(bytesOf(file), pixels);
            (void)compare(good, file);
            (void)compare(file, good);
        }
        // Flushed again before restoring, so text still buffered lands in the capture file.
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        std::fclose(capture);
        // Any byte in the captured file fails the test.
        QCOMPARE(TemporaryFolder::contents(folder.path(QStringLiteral("stderr"))), QByteArray());
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestExactCheck)
#include "tst_exactcheck.moc"
