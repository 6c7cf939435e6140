/*
 * Measures time in microseconds from a replaceable process-wide counter. A Timer keeps a start and
 * a previous reading; Update takes the total from the first and the delta from the second, or
 * advances by a fixed step when one is set. The free functions below test such microsecond counts
 * against periods and thresholds.
 */
#include "engine/runtime/app/Timer.h"

#include "platform/Clock.h"

#include <atomic>

namespace Tessaly {

namespace {

// The system counter runs in microseconds.
constexpr uint64_t kCounterFrequency = 1000000;

std::atomic<Timer::CounterSource> g_counterSource{nullptr};
std::atomic<float> g_withinThreshold{3.0f};

} // namespace

Timer::Timer()
{
    start_ = ReadCounter();
    previous_ = start_;
}

int64_t Timer::Update()
{
    current_ = ReadCounter();
    if (fixedStep_ > 0) {
        total_ += fixedStep_;
        delta_ = fixedStep_;
    } else {
        // Recomputed from the start, not accumulated, so a total built from fixed steps is
        // replaced by the measured time once the step is cleared.
        total_ = TicksToMicroseconds(start_, current_);
        delta_ = TicksToMicroseconds(previous_, current_);
    }
    // Also stored in fixed-step mode, so the first measured delta afterwards spans one update, not
    // the whole fixed-step stretch.
    previous_ = current_;
    return delta_;
}

int64_t Timer::GetElapsedMicroseconds() const
{
    return TicksToMicroseconds(start_, ReadCounter());
}

void Timer::Reset()
{
    current_ = ReadCounter();
    start_ = current_;
    previous_ = current_;
    total_ = 0;
    delta_ = 0;
}

void Timer::SetCounterSource(CounterSource source)
{
    g_counterSource.store(source);
}

uint64_t Timer::ReadCounter()
{
    CounterSource source = g_counterSource.load();
    return source ? source() : platform::MicrosecondsNow();
}

uint64_t Timer::CounterFrequency()
{
    return kCounterFrequency;
}

double Timer::SecondsPerTick()
{
    static const double secondsPerTick = 1.0 / double(kCounterFrequency);
    return secondsPerTick;
}

int64_t Timer::TicksToMicroseconds(uint64_t from, uint64_t to)
{
    // Whole-number arithmetic: the same value as ticks x seconds per tick x 1000000, without the
    // rounding that would drop a microsecond now and then.
    uint64_t ticks = to - from;
    // Whole seconds and remainder are scaled apart, because multiplying all the ticks by 1000000
    // first could overflow 64 bits.
    uint64_t micro = ticks / kCounterFrequency * 1000000u + ticks % kCounterFrequency * 1000000u / kCounterFrequency;
    return int64_t(micro);
}

int64_t Timer::TickCount()
{
    return int64_t(ReadCounter() / (kCounterFrequency / 1000u));
}

double MicrosecondsToSeconds(int64_t microseconds)
{
    return double(microseconds) * 0.000001;
}

int64_t CarryPastPeriod(int64_t count, int64_t period)
{
    // With period 100, a count of 130 carries 30; 250 leaves 150, a full period or more, and
    // carries 0.
    const int64_t over = count - period;
    return over > 0 && over < period ? over : 0;
}

namespace Time {

bool IsElapsed(int64_t microseconds, float seconds)
{
    // Strict, whereas MicroTimer::HasElapsed also accepts equality.
    return MicrosecondsToSeconds(microseconds) > double(seconds);
}

bool IsWithin(int64_t microseconds)
{
    return MicrosecondsToSeconds(microseconds) <= double(g_withinThreshold.load());
}

float GetWithinThreshold()
{
    return g_withinThreshold.load();
}

void SetWithinThreshold(float seconds)
{
    g_withinThreshold.store(seconds);
}

} // namespace Time

namespace MicroTimer {

bool HasElapsed(int64_t microseconds, float seconds)
{
    return MicrosecondsToSeconds(microseconds) >= double(seconds);
}

} // namespace MicroTimer

} // namespace Tessaly
