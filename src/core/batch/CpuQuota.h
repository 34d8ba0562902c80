#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace Core {

// The processors that a cgroup's CPU quota lets this process use, as a container's CPU
// limit sets it: a process under a quota of one processor that runs two jobs only has
// them take turns. Read as container-aware runtimes read it: cgroup v2's cpu.max, or
// v1's cpu.cfs_quota_us over cpu.cfs_period_us, the smallest on the way from the
// process's own cgroup up to the root of the mounted hierarchy, rounded up.
namespace CpuQuota {

// From cpu.max ("quota period"): nothing for "max" or for text that is no quota.
std::optional<int> fromCpuMax(const QByteArray& text);
// From cpu.cfs_quota_us and cpu.cfs_period_us: nothing for a quota of -1 (none).
std::optional<int> fromCfs(const QByteArray& quota, const QByteArray& period);

// The quota of the cgroups that procSelfCgroup (the text of /proc/self/cgroup) names,
// below the cgroup file systems mounted at root: v2's at root itself, v1's cpu controller
// at root/cpu or root/cpu,cpuacct. Inside a container the path named may be the host's,
// with only the container's part mounted; its folders that are not there are passed over.
std::optional<int> ofCgroups(const QByteArray& procSelfCgroup, const QString& root);
// The quota of this process, from /proc/self/cgroup and /sys/fs/cgroup.
std::optional<int> ofThisProcess();

} // namespace CpuQuota

// The processors this process may use: those its affinity allows, and no more than its
// cgroup's CPU quota.
int availableProcessors();

} // namespace Core
