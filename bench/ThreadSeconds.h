// The calling thread's CPU time in seconds: a ratio of two such times is one that other processes
// on a loaded machine do not stretch.
#pragma once
#include <time.h>

inline double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}
