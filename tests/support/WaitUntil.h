// Waiting in tests for something another thread does: yields until the condition holds, and gives
// up (false) after a bound so that a broken test fails instead of hanging. The bound is a minute:
// only a guard against a hang, never a measure of speed, so a machine loaded by other work (every
// core busy, the tests' threads descheduled for seconds) still passes.
#pragma once
#include "platform/Clock.h"
#include "platform/Thread.h"

#include <cstdint>

namespace TestSupport {

constexpr uint32_t kWaitBoundMs = 60000;

template <typename Condition>
bool WaitUntil(Condition condition, uint32_t boundMs = kWaitBoundMs)
{
    const uint32_t start = platform::MillisecondTicks();
    while (!condition()) {
        if (platform::MillisecondTicks() - start > boundMs)
            return false;
        platform::YieldProcessor();
    }
    return true;
}

} // namespace TestSupport
