#pragma once

namespace Engine {

struct Options
{
    // Effort, 1 (fastest) to 4 (smallest).
    int level = 2;
    // Threads one file's trials may use, the caller's included.
    int threads = 1;
};

} // namespace Engine
