#include "png/FilterStrategy.h"

#include <QTest>

#include <cstdlib>

using Engine::FilterStrategy;

namespace {

// Undoes the filters as a decoder does, pass by pass; an unknown filter byte fails.
std::vector<uint8_t> unfilter(const Engine::Scanlines& lines, const std::vector<uint8_t>& filtered)
{
    std::vector<uint8_t> rows;
    size_t at = 0;
    const int bpp = lines.filterDistance;
    for (const Engine::Scanlines::Pass& pass : lines.passes) {
        const size_t n = pass.rowBytes;
        for (uint32_t y = 0; y < pass.rows; ++y) {
            const int type = filtered.at(at++);
            const size_t row = rows.size();
            for (size_t i = 0; i < n; ++i) {
                const int a = i >= size_t(bpp) ? rows[row + i - bpp] : 0;
                const int b = y ? rows[row - n + i] : 0;
                const int c = y && i >= size_t(bpp) ? rows[row - n + i - bpp] : 0;
                const int p = a + b - c;
                const int paeth = std::abs(p - a) <= std::abs(p - b) && std::abs(p - a) <= std::abs(p - c) ? a
                    : std::abs(p - b) <= std::abs(p - c)                                                   ? b
                                                                                                           : c;
                const int predictor[] = {0, a, b, (a + b) / 2, paeth};
                if (type > 4)
                    return {};
                rows.push_back(uint8_t(filtered.at(at++) + predictor[type]));
            }
        }
    }
    return at == filtered.size() ? rows : std::vector<uint8_t> {};
}

// Rows of RGB pixels: a ramp along each row, shifted down the rows, with a little noise.
Engine::Scanlines ramps(uint32_t width, uint32_t height, bool twoPasses)
{
    Engine::Scanlines lines;
    lines.filterDistance = 3;
    uint32_t seed = 7;
    const uint32_t firstRows = twoPasses ? height / 2 : height;
    for (uint32_t rows : {firstRows, height - firstRows}) {
        if (!rows)
            continue;
        lines.passes.push_back({lines.bytes.size(), size_t(width) * 3, rows});
        for (uint32_t y = 0; y < rows; ++y) {
            for (uint32_t x = 0; x < width * 3; ++x) {
                seed = seed * 1103515245 + 12345;
                lines.bytes.push_back(uint8_t(x / 3 * 5 + y * 3 + x % 3 * 60 + (seed >> 29)));
            }
        }
    }
    return lines;
}

} // namespace

class TestFilterStrategy : public QObject
{
    Q_OBJECT

private slots:
    // Every strategy writes one filter byte and the filtered bytes for each row of each
    // pass, and a decoder's unfiltering gives the rows back.
    void everyStrategyUndoes_data()
    {
        QTest::addColumn<int>("strategy");
        QTest::addColumn<bool>("twoPasses");
        for (int s = 0; s <= int(FilterStrategy::Brute); ++s) {
            const std::string name = Engine::filterName(FilterStrategy(s));
            QTest::addRow("%s", name.c_str()) << s << false;
            QTest::addRow("%s, two passes", name.c_str()) << s << true;
        }
    }
    void everyStrategyUndoes()
    {
        QFETCH(int, strategy);
        QFETCH(bool, twoPasses);
        const Engine::Scanlines lines = ramps(37, 12, twoPasses);
        const std::vector<uint8_t> filtered = Engine::applyFilters(lines, FilterStrategy(strategy));
        QCOMPARE(filtered.size(), lines.bytes.size() + 12);
        QCOMPARE(unfilter(lines, filtered), lines.bytes);
    }

    // On rows whose steps alternate between two sizes, Sub leaves three distinct pairs of
    // bytes and every other filter dozens: the bigram count chooses Sub for every row.
    void bigramsFindTheRepeatingFilter()
    {
        Engine::Scanlines lines;
        lines.filterDistance = 1;
        lines.passes.push_back({0, 200, 4});
        for (uint32_t y = 0; y < 4; ++y) {
            for (uint32_t x = 0; x < 200; ++x)
                lines.bytes.push_back(uint8_t(x * (7 + y * 2) + x / 2 * 3 + y * 101));
        }
        const std::vector<uint8_t> filtered = Engine::applyFilters(lines, FilterStrategy::Bigrams);
        for (uint32_t y = 0; y < 4; ++y)
            QCOMPARE(int(filtered[y * 201]), 1);
    }
};

QTEST_APPLESS_MAIN(TestFilterStrategy)
#include "tst_filterstrategy.moc"
