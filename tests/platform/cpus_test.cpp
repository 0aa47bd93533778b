// The worker count: the CPUs of the affinity mask, the cgroup quota read from every level of the
// process's cgroup (v1 and v2, inside a container too), and the ANIMORA_THREADS override.
#include "platform/cpus.h"
#include "platform/pipeline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <sched.h>
#include <string>

using namespace animora;

namespace {

// The two files of a process on a machine with both hierarchies, as a container shows them: its
// own cgroup is the top of each mount.
const char* const HybridMountInfo = "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
                                    "37 36 0:33 /docker/c1 /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:9 - cgroup "
                                    "cgroup rw,cpu,cpuacct\n"
                                    "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
                                    "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";

// Restores an environment variable as it was when the guard was made.
class TEnvironmentGuard {
public:
    // Keeps a copy of the text, because the pointer from getenv may become invalid once the
    // variable is changed. A variable that is not set leaves Old empty, which is different from
    // one set to an empty string.
    explicit TEnvironmentGuard(const char* name) : Name(name)
    {
        if (const char* value = std::getenv(name))
            Old = value;
    }
    // Also runs when a failed assertion leaves the test early, so a changed variable does not
    // reach the tests after it.
    ~TEnvironmentGuard()
    {
        if (Old)
            setenv(Name, Old->c_str(), 1);
        else
            unsetenv(Name);
    }

private:
    // Only the pointer is stored, so the name must outlive the guard; the string literals used
    // here do.
    const char* Name;
    std::optional<std::string> Old;
};

} // namespace

TEST(CpusTest, CgroupQuotaIsTheTightestOfEveryLevel)
{
    // Files maps a path to the full text the file would have, and an Expected of 0 means that no
    // limit was found.
    struct Case {
        const char* What;
        std::map<std::string, std::string> Files;
        int Expected;
    };
    const std::string v2Mount = "30 1 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
    // A quota is divided by its period and rounded up: 150000 / 100000 gives 2, and 5000 / 100000
    // gives 1. With 8 CPUs for /a/b and 3 for /a, the smaller one wins. "max", -1 and unreadable
    // text count as no limit. In the v1 cases the mount's root is /docker/c1, the same as the
    // process's cgroup, so the quota lies directly at the mount point and not in a docker/c1
    // folder below it.
    const Case cases[] = {
        {"no cgroup files", {}, 0},
        {"v2 without a quota",
         {{"/proc/self/mountinfo", v2Mount},
          {"/proc/self/cgroup", "0::/user.slice\n"},
          {"/sys/fs/cgroup/user.slice/cpu.max", "max 100000\n"}},
         0},
        {"v2 quota of one and a half CPUs, rounded up",
         {{"/proc/self/mountinfo", v2Mount},
          {"/proc/self/cgroup", "0::/app\n"},
          {"/sys/fs/cgroup/app/cpu.max", "150000 100000\n"}},
         2},
        {"v2 parent tighter than the child",
         {{"/proc/self/mountinfo", v2Mount},
          {"/proc/self/cgroup", "0::/a/b\n"},
          {"/sys/fs/cgroup/a/b/cpu.max", "800000 100000\n"},
          {"/sys/fs/cgroup/a/cpu.max", "300000 100000\n"},
          {"/sys/fs/cgroup/cpu.max", "max 100000\n"}},
         3},
        {"v2 quota below one CPU still grants one",
         {{"/proc/self/mountinfo", v2Mount},
          {"/proc/self/cgroup", "0::/\n"},
          {"/sys/fs/cgroup/cpu.max", "5000 100000\n"}},
         1},
        {"v2 unreadable quota",
         {{"/proc/self/mountinfo", v2Mount},
          {"/proc/self/cgroup", "0::/\n"},
          {"/sys/fs/cgroup/cpu.max", "lots 100000\n"}},
         0},
        {"v1 inside a container, the mount's top being the container's cgroup",
         {{"/proc/self/mountinfo", HybridMountInfo},
          {"/proc/self/cgroup", "4:memory:/docker/c1\n3:cpu,cpuacct:/docker/c1\n0::/\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "400000\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
         4},
        {"v1 without a quota",
         {{"/proc/self/mountinfo", HybridMountInfo},
          {"/proc/self/cgroup", "3:cpu,cpuacct:/docker/c1\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
         0},
        {"v1 and v2 both limit, the tighter counts",
         {{"/proc/self/mountinfo", HybridMountInfo},
          {"/proc/self/cgroup", "3:cpu,cpuacct:/docker/c1\n0::/\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "600000\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"},
          {"/sys/fs/cgroup/unified/cpu.max", "200000 100000\n"}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // The files are read through this function, so the machine's own cgroups do not affect the
        // result. A path not in the map gives empty text, which has to be taken as a missing file.
        EXPECT_EQ(CgroupCpuLimit([&](const std::string& path) {
                      const auto found = c.Files.find(path);
                      return found == c.Files.end() ? std::string() : found->second;
                  }),
                  c.Expected);
    }
}

TEST(CpusTest, AffinityMaskLimitsTheWorkers)
{
    const TEnvironmentGuard environment("ANIMORA_THREADS");
    // An override from outside would hide the effect of the mask. The guard above is made first,
    // so that it saves the value before it is removed.
    unsetenv("ANIMORA_THREADS");
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    // CPU 0 may be outside the mask this process was given, and pinning to a forbidden CPU fails.
    // The loop ends because a running thread has at least one CPU in its mask.
    int first = 0;
    while (!CPU_ISSET(first, &before))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // Both counts are stored and the old mask is restored before anything is checked, so that the
    // rest of the test program does not stay on one CPU.
    const int allowed = AllowedCpuCount();
    const int workers = DefaultWorkerCount();
    sched_setaffinity(0, sizeof before, &before);
    EXPECT_EQ(allowed, 1);
    EXPECT_EQ(workers, 1);
    EXPECT_LE(AllowedCpuCount(), CPU_COUNT(&before));
}

TEST(CpusTest, OverrideIsAWholeNumberInRangeOrIgnoredWithAWarning)
{
    // Differs from machine to machine, so the rows below write 0 where they expect it.
    const int allowed = AllowedCpuCount();
    struct Case {
        const char* Value;
        int Expected; // 0: the allowed CPUs
        bool Warned;
    };
    // Null and empty text count as not set and give no warning. Both ends of the range, 1 and
    // 1024, are accepted. "+2", " 2" and "2x" are refused although a lenient number parser would
    // read a 2 from them, and the last value is too large for 64 bits, so it must not wrap around
    // into the range.
    const Case cases[] = {{nullptr, 0, false},
                          {"", 0, false},
                          {"1", 1, false},
                          {"3", 3, false},
                          {"1024", 1024, false},
                          {"1025", 0, true},
                          {"0", 0, true},
                          {"-2", 0, true},
                          {"+2", 0, true},
                          {"2x", 0, true},
                          {" 2", 0, true},
                          {"many", 0, true},
                          {"99999999999999999999", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value ? c.Value : "(not set)");
        // The value is handed in directly, so the loop leaves the environment alone.
        const TWorkerCount count = FindWorkerCount(c.Value);
        EXPECT_EQ(count.Count, c.Expected > 0 ? c.Expected : allowed);
        EXPECT_EQ(!count.Warning.empty(), c.Warned);
        // Every row that expects a warning has a non-null Value, which the std::string below
        // needs.
        if (c.Warned)
            EXPECT_EQ(count.Warning, "ANIMORA_THREADS must be a whole number from 1 to 1024, not '" +
                                         std::string(c.Value) + "'; it is ignored");
    }
    // The pipeline's default follows the variable.
    const TEnvironmentGuard environment("ANIMORA_THREADS");
    // The last argument replaces a value that is already set. The result must be 5 even on a
    // machine with fewer CPUs, as the override is not capped by them.
    setenv("ANIMORA_THREADS", "5", 1);
    EXPECT_EQ(DefaultWorkerCount(), 5);
}
