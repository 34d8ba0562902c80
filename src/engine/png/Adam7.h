#pragma once

#include <cstdint>
#include <span>

namespace Engine {

// Where the pixels of each pass of an image lie: the first column and row, and the steps
// between them.
struct PassGeometry
{
    uint32_t x0, y0, dx, dy;
};

// The seven Adam7 passes of an interlaced image, or the one pass of a plain one.
inline std::span<const PassGeometry> passGeometry(bool interlaced)
{
    static constexpr PassGeometry adam7[]
        = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    static constexpr PassGeometry whole[] = {{0, 0, 1, 1}};
    return interlaced ? std::span<const PassGeometry>(adam7) : std::span<const PassGeometry>(whole);
}

} // namespace Engine
