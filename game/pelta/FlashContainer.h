// The framework's movie clip: an instancer with a list of states, each showing one timeline with
// its own placement and hit rectangle. The children are not drawn directly: the current state's
// timeline shows them through its keyframes. A prototype read from a sprite file shares the
// sprite's timelines and prototypes; a clone owns its children and copies of the timelines that
// show those children.
#pragma once
#include "game/pelta/FlashInstancer.h"

namespace PeltaFramework {

class FlashContainer : public FlashInstancer {
public:
    FlashContainer() : FlashInstancer(CONTAINER) {}
    ~FlashContainer() override;

    // Nothing without states. Placed by `t` and the current state's transform (colours
    // multiplied), sets the world transform and the screen rectangle of the bounds, and draws the
    // state's timeline when visible; a null context lays out only.
    void Draw(Manager* context, const Transform& t) override;
    // Every child's Update, then the player advances; 0x901 when it finished just now.
    void Update(uint32_t elapsedMs) override;
    // Children cloned, timelines copied to show the clone's own children, starting on state 0
    // (the listener, when there is one, receives 0x900).
    FlashItem* Clone() const override;

    std::vector<Rect> hitRects;
    std::vector<AnimFL2*> displays;
    std::vector<Transform> transforms;
    int32_t currentState = 0;
};

} // namespace PeltaFramework
