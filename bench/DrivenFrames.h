// The benchmarks' driven frame clock: a counter the application timer reads, frames that advance it
// by a given time and update the plug-in tree, and a wait in such frames on a condition.
#pragma once
#include "bench/ThreadSeconds.h"
#include "engine/runtime/plugins/Plugins.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace DrivenFrames {

inline std::atomic<uint64_t> g_now{1000000};

// The microsecond counter to hand the application timer.
inline uint64_t DrivenCounter()
{
    return g_now.load();
}

inline void Frame(Tessaly::Plugins* root, double seconds)
{
    g_now += uint64_t(seconds * 1000000.0 + 0.5);
    root->Update();
}

// Frames of `seconds` until the condition holds or 60 s of real time pass.
template <typename Condition>
bool FramesUntil(Tessaly::Plugins* root, double seconds, Condition condition)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        Frame(root, seconds);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

} // namespace DrivenFrames
