#include "png/Image.h"

#include <algorithm>
#include <libdeflate.h>
#include <memory>
#include <spng.h>

namespace Engine {

namespace {

// Deflate cannot pack more than 1032 bytes into one, so image data that claims more than
// that is truncated, whatever its header says; checked before anything is allocated.
constexpr uint64_t maxDeflateRatio = 1032;
// Above this the decoded samples alone would take gigabytes.
constexpr uint64_t maxPixels = uint64_t(1) << 26;

struct ContextDeleter
{
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

struct DecompressorDeleter
{
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The IDAT chunks' data one after the other: the image's zlib stream.
std::vector<uint8_t> imageStream(std::span<const uint8_t> png)
{
    std::vector<uint8_t> stream;
    for (size_t at = 8; png.size() >= 12 && at <= png.size() - 12;) {
        const uint64_t length = uint64_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        if (length > png.size() - at - 12)
            break;
        if (std::equal(&png[at + 4], &png[at + 8], "IDAT"))
            stream.insert(stream.end(), &png[at + 8], &png[at + 8 + length]);
        at += 12 + length;
    }
    return stream;
}

// libspng stops reading the image data once it has every row, where libpng reads on to the
// end of the zlib stream and refuses a stream cut short or with a wrong checksum; so the
// stream must end, whole, with the image data.
std::string streamFault(const std::vector<uint8_t>& stream, size_t rawSize, uint32_t height)
{
    // The filtered rows take a filter byte and at most a byte of padding more than the
    // image's rows for each row of each interlace pass, which is fewer than two per row.
    std::vector<uint8_t> rows(rawSize + 4 * size_t(height) + 32);
    std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> d(libdeflate_alloc_decompressor());
    if (!d)
        return "cannot start the decoder";
    size_t in = 0, out = 0;
    switch (libdeflate_zlib_decompress_ex(d.get(), stream.data(), stream.size(), rows.data(), rows.size(), &in, &out)) {
    case LIBDEFLATE_SUCCESS:
        return in == stream.size() ? std::string() : "the image data goes on after its zlib stream";
    case LIBDEFLATE_INSUFFICIENT_SPACE:
        return "the image data holds more than the image";
    default:
        return "the image data is cut short or damaged";
    }
}

uint16_t sampleAt(const uint8_t* row, size_t index, int depth)
{
    switch (depth) {
    case 16:
        return uint16_t(row[2 * index] << 8 | row[2 * index + 1]);
    case 8:
        return row[index];
    default:
        const size_t bit = index * depth;
        return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1 << depth) - 1);
    }
}

} // namespace

std::string Image::decode(std::span<const uint8_t> png)
{
    std::unique_ptr<spng_ctx, ContextDeleter> ctx(spng_ctx_new(0));
    if (!ctx || spng_set_png_buffer(ctx.get(), png.data(), png.size()) != 0)
        return "cannot start the decoder";
    spng_ihdr ihdr {};
    if (const int error = spng_get_ihdr(ctx.get(), &ihdr))
        return spng_strerror(error);
    size_t rawSize = 0;
    if (const int error = spng_decoded_image_size(ctx.get(), SPNG_FMT_RAW, &rawSize))
        return spng_strerror(error);
    if (uint64_t(ihdr.width) * ihdr.height > maxPixels)
        return "the image is too large";
    {
        // Let go before the samples are made: the stream is as large as the file.
        const std::vector<uint8_t> stream = imageStream(png);
        if (rawSize > stream.size() * maxDeflateRatio)
            return "the image data is too short for the image size";
        if (std::string fault = streamFault(stream, rawSize, ihdr.height); !fault.empty())
            return fault;
    }

    // The palette and transparency are read before the image data: once the decoder has
    // failed on a chunk after it, it answers every question with that failure, which must
    // not pass for "no such chunk".
    spng_plte plte {};
    spng_trns trns {};
    const int paletteError = spng_get_plte(ctx.get(), &plte);
    const int trnsError = spng_get_trns(ctx.get(), &trns);
    for (const int error : {paletteError, trnsError}) {
        if (error != 0 && error != SPNG_ECHUNKAVAIL)
            return spng_strerror(error);
    }
    const bool hasPalette = paletteError == 0;
    const bool hasTrns = trnsError == 0;

    std::vector<uint8_t> raw(rawSize);
    if (const int error = spng_decode_image(ctx.get(), raw.data(), raw.size(), SPNG_FMT_RAW, 0))
        return spng_strerror(error);
    // The chunks after the image data are checked as well.
    if (const int error = spng_decode_chunks(ctx.get()))
        return spng_strerror(error);

    width = ihdr.width;
    height = ihdr.height;
    wide = ihdr.bit_depth == 16;
    interlaced = ihdr.interlace_method != 0;
    const int depth = ihdr.bit_depth;
    const int type = ihdr.color_type;
    const int channels = type == 0 || type == 3 ? 1 : type == 4 ? 2 : type == 2 ? 3 : 4;
    const size_t rowBytes = (size_t(width) * channels * depth + 7) / 8;
    // Grey below 8 bits is scaled to 8 by the exact factor 255 / (2^depth - 1).
    const uint16_t greyScale = type == 0 && depth < 8 ? 255 / ((1 << depth) - 1) : 1;
    const uint16_t opaque = maxSample();

    rgba.assign(pixelCount() * 4, 0);
    uint16_t* out = rgba.data();
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = raw.data() + y * rowBytes;
        for (uint32_t x = 0; x < width; ++x, out += 4) {
            const size_t first = size_t(x) * channels;
            switch (type) {
            case 0: {
                const uint16_t v = sampleAt(row, first, depth);
                out[0] = out[1] = out[2] = v * greyScale;
                out[3] = hasTrns && v == trns.gray ? 0 : opaque;
                break;
            }
            case 2:
                out[0] = sampleAt(row, first, depth);
                out[1] = sampleAt(row, first + 1, depth);
                out[2] = sampleAt(row, first + 2, depth);
                out[3] = hasTrns && out[0] == trns.red && out[1] == trns.green && out[2] == trns.blue ? 0 : opaque;
                break;
            case 3: {
                const uint16_t index = sampleAt(row, first, depth);
                if (!hasPalette || index >= plte.n_entries)
                    return "a pixel refers past the end of the palette";
                out[0] = plte.entries[index].red;
                out[1] = plte.entries[index].green;
                out[2] = plte.entries[index].blue;
                out[3] = hasTrns && index < trns.n_type3_entries ? trns.type3_alpha[index] : 255;
                break;
            }
            case 4:
                out[0] = out[1] = out[2] = sampleAt(row, first, depth);
                out[3] = sampleAt(row, first + 1, depth);
                break;
            default:
                for (int c = 0; c < 4; ++c)
                    out[c] = sampleAt(row, first + c, depth);
            }
        }
    }
    return {};
}

} // namespace Engine
