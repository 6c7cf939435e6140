// Whether the calling thread's profiler context holds a sample begun under a name: the frame steps
// that the profiler's report breaks down must record their samples. The context outlives every
// tree and no profiler closes its frames in these tests, so a test starts the context's open frame
// afresh first: it then reads only its own samples, and the frame has room for them (a full frame
// drops samples until it closes).
#pragma once
#include "engine/runtime/app/Profiler.h"

namespace TestSupport {

// Empties the calling thread's open frame.
inline void StartProfileSamples()
{
    Tessaly::Profiler::GetThreadContext()->records.clear();
}

inline bool HasProfileSample(const char* name)
{
    const int32_t index = Tessaly::Profiler::RegisterSampleName(name);
    for (const Tessaly::Profiler::Sample& sample : Tessaly::Profiler::GetThreadContext()->records)
        if (sample.name == index && sample.kind == Tessaly::Profiler::BEGIN)
            return true;
    return false;
}

} // namespace TestSupport
