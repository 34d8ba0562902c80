#include "png/Image.h"

#include "png/Adam7.h"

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
        // What follows IEND is no part of the image, whatever it looks like.
        if (std::equal(&png[at + 4], &png[at + 8], "IEND"))
            break;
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

// How the file stores its pixels, and what turns them into RGBA samples.
struct RawFormat
{
    int type = 0;
    int depth = 8;
    int channels = 1;
    // Grey below 8 bits is scaled to 8 by the exact factor 255 / (2^depth - 1).
    uint16_t greyScale = 1;
    uint16_t opaque = 255;
    const spng_plte* palette = nullptr; // null when the file has none
    const spng_trns* trns = nullptr; // null when the file has none
};

// Turns the pixels x0, x0 + dx, ... of a raw row into RGBA samples at out, the row's
// first pixel. False when a pixel refers past the end of the palette.
template<class Sample>
bool convertRow(const uint8_t* row, const RawFormat& f, uint32_t x0, uint32_t dx, uint32_t width, Sample* out)
{
    const spng_trns* trns = f.trns;
    for (uint32_t x = x0; x < width; x += dx) {
        const size_t first = size_t(x) * f.channels;
        Sample* p = out + size_t(x) * 4;
        switch (f.type) {
        case 0: {
            const uint16_t v = sampleAt(row, first, f.depth);
            p[0] = p[1] = p[2] = Sample(v * f.greyScale);
            p[3] = Sample(trns && v == trns->gray ? 0 : f.opaque);
            break;
        }
        case 2:
            for (int c = 0; c < 3; ++c)
                p[c] = Sample(sampleAt(row, first + c, f.depth));
            p[3] = Sample(trns && p[0] == trns->red && p[1] == trns->green && p[2] == trns->blue ? 0 : f.opaque);
            break;
        case 3: {
            const uint16_t index = sampleAt(row, first, f.depth);
            if (!f.palette || index >= f.palette->n_entries)
                return false;
            const spng_plte_entry& entry = f.palette->entries[index];
            p[0] = entry.red;
            p[1] = entry.green;
            p[2] = entry.blue;
            p[3] = trns && index < trns->n_type3_entries ? trns->type3_alpha[index] : 255;
            break;
        }
        case 4:
            p[0] = p[1] = p[2] = Sample(sampleAt(row, first, f.depth));
            p[3] = Sample(sampleAt(row, first + 1, f.depth));
            break;
        default:
            for (int c = 0; c < 4; ++c)
                p[c] = Sample(sampleAt(row, first + c, f.depth));
        }
    }
    return true;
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

    // Row by row, into the samples: the whole raw image would be held beside them.
    if (const int error = spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RAW, SPNG_DECODE_PROGRESSIVE))
        return spng_strerror(error);

    width = ihdr.width;
    height = ihdr.height;
    wide = ihdr.bit_depth == 16;
    interlaced = ihdr.interlace_method != 0;
    RawFormat format;
    format.type = ihdr.color_type;
    format.depth = ihdr.bit_depth;
    format.channels = format.type == 0 || format.type == 3 ? 1 : format.type == 4 ? 2 : format.type == 2 ? 3 : 4;
    format.greyScale = format.type == 0 && format.depth < 8 ? 255 / ((1 << format.depth) - 1) : 1;
    format.opaque = maxSample();
    format.palette = hasPalette ? &plte : nullptr;
    format.trns = hasTrns ? &trns : nullptr;
    if (wide)
        m_wideSamples.assign(pixelCount() * 4, 0);
    else
        m_samples.assign(pixelCount() * 4, 0);

    // The rows of an interlaced image come pass by pass, each with its pass's pixels in
    // place in an image-wide row.
    std::vector<uint8_t> rawRow(rawSize / height);
    const std::span<const PassGeometry> passes = passGeometry(interlaced);
    bool pastPalette = false;
    for (int error = 0; error != SPNG_EOI;) {
        spng_row_info row {};
        // libspng does not always say SPNG_EOI with a row that is the last of the image.
        if (error = spng_get_row_info(ctx.get(), &row); error == SPNG_EOI)
            break;
        if (error != 0)
            return spng_strerror(error);
        // Pixels below 8 bits are or-ed into their bytes in place, not written over them.
        std::ranges::fill(rawRow, 0);
        error = spng_decode_row(ctx.get(), rawRow.data(), rawRow.size());
        if (error != 0 && error != SPNG_EOI)
            return spng_strerror(error);
        const PassGeometry& g = passes[interlaced ? row.pass : 0];
        const size_t first = size_t(row.row_num) * width * 4;
        pastPalette |= !(wide ? convertRow(rawRow.data(), format, g.x0, g.dx, width, m_wideSamples.data() + first)
                              : convertRow(rawRow.data(), format, g.x0, g.dx, width, m_samples.data() + first));
    }
    // The chunks after the image data are checked as well, and their faults come first.
    if (const int error = spng_decode_chunks(ctx.get()))
        return spng_strerror(error);
    if (pastPalette)
        return "a pixel refers past the end of the palette";
    return {};
}

void Image::reset(uint32_t newWidth, uint32_t newHeight, bool wideSamples)
{
    width = newWidth;
    height = newHeight;
    wide = wideSamples;
    interlaced = false;
    m_samples = std::vector<uint8_t>();
    m_wideSamples = std::vector<uint16_t>();
    if (wide)
        m_wideSamples.assign(pixelCount() * 4, 0);
    else
        m_samples.assign(pixelCount() * 4, 0);
}

} // namespace Engine
