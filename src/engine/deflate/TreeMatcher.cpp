#include "deflate/TreeMatcher.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Engine {

namespace {

constexpr size_t minLength = 3;
constexpr size_t maxLength = 258;
constexpr int hashBits = 16;
// Nodes a search may visit. Image data needs depth: at 64 the corpus's level-4 saving fell
// by 0.2 points, at 256 it was zopfli's own; 1024 found slightly more, at no extra time, as
// a search ends once it finds a match of the longest length.
constexpr int maxDepth = 1024;
constexpr uint32_t none = UINT32_MAX;

uint32_t hashOf(const uint8_t* p)
{
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    return (v * 0x1E35A7BDu) >> (32 - hashBits);
}

// How far a and b agree, from `from` up to `limit`, eight bytes at a time.
size_t agreement(const uint8_t* a, const uint8_t* b, size_t from, size_t limit)
{
    size_t n = from;
    for (; n + 8 <= limit; n += 8) {
        uint64_t x = 0, y = 0;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) {
            if constexpr (std::endian::native == std::endian::little)
                return n + size_t(std::countr_zero(x ^ y) / 8);
            break;
        }
    }
    while (n < limit && a[n] == b[n])
        ++n;
    return n;
}

} // namespace

TreeMatcher::TreeMatcher()
    : m_heads(size_t(1) << hashBits, none)
    , m_children(2 * window, none)
{
}

void TreeMatcher::insert(const uint8_t* data, size_t pos, size_t end, std::vector<Match>* found)
{
    if (end - pos < minLength)
        return;
    const size_t limit = std::min(maxLength, end - pos);
    const uint8_t* here = data + pos;
    uint32_t& head = m_heads[hashOf(here)];
    uint32_t node = head;
    head = uint32_t(pos);
    // Where the nodes smaller and larger than the new position go: its own two children first.
    uint32_t* smaller = &m_children[2 * (pos % window)];
    uint32_t* larger = smaller + 1;
    size_t smallerLength = 0, largerLength = 0, length = 0, best = minLength - 1;
    for (int depth = maxDepth;; --depth) {
        if (node == none || pos - node >= window || depth == 0) {
            *smaller = *larger = none;
            return;
        }
        const uint8_t* there = data + node;
        uint32_t* children = &m_children[2 * (node % window)];
        length = agreement(there, here, length, limit);
        if (length > best) {
            best = length;
            if (found)
                found->push_back({uint16_t(length), uint16_t(pos - node)});
            if (length == limit) {
                // As far as can be told, the node equals the new position: its children become
                // the new position's.
                *smaller = children[0];
                *larger = children[1];
                return;
            }
        }
        if (there[length] < here[length]) {
            *smaller = node;
            smaller = &children[1];
            node = *smaller;
            smallerLength = length;
        } else {
            *larger = node;
            larger = &children[0];
            node = *larger;
            largerLength = length;
        }
        length = std::min(smallerLength, largerLength);
    }
}

} // namespace Engine
