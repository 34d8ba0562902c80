#include "deflate/LazyParse.h"

#include "deflate/MatchTable.h"
#include "deflate/ZopfliApi.h"

namespace Engine {

namespace {

struct Longest
{
    unsigned length = 0;
    unsigned distance = 0;
    // Distances over 1024 take 9 or more extra bits: such a match must be longer to win.
    int score() const { return distance > 1024 ? int(length) - 1 : int(length); }
};

void storeMatch(ZopfliLZ77Store& out, const Longest& match, size_t pos)
{
    ZopfliStoreLitLenDist(
        static_cast<unsigned short>(match.length), static_cast<unsigned short>(match.distance), pos, &out);
}

Longest longestAt(const MatchTable& matches, size_t pos)
{
    const auto found = matches.at(pos);
    if (found.empty())
        return {};
    return {found.back().first, found.back().second};
}

} // namespace

void parseLazily(const MatchTable& matches, const uint8_t* data, size_t begin, size_t end, ZopfliLZ77Store& out)
{
    Longest held; // a match found at the previous position, waiting for this one's
    bool holding = false;
    // A match is held only where at least two more positions follow, so none is left held.
    for (size_t i = begin; i < end; ++i) {
        Longest here = longestAt(matches, i);
        if (holding) {
            holding = false;
            if (here.score() > held.score() + 1) {
                ZopfliStoreLitLenDist(data[i - 1], 0, i - 1, &out);
                if (here.score() >= ZOPFLI_MIN_MATCH && here.length < ZOPFLI_MAX_MATCH) {
                    held = here;
                    holding = true;
                    continue;
                }
            } else {
                storeMatch(out, held, i - 1);
                i += held.length - 2;
                continue;
            }
        } else if (here.score() >= ZOPFLI_MIN_MATCH && here.length < ZOPFLI_MAX_MATCH) {
            held = here;
            holding = true;
            continue;
        }
        if (here.score() >= ZOPFLI_MIN_MATCH) {
            storeMatch(out, here, i);
            i += here.length - 1;
        } else {
            ZopfliStoreLitLenDist(data[i], 0, i, &out);
        }
    }
}

} // namespace Engine
