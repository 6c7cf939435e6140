/*
 * Works out the item's world transform on the manager's stacks, then draws a background timeline
 * if a context was given. Link turns backgroundIndex into a pointer, and Clone copies that
 * pointer, so a clone shares the timeline of its source.
 */
#include "game/pelta/FlashTextBox.h"

#include "game/pelta/AnimFL2.h"
#include "game/pelta/Manager.h"
#include "game/pelta/SpriteFL2.h"

namespace PeltaFramework {

void FlashTextBox::Draw(Manager* context, const Transform& t)
{
    Manager* stacks = context ? context : Manager::GetInstance();
    stacks->PushState();
    stacks->PushMatrix();
    stacks->ApplyTransform(t, true);
    // Read before the two pops, which discard the composed matrix and colour.
    worldTransform = stacks->GetCurrentTransform();
    stacks->PopMatrix();
    stacks->PopState();
    if (!context)
        return;
    context->PushState();
    // The pops above took t off the stacks again, so it is combined in here and applies once, not
    // twice.
    if (background)
        background->Draw(context, CombineTransforms(t, backgroundTransform));
    context->PopState();
}

FlashItem* FlashTextBox::Clone() const
{
    auto* copy = new FlashTextBox();
    CopyItemFields(*copy);
    for (int i = 0; i < 4; ++i)
        copy->screenRect[i] = bounds[i];
    copy->backgroundIndex = backgroundIndex;
    copy->background = background;
    copy->alignFlags = alignFlags;
    copy->text = text;
    copy->fontName = fontName;
    copy->fontSize = fontSize;
    copy->textTransform = textTransform;
    copy->backgroundTransform = backgroundTransform;
    copy->textArea = textArea;
    copy->storedValue = storedValue;
    return copy;
}

void FlashTextBox::Link(SpriteFL2& sprite)
{
    background = backgroundIndex < 0 ? nullptr : sprite.GetAnimation(backgroundIndex);
}

} // namespace PeltaFramework
