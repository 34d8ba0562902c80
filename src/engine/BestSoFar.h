#pragma once

#include "engine/Result.h"

#include <cstddef>
#include <mutex>

namespace Engine {

// The smallest encoding the engine has found so far for one source, offered as its rounds
// finish, so that a caller that has to stop it early still has the best it found. Offers
// and takes may come from different threads.
class BestSoFar
{
public:
    // Whether an encoding of this many bytes would be kept: smaller than the one kept.
    bool wouldKeep(size_t size) const;
    // Keeps a Smaller result that is smaller than the one kept.
    void offer(Result result);
    // The result kept, a Smaller one; Invalid with no bytes when none was offered.
    Result take();

private:
    mutable std::mutex m_mutex;
    Result m_best;
};

} // namespace Engine
