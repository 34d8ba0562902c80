#include "png/RowSample.h"

#include <algorithm>

namespace Engine {

namespace {

// Enough bands to meet the image's different parts, each tall enough that the filters
// that look up and the deflate window see rows like those of the whole image.
// (Sixteen bands of four rows at least ranked worse on large drawings: a band's first row
// is filtered without the row above it.)
constexpr size_t bandCount = 8;
constexpr uint32_t minBandRows = 16;

} // namespace

RowSample::RowSample(const Scanlines& largest, size_t budget)
{
    if (largest.bytes.size() <= 2 * budget)
        return;
    size_t totalRows = 0;
    for (const Scanlines::Pass& pass : largest.passes)
        totalRows += pass.rows;
    const size_t rowBytes = std::max<size_t>(largest.bytes.size() / std::max<size_t>(totalRows, 1), 1);
    const size_t bandRows = std::max<size_t>(budget / rowBytes / bandCount, minBandRows);
    if (bandRows * bandCount * 2 > totalRows)
        return;
    // Band i starts in the middle of the i-th of bandCount equal stretches of rows, the
    // passes of an interlaced image counted one after the other; a band ends early at the
    // end of its pass.
    size_t sampled = 0;
    for (size_t i = 0; i < bandCount; ++i) {
        size_t row = (2 * i + 1) * totalRows / (2 * bandCount) - bandRows / 2;
        size_t pass = 0;
        while (row >= largest.passes[pass].rows)
            row -= largest.passes[pass++].rows;
        const uint32_t rows = uint32_t(std::min<size_t>(bandRows, largest.passes[pass].rows - row));
        m_bands.push_back({pass, uint32_t(row), rows});
        sampled += rows;
    }
    m_scale = double(totalRows) / double(sampled);
}

Scanlines RowSample::of(const Scanlines& lines) const
{
    if (whole())
        return lines;
    Scanlines sample;
    sample.filterDistance = lines.filterDistance;
    for (const Band& band : m_bands) {
        const Scanlines::Pass& pass = lines.passes[band.pass];
        const auto from = lines.bytes.begin() + ptrdiff_t(pass.offset + band.first * pass.rowBytes);
        sample.passes.push_back({sample.bytes.size(), pass.rowBytes, band.rows});
        sample.bytes.insert(sample.bytes.end(), from, from + ptrdiff_t(band.rows * pass.rowBytes));
    }
    return sample;
}

} // namespace Engine
