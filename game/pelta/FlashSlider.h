// A slider: its value is the time (milliseconds) of a track timeline, which eases towards a
// target fraction set by screens by a sixth of the distance left every 16 ms of elapsed time
// (the same path at any frame rate), jumping the last tenth of the track. It reports each eased
// step (0x1701) and, once, the first update after it stopped (0x1700), with the value as a
// fraction of the track's length. A slider without a track or with a track of length 0 reports 0
// and never moves. Its children report to the slider itself.
#pragma once
#include "game/pelta/FlashInstancer.h"

namespace PeltaFramework {

class FlashSlider : public FlashInstancer, public MenuDelegate {
public:
    FlashSlider() : FlashInstancer(SLIDER) {}
    // Releases its own track copy.
    ~FlashSlider() override;

    // Moves the value by the elapsed time and reports it; an update of 0 ms does nothing.
    void Update(uint32_t elapsedMs) override;
    // Nothing without a context; otherwise places the slider, sets its screen rectangle from its
    // bounds and draws the track at the value.
    void Draw(Manager* context, const Transform& t) override;
    // Children cloned; the track copied to show them; target 0, moving; listening to itself.
    FlashItem* Clone() const override;
    // The instancer's Link; then the bounds are placed by the slider transform, or become the
    // track's bounds when they are empty.
    void Link(SpriteFL2& sprite) override;
    // Ignores the message; 0.
    int32_t OnMessage(FlashItem* sender, uint32_t code, int32_t value, void* pointer) override;

    // The value as a fraction of the track's length; 0 without a track or with length 0.
    float Fraction() const;

    // Its time is the value in milliseconds.
    AnimPlayer trackPlayer;
    // The clone's own copy of the track; null in prototypes.
    AnimFL2* track = nullptr;
    Transform sliderTransform;
    // 0..1, set by screens.
    float targetPosition = 0.0f;
    uint32_t previousValue = 0;
    uint8_t moving = 1;
};

} // namespace PeltaFramework
