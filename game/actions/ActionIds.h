// Action ids and 64-bit action masks. An id names what a character does (stand, walk, shoot ...);
// bit n of a mask stands for id n. Only the low 8 bits of an id form its bit, and an id whose low
// 8 bits are 64 or more forms no bit at all, so it is never set and never tests true.
#pragma once
#include <cstdint>

namespace Actions {

enum ActionId : int32_t {
    ACTION_IDLE = 0,
    ACTION_MOVE = 1,
    ACTION_EVADE = 2,
    ACTION_ROLL = 3,
    ACTION_APPROACH = 4,
    ACTION_CHARGE = 5,
    ACTION_MELEE = 6,
    ACTION_SHOOT = 7,
    ACTION_THROW_GRENADE = 8,
    ACTION_SHIELD = 9,
    ACTION_SWITCH_WEAPON = 10,
    ACTION_GET_HIT = 11,
    ACTION_SPAWN = 12,
    ACTION_DIE = 13,
    ACTION_KNOCKDOWN = 14,
    ACTION_CINEMATIC = 15,
    ACTION_FADE_OUT = 16,
    ACTION_BLEED = 17,
    ACTION_BODY_HEAT = 18,
    ACTION_CARRY = 19,
    ACTION_ELECTRIFIED = 20,
    ACTION_WALK_TO = 21,
    ACTION_RELOAD = 22,
    ACTION_ULTRA = 23,
    ACTION_RADIATION_AURA = 24,
    ACTION_IRRADIATED = 25,
    ACTION_WARP = 26,
    ACTION_RANDOM_ANIM = 27,
    ACTION_CARRIED = 28,
    ACTION_ULTRA_2 = 29,
    ACTION_SLOW_TURN = 30,
    ACTION_TURN = 31,
    ACTION_MOVE_ALT_1 = 32,
    ACTION_MOVE_ALT_2 = 33,
    ACTION_MOVE_ALT_3 = 34,
    ACTION_SHOOT_SECONDARY_1 = 35,
    ACTION_SHOOT_SECONDARY_10 = 44,
    ACTION_MELEE_2 = 45,
    ACTION_MELEE_3 = 46,
    ACTION_MELEE_4 = 47,
    ACTION_SCRIPTED_ATTACK = 48,
    ACTION_CAMERA_POSE = 49,
    ACTION_CHARGE_2 = 50,
    ACTION_SAY = 51,
};

// Ids 0 to 51 have a handler and a run adaptor.
inline constexpr int32_t kActionCount = 52;
// Entries of a creature type's action table (ids 0 to 63).
inline constexpr int32_t kActionTableSize = 64;

namespace ActionMask {
// The bit of an id; 0 when its low 8 bits are 64 or more.
constexpr uint64_t Bit(int32_t id)
{
    const uint32_t low = uint32_t(id) & 0xFFu;
    return low < 64 ? uint64_t(1) << low : 0;
}
constexpr bool Has(uint64_t mask, int32_t id)
{
    return (mask & Bit(id)) != 0;
}
// The shooting ids: ACTION_SHOOT, ACTION_THROW_GRENADE and the ten secondary shots.
inline constexpr uint64_t kShooting = Bit(ACTION_SHOOT) | Bit(ACTION_THROW_GRENADE) |
                                      (((uint64_t(1) << 10) - 1) << ACTION_SHOOT_SECONDARY_1);
// Ids whose running action starts again when it is asked for with other words: the weapon switch
// changes the weapon at its start, and a second switch asked during the first's animation must
// not be lost in it.
inline constexpr uint64_t kRestartsOnNewWords = Bit(ACTION_SWITCH_WEAPON);
} // namespace ActionMask

} // namespace Actions
