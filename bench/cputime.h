#pragma once

// CPU-time clocks for the benchmarks. The machine is shared with other work, so wall-clock
// times swing with its load: our own code is timed by the CPU time this process uses, a peer
// run as a child by the CPU time of its finished children (all their threads together).

#include <sys/resource.h>
#include <time.h>

namespace animora {

inline double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

inline double ChildrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

} // namespace animora
