// The process's limit on open file descriptors: raised once at start-up, read by whatever keeps
// many files open so that it leaves some for everyone else.
#pragma once
#include <cstdint>

namespace platform {

// Raises the soft limit on open descriptors to the hard limit; false when the limit cannot be read
// or raised (the old limit then stays).
bool RaiseOpenFileLimit();
// The soft limit on open descriptors; UINT64_MAX when there is none or it cannot be read.
uint64_t OpenFileLimit();

} // namespace platform
