// A small unit of background work for the job system: queued once, run once on a worker thread,
// then deleted by that worker.
#pragma once
#include <cstdint>

namespace Tessaly {

class IThreadJob {
public:
    IThreadJob() = default;
    virtual ~IThreadJob() = default;
    IThreadJob(const IThreadJob&) = delete;
    IThreadJob& operator=(const IThreadJob&) = delete;

    // The job's work; runs on a worker thread with no engine lock held.
    virtual void Execute() = 0;

    // The counter group the job is filed under; the job manager sets it when the job is queued.
    int32_t group = 0;
};

} // namespace Tessaly
