/*
 * Drives a button whose states each have a timeline, a transform and a hit rectangle. Link
 * resolves the timelines and must run before SetState can find one to show; SetState then restarts
 * the player on the best match, Update advances it and leaves states 3 and 4 once they finish, and
 * Draw writes the caption and maps the hit rectangle to the screen. The requested state and the
 * shown state are kept apart, because a missing timeline falls back to another state's.
 */
#include "game/pelta/FlashButton.h"

#include "game/pelta/AnimFL2.h"
#include "game/pelta/FlashLabel.h"
#include "game/pelta/Manager.h"
#include "game/pelta/SpriteFL2.h"
#include "game/screens/LocalisedTexts.h"

namespace PeltaFramework {

namespace {

// The fallback order of each requested state.
const std::vector<int32_t>& StateOrder(int32_t requested)
{
    // A request for state 2 on a button with timelines for 0 and 3 only shows 3.
    static const std::vector<int32_t> orders[FlashButton::kStates] = {{0}, {1, 0}, {2, 3, 4, 0}, {3, 0}, {4, 0}};
    static const std::vector<int32_t> none;
    return requested >= 0 && requested < FlashButton::kStates ? orders[requested] : none;
}

// The depth limit ends the walk through timelines that contain themselves. Embedded items are
// entered only through the timeline their player holds now, and a font size of 0 leaves the
// labels' own sizes.
void WriteCaption(AnimFL2* animation, const std::string& caption, int32_t fontSize, int depth)
{
    if (!animation || depth > DisplayObjectFL2::kMaxNesting)
        return;
    for (LayerFL2& layer : animation->layers)
        for (KeyframeFL2& key : layer.keyframes) {
            DisplayObjectFL2* reference = key.reference;
            if (!reference)
                continue;
            if (auto* label = dynamic_cast<FlashLabel*>(reference)) {
                label->text = caption;
                label->localise = 0;
                if (fontSize != 0)
                    label->fontSize = fontSize;
            } else if (auto* item = dynamic_cast<FlashItem*>(reference)) {
                WriteCaption(item->player.animation, caption, fontSize, depth + 1);
            } else if (auto* nested = dynamic_cast<AnimFL2*>(reference)) {
                WriteCaption(nested, caption, fontSize, depth + 1);
            }
        }
}

} // namespace

// When no state in the order has a timeline, the shown state stays as it was. Asking for the
// current state again still restarts its timeline from time 0.
void FlashButton::SetState(int32_t requested)
{
    for (int32_t state : StateOrder(requested))
        if (displays[state]) {
            shownState = state;
            break;
        }
    player.Show(displays[shownState]);
    Notify(MSG_BUTTON_STATE, &userValue);
    // Remembers the state to return to when state 3 finishes, so this must come before
    // requestedState is overwritten.
    if (requested == 3)
        previousState = requestedState;
    requestedState = requested;
}

bool FlashButton::SetEnabled(bool value)
{
    SetState(value ? 0 : 1);
    return true;
}

void FlashButton::Update(uint32_t elapsedMs)
{
    // A finish is acted on one update after it happened, so MSG_BUTTON_FINISHED goes out before
    // the state changes.
    if (player.state == 4) {
        if (requestedState == 3)
            SetState(previousState);
        else if (requestedState == 4)
            SetState(0);
    }
    // Read after the state change above, so a restarted timeline can report its own finish, while
    // one that stays finished reports only once.
    const bool wasFinished = player.state == 4;
    player.Advance(elapsedMs);
    if (!wasFinished && player.state == 4)
        Notify(MSG_BUTTON_FINISHED);
}

void FlashButton::Draw(Manager* context, const Transform& t)
{
    if (!visible)
        return;
    // Clones share their timelines and so the labels in them; writing the caption before each draw
    // makes every button show its own.
    if (!text.empty() && player.animation)
        SetCaptionInLabels(player.animation, localiseCaption ? GetMenuText(text) : text, captionFontSize);
    Manager* stacks = context ? context : Manager::GetInstance();
    stacks->PushState();
    stacks->PushMatrix();
    stacks->ApplyTransform(t, context != nullptr);
    stacks->ApplyTransform(transforms[shownState], true);
    worldTransform = stacks->GetCurrentTransform();
    // Done without a context too, so a layout pass also refreshes the screen rectangle; a hidden
    // button keeps its last one.
    MapScreenRect(stacks->GetTop(), hitRects[shownState].data());
    if (context) {
        context->PushState();
        context->SetBlendMode(0);
        player.Draw(context, Transform{});
        context->PopState();
    }
    stacks->PopMatrix();
    stacks->PopState();
}

// The timelines are shared with the original, not copied, and hit rectangles are taken as they
// stand, already shifted if Link has run.
FlashItem* FlashButton::Clone() const
{
    auto* copy = new FlashButton();
    CopyItemFields(*copy);
    for (int s = 0; s < kStates; ++s) {
        copy->transforms[s] = transforms[s];
        copy->hitRects[s] = hitRects[s];
        copy->displayIndices[s] = displayIndices[s];
        copy->displays[s] = displays[s];
    }
    copy->userValue = userValue;
    copy->requestedState = requestedState;
    copy->previousState = previousState;
    copy->shownState = shownState;
    copy->text = text;
    copy->captionFontSize = captionFontSize;
    copy->localiseCaption = localiseCaption;
    return copy;
}

void FlashButton::Link(SpriteFL2& sprite)
{
    for (int s = 0; s < kStates; ++s)
        displays[s] = displayIndices[s] < 0 ? nullptr : sprite.GetAnimation(displayIndices[s]);
    // Hit rectangles read from the file are placed against state 0's transform; a state with a
    // timeline and no rectangle takes the timeline's bounds.
    const Transform& first = transforms[0];
    // With scale 2, pivot 10 and position 5, dx is -25, so a rectangle at x 100 moves to 75. The
    // shift is made in place, so a second Link would apply it again.
    const float dx = -(first.scaleX * first.pivotX + first.positionX);
    const float dy = -(first.scaleY * first.pivotY + first.positionY);
    for (int s = 0; s < kStates; ++s) {
        Rect& rect = hitRects[s];
        if (!displays[s] || (rect[2] != 0.0f && rect[3] != 0.0f)) {
            rect[0] += dx;
            rect[1] += dy;
        } else {
            for (int i = 0; i < 4; ++i)
                rect[i] = displays[s]->bounds[i];
        }
    }
    SetState(0);
}

// Replays state 0's timeline without going through SetState: no message is sent, and the requested
// and shown states stay as they are.
void FlashButton::Restart(FlashButton* button)
{
    if (!button || !button->displays[0])
        return;
    button->player.Show(button->displays[0]);
    // Not the screen rectangle: a frame draws before it updates, so a rectangle reset here would
    // be what hit tests and readers see until the next draw maps the new bounds.
    for (int i = 0; i < 4; ++i)
        button->bounds[i] = button->displays[0]->bounds[i];
}

void FlashButton::SetCaptionInLabels(AnimFL2* animation, const std::string& caption, int32_t fontSize)
{
    WriteCaption(animation, caption, fontSize, 0);
}

} // namespace PeltaFramework
