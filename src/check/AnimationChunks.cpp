/*
 * Reads the chunks of an animated PNG into an Animation and reports the first rule they break as
 * text, which is empty when none is broken. Chunks only slices the bytes by their length fields.
 * Reader holds the state that spans chunks (whether acTL was seen, the next sequence number,
 * whether image data has begun or ended), so it must see every chunk in file order. readAnimation
 * calls Reader's end() at IEND instead of read(). isAnimated looks only for an acTL ahead of the
 * first IDAT or IEND. CRCs are checked only for acTL, fcTL and fdAT.
 */
#include "check/AnimationChunks.h"

#include "check/Ordinal.h"
#include "check/PixelLimit.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <zlib.h>

namespace Check {

namespace {

constexpr std::array<uint8_t, 8> kSignature {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr size_t kControlBytes = 26;

uint32_t bigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint16_t bigEndian16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

struct Chunk
{
    std::string_view type;
    std::span<const uint8_t> data;
    uint32_t crc = 0;

    bool crcRight() const
    {
        // A PNG CRC covers the four type bytes and the data but not the length, so the type's CRC
        // seeds the one taken over the data.
        const uLong typeCrc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
        return crc32(typeCrc, data.data(), uInt(data.size())) == crc;
    }
};

// The chunks one after another as their lengths lead, from the signature up to the end
// of the bytes; cutShort() once a chunk runs past them.
class Chunks
{
public:
    // Without the signature the position starts at the end, so next() fails at once without
    // cutShort(), and readAnimation reports a missing IEND.
    explicit Chunks(std::span<const uint8_t> png)
        : m_png(png)
        , m_at(png.size() >= kSignature.size() && std::equal(kSignature.begin(), kSignature.end(), png.begin())
                  ? kSignature.size()
                  : png.size())
    {
    }

    bool next(Chunk& chunk)
    {
        // Twelve bytes hold a chunk's length, type and CRC with no data. A shorter remainder is a
        // cut; no bytes at all is not.
        if (m_png.size() - m_at < 12) {
            m_cutShort = m_at < m_png.size();
            return false;
        }
        const uint32_t length = bigEndian32(&m_png[m_at]);
        // Measured against what remains: with 20 bytes left, a length of 9 needs 21 bytes and cuts
        // the file short.
        if (length > m_png.size() - m_at - 12) {
            m_cutShort = true;
            return false;
        }
        chunk.type = std::string_view(reinterpret_cast<const char*>(&m_png[m_at + 4]), 4);
        chunk.data = m_png.subspan(m_at + 8, length);
        chunk.crc = bigEndian32(&m_png[m_at + 8 + length]);
        m_at += size_t(12) + length;
        return true;
    }

    bool cutShort() const { return m_cutShort; }

private:
    std::span<const uint8_t> m_png;
    size_t m_at;
    bool m_cutShort = false;
};

std::string regionText(const Region& r)
{
    return std::to_string(r.width) + " x " + std::to_string(r.height) + " at (" + std::to_string(r.x) + ", "
        + std::to_string(r.y) + ")";
}

// What is wrong with a frame's fcTL, if anything; frame counts from 1.
std::string controlFault(const Animation& animation, size_t frame, const FrameControl& c, bool defaultImage)
{
    const std::string which = "the " + ordinal(frame) + " frame's fcTL: ";
    const Region& r = c.region;
    if (r.empty())
        return which + "its region " + regionText(r) + " is empty";
    // The sums are taken in 64 bits: x = 4294967280 with width 32 would wrap to 16 in 32 bits and
    // pass.
    if (uint64_t(r.x) + r.width > animation.width || uint64_t(r.y) + r.height > animation.height) {
        return which + "its region " + regionText(r) + " lies outside the " + std::to_string(animation.width) + " x "
            + std::to_string(animation.height) + " canvas";
    }
    // The default image is the frame whose fcTL comes before any IDAT, and it must cover the whole
    // canvas.
    if (defaultImage && (r.x != 0 || r.y != 0 || r.width != animation.width || r.height != animation.height))
        return which + "it is the default image, but its region " + regionText(r) + " is not the whole canvas";
    if (c.dispose > 2)
        return which + "dispose op " + std::to_string(c.dispose) + " (0 to 2 allowed)";
    if (c.blend > 1)
        return which + "blend op " + std::to_string(c.blend) + " (0 or 1 allowed)";
    return {};
}

FrameControl control(std::span<const uint8_t> d)
{
    FrameControl c;
    // Offsets follow the fcTL layout: sequence number at 0, width 4, height 8, x offset 12, y
    // offset 16, delay numerator 20 and denominator 22, dispose 24, blend 25.
    c.region = {bigEndian32(&d[12]), bigEndian32(&d[16]), bigEndian32(&d[4]), bigEndian32(&d[8])};
    c.delayNumerator = bigEndian16(&d[20]);
    c.delayDenominator = bigEndian16(&d[22]);
    c.dispose = d[24];
    c.blend = d[25];
    return c;
}

// Follows the chunks of an animated PNG and says the first rule they break.
class Reader
{
public:
    explicit Reader(Animation& out)
        : m_out(out)
    {
    }

    std::string read(const Chunk& chunk)
    {
        // Any other chunk after an IDAT closes the image data, so a later IDAT is refused.
        if (m_imageData && chunk.type != "IDAT")
            m_imageDataEnded = true;
        if (chunk.type == "IHDR")
            return header(chunk);
        // Only a palette or transparency that comes before the image data is kept.
        if (chunk.type == "PLTE" && !m_imageData)
            m_out.palette = chunk.data;
        if (chunk.type == "tRNS" && !m_imageData)
            m_out.transparency = chunk.data;
        if (chunk.type == "IDAT")
            return imageData(chunk);
        if (chunk.type == "acTL")
            return animationControl(chunk);
        if (chunk.type == "fcTL")
            return frameControl(chunk);
        if (chunk.type == "fdAT")
            return frameData(chunk);
        // Any other chunk type passes without a check.
        return {};
    }

    std::string end()
    {
        if (m_out.header.empty())
            return "no IHDR";
        // The canvas is allocated whole.
        if (std::string tooMany = tooManyPixels(m_out.width, m_out.height); !tooMany.empty())
            return "the image is too large: " + tooMany;
        // The last frame, like each earlier one, must have data before IEND.
        if (std::string fault = closeFrame(); !fault.empty())
            return fault;
        // A file with more or fewer frames than acTL promised fails here. A count that falls short
        // is caught only at IEND.
        if (m_out.frames.size() != m_frames) {
            return "acTL says " + std::to_string(m_frames) + " frames, and the file has "
                + std::to_string(m_out.frames.size());
        }
        return {};
    }

private:
    std::string header(const Chunk& chunk)
    {
        if (chunk.data.size() != 13)
            return "IHDR: not 13 bytes long";
        m_out.header = chunk.data;
        m_out.width = bigEndian32(&chunk.data[0]);
        m_out.height = bigEndian32(&chunk.data[4]);
        return {};
    }

    std::string imageData(const Chunk& chunk)
    {
        if (m_imageDataEnded)
            return "an IDAT after other chunks that follow the image data";
        m_imageData = true;
        // IDAT becomes the first frame's data only when that frame's fcTL came before the image
        // data. Otherwise the default image is not part of the animation, and its IDAT is not
        // gathered.
        if (!m_out.frames.empty() && !m_out.frames.back().fromFdat)
            m_out.frames.back().data.push_back(chunk.data);
        return {};
    }

    std::string animationControl(const Chunk& chunk)
    {
        if (!chunk.crcRight())
            return "acTL: CRC error";
        if (m_control)
            return "a second acTL";
        if (m_imageData)
            return "acTL after the image data";
        if (chunk.data.size() != 8)
            return "acTL: not 8 bytes long";
        m_control = true;
        m_frames = bigEndian32(&chunk.data[0]);
        m_out.plays = bigEndian32(&chunk.data[4]);
        if (m_frames == 0)
            return "acTL: an animation of no frames";
        return {};
    }

    std::string frameControl(const Chunk& chunk)
    {
        if (!chunk.crcRight())
            return "fcTL: CRC error";
        if (!m_control)
            return "fcTL before acTL";
        if (chunk.data.size() != kControlBytes)
            return "fcTL: not 26 bytes long";
        if (std::string fault = sequence(chunk); !fault.empty())
            return fault;
        if (std::string fault = closeFrame(); !fault.empty())
            return fault;
        AnimationFrame frame;
        frame.control = control(chunk.data);
        // Before any IDAT this fcTL describes the default image, which IDAT feeds. After it, the
        // frame is fed by fdAT chunks.
        frame.fromFdat = m_imageData;
        // The frame about to be added is numbered frames.size() + 1, counting from 1.
        if (std::string fault = controlFault(m_out, m_out.frames.size() + 1, frame.control, !frame.fromFdat);
            !fault.empty())
            return fault;
        m_out.frames.push_back(std::move(frame));
        return {};
    }

    std::string frameData(const Chunk& chunk)
    {
        if (!chunk.crcRight())
            return "fdAT: CRC error";
        if (!m_imageData)
            return "fdAT before the image data";
        // An fdAT must follow an fcTL written after the image data began. The default image's
        // frame takes no fdAT.
        if (m_out.frames.empty() || !m_out.frames.back().fromFdat)
            return "fdAT before its fcTL";
        if (chunk.data.size() < 4)
            return "fdAT: shorter than its sequence number";
        if (std::string fault = sequence(chunk); !fault.empty())
            return fault;
        // The four-byte sequence number is dropped, leaving the same kind of compressed data piece
        // that an IDAT gives.
        m_out.frames.back().data.push_back(chunk.data.subspan(4));
        return {};
    }

    // fcTL and fdAT are numbered 0, 1, 2, … in file order, without gaps or repeats.
    std::string sequence(const Chunk& chunk)
    {
        // One counter serves fcTL and fdAT alike: fcTL 0, IDAT, fcTL 1, fdAT 2, fdAT 3 is in
        // order, and IDAT takes no number.
        const uint32_t number = bigEndian32(chunk.data.data());
        if (number != m_sequence) {
            return std::string(chunk.type) + ": sequence number " + std::to_string(number) + " where "
                + std::to_string(m_sequence) + " was due";
        }
        ++m_sequence;
        return {};
    }

    // The frame before the next fcTL, or before IEND, must have its data.
    std::string closeFrame() const
    {
        // Only the newest frame is tested, since each earlier one was tested when the next fcTL
        // came.
        if (!m_out.frames.empty() && m_out.frames.back().data.empty())
            return "the " + ordinal(m_out.frames.size()) + " frame has no image data";
        return {};
    }

    Animation& m_out;
    bool m_control = false;
    uint32_t m_frames = 0;
    uint32_t m_sequence = 0;
    bool m_imageData = false;
    bool m_imageDataEnded = false;
};

} // namespace

bool isAnimated(std::span<const uint8_t> png)
{
    Chunks chunks(png);
    // Stops at the first IDAT or IEND, so an acTL after them does not count.
    for (Chunk chunk; chunks.next(chunk);) {
        if (chunk.type == "acTL")
            return true;
        if (chunk.type == "IDAT" || chunk.type == "IEND")
            return false;
    }
    return false;
}

std::string readAnimation(std::span<const uint8_t> png, Animation& out)
{
    // Cleared first, so nothing from an earlier read survives a failure.
    out = {};
    Reader reader(out);
    Chunks chunks(png);
    for (Chunk chunk; chunks.next(chunk);) {
        if (chunk.type == "IEND")
            return reader.end();
        if (std::string fault = reader.read(chunk); !fault.empty())
            return fault;
    }
    // Without IEND, the bytes end either inside a chunk or after a whole one.
    return chunks.cutShort() ? "the file ends inside a chunk" : "the file ends before its IEND chunk";
}

} // namespace Check
