// The game session's record of one player position: who plays there, lives, respawn deadline,
// score counters and the live player actor (held by reference).
#pragma once
#include <cstdint>

class Player;

// Creature types of the player characters and of an empty slot.
constexpr int32_t kFirstPlayerType = 96;
constexpr int32_t kLastPlayerType = 104;
constexpr int32_t kRandomPlayerType = 105;
constexpr int32_t kEmptySlotType = 128;
// Input device of keyboard and mouse (0-3 are game pads).
constexpr int32_t kKeyboardDevice = 4;

struct PlayerSlot {
    int32_t team = 0;
    int32_t lives = 3;
    int32_t modelVariation = 0;
    int32_t inputDevice = kKeyboardDevice;
    int32_t creatureType = kEmptySlotType;
    int32_t kills = 0;
    int32_t comboCount = 0;
    int32_t lastCombo = 0;
    int32_t score = 0;
    int64_t lastKillTime = 0;
    int64_t firstKillTime = 0;
    // Game-clock microseconds from which the slot may respawn.
    int64_t respawnDeadline = 0;
    float ultraCharge = 0.0f;
    // The live player actor; the slot holds a reference.
    Player* player = nullptr;
    uint64_t steamId = 0;

    // The player when set and not being deleted; null otherwise.
    Player* GetPlayer() const;
    bool IsOccupied() const { return creatureType != kEmptySlotType; }
    // Holds a reference to `actor` in place of the old player.
    void SetPlayer(Player* actor);
    // Drops the reference to the player.
    void ReleasePlayer();
};

// What SpawnPlayer hands to a slot.
struct SpawnData {
    int32_t inputDevice = kKeyboardDevice;
    int32_t playerType = kFirstPlayerType;
    int32_t team = 1;
    int32_t modelVariation = 0;
    float position[3] = {0.0f, 0.0f, 0.0f};
    int32_t lives = 3;
    // 0: take a new one from the network manager.
    int32_t networkId = 0;
    uint64_t steamId = 0;
};
