#include "deflate/BitWriter.h"
#include "deflate/BlockSplit.h"
#include "deflate/BlockWriter.h"
#include "deflate/Deflater.h"
#include "deflate/LazyParse.h"
#include "deflate/Lz77Symbols.h"
#include "deflate/MatchTable.h"
#include "deflate/StreamSymbols.h"
#include "deflate/TreeMatcher.h"

#include <QTest>

#include <cstdlib>
#include <random>
#include <span>
#include <vector>
#include <zlib.h>
#include <zopfli/zopfli.h>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes randomBytes(size_t size, unsigned seed, int alphabet = 256)
{
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t& b : bytes)
        b = uint8_t(random() % unsigned(alphabet));
    return bytes;
}

Bytes repeated(const Bytes& unit, size_t times)
{
    Bytes bytes;
    for (size_t i = 0; i < times; ++i)
        bytes.insert(bytes.end(), unit.begin(), unit.end());
    return bytes;
}

Bytes joined(std::initializer_list<Bytes> parts)
{
    Bytes bytes;
    for (const Bytes& part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

// Rows like a filtered image's: each a filter byte and a slowly changing pattern, some
// repeating the row above.
Bytes imageRows(size_t rowBytes, size_t rows)
{
    Bytes bytes;
    std::mt19937 random(7);
    Bytes row = randomBytes(rowBytes, 3, 4);
    for (size_t y = 0; y < rows; ++y) {
        if (random() % 3 == 0)
            row[random() % rowBytes] = uint8_t(random());
        bytes.push_back(uint8_t(y % 5));
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    return bytes;
}

Bytes inflated(std::span<const uint8_t> stream, size_t size)
{
    Bytes out(size + 1);
    uLongf outSize = uLongf(out.size());
    if (uncompress(out.data(), &outSize, stream.data(), uLong(stream.size())) != Z_OK)
        return {0xBA, 0xD0};
    out.resize(outSize);
    return out;
}

size_t zopfliLibrarySize(const Bytes& data, int iterations)
{
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    options.numiterations = iterations;
    unsigned char* out = nullptr;
    size_t size = 0;
    ZopfliCompress(&options, ZOPFLI_FORMAT_ZLIB, data.data(), data.size(), &out, &size);
    std::free(out);
    return size;
}

// Data that exercises the deflater's edges, each with the zopfli iterations it is worth.
struct DataCase
{
    const char* name;
    Bytes data;
    int iterations;
};

std::vector<DataCase> dataCases()
{
    std::vector<DataCase> cases;
    cases.push_back({"empty", {}, 15});
    cases.push_back({"one byte", {42}, 15});
    cases.push_back({"short repeats", repeated({'a', 'b', 'c'}, 5), 15});
    cases.push_back({"incompressible", randomBytes(70000, 1), 15});
    cases.push_back({"one long run", Bytes(300000, 0), 1});
    cases.push_back({"image rows", imageRows(1200, 400), 15});
    // More than a megabyte goes in parts, each with the one before as its window.
    cases.push_back({"image rows over parts", imageRows(4000, 700), 1});
    // A part of exactly a megabyte, and a repeat that crosses into the next part.
    Bytes part = imageRows(1000, 1000);
    part.resize(ZOPFLI_MASTER_BLOCK_SIZE);
    cases.push_back({"exactly one part", part, 1});
    const Bytes crossing = randomBytes(20000, 8);
    cases.push_back({"a repeat across parts",
        joined({randomBytes(ZOPFLI_MASTER_BLOCK_SIZE - 30000, 9, 4), crossing, crossing}), 1});
    // A repeat just inside the 32 KB window, and one just outside it.
    const Bytes block = randomBytes(1000, 2);
    cases.push_back(
        {"window edges", joined({block, randomBytes(31767, 4, 2), block, randomBytes(31769, 5, 2), block}), 1});
    // The longest match, 258 bytes, at the farthest distances deflate has.
    const Bytes longest = randomBytes(258, 10);
    cases.push_back({"258 bytes 32 KB back",
        joined({longest, randomBytes(32768 - 258, 11), longest, randomBytes(32767 - 258, 12), longest}), 1});
    // Runs of every length from 1 to 300, so that every match length is used.
    Bytes runs;
    for (size_t length = 1; length <= 300; ++length)
        runs.insert(runs.end(), length, uint8_t(length * 37));
    cases.push_back({"runs of every length", runs, 15});
    // A match far behind thousands of nearer places that start with the same bytes.
    cases.push_back({"far match behind a run", joined({block, Bytes(30000, 0), block}), 1});
    // Ever longer pieces of one text, the longer the farther back: every position of the
    // last copy matches each of them, more matches than a position keeps.
    Bytes pieces;
    const Bytes text = randomBytes(300, 6);
    for (size_t length = 200; length >= 3; length -= 3) {
        pieces.insert(pieces.end(), text.begin(), text.begin() + long(length));
        pieces.push_back(uint8_t(~text[length]));
    }
    cases.push_back({"many matches a position", joined({pieces, text}), 15});
    return cases;
}

// The data as a zlib stream of blocks written from a lazy parse, split at the given
// fractions of its symbols.
Engine::StreamBytes lazyStream(const Bytes& data, const std::vector<double>& splits)
{
    Engine::StreamBytes out {0x78, 0xDA};
    Engine::BitWriter bits(out);
    Engine::Lz77Symbols symbols(data.data());
    if (!data.empty()) {
        const Engine::MatchTable matches(data.data(), 0, data.size());
        Engine::parseLazily(matches, data.data(), 0, data.size(), symbols.store);
    }
    size_t begin = 0;
    for (size_t i = 0; i <= splits.size(); ++i) {
        const size_t end = i == splits.size() ? symbols.store.size : size_t(splits[i] * double(symbols.store.size));
        Engine::writeBlock(bits, symbols.store, begin, end, i == splits.size());
        begin = end;
    }
    const uint32_t adler = uint32_t(adler32(1, data.data(), uInt(data.size())));
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(adler >> shift));
    return out;
}

} // namespace

class TestDeflater : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void streams_data()
    {
        QTest::addColumn<Bytes>("data");
        QTest::addColumn<int>("iterations");
        for (const DataCase& c : dataCases())
            QTest::newRow(c.name) << c.data << c.iterations;
    }

    // Every stream inflates to its data by zlib's reading, at every libdeflate level and
    // with zopfli on one thread or several; zopfli's is about as small as zopfli's own
    // search makes it.
    void streams()
    {
        QFETCH(Bytes, data);
        QFETCH(int, iterations);
        for (int level = 1; level <= 12; ++level)
            QVERIFY2(inflated(Engine::Deflater::compress(data, level), data.size()) == data,
                qPrintable(QString::number(level)));
        // libdeflate's streams in the engine's blocks: never longer, and the same data. Its
        // fastest level writes fixed codes where its best writes codes of their own.
        for (int level : {0, 1, 10, 12}) {
            const Engine::StreamBytes theirs = Engine::Deflater::compress(data, level);
            const Engine::StreamBytes ours = Engine::Deflater::reblock(theirs, data);
            QVERIFY2(ours.size() <= theirs.size(), qPrintable(QString::number(level)));
            QVERIFY2(inflated(ours, data.size()) == data, qPrintable(QString::number(level)));
        }
        const Engine::Deflater::ZopfliStream stream = Engine::Deflater::zopfli(data, iterations);
        QVERIFY(!stream.fallback);
        QCOMPARE(inflated(stream.bytes, data.size()), data);
        // Parts parsed side by side make the same stream.
        QCOMPARE(Engine::Deflater::zopfli(data, iterations, 3).bytes, stream.bytes);
        QVERIFY2(double(stream.bytes.size()) <= 1.01 * double(zopfliLibrarySize(data, iterations)) + 8,
            qPrintable(QString::number(stream.bytes.size())));
    }

    // On data whose kinds change, libdeflate's blocks leave room that the engine's take.
    void reblockGains()
    {
        const Bytes data = joined({imageRows(300, 200), randomBytes(20000, 9, 16), imageRows(120, 300),
            repeated(randomBytes(700, 4, 64), 30)});
        const Engine::StreamBytes theirs = Engine::Deflater::compress(data, 10);
        const Engine::StreamBytes ours = Engine::Deflater::reblock(theirs, data);
        QVERIFY2(ours.size() < theirs.size(), qPrintable(QStringLiteral("%1 %2").arg(ours.size()).arg(theirs.size())));
        QCOMPARE(inflated(ours, data.size()), data);
    }

    // A stream is only read against the data it inflates to: any other is left as it is.
    void reblockLeavesOtherStreams_data()
    {
        QTest::addColumn<Bytes>("stream");
        QTest::addColumn<Bytes>("data");
        const Bytes data = imageRows(200, 100);
        const Engine::StreamBytes good = Engine::Deflater::compress(data, 10);
        const Bytes stream(good.begin(), good.end());
        Bytes other = data;
        other[other.size() / 2] ^= 1;
        QTest::newRow("other data") << stream << other;
        QTest::newRow("shorter data") << stream << Bytes(data.begin(), data.end() - 1);
        QTest::newRow("longer data") << stream << joined({data, Bytes {1}});
        QTest::newRow("cut short") << Bytes(stream.begin(), stream.end() - 40) << data;
        Bytes trailing(stream.begin(), stream.end() - 4);
        trailing.insert(trailing.end(), {0, 0});
        trailing.insert(trailing.end(), stream.end() - 4, stream.end());
        QTest::newRow("bytes after the last block") << trailing << data;
        Bytes corrupt = stream;
        corrupt[corrupt.size() / 3] ^= 0x5A;
        QTest::newRow("corrupt") << corrupt << data;
        QTest::newRow("no stream") << Bytes {0x78} << data;
    }
    void reblockLeavesOtherStreams()
    {
        QFETCH(Bytes, stream);
        QFETCH(Bytes, data);
        const Engine::StreamBytes given(stream.begin(), stream.end());
        const Engine::StreamBytes result = Engine::Deflater::reblock(given, data);
        QVERIFY(std::ranges::equal(result, stream));
    }

    // The reader itself holds every symbol to the data: a changed byte where the stream has
    // a literal, in a match, or in a stored block fails, before any stream is written.
    void streamSymbolsHoldToTheData_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("changed"); // -1: none
        QTest::newRow("as it is") << 10 << -1;
        QTest::newRow("a literal") << 10 << 1500;
        QTest::newRow("in a match") << 10 << 3000 + 2500;
        QTest::newRow("stored") << 0 << 1500;
    }
    void streamSymbolsHoldToTheData()
    {
        QFETCH(int, level);
        QFETCH(int, changed);
        const Bytes data = joined({randomBytes(3000, 5), repeated(randomBytes(50, 6), 100)});
        const Engine::StreamBytes stream = Engine::Deflater::compress(data, level);
        Bytes read = data;
        if (changed >= 0)
            read[size_t(changed)] ^= 0x40;
        Engine::StreamSymbols reader(std::span(stream.data() + 2, stream.size() - 6), read);
        Engine::Lz77Symbols symbols(read.data());
        const auto result = reader.read(symbols.store, SIZE_MAX);
        if (changed >= 0) {
            QCOMPARE(result, Engine::StreamSymbols::Read::Failed);
            return;
        }
        QCOMPARE(result, Engine::StreamSymbols::Read::Done);
        QCOMPARE(ZopfliLZ77GetByteRange(&symbols.store, 0, symbols.store.size), data.size());
    }

    // Codes that zlib refuses are refused: a literal code with room left over, though the
    // block would read as 'A' otherwise.
    void streamSymbolsRefuseShortCodes()
    {
        // One dynamic block, final: 257 literal/length codes, 1 distance code, 18 code length
        // codes; 'A' (65) and the end (256) two bits long each, everything else unused.
        Engine::StreamBytes raw;
        Engine::BitWriter bits(raw);
        bits.add(1, 1);
        bits.add(2, 2);
        bits.add(0, 5);
        bits.add(0, 5);
        bits.add(14, 4);
        // The code length code, complete: 0, 2, 17 and 18 two bits each, sent in deflate's
        // order of code length codes.
        const int order[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
        for (int code : order)
            bits.add(code == 0 || code == 2 || code == 17 || code == 18 ? 2 : 0, 3);
        // Canonical codes in symbol order: 0 -> 00, 2 -> 01, 17 -> 10, 18 -> 11.
        auto send = [&](int code) { bits.addCode(code == 0 ? 0 : code == 2 ? 1 : code == 17 ? 2 : 3, 2); };
        send(18);
        bits.add(65 - 11, 7); // 65 zeros
        send(2); // 'A'
        send(18);
        bits.add(138 - 11, 7);
        send(18);
        bits.add(190 - 138 - 11, 7); // up to 255
        send(2); // the end
        send(0); // the one distance code, unused
        bits.addCode(0, 2); // 'A'
        bits.addCode(1, 2); // the end
        const Bytes data {'A'};
        Engine::StreamSymbols reader(std::span(raw.data(), raw.size()), data);
        Engine::Lz77Symbols symbols(data.data());
        QCOMPARE(reader.read(symbols.store, SIZE_MAX), Engine::StreamSymbols::Read::Failed);
    }

    // The block writer on the lazy parse, whose symbols zopfli's deflate never writes: in
    // one block, in a few, with an empty one among them, and in many small ones.
    void lazyParseBlocks_data()
    {
        QTest::addColumn<Bytes>("data");
        QTest::addColumn<std::vector<double>>("splits");
        for (const DataCase& c : dataCases()) {
            if (c.data.size() > 400000)
                continue;
            QTest::addRow("%s, one block", c.name) << c.data << std::vector<double> {};
            QTest::addRow("%s, an empty block first and three more", c.name)
                << c.data << std::vector<double> {0, 0.3, 0.5};
            std::vector<double> many;
            for (int i = 1; i < 40; ++i)
                many.push_back(i / 40.0);
            QTest::addRow("%s, 40 blocks", c.name) << c.data << many;
        }
    }

    void lazyParseBlocks()
    {
        QFETCH(Bytes, data);
        QFETCH(std::vector<double>, splits);
        QCOMPARE(inflated(lazyStream(data, splits), data.size()), data);
    }

    // The block splitter searches by an estimate of the bits, zopfli's by the exact bits:
    // its blocks cost about as little as zopfli's, on data where blocks pay and where not.
    void blockSplitsCostLikeZopflis_data()
    {
        QTest::addColumn<Bytes>("data");
        for (const DataCase& c : dataCases()) {
            if (c.data.size() <= 400000)
                QTest::addRow("%s", c.name) << c.data;
        }
        QTest::addRow("rows, noise, runs and text") << joined({imageRows(300, 200), randomBytes(20000, 21),
            Bytes(5000, 7), imageRows(900, 60), randomBytes(30000, 22, 16), imageRows(40, 900)});
    }

    void blockSplitsCostLikeZopflis()
    {
        QFETCH(Bytes, data);
        Engine::Lz77Symbols symbols(data.data());
        if (!data.empty()) {
            const Engine::MatchTable matches(data.data(), 0, data.size());
            Engine::parseLazily(matches, data.data(), 0, data.size(), symbols.store);
        }
        const std::vector<size_t> cuts = Engine::splitBlocks(symbols.store);
        QVERIFY(std::ranges::is_sorted(cuts));
        QVERIFY(cuts.empty() || (cuts.front() > 0 && cuts.back() < symbols.store.size));
        ZopfliOptions options;
        ZopfliInitOptions(&options);
        size_t* points = nullptr;
        size_t count = 0;
        ZopfliBlockSplitLZ77(&options, &symbols.store, size_t(options.blocksplittingmax), &points, &count);
        const std::vector<size_t> zopflis(points, points + count);
        std::free(points);
        const double ours = Engine::blocksBits(symbols.store, cuts);
        const double theirs = Engine::blocksBits(symbols.store, zopflis);
        QVERIFY2(ours <= theirs * 1.002 + 64,
            qPrintable(QStringLiteral("%1 bits in %2 blocks, zopfli's %3 in %4")
                           .arg(ours)
                           .arg(cuts.size() + 1)
                           .arg(theirs)
                           .arg(zopflis.size() + 1)));
    }

    // For every length a position can match, the first match the finder reports that reaches
    // it is the nearest one, checked against a plain search on data with many near repeats.
    void treeMatcherFindsNearestMatches()
    {
        const Bytes data = joined({randomBytes(3000, 11, 3), imageRows(60, 40), Bytes(600, 9)});
        Engine::TreeMatcher matcher;
        std::vector<Engine::TreeMatcher::Match> found;
        for (size_t pos = 0; pos < data.size(); ++pos) {
            found.clear();
            matcher.insert(data.data(), pos, data.size(), &found);
            const size_t limit = std::min<size_t>(258, data.size() - pos);
            // nearest[l]: the nearest distance that matches at least l bytes.
            std::vector<size_t> nearest(limit + 1, 0);
            for (size_t distance = 1; distance <= std::min<size_t>(pos, 32767); ++distance) {
                size_t length = 0;
                while (length < limit && data[pos - distance + length] == data[pos + length])
                    ++length;
                for (size_t l = 3; l <= length; ++l) {
                    if (!nearest[l])
                        nearest[l] = distance;
                }
            }
            size_t from = 3;
            for (const auto& [length, distance] : found) {
                for (size_t l = from; l <= length; ++l)
                    QVERIFY2(
                        nearest[l] == distance, qPrintable(QStringLiteral("position %1, length %2").arg(pos).arg(l)));
                from = length + 1u;
            }
            const size_t longest = found.empty() ? 0 : found.back().first;
            QVERIFY2(longest == limit || limit < 3 || nearest[std::max<size_t>(longest + 1, 3)] == 0,
                qPrintable(QStringLiteral("position %1 missed a longer match").arg(pos)));
        }
    }

    // No stream of the suite needed zopfli's library to stand in for the engine's own.
    void cleanupTestCase() { QCOMPARE(Engine::Deflater::fallbackCount(), 0); }
};

QTEST_APPLESS_MAIN(TestDeflater)
#include "tst_deflater.moc"
