#pragma once
// The processor time of a benchmark's own thread (the UI thread, when it runs the window) and of
// its whole process (every thread, those that ended included).
#include <ctime>

namespace plenkbench {

// The processor time the calling thread has used, in milliseconds.
inline double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The processor time the whole process has used, in milliseconds.
inline double ProcessCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

} // namespace plenkbench
