#include "engine/runtime/plugins/ProcessLocks.h"

namespace Tessaly {
namespace {

ICriticalSection* Locks()
{
    static ICriticalSection* locks = new ICriticalSection[kProcessLockCount];  // lives until the process ends
    return locks;
}

// Builds the locks while the program starts, before any thread exists.
[[maybe_unused]] ICriticalSection* const g_builtAtStart = Locks();

} // namespace

ICriticalSection& GetProcessLock(ProcessLock which)
{
    return Locks()[std::size_t(which)];
}

} // namespace Tessaly
