#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct png_struct_def;
struct png_info_def;

namespace Check {

// One PNG read by libpng as rows of 16-bit RGBA in host byte order: palettes, grey and
// low depths expanded exactly, tRNS turned into alpha, nothing else changed. libpng's
// errors and warnings are kept here and never printed. Each step returns false once the
// file has failed, with error() saying why; a failed reader stays failed.
class RowReader
{
public:
    explicit RowReader(std::span<const uint8_t> png);
    ~RowReader();
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    // Reads everything before the image data and sets up the expansion.
    bool open();
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    bool interlaced() const { return m_passes > 1; }
    size_t rowSamples() const { return size_t(m_width) * 4; }

    // The next row, valid until the next call; nullptr once the file fails. An interlaced
    // image is read whole at the first call, as its rows are complete only after the last pass.
    const uint16_t* nextRow();
    // The whole image, into height() rows of rowSamples() samples; only before any row.
    bool readImage(uint16_t* rgba);
    // Reads the rows still unread and what follows the image data up to IEND.
    bool finish();

    const std::string& error() const { return m_error; }
    // The image has more pixels than the program takes (kMaxPixels); error() says so.
    bool tooLarge() const { return m_tooLarge; }

private:
    static void onError(png_struct_def* png, const char* message);
    static void onWarning(png_struct_def* png, const char* message);
    static void onRead(png_struct_def* png, uint8_t* data, size_t size);

    bool readHeader();
    // Makes `calls` more calls of png_read_row; call k writes row k mod height() at
    // rows + that row * stride, so a stride of 0 reads every row into one buffer.
    bool readRows(uint16_t* rows, size_t stride, uint64_t calls);
    bool readEnd();
    bool fail(std::string message);

    std::span<const uint8_t> m_png;
    size_t m_at = 0;
    png_struct_def* m_read = nullptr;
    png_info_def* m_info = nullptr;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    int m_passes = 1;
    // Calls of png_read_row made, of the passes times height() that the image takes.
    uint64_t m_calls = 0;
    std::vector<uint16_t> m_rows;
    uint32_t m_nextRow = 0;
    bool m_failed = false;
    bool m_tooLarge = false;
    std::string m_error;
    // libpng's warnings on the chunk being read, for the error that may follow them.
    std::string m_warnings;
    size_t m_warningCount = 0;
};

} // namespace Check
