/*
 * Changes the soft limit alone, which a process may raise as far as its hard limit without
 * privileges; when the two already match, setrlimit is not called.
 */
#include "platform/FileLimits.h"

#include <sys/resource.h>

namespace platform {

bool RaiseOpenFileLimit()
{
    rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur == limit.rlim_max)
        return true;
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

uint64_t OpenFileLimit()
{
    rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return UINT64_MAX;
    return uint64_t(limit.rlim_cur);
}

} // namespace platform
