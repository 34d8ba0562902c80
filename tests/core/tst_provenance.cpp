/*
 * Checks Core::Provenance, the record of a source file and the output the batch made from it. The
 * tests cover its JSON byte round trip and how two records are matched by source and by making.
 * They also cover whether a record still describes an output file, and when a file stamp shows the
 * source unchanged without reading it. Each test starts from sample, which sets every field to a
 * distinct value, and then changes one thing at a time. sameFields compares every field a round
 * trip must keep.
 */
#include "core/placement/Provenance.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

Core::Provenance sample()
{
    // The source path has a ".." step and the names contain a space; the first checks in textForm
    // expect the step to be resolved when the record is made.
    Core::Provenance record = Core::Provenance::forSource(
        QStringLiteral("/photos/a/../a/x y.png"), QStringLiteral("a/x y_reduced.png"), QStringLiteral("3"));
    record.stamp.size = 1234;
    record.stamp.modifiedSeconds = 1700000000;
    record.stamp.modifiedNanoseconds = 5;
    record.stamp.identity = Core::FileIdentity {7, 42};
    record.stamp.changedSeconds = 1700000001;
    // This is the largest nanosecond count within a second, so the top of the range must read back
    // intact.
    record.stamp.changedNanoseconds = 999999999;
    record.hash = Core::Provenance::hashOf("the source's bytes");
    record.outputSize = 600;
    // All 64 bits are set, so a double cannot hold this value exactly; reading it back equal shows
    // no precision is lost on the way.
    record.outputInode = 18446744073709551615ULL;
    record.outputTimeKnown = true;
    record.outputModifiedSeconds = 1700000002;
    record.outputModifiedNanoseconds = 7;
    return record;
}

// The modification time is compared through sameModified, and the identity only through inode().
bool sameFields(const Core::Provenance& a, const Core::Provenance& b)
{
    // The device is not kept: another machine sees the tree at another.
    return a.source == b.source && a.relativeSource == b.relativeSource && a.stamp.sameModified(b.stamp)
        && a.stamp.inode() == b.stamp.inode() && a.stamp.changedSeconds == b.stamp.changedSeconds
        && a.stamp.changedNanoseconds == b.stamp.changedNanoseconds && a.hash == b.hash && a.level == b.level
        && a.relativeOutput == b.relativeOutput && a.outputSize == b.outputSize && a.outputInode == b.outputInode
        && a.outputTimeKnown == b.outputTimeKnown && a.outputModifiedSeconds == b.outputModifiedSeconds
        && a.outputModifiedNanoseconds == b.outputModifiedNanoseconds;
}

} // namespace

class TestProvenance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A record reads back as it was written, to the nanosecond and the last bit of an
    // inode number; a change time not known stays unknown; an older version's record,
    // which has no output time, is still read; text that is no whole record is none.
    void textForm()
    {
        Core::Provenance record = sample();
        QCOMPARE(record.source, QStringLiteral("/photos/a/x y.png"));
        QCOMPARE(record.relativeSource, QStringLiteral("a/x y.png"));
        std::optional<Core::Provenance> read = Core::Provenance::fromBytes(record.toBytes());
        QVERIFY(read && sameFields(*read, record));
        // A change time of -1 means "not known", and the round trip must keep it at -1 rather than
        // turning it into a time.
        record.stamp.changedSeconds = -1;
        record.stamp.changedNanoseconds = 0;
        read = Core::Provenance::fromBytes(record.toBytes());
        QVERIFY(read && sameFields(*read, record));

        QJsonObject older = QJsonDocument::fromJson(sample().toBytes()).object();
        // Dropping the outputModified key yields the form an older version wrote; reading it must
        // give outputTimeKnown false with both output times at zero.
        older.remove(QStringLiteral("outputModified"));
        read = Core::Provenance::fromBytes(QJsonDocument(older).toJson());
        record = sample();
        record.outputTimeKnown = false;
        record.outputModifiedSeconds = record.outputModifiedNanoseconds = 0;
        QVERIFY(read && sameFields(*read, record));

        const QByteArray bytes = sample().toBytes();
        // Each input must give an empty optional: truncated JSON, an empty object, text that is
        // not JSON, and a hash with a prefix other than "blake2b-256:". QVERIFY2 prints the
        // offending bytes on failure.
        for (const QByteArray& broken : {bytes.left(bytes.size() / 2), QByteArray("{}"), QByteArray("not json"),
                 QByteArray(bytes).replace("blake2b-256:", "crc32:")})
            QVERIFY2(!Core::Provenance::fromBytes(broken), broken.constData());
    }

    void sameSource_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("relativeOutput");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("sameSource");
        const QByteArray content("the source's bytes");
        QTest::newRow("the same path") << "/photos/a/x y.png"
                                       << "a/x y_reduced.png" << content << true;
        QTest::newRow("the same path, other content") << "/photos/a/x y.png"
                                                      << "a/x y_reduced.png" << QByteArray("new") << true;
        QTest::newRow("moved, same content") << "/moved/a/x y.png"
                                             << "a/x y_reduced.png" << content << true;
        QTest::newRow("moved, other content") << "/moved/a/x y.png"
                                              << "a/x y_reduced.png" << QByteArray("new") << false;
        // The same content at another path in the layout is not the same source, because only the
        // absolute path matches on its own.
        QTest::newRow("elsewhere in the layout, same content") << "/photos/b/x y.png"
                                                               << "b/x y_reduced.png" << content << false;
        // With a flat layout, the relative output has no folder, so a file from another folder
        // does not match on content.
        QTest::newRow("flat, another folder's file") << "/photos/b/x y.png"
                                                     << "x y_reduced.png" << content << false;
    }

    // A source is the same by its absolute path, or by its path in the layout together
    // with its content; it is made the same way only with its size, time, content and
    // level too.
    void sameSource()
    {
        QFETCH(QString, source);
        QFETCH(QString, relativeOutput);
        QFETCH(QByteArray, content);
        QFETCH(bool, sameSource);
        const Core::Provenance recorded = sample();
        Core::Provenance now = Core::Provenance::forSource(source, relativeOutput, QStringLiteral("3"));
        // The recorded stamp is copied, so only path and content differ from the sample;
        // sameMaking also needs the sample's exact bytes.
        now.stamp = recorded.stamp;
        now.hash = Core::Provenance::hashOf(content);
        QCOMPARE(recorded.sameSource(now), sameSource);
        QCOMPARE(recorded.sameMaking(now), sameSource && content == "the source's bytes");
        // A different level alone is enough to break sameMaking.
        now.level = QStringLiteral("optipng");
        QVERIFY(!recorded.sameMaking(now));
    }

    void describesOutput_data()
    {
        QTest::addColumn<bool>("timeKnown");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<qint64>("nanoseconds");
        QTest::addColumn<bool>("described");
        const Core::Provenance record = sample();
        const qint64 size = record.outputSize;
        const qint64 seconds = record.outputModifiedSeconds;
        const qint64 nanoseconds = record.outputModifiedNanoseconds;
        QTest::newRow("as placed") << true << size << seconds << nanoseconds << true;
        QTest::newRow("written a nanosecond later") << true << size << seconds << nanoseconds + 1 << false;
        QTest::newRow("a time put back a second") << true << size << seconds - 1 << nanoseconds << false;
        QTest::newRow("another size") << true << size + 1 << seconds << nanoseconds << false;
        // When no output time is known, size alone decides, so a time nine seconds off still
        // matches.
        QTest::newRow("an older record, its size") << false << size << seconds + 9 << 0LL << true;
        QTest::newRow("an older record, another size") << false << size - 1 << seconds << nanoseconds << false;
    }

    // A record describes the output as the batch left it: its size and its modification
    // time to the nanosecond, which any write moves; an older record has only the size.
    void describesOutput()
    {
        QFETCH(bool, timeKnown);
        QFETCH(qint64, size);
        QFETCH(qint64, seconds);
        QFETCH(qint64, nanoseconds);
        QFETCH(bool, described);
        Core::Provenance record = sample();
        record.outputTimeKnown = timeKnown;
        // Only the size and modification time are set; the other stamp fields keep their defaults.
        Core::FileStamp now;
        now.size = size;
        now.modifiedSeconds = seconds;
        now.modifiedNanoseconds = nanoseconds;
        QCOMPARE(record.describesOutput(now), described);
    }

    // Only the same inode with the same known change time tells, without reading, that the
    // content is as it was read.
    void unchangedSince()
    {
        const Core::Provenance recorded = sample();
        Core::Provenance now = recorded;
        QVERIFY(recorded.unchangedSince(now));
        now.stamp.changedNanoseconds += 1;
        QVERIFY(!recorded.unchangedSince(now));
        now = recorded;
        // The identity is reached through ->, so it holds a value because sample set one; a
        // different file number breaks the match.
        now.stamp.identity->file += 1;
        QVERIFY(!recorded.unchangedSince(now));
        Core::Provenance unsettled = recorded;
        unsettled.stamp.changedSeconds = -1;
        // An unknown change time never counts as unchanged, even when a record is compared with
        // itself.
        QVERIFY(!unsettled.unchangedSince(unsettled));
        // A change time of this very second is not settled, while one a minute old is.
        QVERIFY(!Core::FileStamp::settled(QDateTime::currentSecsSinceEpoch()));
        QVERIFY(Core::FileStamp::settled(QDateTime::currentSecsSinceEpoch() - 60));
        Core::FileStamp fresh = recorded.stamp;
        fresh.changedSeconds = QDateTime::currentSecsSinceEpoch();
        // withSettledChange replaces an unsettled change time with -1 and leaves a settled one as
        // it was.
        QCOMPARE(fresh.withSettledChange().changedSeconds, -1);
        QCOMPARE(recorded.stamp.withSettledChange().changedSeconds, recorded.stamp.changedSeconds);
    }
};

// Runs with a core application object but no GUI.
QTEST_GUILESS_MAIN(TestProvenance)
#include "tst_provenance.moc"
