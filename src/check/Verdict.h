#pragma once

#include <string>
#include <utility>

namespace Check {

// SourceTooLarge: the source has more than kMaxPixels pixels (PixelLimit.h).
enum class Verdict { Same, Differ, SourceUnreadable, OutputUnreadable, SourceTooLarge };

// A verdict with its reason, when the caller asked for one.
inline Verdict verdict(Verdict what, std::string* reason, std::string why)
{
    if (reason)
        *reason = std::move(why);
    return what;
}

} // namespace Check
