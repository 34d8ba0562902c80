/*
 * Compares and copies rectangles between two pictures of one size. Offsets come from the first
 * picture's width, so both must share it.
 */
#include "check/PictureRegions.h"

#include <algorithm>

namespace Check {

namespace {

size_t offset(const Pixels& p, uint32_t x, uint32_t y)
{
    return (size_t(y) * p.width + x) * 4;
}

} // namespace

std::optional<Point> firstDifference(const Pixels& a, const Pixels& b, std::span<const Region> regions)
{
    std::optional<Point> first;
    for (const Region& r : regions) {
        // The width test skips zero-width regions, and the loop bound skips zero-height ones.
        for (uint32_t row = 0; row < r.height && r.width > 0; ++row) {
            const uint16_t* ra = a.rgba.data() + offset(a, r.x, r.y + row);
            const uint16_t* rb = b.rgba.data() + offset(b, r.x, r.y + row);
            const size_t at = size_t(std::mismatch(ra, ra + size_t(r.width) * 4, rb).first - ra);
            if (at == size_t(r.width) * 4)
                continue;
            const Point found {uint32_t(r.x + at / 4), r.y + row};
            // Regions may overlap or come in any order, so each region's first difference is
            // weighed against the earliest found so far, by row and then by column.
            if (!first || found.y < first->y || (found.y == first->y && found.x < first->x))
                first = found;
            // Later rows of the same region can only hold later points.
            break;
        }
    }
    return first;
}

void copyRegions(const Pixels& from, Pixels& to, std::span<const Region> regions)
{
    for (const Region& r : regions) {
        for (uint32_t row = 0; row < r.height && r.width > 0; ++row) {
            const size_t at = offset(from, r.x, r.y + row);
            std::copy_n(from.rgba.data() + at, size_t(r.width) * 4, to.rgba.data() + at);
        }
    }
}

} // namespace Check
