#include "core/batch/DiskRoom.h"

#include <QTest>

#include <deque>

using Core::DiskRoom;
using Core::ReductionFailure;
using Core::ReductionOutcome;
using Core::ToolEnd;

namespace {

// A run of files on a disk of `capacity` bytes, as the batch drives the room: up to `jobs`
// files are copied, each taking its size, and each reducer, as it ends, needs as much
// again for its new file. Reducers end oldest first; a file that ends with room for its
// new file is done, and gives back all it held. Answers each file's end, 'd' done or 'f'
// failed, in the order they ended; '!' when the run makes no headway within a bound.
QString runOnDisk(const QList<qint64>& sizes, qint64 capacity, int jobs)
{
    DiskRoom room;
    qint64 free = capacity;
    std::deque<int> waiting;
    for (int i = 0; i < sizes.size(); ++i)
        waiting.push_back(i);
    std::deque<int> running;
    QString ends(sizes.size(), QLatin1Char('.'));
    QString order;
    const auto end = [&](int index, QChar how) {
        room.ended(index);
        ends[index] = how;
        order += QString::number(index) + how;
    };
    for (int step = 0; step < 10 * sizes.size(); ++step) {
        while (static_cast<int>(running.size()) < jobs && room.mayCopy()) {
            int index = room.takePutBack();
            if (index < 0 && !waiting.empty()) {
                index = waiting.front();
                waiting.pop_front();
            }
            if (index < 0)
                break;
            if (sizes[index] <= free) {
                free -= sizes[index];
                room.hold(index, sizes[index]);
                running.push_back(index);
            } else if (!room.isFree()) {
                waiting.push_front(index);
                room.waitForRoom();
            } else {
                end(index, QLatin1Char('f'));
            }
        }
        if (running.empty())
            return ends.contains(QLatin1Char('.')) ? QStringLiteral("!") : order;
        const int index = running.front();
        running.pop_front();
        room.reduced(index);
        const bool hadRoom = free >= sizes[index];
        // Its copy goes, whether it is done, failed or put back.
        free += sizes[index];
        if (hadRoom)
            end(index, QLatin1Char('d'));
        else if (!room.putBack(index))
            end(index, QLatin1Char('f'));
    }
    return QStringLiteral("!");
}

} // namespace

Q_DECLARE_METATYPE(Core::ReductionFailure)
Q_DECLARE_METATYPE(Core::ToolEnd::How)

class TestDiskRoom : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void copyAhead_data();
    void copyAhead();
    void fullDisk_data();
    void fullDisk();
    void putBackRunsAlone();
    void lackedRoom_data();
    void lackedRoom();
};

void TestDiskRoom::copyAhead_data()
{
    QTest::addColumn<qint64>("available");
    QTest::addColumn<bool>("firstReduced");
    QTest::addColumn<bool>("room");

    // Two files held, of 300 and 200 bytes; a copy of 100 bytes ahead of them.
    QTest::newRow("room unknown") << qint64(-1) << false << true;
    QTest::newRow("room for all") << qint64(601) << false << true;
    QTest::newRow("just short") << qint64(600) << false << false;
    // A reduced file writes nothing more.
    QTest::newRow("after one was reduced") << qint64(301) << true << true;
    QTest::newRow("none") << qint64(0) << true << false;
}

void TestDiskRoom::copyAhead()
{
    QFETCH(qint64, available);
    QFETCH(bool, firstReduced);
    QFETCH(bool, room);
    DiskRoom disk;
    disk.hold(0, 300);
    disk.hold(1, 200);
    if (firstReduced)
        disk.reduced(0);
    QCOMPARE(disk.roomToCopyAhead(100, available), room);
}

void TestDiskRoom::fullDisk_data()
{
    QTest::addColumn<QList<qint64>>("sizes");
    QTest::addColumn<qint64>("capacity");
    QTest::addColumn<QString>("ends");

    const QList<qint64> four {100, 100, 100, 100};
    QTest::newRow("room for every file at once") << four << qint64(1000) << "0d1d2d3d";
    // Two copies fit but not their new files: each is put back, and done alone in the order
    // put back once nothing else holds room; the last had the room the others left.
    QTest::newRow("room for one at a time") << four << qint64(250) << "3d0d1d2d";
    // A copy that finds no room waits for the one before to end; that one, alone from the
    // start, fails; so does each after it, once, with nothing left to wait for.
    QTest::newRow("room for a copy only") << four << qint64(150) << "0f1f2f3f";
    QTest::newRow("room for nothing") << four << qint64(50) << "0f1f2f3f";
    // The large file waits for room, then fails with the disk to itself; the run goes on.
    QTest::newRow("one too large") << QList<qint64> {100, 400, 100} << qint64(250) << "0d1f2d";
}

// Every file ends exactly once, done or failed, and the run always makes headway.
void TestDiskRoom::fullDisk()
{
    QFETCH(QList<qint64>, sizes);
    QFETCH(qint64, capacity);
    QFETCH(QString, ends);
    QCOMPARE(runOnDisk(sizes, capacity, 2), ends);
}

void TestDiskRoom::putBackRunsAlone()
{
    DiskRoom room;
    room.hold(0, 100);
    room.hold(1, 100);
    // A copy finds the disk full: none is tried again until something has ended.
    room.waitForRoom();
    QVERIFY(!room.mayCopy());
    room.reduced(0);
    QVERIFY(room.mayCopy());

    QVERIFY(room.putBack(1));
    QCOMPARE(room.takePutBack(), -1);
    room.ended(0);
    QVERIFY(room.isFree());
    QCOMPARE(room.takePutBack(), 1);
    // Alone: nothing else is copied until it ends, and, failing again, it fails for good.
    QVERIFY(!room.mayCopy());
    room.hold(1, 100);
    QVERIFY(!room.putBack(1));
    room.ended(1);
    QVERIFY(room.mayCopy());
    QCOMPARE(room.takePutBack(), -1);
}

void TestDiskRoom::lackedRoom_data()
{
    QTest::addColumn<ReductionFailure>("failure");
    QTest::addColumn<ToolEnd::How>("how");
    QTest::addColumn<qint64>("roomAtEnd");
    QTest::addColumn<bool>("lacked");

    // The copy was 100 bytes.
    QTest::newRow("output folder full") << ReductionFailure::OutputFolderFull << ToolEnd::How::Exited << qint64(-1)
                                        << true;
    QTest::newRow("optimiser failed short of room")
        << ReductionFailure::OptimiserFailed << ToolEnd::How::Exited << qint64(99) << true;
    QTest::newRow("optimiser failed with room")
        << ReductionFailure::OptimiserFailed << ToolEnd::How::Exited << qint64(100) << false;
    QTest::newRow("room unknown") << ReductionFailure::OptimiserFailed << ToolEnd::How::Exited << qint64(-1) << false;
    QTest::newRow("optimiser crashed") << ReductionFailure::OptimiserFailed << ToolEnd::How::Crashed << qint64(0)
                                       << false;
    QTest::newRow("optimiser said it wrote what fails its check")
        << ReductionFailure::PixelsDiffer << ToolEnd::How::Exited << qint64(5000) << true;
    QTest::newRow("optimiser said it wrote and left nothing")
        << ReductionFailure::NoOutputLeft << ToolEnd::How::Exited << qint64(-1) << true;
    QTest::newRow("source unreadable") << ReductionFailure::UnreadablePng << ToolEnd::How::Exited << qint64(0) << false;
    QTest::newRow("not reduced for other reasons")
        << ReductionFailure::Interrupted << ToolEnd::How::Exited << qint64(0) << false;
}

void TestDiskRoom::lackedRoom()
{
    QFETCH(ReductionFailure, failure);
    QFETCH(ToolEnd::How, how);
    QFETCH(qint64, roomAtEnd);
    QFETCH(bool, lacked);
    ReductionOutcome outcome;
    outcome.failure = failure;
    outcome.sizeBefore = 100;
    ToolEnd end;
    end.how = how;
    // Only a failing optimiser's exit says so; a check's failure follows an exit of 0.
    const bool checkFailed = failure == ReductionFailure::PixelsDiffer || failure == ReductionFailure::NoOutputLeft
        || failure == ReductionFailure::UnreadablePng;
    end.code = how == ToolEnd::How::Exited ? (checkFailed ? 0 : 1) : 11;
    QCOMPARE(DiskRoom::mayHaveLackedRoom(outcome, end, roomAtEnd), lacked);
}

QTEST_GUILESS_MAIN(TestDiskRoom)
#include "tst_diskroom.moc"
