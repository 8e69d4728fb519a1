#pragma once
// What a benchmark prints beside its figures: the processor time spent, by the process or by the
// calling thread, and the machine's load.

#include <cstdlib>
#include <ctime>
#include <sys/resource.h>

namespace vv::bench {

// Processor time of the whole process (all threads, user and system), in seconds.
inline double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Processor time of the calling thread, in seconds.
inline double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Page faults of the whole process so far (minor and major).
inline long pageFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt + u.ru_majflt;
}

// The one-minute load average.
inline double loadAverage() {
    double load[1] = {0};
    getloadavg(load, 1);
    return load[0];
}

} // namespace vv::bench
