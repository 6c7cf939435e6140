/*
 * Plays one timeline per state through a single player. ShowInstance loads the player, Update
 * advances it after the children, and Draw places it under the caller's transform and then the
 * state's own. Children reach the screen only through that timeline, so a clone needs timelines
 * bound to its own children.
 */
#include "game/pelta/FlashContainer.h"

#include "game/pelta/AnimFL2.h"
#include "game/pelta/Manager.h"

namespace PeltaFramework {

FlashContainer::~FlashContainer()
{
    if (!ownsContents)
        return;
    for (AnimFL2* display : displays)
        if (display)
            display->Release();
}

void FlashContainer::Draw(Manager* context, const Transform& t)
{
    if (displays.empty())
        return;
    Manager* stacks = context ? context : Manager::GetInstance();
    // A negative state becomes a huge unsigned number, so it falls back to 0 as well.
    const std::size_t state = std::size_t(currentState) < transforms.size() ? std::size_t(currentState) : 0;
    stacks->PushState();
    stacks->PushMatrix();
    stacks->ApplyTransform(t, true);
    if (state < transforms.size())
        stacks->ApplyTransform(transforms[state], true);
    worldTransform = stacks->GetCurrentTransform();
    MapScreenRect(stacks->GetTop(), bounds);
    if (visible)
        player.Draw(context, Transform{});
    stacks->PopMatrix();
    stacks->PopState();
}

void FlashContainer::Update(uint32_t elapsedMs)
{
    FlashInstancer::Update(elapsedMs);
    // Sampled before advancing, so 0x901 goes out on the change to state 4 and not on later
    // updates that stay there.
    const bool wasFinished = player.state == 4;
    player.Advance(elapsedMs);
    if (!wasFinished && player.state == 4)
        Notify(MSG_INSTANCE_FINISHED);
}

FlashItem* FlashContainer::Clone() const
{
    auto* copy = new FlashContainer();
    copy->listener = listener;
    for (int i = 0; i < 4; ++i) {
        copy->screenRect[i] = screenRect[i];
        copy->bounds[i] = bounds[i];
    }
    copy->hitRects = hitRects;
    copy->transforms = transforms;
    copy->objectIndex = objectIndex;
    // The children must exist before the timelines are copied, since each copy is bound to the
    // clone's items.
    CloneChildrenInto(*copy);
    for (AnimFL2* display : displays)
        copy->displays.push_back(display ? display->Copy(copy) : nullptr);
    ShowInstance(0, copy);
    return copy;
}

} // namespace PeltaFramework
