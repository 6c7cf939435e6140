// The base of everything a sprite shows: tiles, timelines and interactive items. A
// display object draws by composing its placement on the manager's matrix stack and queueing
// quads; a null draw context lays out only (world transforms and bounds, nothing queued).
#pragma once
#include "game/pelta/Transform.h"

#include <cstdint>
#include <string>

namespace PeltaFramework {

class Manager;
class SpriteFL2;

class DisplayObjectFL2 {
public:
    enum Type : int32_t { TILE = 1, ANIMATION = 2, CONTAINER = 3, BUTTON = 4, LABEL = 5, SLIDER = 6, SWITCH = 8 };
    // How deep timelines may nest in a draw or a copy; deeper references are cut with an ERROR.
    static constexpr int kMaxNesting = 32;

    explicit DisplayObjectFL2(int32_t type) : type(type) {}
    virtual ~DisplayObjectFL2() = default;
    DisplayObjectFL2(const DisplayObjectFL2&) = delete;
    DisplayObjectFL2& operator=(const DisplayObjectFL2&) = delete;

    virtual void Draw(Manager* context, const Transform& t) = 0;
    // Destroys the object.
    virtual void Release() { delete this; }
    // The child item of that name a copied timeline re-binds its item references to; null here.
    virtual DisplayObjectFL2* FindChildObject(const std::string& childName)
    {
        (void)childName;
        return nullptr;
    }

    int32_t type;
    std::string name;
    uint8_t visible = 1;
    // The placement on screen, written by every draw.
    Transform worldTransform;
    // x, y, width, height in the object's own space.
    float bounds[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Milliseconds: the time at which a timeline is shown.
    uint32_t time = 0;
    // The sprite a tile belongs to; null otherwise.
    SpriteFL2* owner = nullptr;
};

} // namespace PeltaFramework
