/*
 * Takes PNG bytes apart into typed chunks and puts them together again. pngChunks checks the
 * signature and the bounds of each chunk but does not check CRCs. assemblePng writes the
 * signature, then each chunk as length, type, data and a freshly computed CRC, so edited chunks
 * always come out with valid framing.
 */
#include "PngChunks.h"

#include <QtEndian>

#include <algorithm>

namespace {

const QByteArray kSignature("\x89PNG\r\n\x1a\n", 8);

// Bitwise CRC over the chunk's type and data, as each chunk's trailer needs; no lookup table is
// kept.
quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= static_cast<quint8>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

} // namespace

QList<PngChunk> pngChunks(const QByteArray& png)
{
    if (!png.startsWith(kSignature))
        return {};
    QList<PngChunk> chunks;
    for (qsizetype at = kSignature.size(); at < png.size();) {
        // Each chunk has 12 bytes of framing: a 4-byte length, a 4-byte type and a 4-byte CRC. An
        // empty IEND chunk therefore takes exactly 12 bytes.
        if (png.size() - at < 12)
            return {};
        const qsizetype length = qFromBigEndian<quint32>(png.constData() + at);
        // The remaining space is computed by subtraction, so a huge declared length cannot
        // overflow the comparison.
        if (length > png.size() - at - 12)
            return {};
        chunks.append({png.mid(at + 4, 4), png.mid(at + 8, length)});
        at += 12 + length;
    }
    return chunks;
}

QByteArray assemblePng(const QList<PngChunk>& chunks)
{
    QByteArray png = kSignature;
    for (const PngChunk& chunk : chunks)
        png += bigEndian(quint32(chunk.data.size())) + chunk.type + chunk.data
            + bigEndian(crc32(chunk.type + chunk.data));
    return png;
}

QByteArray withPngChunk(const QByteArray& png, const QByteArray& before, const QByteArray& type, const QByteArray& data)
{
    QList<PngChunk> chunks = pngChunks(png);
    // When no chunk has the type `before`, at is end() and the new chunk is appended last. When
    // the input is no PNG, the result is the signature plus this one chunk.
    const auto at = std::find_if(chunks.begin(), chunks.end(), [&](const PngChunk& c) { return c.type == before; });
    chunks.insert(at, {type, data});
    return assemblePng(chunks);
}
