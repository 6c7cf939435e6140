// The attack behaviours of shooting and guarding creatures: "AttackRanged" (approach, shoot,
// strafe, keep distance), "AttackShielded" (raise the shield when aimed at, lead the shots, hold
// between half and full range), "Turret" (shoot what is in range and in front) and "HoldGround"
// (melee, shoot and warp around a guard point). Phase timers count microseconds and advance by
// the frame's delta seconds at the end of each Update. Main thread only.
#pragma once
#include "engine/runtime/math/Vector.h"
#include "game/ai/IBehavior.h"

#include <cstdint>

class Character;

// The step code (0 ahead, 1 to 3 on the positive-cross side, 4 behind, 5 to 7 on the other) of
// the 45-degree sector holding `direction` relative to `forward`. Within |cross| <= 0.1 only
// ahead (0) or behind (4).
int32_t DirectionSector(Tessaly::Vector2 direction, const Tessaly::Vector2& forward);

class BehaviorAttackRanged : public IBehavior {
public:
    enum Phase : int32_t { kApproach = 0, kShoot = 1, kStrafe = 3 };

    explicit BehaviorAttackRanged(AIController* controller) : IBehavior(controller, "AttackRanged") {}
    void Update(float dt) override;
    void OnEnter(IBehavior* previous) override;
    void OnResume(IBehavior* popped) override { ResumeAsEnter(popped); }

    int32_t GetPhase() const { return m_phase; }
    uint64_t GetPhaseTimer() const { return m_phaseTimer; }

private:
    uint64_t m_phaseTimer = 0;
    int32_t m_phase = kApproach;
};

class BehaviorAttackShielded : public IBehavior {
public:
    // The cone within which a target counts as aiming at the owner: tan 15 degrees.
    static constexpr float kAimedAtTangent = 0.2679492f;

    explicit BehaviorAttackShielded(AIController* controller) : IBehavior(controller, "AttackShielded") {}
    void Update(float dt) override;
    void OnEnter(IBehavior* previous) override;
    void OnResume(IBehavior* popped) override { ResumeAsEnter(popped); }

private:
    float m_meleeReach = 0.0f;
};

class BehaviorTurret : public IBehavior {
public:
    // The creature type that shoots all around.
    static constexpr int32_t kAllAroundType = 26;

    explicit BehaviorTurret(AIController* controller) : IBehavior(controller, "Turret") {}
    void Update(float dt) override;
    // The shooting range: the smaller of ShootRange and the held weapon's Range (0 for an
    // instance without a weapon resource); ShootRange when unarmed.
    static float RangeOf(const Character& owner);
};

class BehaviorHoldGround : public IBehavior {
public:
    enum Phase : int32_t { kEngage = 0, kShoot = 1, kSettle = 3, kReturn = 4 };
    static constexpr int32_t kDirections = 8;
    // Unit directions (x, z) of the warps around the home point, in order.
    static const Tessaly::Vector2 kRepositionDirections[kDirections];

    explicit BehaviorHoldGround(AIController* controller) : IBehavior(controller, "HoldGround") {}
    void Update(float dt) override;
    // Settling, the guard radius and the melee reach.
    void OnEnter(IBehavior* previous) override;
    // Walks home first.
    void OnResume(IBehavior* popped) override;

    // 5 for a survival creature; from the spawner (SpawnRadius for distribution 0, the square
    // root of AreaSize for 1, else 0); 2 without a spawner.
    static float GuardRadiusOf(const Character& owner);

    int32_t GetPhase() const { return m_phase; }
    float GetGuardRadius() const { return m_guardRadius; }
    int32_t GetRepositionIndex() const { return m_repositionIndex; }

private:
    // Warps to the next reposition point at the guard radius from home, then settles.
    void Reposition(Character& owner);

    float m_guardRadius = 2.0f;
    float m_meleeReach = 0.0f;
    uint64_t m_phaseTimer = 0;
    int32_t m_repositionIndex = 0;
    int32_t m_phase = kSettle;
};
