// A waitable event: manual-reset (stays set until Reset) or auto-reset (one waiter takes it).
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class Event {
public:
    explicit Event(bool manualReset = false, bool initiallySet = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // Waits until set; an auto-reset event is cleared by the wait that takes it.
    void Wait();
    // Waits at most `ms` milliseconds; true when the event was taken.
    bool WaitFor(uint32_t ms);
    bool IsSet() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool manual_;
    bool set_;
};

} // namespace platform
