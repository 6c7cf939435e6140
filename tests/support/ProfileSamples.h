// Whether the calling thread's profiler context holds a sample begun under a name: the frame steps
// that the profiler's report breaks down must record their samples.
#pragma once
#include "engine/runtime/app/Profiler.h"

namespace TestSupport {

inline bool HasProfileSample(const char* name)
{
    const int32_t index = Tessaly::Profiler::RegisterSampleName(name);
    for (const Tessaly::Profiler::Sample& sample : Tessaly::Profiler::GetThreadContext()->records)
        if (sample.name == index && sample.kind == Tessaly::Profiler::BEGIN)
            return true;
    return false;
}

} // namespace TestSupport
