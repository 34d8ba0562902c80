/*
 * Tests the PNG engine with Qt Test. Source files are built in memory with libpng, run through
 * Engine::optimise at levels 1 to 4, and each output is held to Check::compare, a strict libpng
 * read, a size bound and expectations on chunk layout. Helpers in the anonymous namespace write
 * pictures, take chunks apart, splice them and reassemble them with fresh CRCs, and read colour
 * chunks back. Each `_data` slot fills columns that the slot of the same name fetches row by row.
 * Other slots call BestSoFar, parallelFor and parallelInOrder directly, and cleanupTestCase checks
 * the deflater's fallback count once every slot has run.
 */
#include "PngWriter.h"
#include "check/ExactCheck.h"
#include "deflate/Deflater.h"
#include "engine/Engine.h"
#include "threads/ParallelFor.h"
#include "threads/ParallelInOrder.h"

#include <QDir>
#include <QTest>

#include <array>
#include <atomic>
#include <csetjmp>
#include <cstdlib>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <png.h>
#include <string>
#include <thread>
#include <zlib.h>

// Fixtures are written with libpng and outputs read back by the exact check on libpng, so
// the engine is checked against a decoder that is not its own.

using Bytes = std::vector<uint8_t>;
// Registers Bytes as a Qt metatype so that QTest::addColumn<Bytes> and QFETCH(Bytes, ...) can
// carry raw file bytes between a `_data` slot and its test.
Q_DECLARE_METATYPE(Bytes)

namespace {

using Rgba = std::array<uint16_t, 4>;

// A picture as libpng is to store it: samples in the file's own layout and depth.
struct Picture
{
    // The defaults give a 16 by 16 8-bit RGB picture. Every helper sets its own size and layout.
    uint32_t width = 16;
    uint32_t height = 16;
    int type = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    bool interlaced = false;
    // Row-major, pngChannels(type) values per pixel, already at `depth`. write() packs them as
    // they are and does not scale them.
    std::vector<uint16_t> samples; // the channels of each pixel, or its palette index
    // Written as PLTE only when non-empty.
    std::vector<png_color> palette;
    // Alpha for palette entries in order, from entry 0. Written as tRNS together with any key.
    std::vector<uint8_t> paletteAlpha;
    // A tRNS colour key: its gray field is used for grey images, its red, green and blue fields
    // for RGB.
    std::optional<png_color_16> key;
    // The bKGD colour. For palette images its index field names the entry.
    std::optional<png_color_16> background;
    std::optional<png_color_8> significantBits;
    // hIST counts, expected to hold one count per palette entry, since png_set_hIST is given only
    // the pointer.
    std::vector<uint16_t> histogram;
};

// A picture whose pixels come from pixel(x, y), taking as many samples as the type has.
Picture picture(
    int type, int depth, uint32_t width, uint32_t height, const std::function<Rgba(uint32_t, uint32_t)>& pixel)
{
    // Samples are appended pixel by pixel in row-major order, so sample k of pixel (x, y) sits at
    // (y * width + x) * channels + k.
    Picture p;
    p.type = type;
    p.depth = depth;
    p.width = width;
    p.height = height;
    const int channels = pngChannels(type);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const Rgba v = pixel(x, y);
            // Grey+alpha takes elements 0 and 3, so callers give alpha in the fourth slot for
            // every layout rather than the second.
            if (type == PNG_COLOR_TYPE_GRAY_ALPHA) {
                p.samples.insert(p.samples.end(), {v[0], v[3]});
            } else {
                // The first `channels` elements: one for grey or palette (the grey or the index),
                // three for RGB, four for RGBA. For example, RGB {10, 20, 30, 255} appends 10, 20,
                // 30.
                p.samples.insert(p.samples.end(), v.begin(), v.begin() + channels);
            }
        }
    }
    return p;
}

// libpng's write callback. It appends each block libpng emits to the Bytes that write() registered
// as the io pointer.
void writeToVector(png_structp png, png_bytep data, size_t size)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// Packs the samples into PNG rows, then has libpng write the header, the optional chunks and the
// image. Returns empty bytes if libpng raises an error.
Bytes write(const Picture& p)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const int channels = pngChannels(p.type);
    // Bits per row rounded up to whole bytes. For example, a 2-bit grey row of width 40 is (80 +
    // 7) / 8 = 10 bytes, and a 16-bit RGB row of width 32 is 192 bytes.
    const size_t rowBytes = (size_t(p.width) * channels * p.depth + 7) / 8;
    // Rows start zeroed because sub-byte samples are OR-ed into place below.
    std::vector<Bytes> rows(p.height, Bytes(rowBytes, 0));
    for (uint32_t y = 0; y < p.height; ++y) {
        for (size_t i = 0; i < size_t(p.width) * channels; ++i) {
            const uint16_t v = p.samples[y * p.width * channels + i];
            // 16-bit samples are stored big-endian, high byte first, as PNG requires.
            if (p.depth == 16) {
                rows[y][2 * i] = uint8_t(v >> 8);
                rows[y][2 * i + 1] = uint8_t(v);
            } else {
                // Depths below 16 pack from the most significant bit down. For example, at depth 2
                // sample i = 5 starts at bit 10, lands in byte 1 and is shifted by 8 - 2 - 2 = 4.
                // At depth 8 the shift is always 0. A sample must fit in `depth` bits, or it
                // spills into its neighbours.
                const size_t bit = i * p.depth;
                rows[y][bit / 8] |= uint8_t(v << (8 - p.depth - bit % 8));
            }
        }
    }
    std::vector<png_bytep> rowPointers;
    rowPointers.reserve(rows.size());
    for (Bytes& row : rows)
        rowPointers.push_back(row.data());
    // libpng reports errors by longjmp to here. The struct is freed and an empty result marks the
    // failure.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, writeToVector, nullptr);
    // A low zlib level, which leaves the fixtures loosely compressed.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, p.width, p.height, p.depth, p.type, p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!p.palette.empty())
        png_set_PLTE(png, info, p.palette.data(), int(p.palette.size()));
    // One tRNS carries both cases: palette alphas when given, and the key when set. With only
    // palette alphas, a zeroed colour fills the key argument, whose pointer is then null.
    if (!p.paletteAlpha.empty() || p.key) {
        png_color_16 key = p.key.value_or(png_color_16 {});
        png_set_tRNS(png, info, p.paletteAlpha.data(), int(p.paletteAlpha.size()), p.key ? &key : nullptr);
    }
    if (p.background)
        png_set_bKGD(png, info, &*p.background);
    if (p.significantBits)
        png_set_sBIT(png, info, &*p.significantBits);
    if (!p.histogram.empty())
        png_set_hIST(png, info, p.histogram.data());
    // png_write_png with PNG_TRANSFORM_IDENTITY writes the packed rows exactly as laid out, so the
    // file holds the samples as given.
    png_set_rows(png, info, rowPointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A read cursor over a byte vector for libpng's read callback. `at` is the offset of the next
// unread byte and never passes the vector's size.
struct Reader
{
    const Bytes* bytes;
    size_t at;
};

// libpng's read callback. A request for more bytes than remain raises png_error("truncated"),
// which longjmps to the reader's setjmp, so a cut file fails the read instead of reading past the
// end.
void readFromVector(png_structp png, png_bytep data, size_t size)
{
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    if (r->bytes->size() - r->at < size)
        png_error(png, "truncated");
    std::copy_n(r->bytes->data() + r->at, size, data);
    r->at += size;
}

// An error handler that stores libpng's message in the string passed as the error pointer, then
// longjmps with 1 so the caller's setjmp returns non-zero.
void keepError(png_structp png, png_const_charp message)
{
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

// Empty when libpng reads the whole file even when it takes what it would otherwise only
// warn about (a malformed or misplaced chunk, a bad checksum) as an error; else libpng's
// message.
std::string strictReadFault(const Bytes& bytes)
{
    // Reading starts at offset 0, the signature.
    Reader reader {&bytes, 0};
    std::string error;
    Bytes row;
    // keepError is the error handler, with `error` as its target, so the message survives the
    // longjmp.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, keepError, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        // A failure that leaves no message still returns a non-empty reason, so callers can test
        // for emptiness alone.
        return error.empty() ? "unreadable" : error;
    }
    png_set_read_fn(png, &reader, readFromVector);
    // Turns benign errors into hard errors. Together with the CRC action below, any chunk fault
    // ends the read.
    png_set_benign_errors(png, 0);
    // A CRC mismatch stops the read in critical and ancillary chunks alike, rather than being
    // warned about or ignored.
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_read_info(png, info);
    // Returns 7 for an Adam7 image and 1 otherwise. libpng then expects the full image height of
    // rows on every pass.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The row buffer is sized only after png_read_update_info, once interlace handling is taken
    // into account.
    row.resize(png_get_rowbytes(png, info));
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < png_get_image_height(png, info); ++y)
            png_read_row(png, row.data(), nullptr);
    }
    // Reading through IEND also checks the chunks after the image data, so a fault there is
    // reported as well.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return {};
}

// Chunks as the file holds them, for looking at and for splicing others in.
struct RawChunk
{
    // The four-letter chunk type as it appears in the file.
    std::string type;
    // The chunk's data only. Length and CRC are dropped on reading and rebuilt by assemble().
    Bytes data;
    // Compares type and data. The QCOMPARE of two std::optional<RawChunk> values relies on it.
    bool operator==(const RawChunk&) const = default;
};

// Walks the chunks after the 8-byte signature without checking CRCs. Each chunk takes 12 bytes of
// length, type and CRC plus its data, so the walk stops once fewer than 12 bytes remain.
std::vector<RawChunk> chunksOf(const Bytes& png)
{
    std::vector<RawChunk> chunks;
    for (size_t at = 8; at + 12 <= png.size();) {
        // Big-endian 32-bit length, the first four bytes of the chunk.
        const uint32_t length = uint32_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        chunks.push_back({std::string(png.begin() + at + 4, png.begin() + at + 8),
            Bytes(png.begin() + at + 8, png.begin() + at + 8 + length)});
        // Skips the length, type and CRC (12 bytes) plus the data to reach the next chunk.
        at += 12 + length;
    }
    return chunks;
}

// Writes the PNG signature and then each chunk with its length and a CRC computed over type and
// data. Assembled chunks always carry correct checksums, so tests that need a bad CRC flip bytes
// after assembling.
Bytes assemble(const std::vector<RawChunk>& chunks)
{
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Appends a 32-bit value big-endian, as PNG stores lengths and CRCs.
    auto put32 = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(uint8_t(v >> shift));
    };
    for (const RawChunk& c : chunks) {
        put32(uint32_t(c.data.size()));
        Bytes body(c.type.begin(), c.type.end());
        body.insert(body.end(), c.data.begin(), c.data.end());
        out.insert(out.end(), body.begin(), body.end());
        // zlib's crc32 is the CRC-32 that PNG specifies. It covers the type and the data but not
        // the length.
        put32(uint32_t(crc32(0, body.data(), uInt(body.size()))));
    }
    return out;
}

// The chunk types in file order, for comparing layouts with QCOMPARE.
QStringList typesOf(const Bytes& png)
{
    QStringList types;
    for (const RawChunk& c : chunksOf(png))
        types << QString::fromStdString(c.type);
    return types;
}

// Bytes of a literal, inner zeros included.
template<size_t N> Bytes text(const char (&s)[N])
{
    // N counts the terminating zero, so N - 1 keeps the inner zeros but not the terminator. For
    // example, "a\0b" gives the three bytes 'a', 0, 'b'.
    return Bytes(s, s + N - 1);
}

// The chunk of that type, inserted before the first chunk of type `before`.
Bytes withChunk(const Bytes& png, const std::string& before, const std::string& type, const Bytes& data)
{
    std::vector<RawChunk> chunks = chunksOf(png);
    // With no chunk of type `before`, find_if returns end() and the new chunk goes last. The other
    // chunks keep their order, and every CRC is rebuilt by assemble().
    auto at = std::find_if(chunks.begin(), chunks.end(), [&](const RawChunk& c) { return c.type == before; });
    chunks.insert(at, {type, data});
    return assemble(chunks);
}

// The image data split into IDAT chunks of at most `size` bytes, as many writers store it.
Bytes splitImageData(const Bytes& png, size_t size)
{
    // Chunks other than IDAT pass through unchanged and in order.
    std::vector<RawChunk> out;
    for (RawChunk& c : chunksOf(png)) {
        if (c.type != "IDAT") {
            out.push_back(c);
            continue;
        }
        // Cuts each IDAT's data into consecutive pieces. For example, 250 bytes at size 100 give
        // pieces of 100, 100 and 50. An empty IDAT produces no piece.
        for (size_t at = 0; at < c.data.size(); at += size)
            out.push_back({"IDAT", Bytes(c.data.begin() + at, c.data.begin() + std::min(c.data.size(), at + size))});
    }
    return assemble(out);
}

// The first chunk of that type in file order, or nullopt when there is none.
std::optional<RawChunk> chunk(const Bytes& png, const std::string& type)
{
    for (const RawChunk& c : chunksOf(png)) {
        if (c.type == type)
            return c;
    }
    return std::nullopt;
}

// IHDR data holds width (4 bytes), height (4), bit depth, colour type, compression, filter and
// interlace, so byte 9 is the colour type and byte 8 the depth. The file must have an IHDR, since
// the optional is dereferenced unchecked.
int colourType(const Bytes& png)
{
    return chunk(png, "IHDR")->data[9];
}

int bitDepth(const Bytes& png)
{
    return chunk(png, "IHDR")->data[8];
}

// An opaque 8-bit grey level with equal red, green and blue.
Rgba grey8(uint16_t v)
{
    return {v, v, v, 255};
}

// One of `count` colours at random, so that nothing but the layout decides the output.
Rgba randomColour(uint32_t x, uint32_t y, uint32_t count)
{
    // First hashes the position to one of `count` indices, then hashes that index to a colour. The
    // same position always gets the same colour, and a picture gets at most `count` distinct
    // colours.
    const uint32_t c = pixelHash(pixelHash(x, y) % count, 7);
    // The three low bytes of the hash become red, green and blue, and alpha is opaque.
    return {uint16_t(c & 255), uint16_t(c >> 8 & 255), uint16_t(c >> 16 & 255), 255};
}

// A palette picture whose sample at each position is index(x, y). It has no tRNS; callers add
// palette alphas themselves.
Picture paletteOf(uint32_t width, uint32_t height, int depth, const std::vector<png_color>& colours,
    const std::function<uint16_t(uint32_t, uint32_t)>& index)
{
    Picture p = picture(PNG_COLOR_TYPE_PALETTE, depth, width, height, [&](uint32_t x, uint32_t y) -> Rgba {
        return {index(x, y), 0, 0, 0};
    });
    p.palette = colours;
    return p;
}

// Entry i is the grey 255 - i, so the entries run from white downwards. For example,
// greyPalette(4) gives 255, 254, 253, 252.
std::vector<png_color> greyPalette(int count)
{
    std::vector<png_color> colours;
    colours.reserve(count);
    for (int i = 0; i < count; ++i)
        colours.push_back({uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i)});
    return colours;
}

struct Fixture
{
    // Also the test row name, so it must be unique among the fixtures.
    const char* name;
    Bytes png;
    int type; // expected at level 2
    // Expected bit depth at level 2, as with the type.
    int depth;
};

// One picture for each reduction and for each case where one must not be made.
std::vector<Fixture> fixtures()
{
    std::vector<Fixture> f;
    // Up to 4000 colours, well past a palette's 256, so only direct layouts fit.
    const auto manyColours = [](uint32_t x, uint32_t y) { return randomColour(x, y, 4000); };
    // Multiplying by 257 puts the 8-bit value in both bytes of a 16-bit sample (0x12 becomes
    // 0x1212). That is the condition under which 16 bits can be cut to 8 without change.
    auto wide = [](Rgba c) -> Rgba {
        return {uint16_t(c[0] * 257), uint16_t(c[1] * 257), uint16_t(c[2] * 257), 65535};
    };

    f.push_back({"16-bit RGB to 8",
        write(picture(PNG_COLOR_TYPE_RGB, 16, 32, 32, [&](uint32_t x, uint32_t y) { return wide(manyColours(x, y)); })),
        PNG_COLOR_TYPE_RGB, 8});
    {
        Picture p
            = picture(PNG_COLOR_TYPE_RGB, 16, 32, 32, [&](uint32_t x, uint32_t y) { return wide(manyColours(x, y)); });
        // 0x1234 has unequal bytes, so one such sample is enough to keep the whole image at 16
        // bits.
        p.samples[100] = 0x1234;
        f.push_back({"16-bit, one odd sample", write(p), PNG_COLOR_TYPE_RGB, 16});
    }
    f.push_back({"16-bit grey+alpha stays 16",
        write(picture(PNG_COLOR_TYPE_GRAY_ALPHA, 16, 20, 20,
            [](uint32_t x, uint32_t y) -> Rgba {
                // Hashed grey and alpha steps of 3000 (0x0bb8 at x = 1) give samples whose two
                // bytes differ, so neither 8 bits nor an opaque layout can hold them.
                return {uint16_t(pixelHash(x, y)), 0, 0, uint16_t(x * 3000)};
            })),
        PNG_COLOR_TYPE_GRAY_ALPHA, 16});
    f.push_back(
        {"opaque alpha dropped", write(picture(PNG_COLOR_TYPE_RGBA, 8, 32, 32, manyColours)), PNG_COLOR_TYPE_RGB, 8});
    // 16 by 32 pixels, with x + 16y running through every level 0 to 255 twice, so all 256 greys
    // appear.
    const auto allGreys = [](uint32_t x, uint32_t y) { return grey8(uint16_t((x + 16 * y) % 256)); };
    f.push_back({"RGB to grey", write(picture(PNG_COLOR_TYPE_RGB, 8, 16, 32, allGreys)), PNG_COLOR_TYPE_GRAY, 8});
    {
        Picture p = picture(PNG_COLOR_TYPE_RGB, 8, 16, 32, allGreys);
        // Pixel 40 is (8, 2), grey 40. Setting its green to 90 adds a 257th colour, so neither
        // grey nor a palette can hold the image, and it stays RGB.
        p.samples[3 * 40 + 1] = 90;
        f.push_back({"grey-looking, one coloured pixel", write(p), PNG_COLOR_TYPE_RGB, 8});
    }
    f.push_back({"grey 1-bit",
        write(picture(
            PNG_COLOR_TYPE_RGB, 8, 40, 24, [](uint32_t x, uint32_t y) { return grey8(pixelHash(x, y) % 2 * 255); })),
        PNG_COLOR_TYPE_GRAY, 1});
    // % 4 * 85 gives 0, 85, 170 and 255, the four 2-bit levels at 8 bits. The 16 and 17 steps
    // below do the same for 4 bits.
    f.push_back({"grey 2-bit",
        write(picture(
            PNG_COLOR_TYPE_GRAY, 8, 40, 24, [](uint32_t x, uint32_t y) { return grey8(pixelHash(x, y) % 4 * 85); })),
        PNG_COLOR_TYPE_GRAY, 2});
    f.push_back({"grey 4-bit",
        write(picture(
            PNG_COLOR_TYPE_GRAY, 8, 40, 24, [](uint32_t x, uint32_t y) { return grey8(pixelHash(x, y) % 16 * 17); })),
        PNG_COLOR_TYPE_GRAY, 4});
    // 18 is no multiple of 17, so this one pixel rules out 4-bit grey and the image stays 8-bit.
    f.push_back({"grey 8-bit values not on a 4-bit step",
        write(picture(PNG_COLOR_TYPE_GRAY, 8, 40, 24,
            [](uint32_t x, uint32_t y) { return grey8(x == 3 && y == 5 ? 18 : pixelHash(x, y) % 16 * 17); })),
        PNG_COLOR_TYPE_GRAY, 8});
    f.push_back({"palette 1-bit",
        write(picture(PNG_COLOR_TYPE_RGB, 8, 40, 24, [](uint32_t x, uint32_t y) { return randomColour(x, y, 2); })),
        PNG_COLOR_TYPE_PALETTE, 1});
    f.push_back({"palette 4-bit",
        write(picture(PNG_COLOR_TYPE_RGBA, 8, 40, 24, [](uint32_t x, uint32_t y) { return randomColour(x, y, 16); })),
        PNG_COLOR_TYPE_PALETTE, 4});
    f.push_back({"palette 8-bit, 256 colours",
        write(picture(PNG_COLOR_TYPE_RGB, 8, 64, 64, [](uint32_t x, uint32_t y) { return randomColour(x, y, 256); })),
        PNG_COLOR_TYPE_PALETTE, 8});
    // If the extra colour (1, 2, 3) is not among the other 256, it makes 257 colours, one too many
    // for a palette.
    f.push_back({"257 colours",
        write(picture(PNG_COLOR_TYPE_RGB, 8, 64, 64,
            [](uint32_t x, uint32_t y) {
                return x == 63 && y == 63 ? Rgba {1, 2, 3, 255} : randomColour(x, y, 256);
            })),
        PNG_COLOR_TYPE_RGB, 8});
    // Pixels with red below 128 take their green as alpha, so the 40 colours need palette alphas,
    // and 40 entries need 8-bit indices.
    f.push_back({"translucent palette",
        write(picture(PNG_COLOR_TYPE_RGBA, 8, 40, 24,
            [](uint32_t x, uint32_t y) {
                Rgba c = randomColour(x, y, 40);
                c[3] = uint16_t(c[0] < 128 ? c[1] : 255);
                return c;
            })),
        PNG_COLOR_TYPE_PALETTE, 8});
    // Pixels with x + y a multiple of 5 are fully transparent in the single colour (9, 9, 200).
    // The rest are opaque and of many colours.
    const auto keyed = [](uint32_t x, uint32_t y) {
        return (x + y) % 5 == 0 ? Rgba {9, 9, 200, 0} : randomColour(x, y, 4000);
    };
    f.push_back({"one transparent colour as tRNS", write(picture(PNG_COLOR_TYPE_RGBA, 8, 32, 32, keyed)),
        PNG_COLOR_TYPE_RGB, 8});
    f.push_back({"transparent pixels of two colours keep alpha",
        write(picture(PNG_COLOR_TYPE_RGBA, 8, 32, 32,
            [&](uint32_t x, uint32_t y) {
                // (1, 0) is not a keyed pixel, so this adds a second transparent colour, which a
                // single key cannot describe.
                return x == 1 && y == 0 ? Rgba {1, 1, 1, 0} : keyed(x, y);
            })),
        PNG_COLOR_TYPE_RGBA, 8});
    f.push_back({"transparent colour also opaque keeps alpha",
        write(picture(PNG_COLOR_TYPE_RGBA, 8, 32, 32,
            [&](uint32_t x, uint32_t y) {
                // The key colour now also appears opaque at (1, 0), and a key would make that
                // pixel transparent too.
                return x == 1 && y == 0 ? Rgba {9, 9, 200, 255} : keyed(x, y);
            })),
        PNG_COLOR_TYPE_RGBA, 8});
    {
        Picture p = picture(
            PNG_COLOR_TYPE_GRAY, 8, 40, 24, [](uint32_t x, uint32_t y) { return grey8(pixelHash(x, y) % 4 * 85); });
        // Key 170 is 2-bit level 2 (170 / 85), so the key must be carried into the 2-bit layout.
        p.key = png_color_16 {0, 0, 0, 0, 170};
        f.push_back({"grey with a transparent level, 2-bit", write(p), PNG_COLOR_TYPE_GRAY, 2});
    }
    {
        std::vector<png_color> colours;
        colours.reserve(256);
        for (int i = 0; i < 256; ++i)
            colours.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
        Picture p
            = paletteOf(40, 24, 8, colours, [](uint32_t x, uint32_t y) { return uint16_t(pixelHash(x, y) % 3 * 100); });
        f.push_back({"palette, unused entries dropped", write(p), PNG_COLOR_TYPE_PALETTE, 2});
    }
    {
        Picture p = paletteOf(
            40, 24, 8, greyPalette(256), [](uint32_t x, uint32_t y) { return uint16_t(pixelHash(x, y) % 4 * 85); });
        f.push_back({"palette of grey steps to grey 2-bit", write(p), PNG_COLOR_TYPE_GRAY, 2});
    }
    {
        Picture p
            = picture(PNG_COLOR_TYPE_RGBA, 8, 40, 24, [](uint32_t x, uint32_t y) { return randomColour(x, y, 9); });
        // Nine colours need 4-bit indices. The interlace byte must survive, as reductions()
        // checks.
        p.interlaced = true;
        f.push_back({"interlaced palette 4-bit", write(p), PNG_COLOR_TYPE_PALETTE, 4});
    }
    {
        // 33 by 17 makes rows of 33 bits at 1 bit and leaves Adam7 passes of uneven sizes.
        Picture p = picture(PNG_COLOR_TYPE_RGB, 16, 33, 17,
            [&](uint32_t x, uint32_t y) { return wide(grey8(pixelHash(x, y) % 2 * 255)); });
        p.interlaced = true;
        f.push_back({"interlaced 16-bit to grey 1-bit, odd size", write(p), PNG_COLOR_TYPE_GRAY, 1});
    }
    {
        Picture p = picture(PNG_COLOR_TYPE_RGBA, 16, 9, 7, [](uint32_t x, uint32_t y) -> Rgba {
            return {uint16_t(pixelHash(x, y)), uint16_t(x * 999), uint16_t(y * 777), uint16_t(pixelHash(y, x))};
        });
        p.interlaced = true;
        f.push_back({"interlaced 16-bit RGBA", write(p), PNG_COLOR_TYPE_RGBA, 16});
    }
    f.push_back({"1 by 1",
        write(picture(PNG_COLOR_TYPE_RGBA, 16, 1, 1,
            [](uint32_t, uint32_t) -> Rgba {
                return {65535, 0, 0, 65535};
            })),
        PNG_COLOR_TYPE_RGB, 8});
    return f;
}

// Runs the engine with the given level and thread count. The other option fields, which some tests
// set to an idle-thread counter or a BestSoFar, keep their defaults.
Engine::Result optimise(const Bytes& png, int level = 2, int threads = 1)
{
    return Engine::optimise(png, {level, threads});
}

// The output holds the source's pixels by the exact check's reading, colours of
// transparent pixels included, reads strictly with libpng, and is no larger.
void checkSamePicture(const Bytes& source, const Bytes& output)
{
    std::string reason;
    // `reason` is filled by the check when the pictures differ, and becomes the failure message.
    QVERIFY2(Check::compare(source, output, &reason) == Check::Verdict::Same, reason.c_str());
    const std::string fault = strictReadFault(output);
    QVERIFY2(fault.empty(), fault.c_str());
    // QVERIFY returns only from this helper, so the caller's own checks after a failure here still
    // run, and the failure is still recorded.
    QVERIFY(output.size() <= source.size());
}

// Returns empty bytes when the file cannot be opened, which callers test for.
Bytes readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    return Bytes(data.begin(), data.end());
}

// An iCCP chunk's data: a profile header that libpng accepts, for the colour space "RGB " or
// "GRAY", and no tags; noise after it, since libpng takes a short chunk for a broken one.
Bytes iccProfile(const char* space)
{
    // A 128-byte header, a zero tag count, then noise from byte 132 to 332.
    Bytes profile(332, 0);
    for (size_t i = 132; i < profile.size(); ++i)
        profile[i] = uint8_t(pixelHash(uint32_t(i), 0));
    const auto put = [&](size_t at, const char* text) { std::copy_n(text, 4, profile.begin() + long(at)); };
    // The profile size, 332, big-endian in the first four bytes, of which only the low two are
    // non-zero.
    profile[2] = 332 >> 8;
    profile[3] = 332 & 255;
    profile[8] = 2;
    // Device class, colour space, connection space and the 'acsp' signature at their header
    // offsets 12, 16, 20 and 36.
    put(12, "mntr");
    put(16, space);
    put(20, "XYZ ");
    put(36, "acsp");
    const Bytes d50 = {0, 0, 0xf6, 0xd6, 0, 1, 0, 0, 0, 0, 0xd3, 0x2d};
    std::copy(d50.begin(), d50.end(), profile.begin() + 68);
    // compressBound gives zlib's worst case, and compress then writes the real length back into
    // `size`.
    uLongf size = compressBound(uLong(profile.size()));
    // The iCCP prefix: the name "icc", its zero terminator and a zero compression method byte, 5
    // bytes in all, before the zlib stream.
    Bytes chunk = text("icc\0\0");
    chunk.resize(chunk.size() + size);
    compress(chunk.data() + 5, &size, profile.data(), uLong(profile.size()));
    // Trims the buffer to the prefix plus the compressed length that compress reported.
    chunk.resize(5 + size);
    return chunk;
}

// The colour chunks as libpng reads them, strictly, in terms of the picture: the background
// as a 16-bit colour, the histogram's counts by palette colour.
struct ColourChunks
{
    // Red, green and blue at 16 bits, whatever the file's layout, so that a palette background and
    // an RGB one compare equal.
    std::optional<std::array<uint16_t, 3>> background;
    std::optional<png_color_8> significantBits;
    // Keyed by the palette entry's colour and alpha, so counts still compare after the entries are
    // reordered. Entries that share both are summed.
    std::map<Rgba, uint32_t> histogram;
};

// Reads the header chunks with libpng and returns nullopt on any libpng error. Benign errors are
// made hard, as in strictReadFault.
std::optional<ColourChunks> colourChunks(const Bytes& bytes)
{
    Reader reader {&bytes, 0};
    ColourChunks c;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    png_set_read_fn(png, &reader, readFromVector);
    png_set_benign_errors(png, 0);
    png_read_info(png, info);
    const int depth = png_get_bit_depth(png, info);
    // Stay null or zero when the file has no PLTE or no tRNS, so entry() then reads alpha 255.
    png_colorp palette = nullptr;
    int entries = 0;
    png_get_PLTE(png, info, &palette, &entries);
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    png_color_16p key = nullptr;
    png_get_tRNS(png, info, &alphas, &alphaCount, &key);
    // An entry's colour with its tRNS alpha, or 255 past the end of the tRNS entries.
    const auto entry = [&](int i) -> Rgba {
        const png_color& e = palette[i];
        return {e.red, e.green, e.blue, uint16_t(i < alphaCount ? alphas[i] : 255)};
    };
    png_color_16p background = nullptr;
    if (png_get_bKGD(png, info, &background)) {
        const int type = png_get_color_type(png, info);
        // Scales a sample of `depth` bits to 16. For example, at depth 2 it is 65535 / 3 = 21845,
        // so level 2 becomes 43690 (0xaaaa); at depth 8 it is 257; at depth 16 it is 1.
        const uint32_t scale = depth == 16 ? 1 : 65535 / ((1u << depth) - 1);
        if (type == PNG_COLOR_TYPE_PALETTE) {
            const Rgba e = entry(background->index);
            // A palette background names an entry, whose 8-bit colour is widened by 257 like any
            // other.
            c.background = {uint16_t(e[0] * 257), uint16_t(e[1] * 257), uint16_t(e[2] * 257)};
        } else if (type & PNG_COLOR_MASK_COLOR) {
            c.background = {uint16_t(background->red * scale), uint16_t(background->green * scale),
                uint16_t(background->blue * scale)};
        } else {
            // Grey bKGD uses only the gray field, repeated across the three channels for
            // comparison.
            const uint16_t grey = uint16_t(background->gray * scale);
            c.background = {grey, grey, grey};
        }
    }
    png_color_8p bits = nullptr;
    // Kept as stored. layoutChunksReadBack maps it to channels by the file's layout.
    if (png_get_sBIT(png, info, &bits))
        c.significantBits = *bits;
    png_uint_16p counts = nullptr;
    // Sums counts by colour, one count per palette entry.
    if (png_get_hIST(png, info, &counts)) {
        for (int i = 0; i < entries; ++i)
            c.histogram[entry(i)] += counts[i];
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return c;
}

} // namespace

class TestPngEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One row per fixture, carrying the layout expected at level 2.
    void reductions_data()
    {
        QTest::addColumn<Bytes>("source");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("depth");
        for (const Fixture& f : fixtures())
            QTest::newRow(f.name) << f.png << f.type << f.depth;
    }

    void reductions()
    {
        QFETCH(Bytes, source);
        QFETCH(int, type);
        QFETCH(int, depth);
        // At the default level 2, on one thread.
        const Engine::Result result = optimise(source);
        QCOMPARE(result.status, Engine::Result::Status::Smaller);
        QCOMPARE(colourType(result.bytes), type);
        QCOMPARE(bitDepth(result.bytes), depth);
        // IHDR byte 12, the interlace method, must match the source's.
        QCOMPARE(chunk(result.bytes, "IHDR")->data[12], chunk(source, "IHDR")->data[12]);
        checkSamePicture(source, result.bytes);
        // Every smaller result must name the method that produced it.
        QVERIFY(!result.method.empty());
    }

    // Every level on every fixture, interlaced or not: same pixels, never larger.
    void roundTrip_data()
    {
        QTest::addColumn<Bytes>("source");
        QTest::addColumn<int>("level");
        for (const Fixture& f : fixtures()) {
            // Four rows per fixture, one for each level from 1 to 4.
            for (int level = 1; level <= 4; ++level)
                QTest::addRow("%s, level %d", f.name, level) << f.png << level;
        }
    }

    void roundTrip()
    {
        QFETCH(Bytes, source);
        QFETCH(int, level);
        // A file the engine cannot shrink may come back Unchanged, but it must still hold the same
        // picture and never be Invalid.
        const Engine::Result result = optimise(source, level);
        QVERIFY(result.status == Engine::Result::Status::Smaller || result.status == Engine::Result::Status::Unchanged);
        checkSamePicture(source, result.bytes);
        // Engine::ancillaryChunksKept must accept the pair. Its own rules are tested in
        // ancillaryChunksKept() at the end.
        QVERIFY(Engine::ancillaryChunksKept(source, result.bytes));
        QCOMPARE(chunk(result.bytes, "IHDR")->data[12], chunk(source, "IHDR")->data[12]);
    }

    // Each level makes every file of the suite no larger than the level below it does.
    void levelsNeverLarger()
    {
        // TAMBERLOW_TEST_DATA is a path given at build time.
        const QDir suite(QStringLiteral(TAMBERLOW_TEST_DATA "/pngsuite"));
        QStringList larger;
        for (const QString& name : suite.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name)) {
            const Bytes source = readFile(suite.filePath(name));
            // Starts from the source size, so level 1 is held to the source and each later level
            // to the level before it.
            size_t below = source.size();
            for (int level = 1; level <= 4; ++level) {
                const Engine::Result result = optimise(source, level);
                // A refused file is skipped from there on, with no sizes compared.
                if (result.status == Engine::Result::Status::Invalid)
                    break;
                if (result.bytes.size() > below)
                    larger << QStringLiteral("%1 at level %2: %3 bytes, %4 below")
                                  .arg(name)
                                  .arg(level)
                                  .arg(result.bytes.size())
                                  .arg(below);
                below = result.bytes.size();
            }
        }
        // Collects every offender before failing, so one run lists them all.
        QVERIFY2(larger.isEmpty(), qPrintable(larger.join(QStringLiteral("; "))));
    }

    // What the engine offers on the way, for a caller that may stop it early, ends with a
    // file as small as its result; where it finds nothing smaller, nothing is offered.
    void bestSoFarEndsWithTheResult()
    {
        for (const Fixture& f : fixtures()) {
            for (int level = 1; level <= 4; ++level) {
                Engine::BestSoFar best;
                // The fields are level, threads, an idle-thread counter (none) and the BestSoFar
                // that receives offers.
                const Engine::Result result = Engine::optimise(f.png, {level, 1, nullptr, &best});
                const Engine::Result kept = best.take();
                if (result.status == Engine::Result::Status::Smaller) {
                    QCOMPARE(kept.bytes.size(), result.bytes.size());
                    checkSamePicture(f.png, kept.bytes);
                } else {
                    // A BestSoFar that kept nothing gives back a result with status Invalid.
                    QCOMPARE(kept.status, Engine::Result::Status::Invalid);
                }
            }
        }
    }

    // The smallest offer is kept, whatever their order, and taken once.
    void bestSoFarKeepsTheSmallest()
    {
        const auto smaller = [](size_t size) {
            Engine::Result r;
            r.status = Engine::Result::Status::Smaller;
            r.bytes.resize(size);
            return r;
        };
        Engine::BestSoFar best;
        // An empty BestSoFar would keep a result of any size.
        QVERIFY(best.wouldKeep(1000));
        best.offer(smaller(20));
        best.offer(smaller(30));
        // A default Result, which is not Smaller, does not replace the 20-byte one.
        best.offer(Engine::Result()); // no encoding
        // The kept result is 20 bytes, so only a strictly smaller one would be kept: 20 is
        // refused, 19 accepted.
        QVERIFY(!best.wouldKeep(20));
        QVERIFY(best.wouldKeep(19));
        best.offer(smaller(10));
        QCOMPARE(best.take().bytes.size(), size_t(10));
        // take() empties it, so a second take returns Invalid.
        QCOMPARE(best.take().status, Engine::Result::Status::Invalid);
    }

    void moreThreadsSameBytes()
    {
        // Level 3 on one thread and on four must give identical bytes for every fixture.
        for (const Fixture& f : fixtures())
            QVERIFY2(optimise(f.png, 3, 1).bytes == optimise(f.png, 3, 4).bytes, f.name);
    }

    // A large drawing goes level 4's way for large data: zopfli over megabyte parts, idle
    // processors taken on. Same pixels, zopfli's stream, no larger than level 3's, and the
    // same bytes whatever the threads.
    void largeDrawingAtLevel4()
    {
        const auto drawing = [](uint32_t x, uint32_t y) -> Rgba {
            // Colours are set per 40 by 25 cell. Cells with a hash divisible by 5 get diagonal
            // stripes in four darker reds.
            const uint32_t cell = pixelHash(x / 40, y / 25);
            if (cell % 5 == 0 && (x + y) % 7 < 2)
                return {uint8_t(pixelHash(x, y) % 4 * 60), 30, 30, 255};
            return {uint16_t(cell % 200), uint16_t(cell / 200 % 200), uint16_t((x / 40 + y / 25) % 256), 255};
        };
        // 720 by 500 RGB is 1,080,000 bytes of samples before filter bytes, enough for the
        // engine's large-data path.
        const Bytes png = write(picture(PNG_COLOR_TYPE_RGB, 8, 720, 500, drawing));
        const Engine::Result three = optimise(png, 3), four = optimise(png, 4);
        checkSamePicture(png, four.bytes);
        QVERIFY2(four.method.ends_with("zopfli"), four.method.c_str());
        QVERIFY(four.bytes.size() <= three.bytes.size());
        // Three idle processors offered on a one-thread run must not change the bytes.
        const std::atomic<int> idle {3};
        QVERIFY(Engine::optimise(png, {4, 1, &idle}).bytes == four.bytes);
    }

    // A large image's filters are tried on bands of its rows: the bands fall alike on every
    // layout (a palette one among them) and on every pass of an interlaced image; the
    // winner is then filtered whole. Same pixels, and the same bytes whatever the threads.
    void largeImageTriedOnSample_data()
    {
        QTest::addColumn<bool>("interlaced");
        QTest::addColumn<int>("level");
        // Two plain rows at levels 1 and 2, and one interlaced row at level 1.
        QTest::newRow("plain, level 1") << false << 1;
        QTest::newRow("plain, level 2") << false << 2;
        QTest::newRow("interlaced, level 1") << true << 1;
    }

    void largeImageTriedOnSample()
    {
        QFETCH(bool, interlaced);
        QFETCH(int, level);
        const auto fewColours = [](uint32_t x, uint32_t y) -> Rgba {
            // Blocks of 30 by 20 shifted along diagonal bands, giving at most 180 colours, so a
            // palette is among the layouts.
            const uint32_t k = (pixelHash(x / 30, y / 20) + (x + y) / 64) % 180;
            return {uint16_t(k), uint16_t(k * 7 % 256), uint16_t(k * 13 % 256), 255};
        };
        // 1200 by 700 RGBA, large enough for filters to be tried on bands of rows.
        Picture p = picture(PNG_COLOR_TYPE_RGB_ALPHA, 8, 1200, 700, fewColours);
        p.interlaced = interlaced;
        const Bytes png = write(p);
        const Engine::Result one = optimise(png, level, 1);
        QCOMPARE(one.status, Engine::Result::Status::Smaller);
        checkSamePicture(png, one.bytes);
        // Three threads must give the bytes of one.
        QVERIFY(optimise(png, level, 3).bytes == one.bytes);
    }

    // Layout chunks follow the new layout, or the layout is not taken.
    void layoutChunks_data()
    {
        QTest::addColumn<Bytes>("source");
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("converted"); // chunk type, then its expected data in hex
        const auto colours40 = [](uint32_t x, uint32_t y) { return randomColour(x, y, 40); };

        // 40 colours in RGB, so level 2 moves the image to a palette.
        Picture p = picture(PNG_COLOR_TYPE_RGB, 8, 40, 24, colours40);
        const Rgba used = randomColour(0, 0, 40);
        // The background is the colour at (0, 0), which the image certainly uses.
        p.background = png_color_16 {0, used[0], used[1], used[2], 0};
        Bytes png = write(p);
        // Runs the engine here to learn which palette index that colour received, since the
        // expected bKGD depends on the new palette's order.
        const Bytes out = optimise(png).bytes;
        const RawChunk plte = *chunk(out, "PLTE");
        int index = 0;
        // Scans PLTE three bytes at a time for the background colour.
        while (!std::equal(plte.data.begin() + 3 * index, plte.data.begin() + 3 * index + 3,
            Bytes {uint8_t(used[0]), uint8_t(used[1]), uint8_t(used[2])}.begin()))
            ++index;
        QTest::newRow("bKGD of a used colour: its palette index")
            << png << PNG_COLOR_TYPE_PALETTE << QStringList {"bKGD", QString::asprintf("%02x", index)};

        p.background = png_color_16 {0, 1, 2, 3, 0};
        // With the 40 colours in entries 0 to 39, the unused background (1, 2, 3) becomes entry
        // 40, hex 28, and the last entry of PLTE.
        QTest::newRow("bKGD of another colour: added last")
            << write(p) << PNG_COLOR_TYPE_PALETTE << QStringList {"bKGD", "28", "PLTE-last", "010203"};

        // 256 colours fill the palette, so the background cannot be added, and the image stays RGB
        // with a 16-bit-per-channel bKGD.
        p = picture(PNG_COLOR_TYPE_RGB, 8, 64, 64, [](uint32_t x, uint32_t y) { return randomColour(x, y, 256); });
        p.background = png_color_16 {0, 1, 2, 3, 0};
        QTest::newRow("bKGD not in a full palette: no palette")
            << write(p) << PNG_COLOR_TYPE_RGB << QStringList {"bKGD", "000100020003"};

        p = picture(
            PNG_COLOR_TYPE_RGB, 8, 40, 24, [](uint32_t x, uint32_t y) { return grey8(pixelHash(x, y) % 4 * 85); });
        // 170 at 2 bits is level 2, so the grey bKGD is the two bytes 0002.
        p.background = png_color_16 {0, 170, 170, 170, 0};
        QTest::newRow("grey bKGD at 2 bits") << write(p) << PNG_COLOR_TYPE_GRAY << QStringList {"bKGD", "0002"};
        // Blue 171 makes the background no longer grey. The 4 greys plus this colour become a
        // palette whose entry 4 is aaaaab.
        p.background = png_color_16 {0, 170, 170, 171, 0};
        QTest::newRow("coloured bKGD keeps colour")
            << write(p) << PNG_COLOR_TYPE_PALETTE << QStringList {"bKGD", "04", "PLTE-last", "aaaaab"};

        p.background.reset();
        // sBIT of 2 in each RGB channel becomes one grey byte, 02, once the image is grey.
        p.significantBits = png_color_8 {2, 2, 2, 2, 0};
        QTest::newRow("sBIT to grey") << write(p) << PNG_COLOR_TYPE_GRAY << QStringList {"sBIT", "02"};

        p = picture(PNG_COLOR_TYPE_RGBA, 16, 20, 20, [](uint32_t x, uint32_t y) -> Rgba {
            // Samples are multiples of 257 and alpha is opaque, so the image becomes RGB.
            return {uint16_t(pixelHash(x, y) % 256 * 257), 0, uint16_t(x * 257), 65535};
        });
        // Red's 12 significant bits keep 16-bit samples. The sBIT is written with three bytes, 0c
        // 08 08, once the alpha channel is gone.
        p.significantBits = png_color_8 {12, 8, 8, 0, 16};
        QTest::newRow("sBIT over 8 keeps 16 bits") << write(p) << PNG_COLOR_TYPE_RGB << QStringList {"sBIT", "0c0808"};

        p = paletteOf(40, 24, 8, greyPalette(6),
            [](uint32_t x, uint32_t y) { return uint16_t(y == 0 && x < 2 ? 1 + 2 * x : pixelHash(x, y) % 3 + 1); });
        p.palette[1] = {200, 0, 0};
        // Counts by entry: 1 has 100 (0x0064), 2 has 200 (0x00c8) and 3 has 300 (0x012c). In the
        // new order 1, 3, 2 that gives the expected 0064 012c 00c8.
        p.histogram = {9, 100, 200, 300, 9, 9};
        // Dark to light, which is also the order of appearance: red (entry 1), 252 (entry 3),
        // 253 (entry 2); the others unused.
        QTest::newRow("hIST follows the palette")
            << write(p) << PNG_COLOR_TYPE_PALETTE << QStringList {"hIST", "0064012c00c8", "PLTE", "c80000fcfcfcfdfdfd"};
    }

    void layoutChunks()
    {
        QFETCH(Bytes, source);
        QFETCH(int, type);
        QFETCH(QStringList, converted);
        const Engine::Result result = optimise(source);
        QCOMPARE(colourType(result.bytes), type);
        checkSamePicture(source, result.bytes);
        QVERIFY(Engine::ancillaryChunksKept(source, result.bytes));
        // The list holds pairs: a chunk type, then its expected data in hex.
        for (int i = 0; i < converted.size(); i += 2) {
            // A "-last" suffix means only the chunk's last three bytes are compared, the final
            // PLTE entry. chopped(5) strips the suffix before the lookup.
            const bool last = converted[i].endsWith("-last");
            const std::optional<RawChunk> c = chunk(result.bytes, converted[i].chopped(last ? 5 : 0).toStdString());
            QVERIFY2(c, qPrintable(converted[i]));
            const Bytes data = last ? Bytes(c->data.end() - 3, c->data.end()) : c->data;
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size())).toHex(),
                converted[i + 1].toLatin1());
        }
    }

    // The converted colour chunks read back by libpng, strictly, at every level, say what
    // the source's say: the same background colour, the same count for each colour of the
    // histogram, and no fewer significant bits in any colour channel.
    void layoutChunksReadBack_data()
    {
        QTest::addColumn<Bytes>("source");
        const auto colours40 = [](uint32_t x, uint32_t y) { return randomColour(x, y, 40); };
        Picture p = picture(PNG_COLOR_TYPE_RGB, 8, 40, 24, colours40);
        const Rgba used = randomColour(0, 0, 40);
        p.background = png_color_16 {0, used[0], used[1], used[2], 0};
        // sBIT 5, 6, 5 must survive the move to a palette with no channel losing bits.
        p.significantBits = png_color_8 {5, 6, 5, 0, 0};
        QTest::newRow("RGB to palette, bKGD of a used colour") << write(p);
        p.background = png_color_16 {0, 1, 2, 3, 0};
        QTest::newRow("RGB to palette, bKGD of another colour") << write(p);

        p = picture(PNG_COLOR_TYPE_RGBA, 8, 32, 32, [](uint32_t x, uint32_t y) {
            return (x + y) % 5 == 0 ? Rgba {9, 9, 200, 0} : randomColour(x, y, 4000);
        });
        // The background is the transparent colour itself, so after the move to RGB with a key,
        // bKGD names the key's colour.
        p.background = png_color_16 {0, 9, 9, 200, 0};
        p.significantBits = png_color_8 {7, 7, 7, 0, 1};
        QTest::newRow("RGBA to RGB and a key, bKGD of the key") << write(p);

        p = picture(PNG_COLOR_TYPE_RGB, 16, 40, 24, [](uint32_t x, uint32_t y) {
            const uint16_t v = uint16_t(pixelHash(x, y) % 4 * 85 * 257);
            return Rgba {v, v, v, 65535};
        });
        // 0xaaaa is 2-bit level 2 widened to 16 bits (2 × 21845), so a grey 2-bit output must read
        // back as the same 16-bit background.
        p.background = png_color_16 {0, 0xaaaa, 0xaaaa, 0xaaaa, 0};
        p.significantBits = png_color_8 {2, 2, 2, 0, 0};
        QTest::newRow("16-bit RGB to grey 2-bit") << write(p);

        p = picture(PNG_COLOR_TYPE_GRAY, 4, 40, 24,
            [](uint32_t x, uint32_t y) { return grey8(uint16_t((x / 4 + y / 3) % 16)); });
        // Key 5, background 9 and 3 significant grey bits in a 4-bit grey image that is expected
        // to keep its layout.
        p.key = png_color_16 {0, 0, 0, 0, 5};
        p.background = png_color_16 {0, 0, 0, 0, 9};
        p.significantBits = png_color_8 {0, 0, 0, 3, 0};
        QTest::newRow("grey 4-bit with a key stays") << write(p);

        p = paletteOf(40, 24, 8, greyPalette(6),
            [](uint32_t x, uint32_t y) { return uint16_t(y == 0 && x < 2 ? 1 + 2 * x : pixelHash(x, y) % 3 + 1); });
        p.palette[1] = {200, 0, 0};
        // Entry 1 is translucent at 100 and entry 3 transparent. Entries 0 and 2 are opaque, and 4
        // and 5 have no alpha.
        p.paletteAlpha = {255, 100, 255, 0};
        p.histogram = {9, 100, 200, 300, 9, 9};
        // The background names entry 4, which no pixel uses.
        p.background = png_color_16 {4, 0, 0, 0, 0};
        QTest::newRow("palette reordered, with hIST and bKGD of an unused entry") << write(p);

        p = paletteOf(
            40, 24, 8, greyPalette(256), [](uint32_t x, uint32_t y) { return uint16_t(pixelHash(x, y) % 4 * 85); });
        // Index 85 is grey 170, 2-bit level 2, so the grey output's bKGD must read back as 0xaaaa.
        p.background = png_color_16 {85, 0, 0, 0, 0};
        p.significantBits = png_color_8 {2, 2, 2, 0, 0};
        QTest::newRow("palette of grey steps to grey 2-bit") << write(p);
    }

    void layoutChunksReadBack()
    {
        QFETCH(Bytes, source);
        // The source itself must read cleanly, or there is nothing to compare against.
        const std::optional<ColourChunks> in = colourChunks(source);
        QVERIFY(in);
        for (int level = 1; level <= 4; ++level) {
            const Engine::Result result = optimise(source, level);
            QCOMPARE(result.status, Engine::Result::Status::Smaller);
            checkSamePicture(source, result.bytes);
            const std::optional<ColourChunks> out = colourChunks(result.bytes);
            QVERIFY(out);
            // Background colours compare as 16-bit triples, whatever layout each file has.
            QCOMPARE(out->background, in->background);
            QCOMPARE(out->significantBits.has_value(), in->significantBits.has_value());
            if (in->significantBits) {
                // Maps sBIT to three channels, so that a grey file's single gray value compares
                // with a colour file's red, green and blue.
                const auto channels = [&](const Bytes& png, const png_color_8& bits) {
                    const bool colour = colourType(png) & PNG_COLOR_MASK_COLOR;
                    return colour ? std::array {bits.red, bits.green, bits.blue}
                                  : std::array {bits.gray, bits.gray, bits.gray};
                };
                const auto before = channels(source, *in->significantBits);
                const auto after = channels(result.bytes, *out->significantBits);
                for (size_t c = 0; c < 3; ++c)
                    QVERIFY(after[c] >= before[c]);
            }
            // Either both files have a histogram or neither has.
            QCOMPARE(out->histogram.empty(), in->histogram.empty());
            for (const auto& [colour, count] : out->histogram) {
                const auto found = in->histogram.find(colour);
                // Every colour counted in the output has the source's count, and a colour the
                // source does not count must have zero.
                QCOMPARE(count, found == in->histogram.end() ? 0u : found->second);
            }
        }
    }

    // A drawing whose neighbouring pixels have neighbouring colours in the order they first
    // appear, but not in lightness: that order is tried too, and wins where it is the best
    // order tried. Translucent entries still come first, so that tRNS stays short.
    void paletteInOrderOfAppearance()
    {
        std::vector<Rgba> colours;
        // 120 hashed colours, all opaque apart from colour 100, which is made transparent below.
        for (uint32_t i = 0; i < 120; ++i) {
            const uint32_t c = pixelHash(i, 3);
            colours.push_back({uint16_t(c & 255), uint16_t(c >> 8 & 255), uint16_t(c >> 16 & 255), 255});
        }
        colours[100][3] = 0;
        const Bytes png = write(picture(PNG_COLOR_TYPE_RGBA, 8, 120, 90,
            [&](uint32_t x, uint32_t y) { return colours[(x * x + y * y) / 121 % 120]; }));
        for (int level = 1; level <= 2; ++level) {
            const Bytes out = optimise(png, level).bytes;
            QCOMPARE(colourType(out), PNG_COLOR_TYPE_PALETTE);
            // tRNS holds only the alpha of entry 0. Every opaque entry comes after it, so no alpha
            // needs to be written for them.
            QCOMPARE(chunk(out, "tRNS")->data, Bytes {0});
            const Bytes plte = chunk(out, "PLTE")->data;
            const Rgba& clear = colours[100];
            // Entry 0 is the transparent colour.
            QCOMPARE(Bytes(plte.begin(), plte.begin() + 3),
                (Bytes {uint8_t(clear[0]), uint8_t(clear[1]), uint8_t(clear[2])}));
            // Colours other than the transparent one, in the row-major order in which they first
            // appear.
            std::vector<size_t> seen;
            for (uint32_t y = 0; y < 90; ++y) {
                for (uint32_t x = 0; x < 120; ++x) {
                    const size_t c = (x * x + y * y) / 121 % 120;
                    if (c != 100 && std::find(seen.begin(), seen.end(), c) == seen.end())
                        seen.push_back(c);
                }
            }
            for (size_t i = 0; i < seen.size(); ++i) {
                const Rgba& c = colours[seen[i]];
                // Entry i + 1 of PLTE must be the i-th colour seen, directly after the transparent
                // entry.
                QCOMPARE(Bytes(plte.begin() + 3 * (i + 1), plte.begin() + 3 * (i + 2)),
                    (Bytes {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2])}));
            }
            checkSamePicture(png, out);
        }
    }

    // A diagram of short gradients, each a run of a chain of random colours from a random
    // place in it: neither first appearance nor lightness follows the chain, but the colours
    // that touch most often do, and the higher levels find that order.
    void paletteOfTouchingColours()
    {
        std::vector<Rgba> chain;
        for (uint32_t i = 0; i < 120; ++i) {
            const uint32_t c = pixelHash(i, 5);
            chain.push_back({uint16_t(c & 255), uint16_t(c >> 8 & 255), uint16_t(c >> 16 & 255), 255});
        }
        const Bytes png = write(picture(PNG_COLOR_TYPE_RGB, 8, 160, 120,
            [&](uint32_t x, uint32_t y) { return chain[pixelHash(x / 8, y / 10, 1) % 113 + x % 8]; }));
        for (int level = 3; level <= 4; ++level) {
            const Bytes out = optimise(png, level).bytes;
            QCOMPARE(colourType(out), PNG_COLOR_TYPE_PALETTE);
            const Bytes plte = chunk(out, "PLTE")->data;
            auto indexOf = [&](const Rgba& c) {
                for (size_t i = 0; i + 3 <= plte.size(); i += 3) {
                    if (plte[i] == c[0] && plte[i + 1] == c[1] && plte[i + 2] == c[2])
                        return int(i / 3);
                }
                // A colour missing from PLTE gets -1000, far from every real index, so it can
                // never count as adjacent.
                return -1000;
            };
            int adjacent = 0;
            // Counts the 119 chain neighbours whose palette indices differ by exactly one. At
            // least 110 must.
            for (size_t k = 0; k + 1 < chain.size(); ++k)
                adjacent += std::abs(indexOf(chain[k + 1]) - indexOf(chain[k])) == 1;
            QVERIFY2(adjacent >= 110, std::to_string(adjacent).c_str());
            checkSamePicture(png, out);
        }
    }

    void ancillaryChunksKeptInPlace()
    {
        Picture p
            = picture(PNG_COLOR_TYPE_RGBA, 8, 40, 24, [](uint32_t x, uint32_t y) { return randomColour(x, y, 30); });
        // IDAT split into 100-byte chunks, which the output must join into one.
        Bytes png = splitImageData(write(p), 100);
        // These go before the first IDAT, each landing after those inserted earlier, in the order
        // gAMA, cHRM, sRGB, tEXt, prVt.
        png = withChunk(png, "IDAT", "gAMA", {0, 0, 0xb1, 0x8f});
        png = withChunk(png, "IDAT", "cHRM",
            {0, 0, 0x7a, 0x26, 0, 0, 0x80, 0x84, 0, 0, 0xfa, 0, 0, 0, 0x80, 0xe8, 0, 0, 0x75, 0x30, 0, 0, 0xea, 0x60, 0,
                0, 0x3a, 0x98, 0, 0, 0x17, 0x70});
        png = withChunk(png, "IDAT", "sRGB", {0});
        png = withChunk(png, "IDAT", "tEXt", text("Title\0A"));
        png = withChunk(png, "IDAT", "prVt", {1, 2, 3});
        // tIME and then zzZz go between the image data and IEND.
        png = withChunk(png, "IEND", "tIME", {7, 232, 1, 2, 3, 4, 5});
        png = withChunk(png, "IEND", "zzZz", {});
        const Engine::Result result = optimise(png);
        QCOMPARE(result.status, Engine::Result::Status::Smaller);
        // The new PLTE is placed after every chunk that preceded the image data, IDAT is a single
        // chunk, and the chunks after it stay after it.
        QCOMPARE(typesOf(result.bytes),
            (QStringList {"IHDR", "gAMA", "cHRM", "sRGB", "tEXt", "prVt", "PLTE", "IDAT", "tIME", "zzZz", "IEND"}));
        // The known chunks and prVt must come through byte for byte.
        for (const char* type : {"gAMA", "cHRM", "sRGB", "tEXt", "prVt", "tIME"})
            QCOMPARE(chunk(result.bytes, type), chunk(png, type));
        checkSamePicture(png, result.bytes);
        QVERIFY(Engine::ancillaryChunksKept(png, result.bytes));
    }

    // A palette goes after the colour chunks and before bKGD; a file whose bKGD comes
    // first cannot have one without moving chunks, so it keeps its layout.
    void paletteNeedsRoomInTheChunkOrder()
    {
        Picture p
            = picture(PNG_COLOR_TYPE_RGB, 8, 40, 24, [](uint32_t x, uint32_t y) { return randomColour(x, y, 30); });
        p.background = png_color_16 {0, 1, 2, 3, 0};
        // bKGD comes from write() ahead of the image data, and sRGB is inserted after it, giving
        // the order checked below.
        const Bytes png = withChunk(write(p), "IDAT", "sRGB", {0});
        QCOMPARE(typesOf(png), (QStringList {"IHDR", "bKGD", "sRGB", "IDAT", "IEND"}));
        const Engine::Result result = optimise(png);
        // 30 colours would fit a palette, but the file stays RGB with its chunk order unchanged.
        QCOMPARE(colourType(result.bytes), PNG_COLOR_TYPE_RGB);
        QCOMPARE(typesOf(result.bytes), typesOf(png));
        checkSamePicture(png, result.bytes);
    }

    // An acTL that promises a frame and has none: no animation a viewer agrees on, so the
    // file stays as it is (tst_animation covers the animations the engine reduces).
    void brokenAnimationLeftAlone()
    {
        Picture p
            = picture(PNG_COLOR_TYPE_RGBA, 8, 16, 16, [](uint32_t x, uint32_t y) { return randomColour(x, y, 3); });
        const Bytes png = withChunk(write(p), "IDAT", "acTL", {0, 0, 0, 1, 0, 0, 0, 0});
        const Engine::Result result = optimise(png, 4);
        // The engine reports Animated and hands back the source bytes untouched.
        QCOMPARE(result.status, Engine::Result::Status::Animated);
        QVERIFY(result.bytes == png);
    }

    void neverLarger()
    {
        // The first fixture at level 4 is taken as a file that has already been reduced.
        const Bytes once = optimise(fixtures().front().png, 4).bytes;
        const Engine::Result again = optimise(once, 1);
        // Running it again, even at level 1, must find nothing smaller and return the same bytes.
        QCOMPARE(again.status, Engine::Result::Status::Unchanged);
        QVERIFY(again.bytes == once);

        // 16-bit RGBA noise from four hashes.
        Picture p = picture(PNG_COLOR_TYPE_RGBA, 16, 16, 16, [](uint32_t x, uint32_t y) -> Rgba {
            return {uint16_t(pixelHash(x, y, 1)), uint16_t(pixelHash(x, y, 2)), uint16_t(pixelHash(x, y, 3)),
                uint16_t(pixelHash(x, y, 4))};
        });
        // Noise compressed as well as zlib can: nothing much is left to gain.
        Bytes raw;
        for (uint32_t y = 0; y < 16; ++y) {
            // Each row is a filter byte 0 (no filter) followed by 16 pixels × 4 channels × 2 bytes
            // = 128 bytes.
            raw.push_back(0);
            for (size_t i = 0; i < 16 * 8; ++i)
                raw.push_back(uint8_t(p.samples[y * 64 + i / 2] >> (i % 2 ? 0 : 8)));
        }
        uLongf size = compressBound(uLong(raw.size()));
        Bytes idat(size);
        // zlib at level 9.
        compress2(idat.data(), &size, raw.data(), uLong(raw.size()), 9);
        idat.resize(size);
        // The header of the same picture with the hand-made IDAT and an empty IEND, so no other
        // chunks are involved.
        const Bytes noise = assemble({*chunk(write(p), "IHDR"), {"IDAT", idat}, {"IEND", {}}});
        const Engine::Result result = optimise(noise, 4);
        QVERIFY(result.bytes.size() <= noise.size());
        checkSamePicture(noise, result.bytes);
    }

    void badInput_data()
    {
        QTest::addColumn<Bytes>("source");
        // Fixture 3 is the opaque 8-bit RGBA picture.
        const Bytes good = fixtures()[3].png;
        // Assumed to be IHDR, IDAT and IEND, as write() produces with no optional chunks, so
        // chunks[1] is the image data.
        const std::vector<RawChunk> chunks = chunksOf(good);
        QTest::newRow("empty") << Bytes {};
        QTest::newRow("not a PNG") << text("GIF89a and more bytes than a signature");
        QTest::newRow("signature only") << Bytes(good.begin(), good.begin() + 8);
        QTest::newRow("cut in the header") << Bytes(good.begin(), good.begin() + 20);
        QTest::newRow("cut in the image data") << Bytes(good.begin(), good.begin() + good.size() / 2);
        // The last 12 bytes are the empty IEND chunk.
        QTest::newRow("no IEND") << Bytes(good.begin(), good.end() - 12);
        Bytes crc = good;
        // Counting from the end, 12 bytes of IEND and 4 of IDAT's CRC come first, so this flips a
        // bit in the last data bytes of IDAT and the CRC no longer matches.
        crc[good.size() - 20] ^= 1;
        QTest::newRow("bad CRC in IDAT") << crc;
        QTest::newRow("bad CRC in an ancillary chunk") << [&] {
            Bytes b = withChunk(good, "IDAT", "tEXt", text("a\0b"));
            // The signature (8) and IHDR (25) end at 33, where the inserted tEXt starts. Past its
            // length and type (8), data byte 1, the zero separator, is changed, so the ancillary
            // chunk's CRC is wrong.
            b[33 + 8 + 1] ^= 0x40;
            return b;
        }();
        QTest::newRow("image data not deflate")
            << assemble({chunks[0], {"IDAT", text("certainly not zlib")}, {"IEND", {}}});
        QTest::newRow("zero-length IDAT") << assemble({chunks[0], {"IDAT", {}}, {"IEND", {}}});
        QTest::newRow("no IDAT") << assemble({chunks[0], {"IEND", {}}});
        RawChunk huge = chunks[0];
        // The top bytes of width and height set to 0x40 make each dimension at least 0x40000000,
        // far beyond the data given.
        huge.data[0] = huge.data[4] = 0x40;
        QTest::newRow("huge size, little data") << assemble({huge, chunks[1], {"IEND", {}}});
        RawChunk header = chunks[0];
        // Colour type 3 (palette) with no PLTE.
        header.data[9] = 3;
        QTest::newRow("palette image without a palette") << assemble({header, chunks[1], {"IEND", {}}});
        // Indices 0 to 3 in a 2-entry palette, so 2 and 3 point past it.
        Picture p = paletteOf(4, 4, 8, greyPalette(2), [](uint32_t x, uint32_t) { return uint16_t(x); });
        QTest::newRow("index past the palette") << write(p);
        QTest::newRow("IDAT before IHDR") << assemble({chunks[1], chunks[0], {"IEND", {}}});
    }

    void badInput()
    {
        QFETCH(Bytes, source);
        // Level 4, the level that tries the most.
        const Engine::Result result = optimise(source, 4);
        QCOMPARE(result.status, Engine::Result::Status::Invalid);
        QVERIFY(!result.error.empty());
        // A refused file yields no output bytes and an error message.
        QVERIFY(result.bytes.empty());
    }

    // Colours under full transparency are kept exactly, whatever the layout: a transparent
    // colour key only where every transparent pixel has that one colour and no opaque
    // pixel has it, grey only where transparent pixels are grey too, a palette entry for
    // each distinct colour and alpha. Opaque pixels of many colours keep palettes out
    // where the direct layouts are meant.
    void hiddenColoursKept_data()
    {
        QTest::addColumn<Bytes>("source");
        QTest::addColumn<int>("type"); // at level 2
        QTest::addColumn<int>("depth");
        const auto many = [](uint32_t x, uint32_t y) { return randomColour(x, y, 4000); };
        // Every grey level; and every one but 7, which is left for a key.
        const auto greys = [](uint32_t x, uint32_t y) { return grey8(uint16_t((x + 32 * y) % 256)); };
        // Level 7 is replaced by 8, so grey 7 is free to become a key.
        const auto greysBut7 = [&](uint32_t x, uint32_t y) { return (x + 32 * y) % 256 == 7 ? grey8(8) : greys(x, y); };
        // Every third pixel transparent, with the colour `hidden` gives it.
        const auto holes = [](auto opaque, auto hidden) {
            // Makes every pixel with x + 2y a multiple of 3 transparent, in the colour `hidden`
            // gives it.
            return [=](uint32_t x, uint32_t y) { return (x + 2 * y) % 3 == 0 ? hidden(x, y) : opaque(x, y); };
        };
        // The same transparent colour at every position.
        const auto clear = [](Rgba c) { return [=](uint32_t, uint32_t) { return c; }; };
        const auto clearOf = [](uint32_t count) {
            return [=](uint32_t x, uint32_t y) {
                // Transparent pixels of up to `count` hashed colours, with y shifted by 100 so
                // they do not follow the opaque ones.
                Rgba c = randomColour(x, y + 100, count);
                c[3] = 0;
                return c;
            };
        };
        // The transparent colour (10, 20, 30) is not grey, so a grey layout cannot hold it as a
        // key and the image goes to RGB.
        QTest::newRow("grey, transparent pixels of one colour: RGB and a key")
            << write(picture(PNG_COLOR_TYPE_RGBA, 8, 32, 32, holes(greys, clear({10, 20, 30, 0}))))
            << PNG_COLOR_TYPE_RGB << 8;
        QTest::newRow("grey, transparent pixels of one grey: grey and a key")
            << write(picture(PNG_COLOR_TYPE_RGBA, 8, 32, 32, holes(greysBut7, clear({7, 7, 7, 0}))))
            << PNG_COLOR_TYPE_GRAY << 8;
        QTest::newRow("grey, transparent pixels of varied greys: grey+alpha") << write(
            picture(PNG_COLOR_TYPE_RGBA, 8, 32, 32, holes(greys, [](uint32_t x, uint32_t) {
                // Transparent greys of x * 7 vary, so only a real alpha channel keeps them.
                return Rgba {uint16_t(x * 7), uint16_t(x * 7), uint16_t(x * 7), 0};
            }))) << PNG_COLOR_TYPE_GRAY_ALPHA << 8;
        QTest::newRow("grey, transparent pixels of varied colours: RGBA")
            << write(picture(PNG_COLOR_TYPE_RGBA, 8, 32, 32, holes(greys, clearOf(50)))) << PNG_COLOR_TYPE_RGBA << 8;
        QTest::newRow("transparent pixels of varied colours: RGBA")
            << write(picture(PNG_COLOR_TYPE_RGBA, 8, 32, 32, holes(many, clearOf(50)))) << PNG_COLOR_TYPE_RGBA << 8;
        QTest::newRow("key colour also opaque: RGBA") << write(picture(PNG_COLOR_TYPE_RGBA, 8, 32, 32,
            holes(
                [&](uint32_t x, uint32_t y) {
                    return x == 1 && y == 0 ? Rgba {5, 6, 7, 255} : many(x, y);
                },
                clear({5, 6, 7, 0})))) << PNG_COLOR_TYPE_RGBA
                                                      << 8;
        // Widens every channel, alpha included, to 16 bits with equal bytes.
        const auto wide = [](auto colour) {
            return [=](uint32_t x, uint32_t y) {
                const Rgba c = colour(x, y);
                return Rgba {uint16_t(c[0] * 257), uint16_t(c[1] * 257), uint16_t(c[2] * 257), uint16_t(c[3] * 257)};
            };
        };
        // The opaque colours reduce to 8 bits, but the key's red 0x1234 does not, so the output is
        // RGB at 16 bits with a key.
        QTest::newRow("16-bit, only the transparent colour needs 16 bits")
            << write(picture(PNG_COLOR_TYPE_RGBA, 16, 32, 32, holes(wide(many), clear({0x1234, 0, 0, 0}))))
            << PNG_COLOR_TYPE_RGB << 16;
        QTest::newRow("16-bit, 8-bit colours, opaque white first") << write(
            picture(PNG_COLOR_TYPE_RGBA, 16, 32, 32, wide([](uint32_t x, uint32_t y) {
                // White across row 0 plus up to 12 colours makes at most 13 entries, within a
                // 4-bit palette.
                return y == 0 ? Rgba {255, 255, 255, 255} : randomColour(x, y, 12);
            }))) << PNG_COLOR_TYPE_PALETTE << 4;
        QTest::newRow("one colour at three alphas: three entries") << write(
            picture(PNG_COLOR_TYPE_RGBA, 8, 32, 32, [](uint32_t x, uint32_t y) -> Rgba {
                // One colour at alphas 0, 128 and 255 needs three entries, which fit 2-bit
                // indices.
                return {40, 50, 60, uint16_t(std::array {0, 128, 255}[pixelHash(x, y) % 3])};
            })) << PNG_COLOR_TYPE_PALETTE << 2;
        // 200 opaque and up to 100 transparent colours exceed 256 entries, so RGBA stays.
        QTest::newRow("200 colours and 100 transparent ones: no palette") << write(picture(PNG_COLOR_TYPE_RGBA, 8, 40,
            40, holes([](uint32_t x, uint32_t y) { return randomColour(x, y, 200); }, clearOf(100))))
                                                                          << PNG_COLOR_TYPE_RGBA << 8;
    }

    void hiddenColoursKept()
    {
        QFETCH(Bytes, source);
        QFETCH(int, type);
        QFETCH(int, depth);
        // Every level must shrink the file and keep the hidden colours. The layout is checked only
        // at level 2.
        for (int level = 1; level <= 4; ++level) {
            const Engine::Result result = optimise(source, level);
            QCOMPARE(result.status, Engine::Result::Status::Smaller);
            checkSamePicture(source, result.bytes);
            if (level == 2) {
                QCOMPARE(colourType(result.bytes), type);
                QCOMPARE(bitDepth(result.bytes), depth);
            }
        }
    }

    // Malformed chunk structure or image data is refused with its fault named: decoders
    // read such files differently, and an output would carry the fault on.
    void malformedRefused_data()
    {
        QTest::addColumn<Bytes>("source");
        QTest::addColumn<QString>("fault");
        Picture p
            = picture(PNG_COLOR_TYPE_GRAY, 8, 16, 16, [](uint32_t x, uint32_t) { return grey8(x < 8 ? 0 : 255); });
        p.key = png_color_16 {0, 0, 0, 0, 0};
        // That file's chunks are IHDR, tRNS, IDAT, IEND, so grey[0] is the header and grey[2] the
        // image data.
        const std::vector<RawChunk> grey = chunksOf(write(p)); // IHDR tRNS IDAT IEND
        const RawChunk& header = grey[0];
        const RawChunk& imageData = grey[2];
        const RawChunk end = {"IEND", {}};
        const RawChunk note = {"tEXt", text("a\0b")};
        const RawChunk gamma = {"gAMA", {0, 0, 0xb1, 0x8f}};
        // A valid 2-byte grey key.
        const RawChunk key = {"tRNS", {0, 0}};
        Picture q = paletteOf(16, 16, 2, greyPalette(4), [](uint32_t x, uint32_t) { return uint16_t(x % 4); });
        q.paletteAlpha = {0, 128};
        // Here palette[0] is IHDR, [1] PLTE, [2] tRNS and [3] IDAT.
        const std::vector<RawChunk> palette = chunksOf(write(q)); // IHDR PLTE tRNS IDAT IEND
        const RawChunk& plte = palette[1];
        // The grey header with bit depth (byte 8) and colour type (byte 9) replaced.
        auto withHeader = [&](int depth, int type) {
            RawChunk h = header;
            h.data[8] = uint8_t(depth);
            h.data[9] = uint8_t(type);
            return h;
        };

        QTest::newRow("IEND with data") << assemble({header, key, imageData, {"IEND", {0x78}}}) << "IEND carries data";
        // A second IHDR after the image data, which must be reported as such.
        QTest::newRow("IHDR after the image data") << assemble({header, key, imageData, header, end}) << "second IHDR";
        // The grey image data cut in half, so the two halves can be separated by another chunk.
        const Bytes half(imageData.data.begin(), imageData.data.begin() + long(imageData.data.size() / 2));
        const Bytes rest(imageData.data.begin() + long(half.size()), imageData.data.end());
        QTest::newRow("IDAT split by another chunk")
            << assemble({header, key, {"IDAT", half}, note, {"IDAT", rest}, end}) << "not consecutive";
        QTest::newRow("PLTE in a grey image")
            << assemble({header, plte, key, imageData, end}) << "PLTE in a grey image";
        QTest::newRow("PLTE after the image data")
            << assemble({palette[0], palette[3], plte, end}) << "PLTE after the image data";
        QTest::newRow("no PLTE in a palette image") << assemble({palette[0], palette[3], end}) << "without PLTE";
        // Type 2 (RGB) allows one suggested palette, and this header has two.
        QTest::newRow("two suggested palettes")
            << assemble({withHeader(8, 2), plte, plte, imageData, end}) << "more than one PLTE";
        // A 1-bit palette allows 2 entries, and this PLTE has 4.
        QTest::newRow("PLTE longer than the bit depth allows")
            << assemble({withHeader(1, 3), plte, palette[3], end}) << "more entries than the bit depth";
        // Five alphas for a 4-entry palette.
        QTest::newRow("tRNS longer than the palette")
            << assemble({palette[0], plte, {"tRNS", {0, 1, 2, 3, 4}}, palette[3], end})
            << "more entries than the palette";
        // palette[2] is the tRNS chunk, placed here ahead of PLTE.
        QTest::newRow("tRNS before PLTE")
            << assemble({palette[0], palette[2], plte, palette[3], end}) << "tRNS before PLTE";
        // Key 0x01ff is above 255, the largest 8-bit level.
        QTest::newRow("grey key out of range at 8 bits")
            << assemble({header, {"tRNS", {1, 0xff}}, imageData, end}) << "out of range for 8-bit";
        // Key 2 is above 1, the largest 1-bit level.
        QTest::newRow("grey key out of range at 1 bit")
            << assemble({withHeader(1, 0), {"tRNS", {0, 2}}, imageData, end}) << "out of range for 1-bit";
        // Green 0x0100 is 256, one past the 8-bit range.
        QTest::newRow("RGB key out of range at 8 bits")
            << assemble({withHeader(8, 2), {"tRNS", {0, 0, 1, 0, 0, 0}}, imageData, end}) << "out of range for 8-bit";
        // A grey key takes 2 bytes, not 3.
        QTest::newRow("tRNS of the wrong length")
            << assemble({header, {"tRNS", {0, 0, 0}}, imageData, end}) << "tRNS of an invalid length";
        // Type 6 (RGBA) already has alpha and allows no tRNS.
        QTest::newRow("tRNS with an alpha channel")
            << assemble({withHeader(8, 6), {"tRNS", {0, 0, 0, 0, 0, 0}}, imageData, end}) << "alpha channel";
        QTest::newRow("two tRNS") << assemble({header, key, key, imageData, end}) << "more than one tRNS";
        QTest::newRow("gAMA after PLTE") << assemble({palette[0], plte, gamma, palette[3], end}) << "gAMA after PLTE";
        QTest::newRow("gAMA after the image data")
            << assemble({header, key, imageData, gamma, end}) << "gAMA after the image data";
        QTest::newRow("hIST without a palette")
            << assemble({header, {"hIST", {0, 1}}, imageData, end}) << "hIST without a palette";
        QTest::newRow("unknown critical chunk")
            << assemble({header, {"CRIT", {1}}, imageData, end}) << "unknown critical chunk CRIT";
        // PNG allows RGB only at 8 or 16 bits.
        QTest::newRow("RGB at 4 bits") << assemble({withHeader(4, 2), imageData, end}) << "colour type or bit depth";
        // libspng has every row before the end of the stream; libpng reads to the end.
        RawChunk damaged = imageData;
        // The last four bytes of a zlib stream are its Adler-32, so flipping the final byte breaks
        // the checksum.
        damaged.data.back() ^= 1;
        QTest::newRow("zlib checksum wrong") << assemble({header, key, damaged, end}) << "cut short or damaged";
        // Dropping those four bytes, the flipped one among them, leaves a stream with no checksum.
        damaged.data.resize(damaged.data.size() - 4);
        QTest::newRow("zlib stream without its checksum") << assemble({header, key, damaged, end}) << "cut short";
        RawChunk more = imageData;
        // Three bytes follow the zlib stream's end inside IDAT.
        more.data.insert(more.data.end(), {1, 2, 3});
        QTest::newRow("bytes after the zlib stream") << assemble({header, key, more, end}) << "after its zlib stream";
    }

    void malformedRefused()
    {
        QFETCH(Bytes, source);
        QFETCH(QString, fault);
        const Engine::Result result = optimise(source);
        QCOMPARE(result.status, Engine::Result::Status::Invalid);
        // The error text must contain the named fault, not just signal a failure.
        QVERIFY2(QString::fromStdString(result.error).contains(fault), result.error.c_str());
        QVERIFY(result.bytes.empty());
    }

    // Bytes after IEND are no part of the image, whatever they look like: they go after the
    // new IEND as they are, at every level, so that nothing of the file is lost.
    void bytesAfterIendKept_data()
    {
        QTest::addColumn<Bytes>("trailing");
        const Bytes grey = write(
            picture(PNG_COLOR_TYPE_RGB, 8, 16, 16, [](uint32_t x, uint32_t y) { return grey8(uint16_t(x * y)); }));
        // A chunk as it would appear in a file, without the signature that assemble() puts first.
        auto asBytes = [](const RawChunk& chunk) {
            const Bytes png = assemble({chunk});
            return Bytes(png.begin() + 8, png.end());
        };
        QTest::newRow("two zero bytes") << Bytes {0, 0};
        QTest::newRow("a text chunk") << asBytes({"tEXt", text("a\0b")});
        // Image data after the end: read as such, it would change the pixels or the stream.
        Bytes otherImage = asBytes(chunksOf(grey)[1]);
        const Bytes end = asBytes({"IEND", {}});
        otherImage.insert(otherImage.end(), end.begin(), end.end());
        QTest::newRow("a chunk of other image data, then IEND") << otherImage;
    }

    void bytesAfterIendKept()
    {
        QFETCH(Bytes, trailing);
        Bytes source = write(picture(
            PNG_COLOR_TYPE_RGB, 8, 24, 16, [](uint32_t x, uint32_t y) { return randomColour(x / 4, y / 4, 6); }));
        source.insert(source.end(), trailing.begin(), trailing.end());
        for (int level = 1; level <= 4; ++level) {
            const Engine::Result result = optimise(source, level);
            QCOMPARE(result.status, Engine::Result::Status::Smaller);
            checkSamePicture(source, result.bytes);
            QVERIFY(Engine::ancillaryChunksKept(source, result.bytes));
            // The trailing bytes must be the last bytes of the output, unchanged.
            QVERIFY(std::equal(trailing.rbegin(), trailing.rend(), result.bytes.rbegin()));
            // An empty IEND chunk with its CRC, which must sit directly before the trailing bytes.
            const Bytes end = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
            QVERIFY(std::equal(end.rbegin(), end.rend(), result.bytes.rbegin() + long(trailing.size())));
            const std::string kept = "(" + std::to_string(trailing.size()) + " bytes after IEND kept)";
            // The method name must end with the count of trailing bytes kept.
            QVERIFY2(result.method.ends_with(kept), result.method.c_str());
        }
    }

    // The files fuzzing found mishandled, each at every level: refused for the fault it has,
    // or reduced to the same pixels by libpng's reading, with nothing malformed in the output.
    void fuzzFinds_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("fault"); // empty: the file is reduced
        // Maps file names to the fault each must be refused for. An empty fault means the file
        // must be reduced.
        const std::map<QString, QString> faults = {
            {"grey-key-well-formed.png", ""},
            {"grey-key-iend-with-data.png", "IEND carries data"},
            {"grey-key-second-ihdr-after-idat.png", "second IHDR"},
            {"grey-key-out-of-range.png", "tRNS colour out of range"},
            {"palette-iend-with-data.png", "IEND carries data"},
        };
        const QDir folder(QStringLiteral(TAMBERLOW_TEST_DATA "/fuzz-finds"));
        const QStringList names = folder.entryList({"*.png"}, QDir::Files);
        // An empty or missing folder fails here instead of passing with no rows.
        QVERIFY(!names.isEmpty());
        for (const QString& name : names) {
            const auto found = faults.find(name);
            for (int level = 1; level <= 4; ++level) {
                QTest::addRow("%s, level %d", qPrintable(name), level)
                    << folder.filePath(name) << level << (found == faults.end() ? "unlisted" : found->second);
            }
        }
    }

    void fuzzFinds()
    {
        QFETCH(QString, path);
        QFETCH(int, level);
        QFETCH(QString, fault);
        QVERIFY2(fault != "unlisted", "every file found by fuzzing needs its row here");
        const Bytes source = readFile(path);
        QVERIFY(!source.empty());
        const Engine::Result result = optimise(source, level);
        if (!fault.isEmpty()) {
            QCOMPARE(result.status, Engine::Result::Status::Invalid);
            QVERIFY2(QString::fromStdString(result.error).contains(fault), result.error.c_str());
            return;
        }
        QCOMPARE(result.status, Engine::Result::Status::Smaller);
        checkSamePicture(source, result.bytes);
        // A reduced file here must keep a tRNS chunk.
        QVERIFY(chunk(result.bytes, "tRNS"));
    }

    // An ancillary chunk the engine does not know, marked as depending on the image data
    // (fourth letter upper case), can neither be copied into a new encoding nor dropped:
    // the file is left as it is. The chunks it knows, and unknown ones safe to copy, stay.
    void chunksUnsafeToCopy_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("kept");
        QTest::newRow("unknown, safe to copy") << "prVt" << true;
        QTest::newRow("unknown, unsafe to copy") << "prVT" << false;
        QTest::newRow("pixel calibration") << "pCAL" << false;
        QTest::newRow("time of last change") << "tIME" << true;
        QTest::newRow("physical scale") << "sCAL" << true;
    }

    void chunksUnsafeToCopy()
    {
        QFETCH(QString, type);
        QFETCH(bool, kept);
        // A 7-byte chunk of the given type, inserted before the image data of fixture 3.
        const Bytes png = withChunk(fixtures()[3].png, "IDAT", type.toStdString(), {1, 2, 3, 4, 5, 6, 7});
        const Engine::Result result = optimise(png);
        if (!kept) {
            // The whole file is left alone, reported as Unchanged, with the input bytes returned.
            QCOMPARE(result.status, Engine::Result::Status::Unchanged);
            QVERIFY(result.bytes == png);
            return;
        }
        QCOMPARE(result.status, Engine::Result::Status::Smaller);
        // Chunks that are kept must come through byte for byte.
        QCOMPARE(chunk(result.bytes, type.toStdString()), chunk(png, type.toStdString()));
    }

    // A colour profile is for grey images or for colour ones; libpng drops one on the other
    // kind. So an image with a profile keeps its kind, even where it could be stored smaller.
    void colourProfileKeepsGreyOrColour_data()
    {
        QTest::addColumn<Bytes>("source");
        QTest::addColumn<bool>("grey");
        Picture p = picture(
            PNG_COLOR_TYPE_RGB, 8, 40, 24, [](uint32_t x, uint32_t y) { return grey8(pixelHash(x, y) % 256); });
        // Grey pixels in RGB, which a grey layout could store smaller, but the RGB profile keeps
        // the image in colour.
        QTest::newRow("RGB of greys, RGB profile") << withChunk(write(p), "IDAT", "iCCP", iccProfile("RGB ")) << false;
        p = picture(PNG_COLOR_TYPE_GRAY_ALPHA, 8, 40, 24, [](uint32_t x, uint32_t y) -> Rgba {
            return {100, 100, 100, uint16_t(pixelHash(x, y) % 2 ? 128 : 255)};
        });
        // Two grey+alpha colours would fit a palette, but palette types have the colour bit set,
        // so the grey profile rules them out.
        QTest::newRow("grey+alpha of two colours, grey profile")
            << withChunk(write(p), "IDAT", "iCCP", iccProfile("GRAY")) << true;
    }

    void colourProfileKeepsGreyOrColour()
    {
        QFETCH(Bytes, source);
        QFETCH(bool, grey);
        // libpng must accept the source with its profile, or the test would prove nothing.
        QVERIFY(strictReadFault(source).empty());
        for (int level = 1; level <= 4; ++level) {
            const Engine::Result result = optimise(source, level);
            QCOMPARE(result.status, Engine::Result::Status::Smaller);
            // The colour bit clear means a grey layout.
            QCOMPARE((colourType(result.bytes) & PNG_COLOR_MASK_COLOR) == 0, grey);
            checkSamePicture(source, result.bytes);
            // The profile chunk must come through unchanged.
            QCOMPARE(chunk(result.bytes, "iCCP"), chunk(source, "iCCP"));
        }
    }

    // Work that runs out of memory on a helper thread reaches the caller, who can report
    // it, instead of ending the program.
    void parallelWorkFailureReachesTheCaller()
    {
        const std::thread::id caller = std::this_thread::get_id();
        // 64 items on 4 threads. Items run by a helper thread throw, and those on the calling
        // thread sleep 1 ms so that helpers get some items. The exception must come out of
        // parallelFor.
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, Engine::parallelFor(64, 4, [&](size_t) {
            if (std::this_thread::get_id() != caller)
                throw std::bad_alloc();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }));
    }

    void parallelInOrder_data()
    {
        QTest::addColumn<size_t>("count");
        QTest::addColumn<int>("threads");
        // Rows cover zero items, a single thread, fewer items than threads, and many items.
        QTest::newRow("none") << size_t(0) << 3;
        QTest::newRow("one thread") << size_t(20) << 1;
        QTest::newRow("fewer than the threads") << size_t(2) << 4;
        QTest::newRow("many, three threads") << size_t(60) << 3;
    }

    // Results are used once each, in order, whichever finishes first; and while an early one
    // is slow, the others are not all made ahead of it: at most twice the threads are made
    // or waiting at a time.
    void parallelInOrder()
    {
        QFETCH(size_t, count);
        QFETCH(int, threads);
        std::atomic<int> held {0};
        std::atomic<int> mostHeld {0};
        std::vector<size_t> used;
        std::vector<size_t> results;
        Engine::parallelInOrder(
            count, threads,
            [&](size_t i) {
                // `held` counts results made but not yet used.
                const int now = ++held;
                int most = mostHeld;
                // Raises mostHeld to `now` when larger. compare_exchange_weak reloads `most` on
                // failure, so the loop ends once mostHeld is at least `now`.
                while (now > most && !mostHeld.compare_exchange_weak(most, now)) { }
                // Every tenth item takes 30 ms and the others 0 to 2 ms, so later items often
                // finish before earlier ones.
                std::this_thread::sleep_for(std::chrono::milliseconds(i % 10 == 0 ? 30 : i % 3));
                return i * i;
            },
            [&](size_t i, size_t result) {
                used.push_back(i);
                results.push_back(result);
                // A result stops counting once it has been used.
                --held;
            });
        std::vector<size_t> expected(count);
        std::iota(expected.begin(), expected.end(), size_t(0));
        // Each index used once, in order from 0.
        QCOMPARE(used, expected);
        for (size_t& i : expected)
            i *= i;
        QCOMPARE(results, expected);
        // The test's bound is 2 × threads results held at once.
        QVERIFY2(mostHeld <= 2 * threads, qPrintable(QString::number(mostHeld)));
    }

    // A failure in making or using a result reaches the caller, and the threads waiting for
    // their turn behind it do not wait for ever.
    void parallelInOrderFailureReachesTheCaller()
    {
        // The others go on to their limit while the fifth is slow.
        auto make = [](size_t i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(i == 5 ? 50 : 1));
            return i;
        };
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc,
            Engine::parallelInOrder(
                64, 3,
                [&](size_t i) {
                    // Item 5 throws while being made, after its slow 50 ms.
                    if (make(i) == 5)
                        throw std::bad_alloc();
                    return i;
                },
                [](size_t, size_t) {}));
        // Here the use of result 5 throws instead.
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, Engine::parallelInOrder(64, 3, make, [](size_t i, size_t) {
            if (i == 5)
                throw std::bad_alloc();
        }));
    }

    // Runs after every slot has run. The count Engine::Deflater::fallbackCount reports must still
    // be zero.
    void cleanupTestCase() { QCOMPARE(Engine::Deflater::fallbackCount(), 0); }

    // Inputs the fuzzers once crashed or fooled the engine with, each at both of their
    // levels: a clear verdict, and an output only where it holds the source's picture.
    void fuzzRegressions_data()
    {
        QTest::addColumn<Bytes>("source");
        QTest::addColumn<int>("level");
        // TAMBERLOW_TEST_DATA is the build-time data path.
        const QDir folder(TAMBERLOW_TEST_DATA "/fuzz-regressions");
        for (const QString& name : folder.entryList({"*.png"}, QDir::Files)) {
            const Bytes source = readFile(folder.filePath(name));
            QVERIFY(!source.empty());
            // Each file is tried at levels 1 and 2.
            for (int level : {1, 2})
                QTest::addRow("%s, level %d", qPrintable(name), level) << source << level;
        }
    }

    void fuzzRegressions()
    {
        QFETCH(Bytes, source);
        QFETCH(int, level);
        const Engine::Result result = optimise(source, level);
        switch (result.status) {
        case Engine::Result::Status::Smaller:
            // A smaller output must hold the source's picture and its ancillary chunks.
            checkSamePicture(source, result.bytes);
            QVERIFY(Engine::ancillaryChunksKept(source, result.bytes));
            break;
        case Engine::Result::Status::Invalid:
            QVERIFY(!result.error.empty());
            QVERIFY(result.bytes.empty());
            break;
        // Any other status, such as Unchanged or Animated, must hand back the source bytes
        // untouched.
        default:
            QVERIFY(result.bytes == source);
        }
    }

    void ancillaryChunksKept()
    {
        const Bytes eight = write(
            picture(PNG_COLOR_TYPE_RGB, 8, 8, 8, [](uint32_t x, uint32_t y) { return randomColour(x, y, 50); }));
        // The chunks are IHDR, tEXt, IDAT, tIME, IEND, with tEXt before the image data and a
        // 7-byte tIME after it.
        const Bytes source = withChunk(withChunk(eight, "IDAT", "tEXt", text("a\0b")), "IEND", "tIME", Bytes(7, 1));
        QVERIFY(Engine::ancillaryChunksKept(source, source));
        // Losing both ancillary chunks fails.
        QVERIFY(!Engine::ancillaryChunksKept(source, eight));
        std::vector<RawChunk> moved = chunksOf(source);
        // Swapping entries 1 and 2 moves tEXt after the image data, which counts as not kept.
        std::swap(moved[1], moved[2]);
        QVERIFY(!Engine::ancillaryChunksKept(source, assemble(moved)));
        // The same chunk with different data ("a\0c") fails.
        QVERIFY(!Engine::ancillaryChunksKept(source, withChunk(eight, "IDAT", "tEXt", text("a\0c"))));
        const Bytes withBackground = withChunk(source, "IDAT", "bKGD", {0, 1, 0, 2, 0, 3});
        // bKGD counts as an ancillary chunk that must be kept.
        QVERIFY(!Engine::ancillaryChunksKept(withBackground, source));
        Bytes trailing = source;
        trailing.push_back(0);
        // Trailing bytes after IEND count too: they must be present in both files or in neither.
        QVERIFY(Engine::ancillaryChunksKept(trailing, trailing));
        QVERIFY(!Engine::ancillaryChunksKept(trailing, source));
        QVERIFY(!Engine::ancillaryChunksKept(source, trailing));
    }
};

// Provides a main that runs the slots without a QApplication. The moc include is needed because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_APPLESS_MAIN(TestPngEngine)
#include "tst_pngengine.moc"
