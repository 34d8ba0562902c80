#pragma once

#include <cstddef>
#include <string>

namespace Check {

// "1st", "2nd", "3rd", "4th", "11th", "21st": how reasons count frames.
std::string ordinal(size_t n);

} // namespace Check
