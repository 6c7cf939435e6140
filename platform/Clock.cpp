/*
 * Both readings come from one monotonic clock; the 32-bit millisecond count wraps after about 49.7
 * days.
 */
#include "platform/Clock.h"

#include <ctime>

namespace platform {

uint64_t MicrosecondsNow()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

uint32_t MillisecondTicks()
{
    return uint32_t(MicrosecondsNow() / 1000u);
}

} // namespace platform
