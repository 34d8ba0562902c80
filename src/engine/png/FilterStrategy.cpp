#include "png/FilterStrategy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <libdeflate.h>
#include <optional>

namespace Engine {

namespace {

uint8_t paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Filters one row; prev is a row of zeros for the first row of a pass. One loop for each
// filter, and the first pixel apart, so that each loop is plain enough to vectorise.
void filterRow(int type, const uint8_t* row, const uint8_t* prev, size_t n, int bpp, uint8_t* out)
{
    const size_t first = std::min(size_t(bpp), n);
    switch (type) {
    case 0:
        std::copy(row, row + n, out);
        break;
    case 1:
        std::copy(row, row + first, out);
        for (size_t i = first; i < n; ++i)
            out[i] = uint8_t(row[i] - row[i - bpp]);
        break;
    case 2:
        for (size_t i = 0; i < n; ++i)
            out[i] = uint8_t(row[i] - prev[i]);
        break;
    case 3:
        for (size_t i = 0; i < first; ++i)
            out[i] = uint8_t(row[i] - prev[i] / 2);
        for (size_t i = first; i < n; ++i)
            out[i] = uint8_t(row[i] - (row[i - bpp] + prev[i]) / 2);
        break;
    case 4:
        for (size_t i = 0; i < first; ++i)
            out[i] = uint8_t(row[i] - prev[i]);
        for (size_t i = first; i < n; ++i)
            out[i] = uint8_t(row[i] - paeth(row[i - bpp], prev[i], prev[i - bpp]));
        break;
    }
}

uint64_t signedSum(const uint8_t* p, size_t n)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += uint64_t(std::abs(int(int8_t(p[i]))));
    return sum;
}

// The bits an order-0 code would take for the row: n log2 n less the sum of c log2 c over
// the byte counts, with c log2 c looked up for each count.
class Entropy
{
public:
    double operator()(const uint8_t* p, size_t n)
    {
        if (m_cLog2c.size() <= n) {
            const size_t from = m_cLog2c.size();
            m_cLog2c.resize(n + 1);
            for (size_t c = std::max<size_t>(from, 1); c <= n; ++c)
                m_cLog2c[c] = double(c) * std::log2(double(c));
        }
        if (n < shortRow)
            return ofShortRow(p, n);
        // Filtered rows are mostly runs of one byte: four tables, each byte of four to its own,
        // keep an increment from waiting on the one before.
        std::array<std::array<uint32_t, 256>, 4> counts {};
        size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            for (size_t k = 0; k < 4; ++k)
                ++counts[k][p[i + k]];
        }
        for (; i < n; ++i)
            ++counts[0][p[i]];
        double sum = m_cLog2c[n];
        for (size_t b = 0; b < 256; ++b)
            sum -= m_cLog2c[counts[0][b] + counts[1][b] + counts[2][b] + counts[3][b]];
        return sum;
    }

private:
    // Below this many bytes a row is counted in one table that only its own bytes touch,
    // and cleared as its counts are summed: the work is the row's, not the tables'.
    static constexpr size_t shortRow = 1024;

    double ofShortRow(const uint8_t* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            ++m_counts[p[i]];
        double sum = m_cLog2c[n];
        for (size_t i = 0; i < n; ++i) {
            uint32_t& count = m_counts[p[i]];
            sum -= m_cLog2c[count];
            count = 0;
        }
        return sum;
    }

    std::vector<double> m_cLog2c {0};
    std::array<uint32_t, 256> m_counts {};
};

// The number of distinct pairs of neighbouring bytes in the row: a row that repeats a few
// short patterns has few, and deflate's matches find them.
class Bigrams
{
public:
    size_t operator()(const uint8_t* p, size_t n)
    {
        // Each pair is stamped with the count of rows so far, so that nothing needs clearing
        // between rows; the stamps start again when the count wraps.
        if (++m_row == 0) {
            std::ranges::fill(m_stamp, 0);
            m_row = 1;
        }
        // A pair that repeats the one before it is seen already: a run of one byte, which
        // filtered rows are full of, costs no lookups.
        size_t distinct = 0;
        size_t last = SIZE_MAX;
        for (size_t i = 1; i < n; ++i) {
            const size_t pair = size_t(p[i - 1]) << 8 | p[i];
            if (pair == last)
                continue;
            last = pair;
            distinct += m_stamp[pair] != m_row;
            m_stamp[pair] = m_row;
        }
        return distinct;
    }

private:
    std::vector<uint16_t> m_stamp = std::vector<uint16_t>(65536);
    uint16_t m_row = 0;
};

// How much earlier output a trial compression of one row sees, so that what the row
// repeats from the rows above counts in its favour.
constexpr size_t bruteContext = 4096;
// A trial compression costs about as much for a row of a few bytes as for one of a
// kilobyte, as it compresses the context too, so narrower rows are tried in bands of at
// least this many bytes, one filter for each band: a tall, narrow image then takes about as
// long as a square one of as many pixels. Bands of a kilobyte rather than 256 bytes cost
// level 2 a hundredth of a point on icons and drawings, and take a tenth to a fifth off its
// time there, where most of it went on these trials.
constexpr size_t bruteBandBytes = 1024;
// libdeflate's level 3 ranks rows better than level 1 (its lazy matches are closer to
// what the final compression finds) at about the same speed.
constexpr int bruteLevel = 3;

class BruteTrial
{
public:
    BruteTrial()
        : m_compressor(libdeflate_alloc_compressor(bruteLevel))
    {
    }
    ~BruteTrial() { libdeflate_free_compressor(m_compressor); }
    BruteTrial(const BruteTrial&) = delete;
    BruteTrial& operator=(const BruteTrial&) = delete;

    size_t cost(const std::vector<uint8_t>& done, const uint8_t* row, size_t n)
    {
        const size_t context = std::min(done.size(), bruteContext);
        m_input.assign(done.end() - context, done.end());
        m_input.insert(m_input.end(), row, row + n);
        m_output.resize(libdeflate_deflate_compress_bound(m_compressor, m_input.size()));
        return libdeflate_deflate_compress(
            m_compressor, m_input.data(), m_input.size(), m_output.data(), m_output.size());
    }

private:
    libdeflate_compressor* m_compressor;
    std::vector<uint8_t> m_input;
    std::vector<uint8_t> m_output;
};

} // namespace

std::string filterName(FilterStrategy strategy)
{
    static const char* const names[] = {"filter 0", "filter 1", "filter 2", "filter 3", "filter 4",
        "minimum-sum filters", "entropy filters", "bigram filters", "trial filters"};
    return names[int(strategy)];
}

std::vector<uint8_t> applyFilters(const Scanlines& lines, FilterStrategy strategy)
{
    size_t total = 0;
    for (const Scanlines::Pass& pass : lines.passes)
        total += (pass.rowBytes + 1) * pass.rows;
    std::vector<uint8_t> out;
    out.reserve(total);
    std::optional<BruteTrial> brute;
    if (strategy == FilterStrategy::Brute)
        brute.emplace();
    Entropy entropy;
    Bigrams bigrams;
    std::array<std::vector<uint8_t>, 5> trial;
    std::vector<uint8_t> zeros;
    // What the strategy counts against a row filtered by f; the lowest wins.
    auto rowCost = [&](int f) {
        const uint8_t* filtered = trial[f].data();
        const size_t n = trial[f].size();
        switch (strategy) {
        case FilterStrategy::MinSum:
            return double(signedSum(filtered, n));
        case FilterStrategy::Entropy:
            return entropy(filtered, n);
        case FilterStrategy::Bigrams:
            return double(bigrams(filtered, n));
        default:
            return double(brute->cost(out, filtered, n));
        }
    };

    for (const Scanlines::Pass& pass : lines.passes) {
        const size_t n = pass.rowBytes;
        zeros.resize(std::max(zeros.size(), n));
        const uint8_t* rows = lines.bytes.data() + pass.offset;
        auto prevOf = [&](uint32_t y) { return y ? rows + (y - 1) * n : zeros.data(); };
        if (strategy < FilterStrategy::MinSum) {
            for (uint32_t y = 0; y < pass.rows; ++y) {
                out.push_back(uint8_t(strategy));
                out.resize(out.size() + n);
                filterRow(int(strategy), rows + y * n, prevOf(y), n, lines.filterDistance, out.data() + out.size() - n);
            }
            continue;
        }
        // The rows that share a filter: one, but for the trials on narrow rows.
        const size_t bandRows = strategy == FilterStrategy::Brute ? std::max<size_t>(bruteBandBytes / n, 1) : 1;
        for (uint32_t y = 0; y < pass.rows; y += uint32_t(bandRows)) {
            const uint32_t band = uint32_t(std::min<size_t>(bandRows, pass.rows - y));
            int chosen = 0;
            double best = 0;
            for (int f = 0; f < 5; ++f) {
                trial[f].resize(band * n);
                for (uint32_t r = 0; r < band; ++r)
                    filterRow(f, rows + (y + r) * n, prevOf(y + r), n, lines.filterDistance, trial[f].data() + r * n);
                const double cost = rowCost(f);
                if (f == 0 || cost < best) {
                    best = cost;
                    chosen = f;
                }
            }
            for (uint32_t r = 0; r < band; ++r) {
                out.push_back(uint8_t(chosen));
                out.insert(out.end(), trial[chosen].begin() + ptrdiff_t(r * n),
                    trial[chosen].begin() + ptrdiff_t((r + 1) * n));
            }
        }
    }
    return out;
}

} // namespace Engine
