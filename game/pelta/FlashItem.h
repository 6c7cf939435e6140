// The interactive objects of a sprite: display objects with a listener, a timeline player, an
// enabled and a visible flag and a screen rectangle computed at each draw. Items take no input:
// screens test the pointer against their screen rectangles and drive them (states, targets,
// messages); items report back to their listener through MenuDelegate with the codes below.
// Main thread only.
#pragma once
#include "game/pelta/AnimPlayer.h"
#include "game/pelta/DisplayObjectFL2.h"

#include "engine/runtime/math/Matrix.h"

#include <array>

namespace PeltaFramework {

class FlashItem;

// x, y, width, height.
using Rect = std::array<float, 4>;

// Message codes items send to their listener (value always 0).
enum MessageCode : uint32_t {
    // A container's ShowInstance was called, whether or not its state changed; pointer null.
    MSG_INSTANCE_SHOWN = 0x900,
    // A container's state animation finished during Update; pointer null.
    MSG_INSTANCE_FINISHED = 0x901,
    // Sent to a switch by whoever drives its current option: the switch moves to its next option.
    MSG_OPTION_PRESSED = 0x1100,
    // A button's SetState; pointer: the button's user value.
    MSG_BUTTON_STATE = 0x1102,
    // A button's animation finished during Update; pointer null.
    MSG_BUTTON_FINISHED = 0x1103,
    // A slider stopped moving; pointer: its value as a fraction (float).
    MSG_SLIDER_STOPPED = 0x1700,
    // A slider moved by one eased step; pointer: its value as a fraction (float).
    MSG_SLIDER_MOVED = 0x1701,
    // A switch's option changed; pointer null.
    MSG_SWITCH_CHANGED = 0x1800,
};

// What items report to.
class MenuDelegate {
public:
    virtual ~MenuDelegate() = default;
    virtual int32_t OnMessage(FlashItem* sender, uint32_t code, int32_t value, void* pointer) = 0;
};

class FlashItem : public DisplayObjectFL2 {
public:
    explicit FlashItem(int32_t type) : DisplayObjectFL2(type) {}

    virtual void SetListener(MenuDelegate* newListener) { listener = newListener; }
    // 0 for every item of the framework.
    virtual int32_t Command(int32_t a, int32_t b, int32_t c);
    // True when the caller may store `value` in the enabled flag; buttons also change state.
    virtual bool SetEnabled(bool value);
    // True: the caller then stores `value` in the visible flag.
    virtual bool SetShown(bool value);
    virtual void Update(uint32_t elapsedMs) { (void)elapsedMs; }
    // A new item of the same class, owned by the caller.
    virtual FlashItem* Clone() const = 0;
    // Turns the indices read from the file into pointers into `sprite`, once after loading.
    virtual void Link(SpriteFL2& sprite) { (void)sprite; }

    // x, y, width, height on screen, set by each draw.
    float screenRect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    AnimPlayer player;
    // The prototype's index in its sprite.
    int32_t objectIndex = 0;
    uint8_t enabled = 1;
    MenuDelegate* listener = nullptr;

protected:
    // Copies the display object and item fields (name, visible flag, world transform, bounds,
    // time, screen rectangle, player, object index, enabled flag, listener) to `to`.
    void CopyItemFields(FlashItem& to) const;
    // Sends the message to the listener when there is one; its answer, else 0.
    int32_t Notify(uint32_t code, void* pointer = nullptr);
    // The screen rectangle: the corners (x, y) and (x + w, y + h) of `rect` mapped by `m`, as the
    // first mapped corner and the difference of the two.
    void MapScreenRect(const Tessaly::Matrix4& m, const float rect[4]);
};

} // namespace PeltaFramework
