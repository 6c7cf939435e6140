// The timeline player interactive items embed: the timeline shown, its time and rate (50 is
// normal speed), its own loop flag and its state (0 or 1 not shown, 2 playing, 4 finished, other
// values shown without advancing).
#pragma once
#include "game/pelta/Transform.h"

#include <cstdint>

namespace PeltaFramework {

class AnimFL2;
class Manager;

struct AnimPlayer {
    // While playing, time += (rate x dt) / 50 in whole milliseconds; a timeline that does not loop
    // finishes when the time reaches its length.
    void Advance(uint32_t elapsedMs);
    // Draws the timeline at the player's time with the player's loop flag; nothing without a
    // timeline or in states 0 and 1.
    void Draw(Manager* context, const Transform& t);
    // Takes the timeline (and its loop flag) when it is another one; always restarts: time 0,
    // playing.
    void Show(AnimFL2* shown);

    AnimFL2* animation = nullptr;
    uint32_t time = 0;
    float rate = 50.0f;
    uint8_t loop = 0;
    int32_t state = 0;
};

} // namespace PeltaFramework
