/*
 * Tests how CpuQuota turns cgroup limits into a processor count. fromCpuMax reads cgroup v2
 * cpu.max text, and fromCfs reads the v1 quota and period files. ofCgroups takes the text of a
 * process's cgroup list and a root folder that stands for the mounted hierarchies, and reads the
 * files below it. The expected counts round quota over period up to whole processors. They give no
 * value for input that is unlimited, zero, empty or malformed.
 */
#include "core/batch/CpuQuota.h"

#include "TemporaryFolder.h"

#include <QTest>
#include <QThread>

#include <algorithm>
#include <optional>

namespace CpuQuota = Core::CpuQuota;

// Registered so that QTest columns and QFETCH can hold optional counts.
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// The expected result wherever no quota applies.
const std::optional<int> kNone;

} // namespace

// A cgroup's CPU quota in processors, as the batch's default number of jobs follows it:
// the files' text, and the cgroups of a process found below a mounted hierarchy, which
// here is a folder that looks like one.
class TestCpuQuota : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cpuMax_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<std::optional<int>>("processors");
        // "max" means no limit, whatever the period.
        QTest::newRow("no quota") << QByteArray("max 100000\n") << kNone;
        QTest::newRow("one processor") << QByteArray("100000 100000\n") << std::optional(1);
        // 50000 / 100000 is 0.5, which rounds up to 1.
        QTest::newRow("half a processor is one") << QByteArray("50000 100000\n") << std::optional(1);
        QTest::newRow("one and a half are two") << QByteArray("150000 100000\n") << std::optional(2);
        // 400000 / 50000 is 8, and the text is accepted without a trailing newline.
        QTest::newRow("a short period") << QByteArray("400000 50000") << std::optional(8);
        // Even 1 / 1000000 rounds up to one processor.
        QTest::newRow("a millionth is one") << QByteArray("1 1000000\n") << std::optional(1);
        QTest::newRow("empty") << QByteArray() << kNone;
        QTest::newRow("quota alone") << QByteArray("100000\n") << kNone;
        QTest::newRow("words") << QByteArray("lots of\n") << kNone;
        // A zero period or a zero quota gives no value rather than a division or a count of 0.
        QTest::newRow("zero period") << QByteArray("100000 0\n") << kNone;
        QTest::newRow("zero quota") << QByteArray("0 100000\n") << kNone;
        QTest::newRow("three fields") << QByteArray("100000 100000 1\n") << kNone;
    }
    void cpuMax()
    {
        QFETCH(QByteArray, text);
        QFETCH(std::optional<int>, processors);
        QCOMPARE(CpuQuota::fromCpuMax(text), processors);
    }

    void cfs_data()
    {
        QTest::addColumn<QByteArray>("quota");
        QTest::addColumn<QByteArray>("period");
        QTest::addColumn<std::optional<int>>("processors");
        // A quota of -1 means no limit on v1.
        QTest::newRow("no quota") << QByteArray("-1\n") << QByteArray("100000\n") << kNone;
        QTest::newRow("one processor") << QByteArray("100000\n") << QByteArray("100000\n") << std::optional(1);
        // 200001 / 100000 is just over 2, which rounds up to 3.
        QTest::newRow("two and a bit are three")
            << QByteArray("200001\n") << QByteArray("100000\n") << std::optional(3);
        // Empty text stands for a file that could not be read.
        QTest::newRow("no period") << QByteArray("100000\n") << QByteArray() << kNone;
        QTest::newRow("no file") << QByteArray() << QByteArray() << kNone;
    }
    void cfs()
    {
        QFETCH(QByteArray, quota);
        QFETCH(QByteArray, period);
        QFETCH(std::optional<int>, processors);
        QCOMPARE(CpuQuota::fromCfs(quota, period), processors);
    }

    void cgroups_data()
    {
        QTest::addColumn<QByteArray>("procSelfCgroup");
        // Files below the mounted hierarchies: path, then contents.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<std::optional<int>>("processors");
        // The files below mirror this cgroup path under the root folder.
        const QByteArray pod = "0::/kubepods/pod1/abc\n";
        QTest::newRow("v2, the process's own cgroup")
            << pod << QStringList {"kubepods/pod1/abc/cpu.max", "150000 100000"} << std::optional(2);
        // The limits on the way up are none, 3 and 1; the smallest, 1, wins.
        QTest::newRow("v2, the smallest on the way up")
            << pod
            << QStringList {"kubepods/pod1/abc/cpu.max", "max 100000", "kubepods/pod1/cpu.max", "300000 100000",
                   "kubepods/cpu.max", "100000 100000"}
            << std::optional(1);
        QTest::newRow("v2, no quota anywhere")
            << pod << QStringList {"kubepods/pod1/abc/cpu.max", "max 100000", "kubepods/cpu.max", "max 100000"}
            << kNone;
        // A container sees the host's path but has only its own cgroup mounted.
        QTest::newRow("v2, only the container's part mounted")
            << QByteArray("0::/system.slice/docker-1.scope\n") << QStringList {"cpu.max", "100000 100000"}
            << std::optional(1);
        // The path "/" maps to cpu.max directly under the root.
        QTest::newRow("v2, the root of a namespace")
            << QByteArray("0::/\n") << QStringList {"cpu.max", "200000 100000"} << std::optional(2);
        // Only the line whose controllers include cpu counts. Its files sit below a folder named
        // by the whole list, "cpu,cpuacct", and 50000 / 100000 gives 1.
        QTest::newRow("v1, the cpu controller")
            << QByteArray("12:memory:/docker/1\n4:cpu,cpuacct:/docker/1\n1:name=systemd:/docker/1\n")
            << QStringList {"cpu,cpuacct/docker/1/cpu.cfs_quota_us", "50000", "cpu,cpuacct/docker/1/cpu.cfs_period_us",
                   "100000"}
            << std::optional(1);
        QTest::newRow("v1, mounted as cpu")
            << QByteArray("3:cpu:/job\n")
            << QStringList {"cpu/job/cpu.cfs_quota_us", "400000", "cpu/job/cpu.cfs_period_us", "100000"}
            << std::optional(4);
        QTest::newRow("v1, no quota") << QByteArray("3:cpu:/\n")
                                      << QStringList {"cpu/cpu.cfs_quota_us", "-1", "cpu/cpu.cfs_period_us", "100000"}
                                      << kNone;
        // With no cpu controller listed, the quota file below memory is never read.
        QTest::newRow("v1 memory alone") << QByteArray("4:memory:/x\n")
                                         << QStringList {"memory/x/cpu.cfs_quota_us", "100000"} << kNone;
        // Hybrid: the cpu controller on v1, the v2 hierarchy without it.
        QTest::newRow("hybrid") << QByteArray("2:cpu:/a\n0::/a\n")
                                << QStringList {"cpu/a/cpu.cfs_quota_us", "300000", "cpu/a/cpu.cfs_period_us", "100000"}
                                << std::optional(3);
        QTest::newRow("no cgroups") << QByteArray() << QStringList() << kNone;
        // A root cpu.max of "1 1" would give 1 if read, so the empty result shows that lines
        // without usable fields are skipped.
        QTest::newRow("lines without fields")
            << QByteArray("garbage\n\n0:\n") << QStringList {"cpu.max", "1 1"} << kNone;
    }
    void cgroups()
    {
        QFETCH(QByteArray, procSelfCgroup);
        QFETCH(QStringList, files);
        QFETCH(std::optional<int>, processors);
        const TemporaryFolder root;
        // Entries are taken in pairs of path and contents; an odd last entry is ignored.
        for (qsizetype k = 0; k + 1 < files.size(); k += 2)
            root.file(files.at(k), files.at(k + 1).toUtf8());
        QCOMPARE(CpuQuota::ofCgroups(procSelfCgroup, root.path()), processors);
    }

    // This process: never more than its affinity allows, and at least one.
    void available()
    {
        const int processors = Core::availableProcessors();
        QVERIFY(processors >= 1);
        // The bound is at least 1, even if idealThreadCount reports less.
        QVERIFY(processors <= std::max(1, QThread::idealThreadCount()));
        // When this process has a quota, the count must also stay within it.
        if (const std::optional<int> quota = CpuQuota::ofThisProcess())
            QVERIFY(processors <= *quota);
    }
};

QTEST_APPLESS_MAIN(TestCpuQuota)
#include "tst_cpuquota.moc"
