/*
 * Runs a timeline on a clock and loop flag of its own, lending both to the timeline for each draw,
 * so several players can show one timeline.
 */
#include "game/pelta/AnimPlayer.h"

#include "game/pelta/AnimFL2.h"

namespace PeltaFramework {

void AnimPlayer::Advance(uint32_t elapsedMs)
{
    // Fractions are dropped on each call: rate 25 over 15 ms adds 375 / 50 = 7.
    if (state == 2)
        time += uint32_t(rate * float(elapsedMs)) / 50;
    if (animation && time >= animation->length && !loop)
        state = 4;
}

void AnimPlayer::Draw(Manager* context, const Transform& t)
{
    if (!animation || state == 0 || state == 1)
        return;
    const uint8_t saved = animation->loop;
    animation->loop = loop;
    animation->time = time;
    animation->Draw(context, t);
    animation->loop = saved;
}

void AnimPlayer::Show(AnimFL2* shown)
{
    if (shown != animation) {
        animation = shown;
        loop = shown && shown->loop ? 1 : 0;
    }
    time = 0;
    state = 2;
}

} // namespace PeltaFramework
