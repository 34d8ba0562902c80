#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Engine {

// A decoded PNG as RGBA samples at full precision: 0..255 for files of 8 bits or fewer
// (lower depths scaled up exactly), 0..65535 for 16-bit files. Transparency from tRNS
// is applied, so two encodings of the same picture give the same samples. Samples take
// one byte each, two in 16-bit files: the image is the largest thing the engine holds.
struct Image
{
    uint32_t width = 0;
    uint32_t height = 0;
    bool wide = false;
    bool interlaced = false;

    // Empty string on success, else why the file cannot be decoded.
    std::string decode(std::span<const uint8_t> png);

    uint16_t maxSample() const { return wide ? 65535 : 255; }
    size_t pixelCount() const { return size_t(width) * height; }

    // Calls f with the first of the samples, four a pixel, row after row: a const uint8_t*,
    // or a const uint16_t* when wide. Loops over every pixel go through here, so that they
    // are compiled for each sample type.
    template<class F> decltype(auto) visit(F&& f) const { return wide ? f(m_wideSamples.data()) : f(m_samples.data()); }
    template<class F> decltype(auto) visit(F&& f) { return wide ? f(m_wideSamples.data()) : f(m_samples.data()); }

    // An image of this size with every sample 0: transparent black.
    void reset(uint32_t newWidth, uint32_t newHeight, bool wideSamples);

private:
    std::vector<uint8_t> m_samples;
    std::vector<uint16_t> m_wideSamples;
};

} // namespace Engine
