#include "deflate/MatchTable.h"

#include <algorithm>

namespace Engine {

namespace {

// Matches kept per position. Image data rarely has more; crafted data could have a few
// hundred at every position, so beyond this the middle ones give way to the longest,
// which also serves the lengths between (a farther match than needed, never a wrong one).
constexpr size_t mostKept = 16;

} // namespace

MatchTable::MatchTable(const uint8_t* data, size_t begin, size_t end)
    : m_begin(begin)
    , m_first(end - begin)
    , m_count(end - begin)
{
    TreeMatcher matcher;
    for (size_t pos = begin > TreeMatcher::window ? begin - TreeMatcher::window : 0; pos < begin; ++pos)
        matcher.insert(data, pos, end, nullptr);
    std::vector<TreeMatcher::Match> found;
    for (size_t pos = begin; pos < end; ++pos) {
        const size_t i = pos - begin;
        found.clear();
        matcher.insert(data, pos, end, &found);
        if (found.size() > mostKept) {
            found[mostKept - 1] = found.back();
            found.resize(mostKept);
        }
        // Repeating data finds the same matches position after position: keep them once.
        if (i > 0 && !found.empty()
            && std::equal(found.begin(), found.end(), m_pool.begin() + m_first[i - 1],
                m_pool.begin() + m_first[i - 1] + m_count[i - 1])) {
            m_first[i] = m_first[i - 1];
            m_count[i] = m_count[i - 1];
            continue;
        }
        m_first[i] = uint32_t(m_pool.size());
        m_count[i] = uint16_t(found.size());
        m_pool.insert(m_pool.end(), found.begin(), found.end());
    }
}

} // namespace Engine
