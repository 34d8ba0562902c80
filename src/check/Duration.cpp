/*
 * Keeps a running sum of frame delays as an exact fraction in lowest terms and formats it as text.
 */
#include "check/Duration.h"

#include <numeric>

namespace Check {

bool Duration::add(uint16_t numerator, uint16_t denominator)
{
    const uint64_t d = denominator == 0 ? 100 : denominator;
    // Sums over the least common denominator: 1/10 + 1/4 has common 2, so the denominator is 5 * 4
    // = 20 and the numerator 1 * 2 + 1 * 5 = 7, giving 7/20.
    const uint64_t common = std::gcd(m_denominator, d);
    uint64_t sumDenominator = 0, scaledOwn = 0, scaledAdded = 0, sumNumerator = 0;
    if (__builtin_mul_overflow(m_denominator / common, d, &sumDenominator)
        || __builtin_mul_overflow(m_numerator, d / common, &scaledOwn)
        || __builtin_mul_overflow(uint64_t(numerator), m_denominator / common, &scaledAdded)
        || __builtin_add_overflow(scaledOwn, scaledAdded, &sumNumerator))
        return false;
    const uint64_t lowest = std::gcd(sumNumerator, sumDenominator);
    m_numerator = sumNumerator / lowest;
    m_denominator = sumDenominator / lowest;
    return true;
}

std::string Duration::text() const
{
    if (m_denominator == 1)
        return std::to_string(m_numerator) + " s";
    return std::to_string(m_numerator) + "/" + std::to_string(m_denominator) + " s";
}

} // namespace Check
