// Stand-in for the character until characters exist: a game actor with its creature type, the dead
// flag, its AI controller, the movement-lock bits of its action set, its navigation cell index
// (negative until first placed) and whether its occupancy weight is applied to that cell, its
// physic body ("PhysicBody": a bound instance attached to it, e.g. a character controller) and its
// model offset (the height from its feet to its origin). Main thread only.
#pragma once
#include "game/core/GameActor.h"

#include <cstdint>

struct AIController;

class Character : public GameActor {
    TESSALY_CLASS(Character)

public:
    // The hostage and the player types, which a won mission leaves alone.
    static constexpr int32_t kHostageType = 4;
    static constexpr int32_t kFirstPlayerCreature = 96;
    static constexpr int32_t kLastPlayerCreature = 104;
    // The action set's movement-lock bit of a stopped enemy.
    static constexpr uint32_t kStoppedLock = 0x2000;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "Character"; }

    bool IsPlayerOrHostage() const;
    // Binds a master (a new instance of it) or an instance (a copy) as "PhysicBody" and attaches
    // it; null or another value unbinds. An object that is no entity resource is refused.
    void SetPhysicBodyCB(const Tessaly::SValue& value, int index);

    int32_t CreatureType = 0;
    PluginNode* PhysicBody = nullptr;
    // y: the height from the feet to the entity's origin.
    Tessaly::Vector3 m_modelOffset{0.0f, 1.0f, 0.0f};
    bool m_dead = false;
    AIController* m_aiController = nullptr;
    uint32_t m_movementLocks = 0;
    int32_t m_navCellIndex = -1;
    // Set while this character's weight is counted in m_navCellIndex's cell.
    bool m_navWeightApplied = false;
};
