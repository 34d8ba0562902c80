/*
 * Turns a PngPicture into PNG bytes using libpng, writing into memory. pngPicture fills the
 * samples from a pixel callback, and packedRows packs them at the file's bit depth. writePng gives
 * libpng an error handler that jumps back into write(), which sets the header, palette,
 * transparency and rows and then writes. Any libpng error therefore ends in an empty result, while
 * warnings are dropped. The libpng structs are destroyed whether or not the write succeeded.
 */
#include "PngWriter.h"

#include <csetjmp>
#include <png.h>

namespace {

// libpng's error callback must not return, so it jumps back to the setjmp in write().
void onError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) { }

// The io pointer is the QByteArray that writePng registers; each call appends another piece of the
// file.
void onWrite(png_structp png, png_bytep data, size_t size)
{
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Packs the samples into rows as the file stores them: big-endian at 16 bits, several to
// a byte below 8.
std::vector<std::vector<uint8_t>> packedRows(const PngPicture& p)
{
    const size_t samplesPerRow = size_t(p.width) * pngChannels(p.colourType);
    // Row bytes are rounded up. For example, a grey row 3 pixels wide at depth 2 has 6 bits and so
    // takes 1 byte.
    std::vector<std::vector<uint8_t>> rows(p.height, std::vector<uint8_t>((samplesPerRow * p.depth + 7) / 8, 0));
    for (uint32_t y = 0; y < p.height; ++y) {
        for (size_t i = 0; i < samplesPerRow; ++i) {
            const uint16_t v = p.samples.at(y * samplesPerRow + i);
            if (p.depth == 16) {
                rows[y][2 * i] = uint8_t(v >> 8);
                rows[y][2 * i + 1] = uint8_t(v);
            } else {
                const size_t bit = i * p.depth;
                // The first sample takes the high bits. At depth 2, sample i=1 starts at bit 2 and
                // is shifted by 8-2-2=4.
                rows[y][bit / 8] |= uint8_t(v << (8 - p.depth - bit % 8));
            }
        }
    }
    return rows;
}

bool write(const PngPicture& p, png_structp png, png_infop info, png_bytepp rows)
{
    // The error jump lands here, so write() returns false and writePng still reaches
    // png_destroy_write_struct.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_compression_level(png, p.compression);
    png_set_IHDR(png, info, p.width, p.height, p.depth, p.colourType,
        p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!p.palette.empty())
        png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(p.palette.data()), int(p.palette.size()));
    // Grey pictures use the key's gray field and colour pictures use red, green and blue, so both
    // are filled from the same array.
    png_color_16 key {};
    if (p.key) {
        key.gray = key.red = (*p.key)[0];
        key.green = (*p.key)[1];
        key.blue = (*p.key)[2];
    }
    // tRNS carries either the palette alphas or the colour key; nothing is written when there are
    // neither.
    if (!p.paletteAlpha.empty() || p.key)
        png_set_tRNS(png, info, p.paletteAlpha.data(), int(p.paletteAlpha.size()), p.key ? &key : nullptr);
    png_set_rows(png, info, rows);
    // Identity transform, because packedRows has already put the rows in the file's layout.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

} // namespace

int pngChannels(int colourType)
{
    switch (colourType) {
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGBA:
        return 4;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    default:
        return 1;
    }
}

uint32_t pixelHash(uint32_t x, uint32_t y, uint32_t salt)
{
    uint32_t h = x * 374761393u + y * 668265263u + salt * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

PngPicture pngPicture(int colourType, int depth, uint32_t width, uint32_t height,
    const std::function<PngRgba(uint32_t x, uint32_t y)>& pixel)
{
    PngPicture p;
    p.colourType = colourType;
    p.depth = depth;
    p.width = width;
    p.height = height;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const PngRgba v = pixel(x, y);
            // Grey with alpha takes red and alpha. Every other type takes the first pngChannels
            // values: grey and palette take red, RGB takes three values and RGBA all four.
            if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
                p.samples.insert(p.samples.end(), {v[0], v[3]});
            else
                p.samples.insert(p.samples.end(), v.begin(), v.begin() + pngChannels(colourType));
        }
    }
    return p;
}

QByteArray writePng(const PngPicture& picture)
{
    std::vector<std::vector<uint8_t>> rows = packedRows(picture);
    std::vector<png_bytep> rowPointers;
    for (std::vector<uint8_t>& row : rows)
        rowPointers.push_back(row.data());
    QByteArray bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &bytes, onWrite, nullptr);
    const bool written = write(picture, png, info, rowPointers.data());
    png_destroy_write_struct(&png, &info);
    return written ? bytes : QByteArray();
}
