#include "platform/cpus.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <thread>
#include <vector>

namespace animora {

namespace {

// A CPU count from the affinity mask of the calling thread, which a new thread inherits; 0 when
// it cannot be had. The mask is grown for machines with more CPUs than the fixed set holds.
int AffinityCpuCount()
{
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(std::size_t(cpus));
        if (set == nullptr)
            return 0;
        const std::size_t size = CPU_ALLOC_SIZE(std::size_t(cpus));
        CPU_ZERO_S(size, set);
        const int result = sched_getaffinity(0, size, set);
        const int count = result == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (result == 0 || errno != EINVAL)
            return count;
    }
    return 0;
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream stream(line);
    std::vector<std::string> words;
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

bool ParseWhole(const std::string& text, long long& value)
{
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && at == end;
}

// Where a cgroup hierarchy is mounted: the folder, and the cgroup path that folder shows.
struct TCgroupMount {
    std::string Folder;
    std::string Root;
};

// Whether the comma-separated `list` names `controller`.
bool NamesController(const std::string& list, const std::string& controller)
{
    std::istringstream stream(list);
    for (std::string name; std::getline(stream, name, ',');)
        if (name == controller)
            return true;
    return false;
}

// The mount of the v2 hierarchy (`cpuController` false) or of the v1 hierarchy with the cpu
// controller. A mountinfo line reads "id parent dev root folder options [tags] - type source
// super-options".
TCgroupMount FindCgroupMount(const std::string& mountInfo, bool cpuController)
{
    std::istringstream lines(mountInfo);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> words = Words(line);
        const auto dash = std::find(words.begin(), words.end(), "-");
        if (words.size() < 5 || words.end() - dash < 4)
            continue;
        const std::string& type = dash[1];
        const bool wanted = cpuController ? type == "cgroup" && NamesController(dash[3], "cpu") : type == "cgroup2";
        if (wanted)
            return {words[4], words[3]};
    }
    return {};
}

// The process's cgroup path in the v2 hierarchy ("0::/path") or in the v1 hierarchy that holds
// the cpu controller ("N:cpu,cpuacct:/path"); empty when it has none.
std::string FindCgroupPath(const std::string& cgroups, bool cpuController)
{
    std::istringstream lines(cgroups);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        if (cpuController ? NamesController(controllers, "cpu") : controllers.empty())
            return line.substr(second + 1);
    }
    return {};
}

// The CPUs' worth of `quota` microseconds in every `period`, a part rounded up; 0 for none.
int CpusOfQuota(long long quota, long long period)
{
    if (quota <= 0 || period <= 0)
        return 0;
    return int(std::min<long long>((quota + period - 1) / period, 1 << 20));
}

// The quota of one cgroup folder, 0 for none.
int FolderCpuLimit(const std::function<std::string(const std::string&)>& read, const std::string& folder, bool version1)
{
    long long quota = 0, period = 0;
    if (version1) {
        const std::vector<std::string> quotaWords = Words(read(folder + "/cpu.cfs_quota_us"));
        const std::vector<std::string> periodWords = Words(read(folder + "/cpu.cfs_period_us"));
        if (quotaWords.empty() || periodWords.empty() || !ParseWhole(quotaWords[0], quota) ||
            !ParseWhole(periodWords[0], period))
            return 0;
        return CpusOfQuota(quota, period);
    }
    // "max 100000" for no quota, "150000 100000" for one and a half CPUs.
    const std::vector<std::string> words = Words(read(folder + "/cpu.max"));
    if (words.size() < 2 || !ParseWhole(words[0], quota) || !ParseWhole(words[1], period))
        return 0;
    return CpusOfQuota(quota, period);
}

// The tightest quota on the way from the process's cgroup up to the mount's top, 0 for none.
int HierarchyCpuLimit(const std::function<std::string(const std::string&)>& read, bool version1)
{
    const TCgroupMount mount = FindCgroupMount(read("/proc/self/mountinfo"), version1);
    std::string path = FindCgroupPath(read("/proc/self/cgroup"), version1);
    if (mount.Folder.empty() || path.empty())
        return 0;
    // Inside a container the mount shows the container's own cgroup as its top.
    if (mount.Root != "/" && path.rfind(mount.Root, 0) == 0)
        path = path.substr(mount.Root.size());
    int limit = 0;
    for (;;) {
        const std::string folder = mount.Folder + (path == "/" ? std::string() : path);
        const int here = FolderCpuLimit(read, folder, version1);
        if (here > 0)
            limit = limit > 0 ? std::min(limit, here) : here;
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos || path == "/")
            return limit;
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

} // namespace

int CgroupCpuLimit(const std::function<std::string(const std::string& path)>& read)
{
    const int version2 = HierarchyCpuLimit(read, false);
    const int version1 = HierarchyCpuLimit(read, true);
    if (version2 > 0 && version1 > 0)
        return std::min(version2, version1);
    return std::max(version2, version1);
}

int AllowedCpuCount()
{
    int count = AffinityCpuCount();
    if (count <= 0)
        count = int(std::thread::hardware_concurrency());
    const int quota = CgroupCpuLimit(ReadWholeFile);
    if (quota > 0)
        count = count > 0 ? std::min(count, quota) : quota;
    return std::max(1, count);
}

TWorkerCount FindWorkerCount(const char* override)
{
    if (override == nullptr || *override == '\0')
        return {AllowedCpuCount(), {}};
    long long value = 0;
    if (ParseWhole(override, value) && value >= 1 && value <= MaxWorkerOverride)
        return {int(value), {}};
    return {AllowedCpuCount(), "ANIMORA_THREADS must be a whole number from 1 to " + std::to_string(MaxWorkerOverride) +
                                   ", not '" + override + "'; it is ignored"};
}

} // namespace animora
