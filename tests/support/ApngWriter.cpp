/*
 * Assembles APNG files for tests from pictures encoded as plain PNGs by writePng. encode splits a
 * picture's PNG into its joined image data and its other chunks. writeApng takes the header chunks
 * from the default image or first frame and rewrites IHDR's size to the canvas. It then adds acTL
 * and, for each frame, an fcTL followed by its data cut into pieces. One sequence counter numbers
 * fcTL and fdAT chunks alike before assemblePng joins them into the file.
 */
#include "ApngWriter.h"

#include "PngChunks.h"

#include <QtEndian>

namespace {

void appendBigEndian(QByteArray& out, uint32_t value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

void appendBigEndian(QByteArray& out, uint16_t value)
{
    char bytes[2];
    qToBigEndian(value, bytes);
    out.append(bytes, 2);
}

// The picture's chunks as libpng writes them, its image data joined into one.
struct Encoded
{
    QList<PngChunk> chunks;
    QByteArray data;
};

Encoded encode(const PngPicture& picture)
{
    Encoded encoded;
    for (const PngChunk& chunk : pngChunks(writePng(picture))) {
        // Several IDAT chunks join into one stream, so that writeApng can cut it again at
        // chunkBytes.
        if (chunk.type == "IDAT")
            encoded.data += chunk.data;
        else
            encoded.chunks.append(chunk);
    }
    return encoded;
}

} // namespace

ApngFrame apngFrame(PngPicture picture, uint32_t x, uint32_t y, uint8_t dispose, uint8_t blend)
{
    ApngFrame f;
    f.picture = std::move(picture);
    f.x = x;
    f.y = y;
    f.dispose = dispose;
    f.blend = blend;
    return f;
}

QByteArray writeApng(const ApngAnimation& animation)
{
    QList<Encoded> frames;
    for (const ApngFrame& frame : animation.frames) {
        frames.append(encode(frame.picture));
        // Empty data is taken as the encoder refusing a picture, and the whole file then comes out
        // empty.
        if (frames.constLast().data.isEmpty())
            return {};
    }
    // Without a separate default image, the first frame's chunks give the header, and its data
    // goes out as IDAT below.
    const Encoded first = animation.separateDefault ? encode(animation.defaultImage) : frames.value(0);
    if (first.data.isEmpty())
        return {};

    QList<PngChunk> chunks;
    uint32_t sequence = 0;
    auto addData = [&](const QByteArray& data, bool defaultImage) {
        // 2500 bytes at chunkBytes 1000 give pieces of 1000, 1000 and 500. Each fdAT piece takes
        // the next sequence number ahead of its data; IDAT pieces take none.
        for (qsizetype at = 0; at < data.size(); at += animation.chunkBytes) {
            PngChunk chunk {defaultImage ? "IDAT" : "fdAT", {}};
            if (!defaultImage)
                appendBigEndian(chunk.data, sequence++);
            chunk.data += data.mid(at, animation.chunkBytes);
            chunks.append(chunk);
        }
    };
    for (const PngChunk& chunk : first.chunks) {
        // IEND is skipped here and appended once, after all frames.
        if (chunk.type == "IEND")
            continue;
        PngChunk copy = chunk;
        if (chunk.type == "IHDR") {
            // IHDR begins with width and height, 4 bytes each. These are replaced by the canvas
            // size, and the remaining bytes stay as the picture had them.
            copy.data = {};
            appendBigEndian(copy.data, animation.width);
            appendBigEndian(copy.data, animation.height);
            copy.data += chunk.data.mid(8);
        }
        chunks.append(copy);
        // acTL goes right after IHDR, before any image data, holding the frame count and the
        // number of plays.
        if (chunk.type == "IHDR") {
            PngChunk control {"acTL", {}};
            appendBigEndian(control.data, uint32_t(animation.frames.size()));
            appendBigEndian(control.data, animation.plays);
            chunks.append(control);
        }
    }
    if (animation.separateDefault)
        addData(first.data, true);
    for (qsizetype i = 0; i < animation.frames.size(); ++i) {
        const ApngFrame& frame = animation.frames.at(i);
        PngChunk control {"fcTL", {}};
        appendBigEndian(control.data, sequence++);
        appendBigEndian(control.data, frame.picture.width);
        appendBigEndian(control.data, frame.picture.height);
        appendBigEndian(control.data, frame.x);
        appendBigEndian(control.data, frame.y);
        // Both delay fields are uint16_t, so the 2-byte overload writes them, making the fcTL 26
        // bytes with the two op bytes.
        appendBigEndian(control.data, frame.delayNumerator);
        appendBigEndian(control.data, frame.delayDenominator);
        control.data.append(char(frame.dispose));
        control.data.append(char(frame.blend));
        chunks.append(control);
        // With the first frame as default image: fcTL 0, its IDAT, fcTL 1, fdAT 2, and so on. Only
        // that frame's data is IDAT.
        addData(frames.at(i).data, i == 0 && !animation.separateDefault);
    }
    chunks.append(PngChunk {"IEND", {}});
    return assemblePng(chunks);
}
