// A short-lived area effect left on the ground (fire, ice and the like): from its start time on
// the game clock it runs for LifeTime seconds, and while it runs the characters within Range on
// the ground plane take its GameplayEffect (1 heat, 2 cold, 3 radiation, 4 a walk to its place),
// credited to its summoner, as far as FireConfiguration allows; then it takes itself out of the
// level's volatile list and its scene. The characters' tick applies the effect. Main thread only.
#pragma once
#include "game/characters/GameActor.h"

#include <cstdint>

class VolatileMapObject : public GameActor {
    TESSALY_CLASS(VolatileMapObject)

public:
    // Never left in the level's volatile list.
    ~VolatileMapObject() override;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "VolatileMapObject"; }

    // Always active, active, then the entity's own entry.
    void OnAddToScene() override;
    // Reset at once when LifeTime is out; else it waits for its start time, then its life runs down.
    void Update() override;
    // Not started, no summoner, no start time, out of the level's volatile list and its scene.
    void Reset();
    // A new object of the registered prototype at `position` with that effect and range, added
    // to the current scene as a volatile object and registered with the level; null when none
    // could be made or there is no scene. Made with the weapons' area effects
    // (game/combat/WeaponAreaEffects.cpp).
    static VolatileMapObject* Spawn(uint32_t effect, const Tessaly::Vector3& position, float range);

    // Attributes, in declaration order.
    uint32_t GameplayEffect = 0;
    uint32_t FireConfiguration = 0;
    float Range = 1.0f;
    float LifeTime = 1.0f;
    float Damage = 1.0f;
    float BodyHeat = 0.0f;
    PluginNode* Resource = nullptr;

    // State.
    bool Started = false;
    // The NetworkID credited with its effects; -1 when none.
    int32_t SummonerId = -1;
    // Game-clock microseconds from which it runs.
    int64_t StartTime = 0;

    void SetResourceCB(const Tessaly::SValue& value, int index);
};
