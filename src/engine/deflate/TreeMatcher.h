#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Engine {

// Finds deflate matches with binary trees: one per hash of the next three bytes, ordered by
// the bytes that follow, the newest position at the root. A search walks down from the
// root, so it meets, for each length, the nearest position that matches that far before any
// farther one, and it puts the new position in the root's place on the way.
class TreeMatcher
{
public:
    // A match: its length and the distance back to it.
    using Match = std::pair<uint16_t, uint16_t>;
    // How far back a match may start.
    static constexpr size_t window = 32768;

    TreeMatcher();

    // Adds the position at `pos` of `data` (which ends at `end`) and, when `found` is given,
    // leaves in it the matches the search met, each longer and farther than the one before:
    // for every length up to the last one's, the first of them that reaches it is the nearest
    // match of that length. Matches reach at most 258 bytes and 32767 back.
    void insert(const uint8_t* data, size_t pos, size_t end, std::vector<Match>* found);

private:
    std::vector<uint32_t> m_heads;
    std::vector<uint32_t> m_children;
};

} // namespace Engine
