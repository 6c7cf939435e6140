/*
 * Guards a flag with a mutex and signals it through a condition variable. Waiters test the flag
 * itself, so a Set that comes before the wait is not lost, but two Sets before one auto-reset wait
 * release a single waiter.
 */
#include "platform/Event.h"

#include <chrono>

namespace platform {

Event::Event(bool manualReset, bool initiallySet) : manual_(manualReset), set_(initiallySet) {}

void Event::Set()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        set_ = true;
    }
    if (manual_)
        cv_.notify_all();
    else
        cv_.notify_one();
}

void Event::Reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = false;
}

void Event::Wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return set_; });
    if (!manual_)
        set_ = false;
}

bool Event::WaitFor(uint32_t ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The flag is tested once more at the timeout, so false means it was still clear.
    if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return set_; }))
        return false;
    if (!manual_)
        set_ = false;
    return true;
}

bool Event::IsSet() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return set_;
}

} // namespace platform
