// Thin thread operations: start a thread, raise its priority, give it a preferred processor.
#pragma once
#include <memory>

namespace platform {
class Thread;
}

namespace Tessaly {

using ThreadHandle = std::unique_ptr<platform::Thread>;
using ThreadRoutine = void (*)(void* parameter);

// Starts `routine(parameter)` on a new thread with the default stack size. The owner joins the
// thread through the handle (destroying a handle joins it).
ThreadHandle StartThread(ThreadRoutine routine, void* parameter);
// Best effort: false when the system refused (no privilege), the thread runs on unchanged.
bool SetThreadAboveNormal(platform::Thread& thread);
void SetThreadIdealCpu(platform::Thread& thread, unsigned index);

} // namespace Tessaly
