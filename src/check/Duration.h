#pragma once

#include <cstdint>
#include <string>

namespace Check {

// How long a picture shows: an exact fraction of a second in lowest terms, summed from
// frames' delays.
class Duration
{
public:
    // Adds a frame's delay; a denominator of 0 means hundredths, as APNG says. False, and
    // the duration left as it was, when the sum no longer fits 64-bit terms: a run of
    // frames whose delays have many different large denominators.
    bool add(uint16_t numerator, uint16_t denominator);

    bool operator==(const Duration&) const = default;
    // "1/5 s", "0 s", "3 s".
    std::string text() const;

private:
    uint64_t m_numerator = 0;
    uint64_t m_denominator = 1;
};

} // namespace Check
