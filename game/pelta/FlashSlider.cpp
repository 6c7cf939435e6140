#include "game/pelta/FlashSlider.h"

#include "game/pelta/AnimFL2.h"
#include "game/pelta/Manager.h"

#include <cmath>

namespace PeltaFramework {

FlashSlider::~FlashSlider()
{
    if (track)
        track->Release();
}

float FlashSlider::Fraction() const
{
    const uint32_t length = trackPlayer.animation ? trackPlayer.animation->length : 0;
    return length == 0 ? 0.0f : float(trackPlayer.time) / float(length);
}

namespace {

// The value covers a sixth of the distance left every kEaseStepMs: what one frame at 60 a second
// (16 or 17 whole milliseconds) moved it by when it eased a sixth per update.
constexpr float kEaseStepMs = 16.0f;
constexpr float kEaseShare = 1.0f / 6.0f;

// The share of the distance left that `elapsedMs` covers: after t ms, (5/6)^(t / 16) of it is left
// whether the time came in one update or many.
float EasedShare(uint32_t elapsedMs)
{
    return 1.0f - std::pow(1.0f - kEaseShare, float(elapsedMs) / kEaseStepMs);
}

} // namespace

void FlashSlider::Update(uint32_t elapsedMs)
{
    // No time passed: nothing moves, and a slider on its way has not stopped.
    if (elapsedMs == 0)
        return;
    uint32_t& value = trackPlayer.time;
    previousValue = value;
    const uint32_t length = trackPlayer.animation ? trackPlayer.animation->length : 0;
    if (length != 0) {
        const float target = targetPosition * float(length);
        const float distance = target - float(value);
        if (std::fabs(distance) <= float(length) * 0.1f) {
            value = uint32_t(target);
        } else {
            // At least a millisecond, so that short updates of a short track still arrive.
            int64_t step = int64_t(distance * EasedShare(elapsedMs));
            if (step == 0)
                step = distance > 0.0f ? 1 : -1;
            value = uint32_t(int64_t(value) + step);
            float fraction = Fraction();
            Notify(MSG_SLIDER_MOVED, &fraction);
        }
    }
    if (value == previousValue && moving) {
        float fraction = Fraction();
        Notify(MSG_SLIDER_STOPPED, &fraction);
        moving = 0;
    }
    if (value != previousValue)
        moving = 1;
}

void FlashSlider::Draw(Manager* context, const Transform& t)
{
    if (!context)
        return;
    context->PushState();
    context->PushMatrix();
    context->ApplyTransform(t, true);
    context->ApplyTransform(sliderTransform, true);
    worldTransform = context->GetCurrentTransform();
    MapScreenRect(context->GetTop(), bounds);
    trackPlayer.Draw(context, Transform{});
    context->PopMatrix();
    context->PopState();
}

FlashItem* FlashSlider::Clone() const
{
    auto* copy = new FlashSlider();
    CloneChildrenInto(*copy);
    for (int i = 0; i < 4; ++i)
        copy->bounds[i] = bounds[i];
    copy->sliderTransform = sliderTransform;
    if (trackPlayer.animation)
        copy->track = trackPlayer.animation->Copy(copy);
    copy->trackPlayer.Show(copy->track);
    copy->trackPlayer.state = 3;
    copy->objectIndex = objectIndex;
    copy->SetListener(copy);
    return copy;
}

void FlashSlider::Link(SpriteFL2& sprite)
{
    FlashInstancer::Link(sprite);
    if (!trackPlayer.animation || (bounds[2] != 0.0f && bounds[3] != 0.0f)) {
        bounds[0] -= sliderTransform.scaleX * sliderTransform.pivotX + sliderTransform.positionX;
        bounds[1] -= sliderTransform.scaleY * sliderTransform.pivotY + sliderTransform.positionY;
    } else {
        for (int i = 0; i < 4; ++i)
            bounds[i] = trackPlayer.animation->bounds[i];
    }
}

int32_t FlashSlider::OnMessage(FlashItem* sender, uint32_t code, int32_t value, void* pointer)
{
    (void)sender;
    (void)code;
    (void)value;
    (void)pointer;
    return 0;
}

} // namespace PeltaFramework
