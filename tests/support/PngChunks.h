#pragma once

#include <QByteArray>
#include <QList>

// PNG files taken apart into chunks and put together again, for fixtures that need chunks
// no image writer makes, and for checking which chunks an output kept.
struct PngChunk
{
    QByteArray type;
    QByteArray data;

    bool operator==(const PngChunk&) const = default;
    // Ancillary chunks have a lower-case first letter.
    bool isAncillary() const { return !type.isEmpty() && (type.at(0) & 0x20) != 0; }
};

// The chunks in file order; empty when the bytes are no PNG or a chunk runs past the end.
QList<PngChunk> pngChunks(const QByteArray& png);
QByteArray assemblePng(const QList<PngChunk>& chunks);
// The PNG with a chunk inserted before the first chunk of type `before`.
QByteArray withPngChunk(
    const QByteArray& png, const QByteArray& before, const QByteArray& type, const QByteArray& data);
