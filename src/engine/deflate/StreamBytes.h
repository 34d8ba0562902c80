#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Engine {

// std::allocator, but leaving the elements a vector grows by uninitialised where it would
// zero them.
template<typename T> class UninitialisedAllocator : public std::allocator<T>
{
public:
    using std::allocator<T>::allocator;

    template<typename U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template<typename U, typename... Args> void construct(U* p, Args&&... args)
    {
        std::construct_at(p, std::forward<Args>(args)...);
    }
};

// A compressed stream. It is given room for the worst case before it is written, and a
// large vector's pages take memory only as the stream reaches them, where zeroing them first
// would make the whole room resident.
using StreamBytes = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

} // namespace Engine
