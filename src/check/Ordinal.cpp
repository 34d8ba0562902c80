/*
 * Turns frame counts into English ordinals for reason texts.
 */
#include "check/Ordinal.h"

namespace Check {

std::string ordinal(size_t n)
{
    const char* suffix = "th";
    // Numbers ending in 11 to 13 take "th": 112 gives 12 here, so "112th".
    if (n % 100 < 11 || n % 100 > 13) {
        if (n % 10 == 1)
            suffix = "st";
        else if (n % 10 == 2)
            suffix = "nd";
        else if (n % 10 == 3)
            suffix = "rd";
    }
    return std::to_string(n) + suffix;
}

} // namespace Check
