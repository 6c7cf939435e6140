// A timeline: layers of keyframes that place tiles, other timelines or items over time, with
// easing between keyframes and an optional loop. Drawing searches each layer's keyframes (in
// ascending time) at the timeline's local time; the first layer is drawn last, on top. Copy makes
// the deep copy a cloned item keeps, with private copies of nested timelines.
//
// Timelines that show themselves, directly or through others, are cut at a nesting depth of 32
// with one ERROR naming the timeline, in Draw and in Copy alike.
#pragma once
#include "game/pelta/DisplayObjectFL2.h"

#include <string>
#include <vector>

namespace PeltaFramework {

// One placement of a reference at a time. A keyframe that owns its reference (a private copy of a
// timeline) releases it with itself; keyframes move but are not copied.
struct KeyframeFL2 {
    KeyframeFL2() = default;
    ~KeyframeFL2();
    KeyframeFL2(KeyframeFL2&& other) noexcept;
    KeyframeFL2& operator=(KeyframeFL2&& other) noexcept;
    KeyframeFL2(const KeyframeFL2&) = delete;
    KeyframeFL2& operator=(const KeyframeFL2&) = delete;

    DisplayObjectFL2* reference = nullptr;
    // 0 linear, 1 ease-in, 2 ease-out, any other value hold.
    int32_t easing = 0;
    Transform transform;
    uint32_t time = 0;
    // The referenced object's name.
    std::string name;
    bool ownsReference = false;
};

struct LayerFL2 {
    std::vector<KeyframeFL2> keyframes;
    bool hasKeyframes = false;
    std::string name;
};

class AnimFL2 : public DisplayObjectFL2 {
public:
    AnimFL2() : DisplayObjectFL2(ANIMATION) {}

    // Within a draw state and matrix of its own: placed by `t` (colour multiplied into the state),
    // each layer from the last to the first shows its keyframe at the local time (the time, clamped
    // to the length, or wrapped when looping) with the reference's time set to this one's.
    void Draw(Manager* context, const Transform& t) override;
    // The keyframe a layer shows at local time `l`: before the first keyframe that one; at a
    // keyframe's time that keyframe; between two the interpolation; after the last the last.
    static const KeyframeFL2* Pick(const LayerFL2& layer, uint32_t l, KeyframeFL2& scratch);
    // Positions, scales, rotation z (the short way), colour and pivots eased from `a` to `b` by
    // a's easing at `l`, with a's reference (not owned). Before a's time: a's values; two
    // keyframes at one time (or b before a): b's values and reference.
    static KeyframeFL2 Interpolate(const KeyframeFL2& a, const KeyframeFL2& b, uint32_t l);
    // A new timeline (the caller releases it) with the loop, length, bounds and layers copied;
    // tiles stay shared, timelines become private copies owned by their keyframes, items are
    // looked up by name in `container` (kept as they are without one).
    AnimFL2* Copy(DisplayObjectFL2* container) const;
    // Local time for the timeline's time.
    uint32_t LocalTime() const;

    uint8_t loop = 0;
    uint32_t length = 0;
    std::vector<LayerFL2> layers;

private:
    AnimFL2* CopyAt(DisplayObjectFL2* container, int depth) const;
};

} // namespace PeltaFramework
