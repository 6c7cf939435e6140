// An area where players appear. Every checkpoint in the scene is listed, in the order it entered,
// in one process-wide list under its own re-entrant lock, each entry holding a reference; a removal
// moves the last entry into the gap. The game asks the list for a checkpoint of the current game
// mode and then the area for a point inside it. The list may be read from any thread; entering and
// leaving the scene happen on the main thread.
#pragma once
#include "game/mapobjects/Area.h"

#include <cstdint>
#include <vector>

class Checkpoint : public Area {
    TESSALY_CLASS(Checkpoint)

public:
    // The default mode mask: the cooperative mode only.
    static constexpr int32_t kCooperativeOnly = 1;
    // The TeamID that the team modes (team deathmatch, capture the flag) use.
    static constexpr int32_t kAnyTeam = -1;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "Checkpoint"; }
    // Listed (one reference for the list), then the area's entry.
    void OnAddToScene() override;
    // Taken off the list (its reference dropped), then the area's exit.
    void OnRemoveFromScene() override;

    // Appends under the list's lock, adding the list's reference.
    static void AddToList(Checkpoint* checkpoint);
    // Under the lock: the last entry moves into the checkpoint's place and the list shrinks by one;
    // the list's reference is dropped after the lock. False when it was not listed.
    static bool RemoveFromList(Checkpoint* checkpoint);
    // A checkpoint whose Type has the bit of the game's GameMode (and in the team modes whose TeamID
    // is kAnyTeam), drawn among those in list order after the lock is released; null when none
    // fits. The result holds no reference of its own: a caller off the main thread compares it
    // only.
    static Checkpoint* ChooseRespawnCheckpoint();
    // A copy of the list, taken under the lock (no references).
    static std::vector<Checkpoint*> GetList();

    // Attributes.
    int32_t Type = kCooperativeOnly;
    int32_t TeamID = 0;
};
