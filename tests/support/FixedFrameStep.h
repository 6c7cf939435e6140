// A frame step that the test sets, for everything that reads Resource::FrameSeconds, while the
// object lives (effects, bullets and blood particles step by it).
#pragma once
#include "engine/resource/Resource.h"

class FixedFrameStep {
public:
    explicit FixedFrameStep(double seconds = 0.0)
    {
        Set(seconds);
        Tessaly::Resource::SetFrameTimeSource(&Read);
    }
    ~FixedFrameStep() { Tessaly::Resource::SetFrameTimeSource(nullptr); }
    FixedFrameStep(const FixedFrameStep&) = delete;
    FixedFrameStep& operator=(const FixedFrameStep&) = delete;

    static void Set(double seconds) { Seconds() = seconds; }

private:
    static double& Seconds()
    {
        static double seconds = 0.0;
        return seconds;
    }
    static double Read() { return Seconds(); }
};
