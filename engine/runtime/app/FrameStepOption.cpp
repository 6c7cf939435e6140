#include "engine/runtime/app/FrameStepOption.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Tessaly {

namespace {

constexpr uint32_t kDefaultSeed = 1;
// The largest seed the text may give: any 32-bit value.
constexpr unsigned long kMaxSeed = 0xFFFFFFFFul;

} // namespace

int64_t FrameStepOption::MicrosecondsFromText(const char* text, const char** end)
{
    char* stop = nullptr;
    const double seconds = text ? std::strtod(text, &stop) : 0.0;
    if (end)
        *end = stop;
    if (!text || stop == text || !std::isfinite(seconds) || seconds <= 0.0 || seconds > 1.0)
        return 0;
    return std::max<int64_t>(std::llround(seconds * 1000000.0), 1);
}

bool FrameStepOption::Parse(const char* text)
{
    shortest_ = longest_ = 0;
    seed_ = state_ = kDefaultSeed;
    const char* rest = nullptr;
    const int64_t first = MicrosecondsFromText(text, &rest);
    if (first == 0)
        return false;
    if (*rest != ':') {
        shortest_ = longest_ = first;
        return true;
    }
    const int64_t second = MicrosecondsFromText(rest + 1, &rest);
    if (second < first)
        return false;
    if (*rest == ':') {
        char* stop = nullptr;
        const unsigned long seed = std::strtoul(rest + 1, &stop, 10);
        if (stop == rest + 1 || *stop != '\0' || seed > kMaxSeed)
            return false;
        seed_ = state_ = uint32_t(seed);
    } else if (*rest != '\0') {
        return false;
    }
    shortest_ = first;
    longest_ = second;
    return true;
}

void FrameStepOption::SetFixed(int64_t microseconds)
{
    shortest_ = longest_ = std::max<int64_t>(microseconds, 0);
}

int64_t FrameStepOption::Next()
{
    if (!IsVaried())
        return shortest_;
    // A 32-bit linear congruential sequence (Numerical Recipes' constants): the same steps in the
    // same order for the same seed on every machine; its high bits pick the step.
    state_ = state_ * 1664525u + 1013904223u;
    const uint64_t span = uint64_t(longest_ - shortest_) + 1;
    return shortest_ + int64_t((uint64_t(state_ >> 8) * span) >> 24);
}

} // namespace Tessaly
