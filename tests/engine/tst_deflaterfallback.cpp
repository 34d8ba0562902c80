#include "deflate/BlockWriter.h"
#include "deflate/Deflater.h"
#include "engine/Engine.h"

#include <QTest>

#include <span>
#include <vector>
#include <zlib.h>

// The engine's zopfli streams are inflated before they are used; one that does not inflate
// to its data is replaced by zopfli's library's own, counted, and named in the result. To
// see that happen, this suite links a block writer of its own in place of the engine's
// (the engine is a static library, so its own is then left out): it ends every stream
// with an empty block, whatever the symbols.
namespace Engine {

void writeBlock(BitWriter& out, const ZopfliLZ77Store&, size_t, size_t, bool last)
{
    out.add(last ? 1 : 0, 1);
    out.add(1, 2); // fixed codes
    out.addCode(0, 7); // the end of the block
}

} // namespace Engine

namespace {

using Bytes = std::vector<uint8_t>;

// Rows of a smooth drawing, each with its filter byte, which zopfli compresses well.
Bytes drawingRows(uint32_t width, uint32_t height)
{
    Bytes rows;
    for (uint32_t y = 0; y < height; ++y) {
        rows.push_back(0);
        for (uint32_t x = 0; x < width; ++x)
            rows.insert(rows.end(), {uint8_t(x / 8 * 16), uint8_t(y / 8 * 16), uint8_t((x ^ y) & 0x30)});
    }
    return rows;
}

Bytes inflated(std::span<const uint8_t> stream, size_t size)
{
    Bytes out(size + 1);
    uLongf outSize = uLongf(out.size());
    if (uncompress(out.data(), &outSize, stream.data(), uLong(stream.size())) != Z_OK)
        return {};
    out.resize(outSize);
    return out;
}

void appendChunk(Bytes& png, const char* type, const Bytes& data)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        png.push_back(uint8_t(data.size() >> shift));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    const uint32_t crc = uint32_t(crc32(0, png.data() + start, uInt(png.size() - start)));
    for (int shift = 24; shift >= 0; shift -= 8)
        png.push_back(uint8_t(crc >> shift));
}

// An 8-bit RGB PNG of the drawing, its data stored without compression.
Bytes drawingPng(uint32_t width, uint32_t height)
{
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const Bytes header
        = {0, 0, uint8_t(width >> 8), uint8_t(width), 0, 0, uint8_t(height >> 8), uint8_t(height), 8, 2, 0, 0, 0};
    appendChunk(png, "IHDR", header);
    const Bytes rows = drawingRows(width, height);
    uLongf size = compressBound(uLong(rows.size()));
    Bytes idat(size);
    compress2(idat.data(), &size, rows.data(), uLong(rows.size()), 0);
    idat.resize(size);
    appendChunk(png, "IDAT", idat);
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace

class TestDeflaterFallback : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void streamFallsBackAndIsCounted()
    {
        const Bytes data = drawingRows(60, 40);
        const int before = Engine::Deflater::fallbackCount();
        const Engine::Deflater::ZopfliStream stream = Engine::Deflater::zopfli(data, 5);
        QVERIFY(stream.fallback);
        QCOMPARE(inflated(stream.bytes, data.size()), data);
        QCOMPARE(Engine::Deflater::fallbackCount(), before + 1);
    }

    // New blocks are only kept where they inflate to the data: with this writer, never.
    void reblockKeepsTheStreamWhenItsBlocksFail()
    {
        const Bytes data = drawingRows(60, 40);
        const Engine::StreamBytes stream = Engine::Deflater::compress(data, 10);
        QCOMPARE(Engine::Deflater::reblock(stream, data), stream);
    }

    void resultNamesTheFallback()
    {
        const int before = Engine::Deflater::fallbackCount();
        const Engine::Result result = Engine::optimise(drawingPng(64, 64), {4, 1});
        QCOMPARE(result.status, Engine::Result::Status::Smaller);
        QVERIFY2(result.method.ends_with("zopfli (fallback)"), result.method.c_str());
        QVERIFY(Engine::Deflater::fallbackCount() > before);
    }
};

QTEST_APPLESS_MAIN(TestDeflaterFallback)
#include "tst_deflaterfallback.moc"
