// Stand-in for the character until characters exist: a game actor with its creature type, the dead
// flag, its AI controller, the movement-lock bits of its action set, its navigation cell index
// (negative until first placed) and whether its occupancy weight is applied to that cell, its
// physic body ("PhysicBody": a bound instance attached to it, e.g. a character controller) and its
// model offset (the height from its feet to its origin); the embedded action set with what its
// actions read and call: Stage, Speed, TurnRate, MeleeRange, the heading and forward direction of
// its rotation, its skinned "Model" and the animation channels played on it, and a muzzle test
// whose answer the tests set. Main thread only.
#pragma once
#include "engine/runtime/Vector.h"
#include "game/actions/ActionSet.h"
#include "game/core/GameActor.h"

#include <cstdint>
#include <initializer_list>

struct AIController;

namespace Tessaly {
class SkinModelInstance;
}

class Character : public GameActor {
    TESSALY_CLASS(Character)

public:
    // The hostage and the player types, which a won mission leaves alone.
    static constexpr int32_t kHostageType = 4;
    static constexpr int32_t kFirstPlayerCreature = 96;
    static constexpr int32_t kLastPlayerCreature = 104;
    // The action set's movement-lock bit of a stopped enemy.
    static constexpr uint32_t kStoppedLock = 0x2000;
    static constexpr int32_t kChannelCount = 3;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "Character"; }

    bool IsPlayerOrHostage() const;
    static bool IsPlayerCreatureType(int32_t creatureType);
    // A character driven by a player (the player class answers true).
    virtual bool IsPlayer() const { return false; }

    Actions::ActionSet& GetActionSet() { return m_actionSet; }
    // Requests the action through its run adaptor (see Actions::ActionSet::RunAction).
    bool RunAction(int32_t id, std::initializer_list<double> arguments = {});

    // The heading in degrees: the yaw of the rotation.
    float GetHeading() const { return GetYaw(); }
    // Turns the rotation to the heading (degrees) about the vertical axis.
    void SetYaw(float heading);
    // The planar forward direction (x, z) of the rotation: (sine, cosine) of the heading.
    Tessaly::Vector2 GetPlanarForward() const;

    // "Model" when it is a skinned model instance, else null.
    Tessaly::SkinModelInstance* GetSkinModel() const;
    // Animation calls on the model by channel 0-2 (others are ignored); an error line without a
    // skinned model. Play stops the channel's previous animation when it or the loop flag differs;
    // blend does nothing when the channel plays that animation already; stop acts only on the
    // channel's current animation and frees the channel.
    void PlayAnimation(int32_t channel, int32_t animation, float blendTime, bool looped, float transition);
    void BlendAnimation(int32_t channel, int32_t animation, float weight, float blendTime, bool looped,
                        float transition);
    void StopAnimation(int32_t channel, int32_t animation, float blendTime, float transition);
    // Lets the animations of the action channels run out (the model's release with 1).
    void ResumeActionAnimations();
    // The channel's current animation, -1 when free.
    int32_t GetChannelAnimation(int32_t channel) const;

    // What lies between the character and its weapon's muzzle, or null when the muzzle is free.
    Tessaly::PluginNode* RaycastToMuzzle() const { return m_muzzleBlocker; }

    int32_t CreatureType = 0;
    int32_t Stage = 0;
    // Units per second.
    float Speed = 4.0f;
    // Degrees per second.
    float TurnRate = 180.0f;
    float MeleeRange = 2.0f;
    // The skinned model instance (or another resource instance).
    Tessaly::PluginNode* Model = nullptr;

    // Binds a master (a new instance of it) or an instance (a copy) as "PhysicBody" and attaches
    // it; null or another value unbinds. An object that is no entity resource is refused.
    void SetPhysicBodyCB(const Tessaly::SValue& value, int index);

    PluginNode* PhysicBody = nullptr;
    // y: the height from the feet to the entity's origin.
    Tessaly::Vector3 m_modelOffset{0.0f, 1.0f, 0.0f};
    bool m_dead = false;
    AIController* m_aiController = nullptr;
    uint32_t m_movementLocks = 0;
    int32_t m_navCellIndex = -1;
    // Set while this character's weight is counted in m_navCellIndex's cell.
    bool m_navWeightApplied = false;
    // Ground speed of this frame (the character's tick writes it).
    float m_currentSpeed = 0.0f;
    // What the muzzle test answers; the tests set it until weapons exist.
    Tessaly::PluginNode* m_muzzleBlocker = nullptr;
    Actions::ActionSet m_actionSet;

private:
    struct Channel {
        int32_t animation = -1;
        bool looped = false;
    };
    // The skinned model, or null after the error line naming the calling operation.
    Tessaly::SkinModelInstance* ModelFor(const char* operation) const;

    Channel m_channels[kChannelCount];
};
