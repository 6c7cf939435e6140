// The frame step that the test option TESSALY_FIXED_STEP asks for: one fixed step ("0.02"), or a
// step drawn afresh every frame from a seeded sequence between two bounds ("0.005:0.1", with an
// optional seed "0.005:0.1:7"), so that one run meets short, long and uneven frames in the same
// order on every machine. Seconds, more than 0 and at most 1; any other text asks for nothing.
#pragma once
#include <cstdint>

namespace Tessaly {

class FrameStepOption {
public:
    // Reads the option's text; false (and no step) for text that is not one of the two forms.
    bool Parse(const char* text);
    // One fixed step in microseconds; 0 or less: none.
    void SetFixed(int64_t microseconds);
    // True when the text asked for a step.
    bool IsSet() const { return shortest_ > 0; }
    bool IsVaried() const { return longest_ > shortest_; }
    // The step of the next frame, in microseconds: the fixed step, or the next draw of the
    // sequence between the bounds (both included); 0 when nothing was asked.
    int64_t Next();
    // Starts the sequence again from its seed: the next draws are the first ones again.
    void Restart() { state_ = seed_; }
    int64_t GetShortest() const { return shortest_; }
    int64_t GetLongest() const { return longest_; }

    // Seconds, more than 0 and at most 1, as whole microseconds (at least one); 0 for anything else.
    static int64_t MicrosecondsFromText(const char* text, const char** end = nullptr);

private:
    int64_t shortest_ = 0;
    int64_t longest_ = 0;
    uint32_t seed_ = 1;
    uint32_t state_ = 1;
};

} // namespace Tessaly
