#pragma once

#include "png/Layout.h"

#include <cstddef>
#include <vector>

namespace Engine {

// Bands of whole rows spread evenly over a large image, on which its filter trials run: a
// trial on a sample ranks the strategies nearly as one on the whole image does,
// at a fraction of its time and memory. The bands depend only on the image's rows, so that
// every layout of it is sampled alike and the trials of different layouts compare.
class RowSample
{
public:
    // Every row when the largest layout's rows take at most twice the budget in bytes.
    RowSample(const Scanlines& largest, size_t budget);

    bool whole() const { return m_bands.empty(); }
    // The sampled rows, each band a pass of its own (so its first row is filtered as a
    // first row); the rows themselves when the sample is whole.
    Scanlines of(const Scanlines& lines) const;
    // The image's rows per sampled row: how much larger the whole is than the sample.
    double scale() const { return m_scale; }

private:
    struct Band
    {
        size_t pass = 0;
        uint32_t first = 0;
        uint32_t rows = 0;
    };
    std::vector<Band> m_bands;
    double m_scale = 1;
};

} // namespace Engine
