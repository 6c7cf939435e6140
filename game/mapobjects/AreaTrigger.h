// An area that watches who is inside it and runs level scripts when that changes: at least 1 to 8
// players (ConditionToCheck 0-7), every live player (8), or every creature of one creature spawner
// (9). OnEnter runs when the condition comes to hold, OnLeave when it stops holding, and with a
// Cooldown OnEnter runs again at that interval while it holds. A carried hostage brought within
// two thirds of a spawner-watching trigger is put down for good. The trigger can queue its outline
// as a ground quad every frame.
//
// Scripts reach the "Player" member (the player of the last slot found inside; a null object when
// that slot holds no live player) and the "Camera" member ahead of the scene's objects by name.
// Only evaluated in play (GS_GAME, not paused) and while Enabled. Main thread.
#pragma once
#include "engine/resource/EntityRef.h"
#include "engine/runtime/math/Matrix.h"
#include "game/mapobjects/Area.h"

#include <cstdint>

class Character;

class AreaTrigger : public Area {
    TESSALY_CLASS(AreaTrigger)

public:
    enum Conditions : uint32_t { CONDITION_ALL_PLAYERS = 8, CONDITION_SPAWNER_CREATURES = 9 };
    // The "Player" member's id (the scene manager's ids are serials, never negative).
    static constexpr int32_t kPlayerMemberId = -2;
    static constexpr const char* kSquareOutlineMaterial = "GUI/Area_Trigger_Square";
    static constexpr const char* kRoundOutlineMaterial = "GUI/Area_Trigger_Round";

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "AreaTrigger"; }
    // Nothing inside, not activated, the timer 0, then the entity's start.
    void Start() override;
    // The entity's update (with its transform), then the evaluation while active.
    void Update() override;
    // The level's script reload.
    void ReloadScripts() override { Reset(); }

    // Enabled = InitialState, through its setter.
    void ApplyInitialState();
    // ApplyInitialState, not activated, the timer 0.
    void Reset();
    // The per-frame evaluation (in play, not paused, Enabled).
    void CheckCondition();
    void OnEnter();
    void OnLeave();
    // Live players (not dead, Health above 0) of slots 0-3 inside; remembers the highest slot found.
    int32_t CountPlayersInside();
    // The bound spawner's live creatures inside; `allInside` when its list is not empty and every
    // entry counted. A creature being carried that is within two thirds of the extent is dropped.
    int32_t CountSpawnerCreaturesInside(bool& allInside);

    bool HasDynamicMembers() const override { return true; }
    Tessaly::AttributeDescriptor GetDynamicMemberByName(const char* name) override;
    Tessaly::AttributeDescriptor GetDynamicMemberById(int32_t id) override;
    Tessaly::SValue GetDynamicMemberValue(int32_t id, int index) override;
    void SetDynamicMemberValue(int32_t id, const Tessaly::SValue& value, int index) override;

    // Script methods.
    // Activated and the timer 0; with an argument that reads as true, OnEnter now.
    Tessaly::SValue SetAsActivated_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue Restart_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue SetCamera_f(int argc, Tessaly::SValue* argv);

    // Attribute callbacks. Enabled: the value, and activation "Always Active" (true) or
    // "Visibility" (false). Spawner: a name (not empty: bound by name, ConditionToCheck 9; empty:
    // unbound), a CreatureSpawner object (bound, its name taken, ConditionToCheck 9); else nothing.
    void SetEnabledCB(const Tessaly::SValue& value, int index);
    void SetSpawnerCB(const Tessaly::SValue& value, int index);

    bool IsActivated() const { return m_activated; }
    uint64_t GetTimer() const { return m_timer; }
    int32_t GetLastPlayerSlot() const { return m_lastSlot; }
    Tessaly::Entity* GetBoundSpawner() { return m_spawner.Get(); }

    // Attributes, in declaration order.
    bool InitialState = false;
    bool Enabled = false;
    bool EnableGroundMesh = false;
    uint32_t ConditionToCheck = CONDITION_ALL_PLAYERS;
    float Cooldown = 0.0f;
    int32_t CreaturesWithin = 0;
    EngineString Spawner;
    bool Attach = true;
    EngineString OnEnterScript;
    EngineString OnLeaveScript;

private:
    // The carried creature is put down: its carrier's carry and its own carried action stopped,
    // and it cannot be picked up again.
    static void DropCarried(Character* creature);
    // The outline as a ground quad of this frame, when its material is found.
    void QueueOutline();
    // One pass over player slots 0-3: `live` players (there, not deleted, not dead) and the
    // number of them inside with Health above 0, remembering the highest slot found inside.
    int32_t CountPlayers(int32_t& live);

    bool m_activated = false;
    uint64_t m_timer = 0;
    int32_t m_lastSlot = 0;
    Tessaly::EntityRef<Tessaly::Entity> m_spawner;
};
