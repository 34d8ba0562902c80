/*
 * Works out how many processors a cgroup CPU quota allows this process. It reads
 * /proc/self/cgroup, walks each listed cgroup path up through the mounted hierarchy, and reads
 * v2's cpu.max or v1's cfs quota and period pair at every level. Each quota becomes a processor
 * count, rounded up, and the smallest count found is kept. A file that cannot be opened reads as
 * empty and parses to nothing, so folders that are missing inside a container are passed over.
 * availableProcessors then caps the affinity count by that quota.
 */
#include "core/batch/CpuQuota.h"

#include <QFile>
#include <QList>
#include <QThread>

#include <algorithm>

namespace Core {

namespace {

// Processors for `quota` microseconds of time in every `period`, rounded up.
std::optional<int> processors(qint64 quota, qint64 period)
{
    // A v1 quota of -1 means no limit and gives nothing here; a period of zero is refused before
    // it can be divided by.
    if (quota <= 0 || period <= 0)
        return std::nullopt;
    // Rounds up, so a quota of 150000 over a period of 100000 gives (150000 + 99999) / 100000 = 2.
    // The cap keeps the count inside an int.
    return int(std::min<qint64>((quota + period - 1) / period, 1 << 20));
}

std::optional<qint64> number(const QByteArray& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    // "max" and empty text from an unreadable file both fail to parse, so they yield nothing
    // rather than zero.
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::optional<int> smaller(std::optional<int> a, std::optional<int> b)
{
    if (a && b)
        return std::min(*a, *b);
    // When only one side has a value, that one wins; when both are empty, the result is empty.
    return a ? a : b;
}

// The smallest quota that read() finds in folder/path and the folders above it, up to
// folder itself.
template<typename Read> std::optional<int> smallestOnTheWayUp(const QString& folder, QString path, const Read& read)
{
    std::optional<int> found;
    while (true) {
        found = smaller(found, read(folder + path));
        if (path.isEmpty())
            return found;
        // For a path of "/a/b", the loop reads folder/a/b, then folder/a, then folder itself, and
        // returns once the path is empty. lastIndexOf returning -1 is clamped to 0.
        path.truncate(std::max<qsizetype>(0, path.lastIndexOf(u'/')));
    }
}

} // namespace

std::optional<int> CpuQuota::fromCpuMax(const QByteArray& text)
{
    // simplified() drops the trailing newline and collapses spaces, so "max 100000\n" splits into
    // exactly two fields.
    const QList<QByteArray> fields = text.simplified().split(' ');
    if (fields.size() != 2)
        return std::nullopt;
    const std::optional<qint64> quota = number(fields.at(0));
    const std::optional<qint64> period = number(fields.at(1));
    return quota && period ? processors(*quota, *period) : std::nullopt;
}

std::optional<int> CpuQuota::fromCfs(const QByteArray& quota, const QByteArray& period)
{
    const std::optional<qint64> microseconds = number(quota);
    const std::optional<qint64> every = number(period);
    return microseconds && every ? processors(*microseconds, *every) : std::nullopt;
}

std::optional<int> CpuQuota::ofCgroups(const QByteArray& procSelfCgroup, const QString& root)
{
    std::optional<int> found;
    // Each line is "hierarchy:controllers:path"; v2's has no controllers.
    for (const QByteArray& line : procSelfCgroup.split('\n')) {
        const qsizetype first = line.indexOf(':');
        const qsizetype second = line.indexOf(':', first + 1);
        // Blank lines, such as the one after the final newline, have no colon and are skipped.
        if (first < 0 || second < 0)
            continue;
        const QByteArray controllers = line.mid(first + 1, second - first - 1);
        QString path = QString::fromUtf8(line.mid(second + 1));
        // The root cgroup is cleared so that root + path names the mount point itself rather than
        // root + "/".
        if (path == QLatin1String("/"))
            path.clear();
        if (controllers.isEmpty()) {
            found = smaller(found, smallestOnTheWayUp(root, path, [](const QString& folder) {
                return fromCpuMax(contents(folder + QStringLiteral("/cpu.max")));
            }));
        } else if (controllers.split(',').contains("cpu")) {
            const auto cfs = [](const QString& folder) {
                return fromCfs(contents(folder + QStringLiteral("/cpu.cfs_quota_us")),
                    contents(folder + QStringLiteral("/cpu.cfs_period_us")));
            };
            // v1 may mount the cpu controller under either name. Reading both is harmless, since
            // the one that is absent reads as nothing.
            found = smaller(found, smallestOnTheWayUp(root + QStringLiteral("/cpu"), path, cfs));
            found = smaller(found, smallestOnTheWayUp(root + QStringLiteral("/cpu,cpuacct"), path, cfs));
        }
    }
    return found;
}

std::optional<int> CpuQuota::ofThisProcess()
{
#ifdef Q_OS_LINUX
    return ofCgroups(contents(QStringLiteral("/proc/self/cgroup")), QStringLiteral("/sys/fs/cgroup"));
#else
    return std::nullopt;
#endif
}

int availableProcessors()
{
    // Guards against a thread count below one.
    const int affinity = std::max(1, QThread::idealThreadCount());
    // A quota larger than the affinity never raises the count, and no quota leaves the affinity as
    // it is.
    return std::min(affinity, CpuQuota::ofThisProcess().value_or(affinity));
}

} // namespace Core
