// Monotonic time: the high-resolution counter in microseconds and the millisecond tick counter.
#pragma once
#include <cstdint>

namespace platform {

uint64_t MicrosecondsNow();
uint32_t MillisecondTicks();

} // namespace platform
