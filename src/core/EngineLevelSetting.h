#pragma once

namespace Core {

class Platform;

// The stored "Engine Level": 1 to 4 for the engine at that level, 0 for optipng, which is
// also what a missing value or one that is no level gives.
int storedEngineLevel(Platform& platform);

} // namespace Core
