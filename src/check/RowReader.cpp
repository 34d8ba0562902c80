#include "check/RowReader.h"

#include "check/PixelLimit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <png.h>

namespace Check {

namespace {

// Deflate packs at most 1032 bytes into one, so image data shorter than its pixels need
// by that much is cut short whatever follows; known before anything is allocated.
constexpr uint64_t kMaxDeflateRatio = 1032;

// Follows the chunks as far as their lengths lead: the bytes of all the IDAT chunks
// together, and whether there is any.
struct ImageData
{
    uint64_t bytes = 0;
    bool found = false;
};

ImageData imageData(std::span<const uint8_t> png)
{
    ImageData data;
    for (size_t at = 8; png.size() >= 12 && at <= png.size() - 12;) {
        const uint32_t length = uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8
            | uint32_t(png[at + 3]);
        if (png[at + 4] == 'I' && png[at + 5] == 'D' && png[at + 6] == 'A' && png[at + 7] == 'T') {
            data.bytes += length;
            data.found = true;
        }
        if (png[at + 4] == 'I' && png[at + 5] == 'E' && png[at + 6] == 'N' && png[at + 7] == 'D')
            break;
        at += size_t(12) + length;
    }
    return data;
}

// libpng says why it stopped in a few words and sometimes warns the detail first ("Invalid
// bit depth in IHDR" before "Invalid IHDR data"): only so many of those are kept.
constexpr size_t kMostWarnings = 4;

} // namespace

RowReader::RowReader(std::span<const uint8_t> png)
    : m_png(png)
{
    m_read = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, onError, onWarning);
    if (m_read)
        m_info = png_create_info_struct(m_read);
    if (!m_info) {
        fail("libpng could not start");
        return;
    }
    png_set_read_fn(m_read, this, onRead);
    // libpng's own limits (a million rows or columns, ancillary chunks of 8 MB) are far
    // below the program's: the image's size is judged by its pixels, in readHeader(), and
    // no chunk can be larger than the file.
    png_set_user_limits(m_read, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_chunk_malloc_max(m_read, std::max<png_alloc_size_t>(png.size(), PNG_USER_CHUNK_MALLOC_MAX));
}

RowReader::~RowReader()
{
    if (m_read)
        png_destroy_read_struct(&m_read, m_info ? &m_info : nullptr, nullptr);
}

bool RowReader::open()
{
    return !m_failed && readHeader();
}

const uint16_t* RowReader::nextRow()
{
    if (m_failed)
        return nullptr;
    if (m_nextRow >= m_height) {
        fail("read past the last row");
        return nullptr;
    }
    if (interlaced()) {
        if (m_rows.empty()) {
            m_rows.resize(rowSamples() * m_height);
            if (!readImage(m_rows.data()))
                return nullptr;
        }
        return m_rows.data() + size_t(m_nextRow++) * rowSamples();
    }
    m_rows.resize(rowSamples());
    if (!readRows(m_rows.data(), 0, 1))
        return nullptr;
    ++m_nextRow;
    return m_rows.data();
}

bool RowReader::readImage(uint16_t* rgba)
{
    if (m_failed)
        return false;
    if (m_calls != 0)
        return fail("the image is read whole only before any row");
    return readRows(rgba, rowSamples(), uint64_t(m_passes) * m_height);
}

bool RowReader::finish()
{
    if (m_failed)
        return false;
    const uint64_t rest = uint64_t(m_passes) * m_height - m_calls;
    if (rest > 0) {
        if (m_rows.size() < rowSamples())
            m_rows.resize(rowSamples());
        if (!readRows(m_rows.data(), 0, rest))
            return false;
    }
    m_nextRow = m_height;
    return readEnd();
}

// Every function below that calls libpng sets its return point first: an error in libpng
// comes back there by longjmp, so they hold nothing that needs destroying.

bool RowReader::readHeader()
{
    if (setjmp(png_jmpbuf(m_read))) {
        // libpng calls IEND out of place when it comes before any image data.
        if (png_get_image_width(m_read, m_info) > 0 && !imageData(m_png).found)
            m_error += " (the file has no IDAT chunk)";
        return false;
    }
    png_read_info(m_read, m_info);
    m_width = png_get_image_width(m_read, m_info);
    m_height = png_get_image_height(m_read, m_info);
    if (std::string tooMany = tooManyPixels(m_width, m_height); !tooMany.empty()) {
        m_tooLarge = true;
        return fail("the image is too large: " + tooMany);
    }
    const uint64_t pixels = uint64_t(m_width) * m_height;
    const uint64_t bits = pixels * png_get_channels(m_read, m_info) * png_get_bit_depth(m_read, m_info);
    if (imageData(m_png).bytes * kMaxDeflateRatio < bits / 8) {
        return fail("IDAT: too little image data for " + std::to_string(m_width) + " x " + std::to_string(m_height)
            + " pixels");
    }
    // Palettes to RGB, grey below 8 bits to 8 (by 255 / (2^depth - 1)), tRNS to alpha; then
    // 8 bits to 16 by v * 257. Both scalings are exact. No gamma, no background.
    png_set_expand(m_read);
    png_set_expand_16(m_read);
    png_set_gray_to_rgb(m_read);
    png_set_add_alpha(m_read, 0xffff, PNG_FILLER_AFTER);
    if constexpr (std::endian::native == std::endian::little)
        png_set_swap(m_read);
    m_passes = png_set_interlace_handling(m_read);
    png_read_update_info(m_read, m_info);
    if (png_get_rowbytes(m_read, m_info) != rowSamples() * 2)
        return fail("libpng did not expand the rows to 16-bit RGBA");
    return true;
}

bool RowReader::readRows(uint16_t* rows, size_t stride, uint64_t calls)
{
    if (setjmp(png_jmpbuf(m_read))) {
        // Named as libpng names a chunk's faults: "bad adaptive filter value" and "Not
        // enough image data" say nothing of where.
        if (!m_error.starts_with("IDAT: "))
            m_error.insert(0, "IDAT: ");
        return false;
    }
    for (const uint64_t end = m_calls + calls; m_calls < end; ++m_calls)
        png_read_row(m_read, reinterpret_cast<png_bytep>(rows + (m_calls % m_height) * stride), nullptr);
    return true;
}

bool RowReader::readEnd()
{
    if (setjmp(png_jmpbuf(m_read)))
        return false;
    png_read_end(m_read, nullptr);
    return true;
}

bool RowReader::fail(std::string message)
{
    m_failed = true;
    m_error = std::move(message);
    return false;
}

// The error, with the warnings libpng gave on the same chunk before it.
void RowReader::onError(png_structp png, png_const_charp message)
{
    auto* self = static_cast<RowReader*>(png_get_error_ptr(png));
    self->fail(message);
    if (!self->m_warnings.empty())
        self->m_error += " (" + self->m_warnings + ")";
    png_longjmp(png, 1);
}

// Warnings alone are not failures: libpng gives them for faults it reads past, such as a
// damaged ancillary chunk, which it drops.
void RowReader::onWarning(png_structp png, png_const_charp message)
{
    auto* self = static_cast<RowReader*>(png_get_error_ptr(png));
    if (self->m_warningCount++ < kMostWarnings)
        self->m_warnings += (self->m_warnings.empty() ? "" : "; ") + std::string(message);
}

void RowReader::onRead(png_structp png, png_bytep data, size_t size)
{
    auto* self = static_cast<RowReader*>(png_get_io_ptr(png));
    const png_uint_32 state = png_get_io_state(png);
    if (state & PNG_IO_CHUNK_HDR) {
        self->m_warnings.clear();
        self->m_warningCount = 0;
    }
    if (self->m_png.size() - self->m_at < size) {
        if (state & PNG_IO_SIGNATURE)
            png_error(png, "Not a PNG file: it is shorter than a PNG signature");
        if (state & PNG_IO_CHUNK_HDR)
            png_error(png, "the file ends before its IEND chunk");
        png_chunk_error(png, "the file ends inside this chunk");
    }
    std::copy_n(self->m_png.data() + self->m_at, size, data);
    self->m_at += size;
    // A chunk longer than the bytes left fails as it starts: libpng would first allocate
    // what its length claims, up to 2 GB for a file of a few bytes.
    if ((state & PNG_IO_CHUNK_HDR) && size == 8) {
        const uint64_t length = uint64_t(data[0]) << 24 | uint64_t(data[1]) << 16 | uint64_t(data[2]) << 8 | data[3];
        if (length + 4 > self->m_png.size() - self->m_at) {
            std::array<char, 5> name {};
            std::copy_n(data + 4, 4, name.begin());
            std::array<char, 64> message {"the file ends inside a chunk"};
            if (std::all_of(name.begin(), name.end() - 1, [](char c) { return std::isalpha(uint8_t(c)); }))
                std::snprintf(message.data(), message.size(), "%s: the file ends inside this chunk", name.data());
            png_error(png, message.data());
        }
    }
}

} // namespace Check
