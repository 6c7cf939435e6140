// The parameterised behaviours scripts push to make a character act on its current target (an
// actor or a point): "AttackTarget" runs an attack action a number of times under range and angle
// conditions, "FleeFromTarget" runs away while the target is near, "FollowTarget" stays between a
// near and a far distance for a time, "LookAtTarget" turns toward the target or a point and ends
// when facing it. Each ends at once without a current target. Main thread only.
#pragma once
#include "engine/runtime/math/Vector.h"
#include "game/ai/IBehavior.h"

#include <cstdint>

class BehaviorAttackTarget : public IBehavior {
public:
    enum Movement : int32_t { kStand = 0, kFace = 1, kKeepRange = 2 };
    static constexpr std::size_t kStateWords = 6;

    explicit BehaviorAttackTarget(AIController* controller) : IBehavior(controller, "AttackTarget") {}
    // "id,count,movement,angle degrees,minimum,maximum"; missing items keep the defaults of the id.
    void SetParams(const char* text) override;
    void Update(float dt) override;
    // Movement, id, count and the three limits, once per instance.
    void WriteState(std::vector<uint32_t>& words) const override;
    // As many of the words as are present, in order.
    void ReadState(const std::vector<uint32_t>& words) override;

    int32_t GetMovement() const { return m_movement; }
    int32_t GetActionId() const { return m_actionId; }
    int32_t GetRemaining() const { return m_remaining; }
    uint64_t GetIssuedMask() const { return m_issuedMask; }
    float GetMinimumRange() const { return m_minimumRange; }
    float GetMaximumRange() const { return m_maximumRange; }
    float GetMaximumAngle() const { return m_maximumAngle; }

private:
    // The ranges and cone the action id brings where the text left them at 0 or less.
    void ApplyDefaults();
    // Whether the movement mode, cone and ranges allow the attack now.
    bool Allowed(float angle, bool inMinimum, bool inMaximum) const;
    // The action's parameter word: the weapon resource's NetworkID for the shooting ids, else 0.
    uint32_t ParameterWord() const;

    int32_t m_movement = kStand;
    int32_t m_actionId = 6;
    int32_t m_remaining = 0;
    // One bit per action id seen running since the last count.
    uint64_t m_issuedMask = 0;
    float m_minimumRange = 0.0f;
    float m_maximumRange = 0.0f;
    // Radians.
    float m_maximumAngle = 0.0f;
    // Mutable: the state crosses once, and writing it is what marks it sent.
    mutable bool m_stateWritten = false;
};

class BehaviorFleeFromTarget : public IBehavior {
public:
    explicit BehaviorFleeFromTarget(AIController* controller) : IBehavior(controller, "FleeFromTarget") {}
    // One float: the radius within which the target drives the owner away (0: always).
    void SetParams(const char* text) override;
    // Never ends by itself.
    void Update(float dt) override;

    float GetTriggerRadius() const { return m_triggerRadius; }

private:
    float m_triggerRadius = 0.0f;
};

class BehaviorFollowTarget : public IBehavior {
public:
    static constexpr float kShortestDuration = 0.25f;

    explicit BehaviorFollowTarget(AIController* controller) : IBehavior(controller, "GotoTarget") {}
    // "near,far,duration,look"; the duration is at least a quarter second.
    void SetParams(const char* text) override;
    // Backs off inside the near distance, follows beyond the far one; between them it ends at once
    // without end conditions, else after the duration.
    void Update(float dt) override;
    // Near, far, duration and look, once per instance.
    void WriteState(std::vector<uint32_t>& words) const override;
    // As many of the words as are present, in order.
    void ReadState(const std::vector<uint32_t>& words) override;

    float GetNear() const { return m_near; }
    float GetFar() const { return m_far; }
    float GetDuration() const { return m_duration; }
    int32_t GetLook() const { return m_look; }

private:
    float m_near = 0.0f;
    float m_far = 0.0f;
    float m_duration = kShortestDuration;
    int32_t m_look = 0;
    mutable bool m_stateWritten = false;
};

class BehaviorLookAtTarget : public IBehavior {
public:
    // Where it looks: the target, the offset as a world point, beside the owner, a point fixed at
    // SetParams, beside the target (offset twice), or relative to the target character's facing.
    enum LookMode : int32_t { kTarget = 0, kWorldPoint = 1, kBesideOwner = 2, kFixedPoint = 3, kBesideTarget = 4,
                              kTargetFrame = 5 };

    explicit BehaviorLookAtTarget(AIController* controller) : IBehavior(controller, "LookAt") {}
    // "mode,duration,tolerance radians,x,z"; mode 3 turns the offset into a world point now.
    void SetParams(const char* text) override;
    // Ends after the first second once facing within the tolerance, or at the duration.
    void Update(float dt) override;

    int32_t GetLookMode() const { return m_lookMode; }
    Tessaly::Vector2 GetOffset() const { return {m_x, m_z}; }
    // The point looked at this tick.
    Tessaly::Vector2 LookPoint(const Tessaly::Vector2& target);

private:
    float m_x = 0.0f;
    float m_z = 0.0f;
    float m_tolerance = 0.0f;
    float m_duration = 0.0f;
    int32_t m_lookMode = kTarget;
};
