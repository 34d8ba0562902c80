#include "Findings.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <png.h>
#include <vector>

namespace Fuzz {

namespace {

struct Reader
{
    std::span<const uint8_t> bytes;
    size_t at = 0;
};

void readFrom(png_structp png, png_bytep data, size_t size)
{
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    if (r->bytes.size() - r->at < size)
        png_error(png, "truncated");
    std::copy_n(r->bytes.data() + r->at, size, data);
    r->at += size;
}

void quiet(png_structp, png_const_charp) {}

void fail(png_structp png, png_const_charp message)
{
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

struct Decoded
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba16;
    bool operator==(const Decoded&) const = default;
};

// 16-bit RGBA with transparency applied, as libpng reads the file; else libpng's error.
std::optional<Decoded> decode(std::span<const uint8_t> bytes, std::string& error)
{
    Reader reader {bytes};
    Decoded d;
    std::vector<png_bytep> rows;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, fail, quiet);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    png_set_read_fn(png, &reader, readFrom);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_expand_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xffff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    d.width = png_get_image_width(png, info);
    d.height = png_get_image_height(png, info);
    d.rgba16.resize(size_t(d.width) * d.height * 8);
    for (uint32_t y = 0; y < d.height; ++y)
        rows.push_back(d.rgba16.data() + size_t(y) * d.width * 8);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return d;
}

} // namespace

void finding(const std::string& what)
{
    std::fprintf(stderr, "FINDING: %s\n", what.c_str());
    std::abort();
}

void requireSamePicture(std::span<const uint8_t> source, std::span<const uint8_t> output, const std::string& what)
{
    std::string error;
    const std::optional<Decoded> a = decode(source, error);
    if (!a)
        finding(what + ": libpng cannot read the source the engine took: " + error);
    const std::optional<Decoded> b = decode(output, error);
    if (!b)
        finding(what + ": libpng cannot read the output: " + error);
    if (*a != *b)
        finding(what + ": the output's pixels differ from the source's");
}

} // namespace Fuzz
