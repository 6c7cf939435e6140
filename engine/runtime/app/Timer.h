// The high-resolution frame timer in microseconds (start stamp, total and delta), optionally on a
// fixed step, and the microsecond tests used with timer values.
#pragma once
#include <cstdint>

namespace Tessaly {

class Timer {
public:
    // Reads the high-resolution counter.
    using CounterSource = uint64_t (*)();

    // Takes the current stamp as start stamp (and as previous stamp, so that the first Update
    // measures from construction).
    Timer();
    virtual ~Timer() = default;

    // Takes a stamp: total := current - start; delta := current - previous; previous := current.
    // On a fixed step the delta is the step whatever the counter did, and the total grows by it.
    // Returns the delta in microseconds.
    virtual int64_t Update();
    // A fresh stamp minus the start stamp, in microseconds; stores nothing.
    int64_t GetElapsedMicroseconds() const;
    // Takes a stamp: start := previous := current; total := delta := 0.
    void Reset();

    int64_t GetTotal() const { return total_; }
    int64_t GetDelta() const { return delta_; }
    // The step every Update advances by, in microseconds; 0 (the start) follows the counter.
    void SetFixedStep(int64_t microseconds) { fixedStep_ = microseconds > 0 ? microseconds : 0; }
    int64_t GetFixedStep() const { return fixedStep_; }

    // The counter every timer reads; null restores the system's monotonic counter. Tests set their
    // own to control time.
    static void SetCounterSource(CounterSource source);
    static uint64_t ReadCounter();
    // Counter ticks per second and the process-wide seconds per tick.
    static uint64_t CounterFrequency();
    static double SecondsPerTick();
    // Stamps apart, read as an unsigned count of ticks, in whole microseconds.
    static int64_t TicksToMicroseconds(uint64_t from, uint64_t to);
    // The millisecond tick counter, read from the same counter.
    static int64_t TickCount();

private:
    int64_t total_ = 0;
    int64_t delta_ = 0;
    uint64_t current_ = 0;
    uint64_t start_ = 0;
    uint64_t previous_ = 0;
    int64_t fixedStep_ = 0;
};

// The count of microseconds in seconds.
double MicrosecondsToSeconds(int64_t microseconds);
// Seconds as whole microseconds, rounded to the nearest: a frame of 1/60 s read back from its float
// or double seconds is 16666.99... microseconds, and truncated it would lose one a frame (a 0.5 s
// timer summing such frames would run a frame late). Every clock that sums frames uses this, every
// frame (each AI controller's, each character's): inline, a multiply, an add and one conversion,
// halves away from zero as llround.
inline int64_t SecondsToMicroseconds(double seconds)
{
    const double microseconds = seconds * 1000000.0;
    return int64_t(microseconds < 0.0 ? microseconds - 0.5 : microseconds + 0.5);
}
// What a count of microseconds that has reached a period ran past it, which counts toward the next
// period, so that a clock that runs something once a period keeps its pace whatever the frame
// length (a 0.5 s timer on frames of 0.033 s runs every 0.5 s, not every 0.528 s); 0 when that is
// a whole period or more (a long frame or a rest buys no quick second run).
int64_t CarryPastPeriod(int64_t count, int64_t period);

namespace Time {
// True when the count, in seconds, is greater than `seconds`.
bool IsElapsed(int64_t microseconds, float seconds);
// True when the count, in seconds, is at most the process-wide threshold (3.0 at start).
bool IsWithin(int64_t microseconds);
float GetWithinThreshold();
void SetWithinThreshold(float seconds);
} // namespace Time

namespace MicroTimer {
// True when the count, in seconds, is at least `seconds`.
bool HasElapsed(int64_t microseconds, float seconds);
} // namespace MicroTimer

} // namespace Tessaly
