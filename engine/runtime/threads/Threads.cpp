/*
 * Forwards each operation to platform::Thread and keeps no state of its own.
 */
#include "engine/runtime/threads/Threads.h"

#include "platform/Thread.h"

namespace Tessaly {

ThreadHandle StartThread(ThreadRoutine routine, void* parameter)
{
    // Captured by value, since StartThread's own parameters may be gone before the routine runs.
    return std::make_unique<platform::Thread>([routine, parameter] { routine(parameter); });
}

bool SetThreadAboveNormal(platform::Thread& thread)
{
    return thread.SetAboveNormalPriority();
}

void SetThreadIdealCpu(platform::Thread& thread, unsigned index)
{
    thread.SetIdealProcessor(index);
}

} // namespace Tessaly
