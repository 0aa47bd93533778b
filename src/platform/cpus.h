// How many workers the process should start: as many as the CPUs it may use, which is fewer than
// the machine has under `taskset`, in a cpuset or in a container with a CPU quota, or as many as
// ANIMORA_THREADS asks for.
#pragma once

#include <functional>
#include <string>

namespace animora {

// The number of workers and, when ANIMORA_THREADS holds no usable number, the text that says so
// (the value is then ignored).
struct TWorkerCount {
    int Count = 1;
    std::string Warning;
};

// The most workers ANIMORA_THREADS may ask for.
constexpr int MaxWorkerOverride = 1024;

// The CPUs the process may keep busy (at least 1): those of its affinity mask, fewer when its
// cgroup's CPU quota grants less time than that.
int AllowedCpuCount();

// The CPUs' worth of time the cgroup quota grants the process (a part rounded up), or 0 for no
// quota. `read` gives the text of a file by its path, empty when there is no such file; the
// process's own files are /proc/self/cgroup and /proc/self/mountinfo, and the quota is read
// from every level of its cgroup (cgroup v2 `cpu.max`, v1 `cpu.cfs_quota_us` and
// `cpu.cfs_period_us`), the tightest one counting.
int CgroupCpuLimit(const std::function<std::string(const std::string& path)>& read);

// The workers for `override` (the text of ANIMORA_THREADS, null or empty when it is not set): a
// whole number from 1 to MaxWorkerOverride is taken as it is; anything else is ignored with a
// warning, and the allowed CPUs count.
TWorkerCount FindWorkerCount(const char* override);

} // namespace animora
