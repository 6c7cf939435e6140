// The close-combat behaviours an attacking creature covers "Wandering" with: each tick they face
// the target and strike, charge, shoot or evade through requests on the owner's action set, or
// else close in. All end when the current target is gone; "AttackMelee" and "AttackEvadeing" also
// when the target leaves the owner's awareness. Main thread only.
#pragma once
#include "game/ai/IBehavior.h"

#include <cstdint>

class GameActor;

// "Attack" (Ranged - Melee): strike within reach and 60 degrees, charge in the band, shoot when
// armed, in range and nearly straight ahead; otherwise approach.
class BehaviorAttack : public IBehavior {
public:
    explicit BehaviorAttack(AIController* controller) : IBehavior(controller, "Attack") {}
    void Update(float dt) override;
    // Charge band and melee reach; kept when the behaviour resumes.
    void OnEnter(IBehavior* previous) override;

protected:
    BehaviorAttack(AIController* controller, const char* name) : IBehavior(controller, name) {}

    float m_chargeMinimum = 0.0f;
    float m_chargeMaximum = 0.0f;
    float m_meleeReach = 0.0f;
};

// "AttackMelee" (Melee - Walking): within awareness, strike the target inside the wedge once in
// reach; otherwise take the owner's ring slot or its path.
class BehaviorAttackMelee : public IBehavior {
public:
    explicit BehaviorAttackMelee(AIController* controller) : IBehavior(controller, "AttackMelee") {}
    void Update(float dt) override;
    void OnEnter(IBehavior* previous) override;
    void OnResume(IBehavior* popped) override { ResumeAsEnter(popped); }

private:
    float m_meleeReach = 0.0f;
};

// "AttackMeleeRunning" (Melee - Running): charges in the band, strikes in reach; never gives up on
// distance.
class BehaviorAttackMeleeRunning : public BehaviorAttack {
public:
    explicit BehaviorAttackMeleeRunning(AIController* controller) : BehaviorAttack(controller, "AttackMeleeRunning") {}
    void Update(float dt) override;
    void OnResume(IBehavior* popped) override { ResumeAsEnter(popped); }
};

// "AttackEvadeing" (Melee - Evading): charges in the band and, while the target faces it, evades to
// the side the side table gives for the target's id and the evade count.
class BehaviorAttackEvadeing : public BehaviorAttack {
public:
    // Row: the target's NetworkID's low two bits; column: the evade counter's.
    static const bool kEvadeSides[4][4];

    explicit BehaviorAttackEvadeing(AIController* controller) : BehaviorAttack(controller, "AttackEvadeing") {}
    void Update(float dt) override;
    // As "Attack", and the evade counter back to -1.
    void OnEnter(IBehavior* previous) override;
    void OnResume(IBehavior* popped) override { ResumeAsEnter(popped); }

    int32_t GetEvadeCounter() const { return m_evadeCounter; }

private:
    int32_t m_evadeCounter = -1;
};

// "Kamikaze": straight at the target while nothing stands between, along the path otherwise, and
// blows itself up (its AIType's attack) once in reach and nearly in line.
class BehaviorKamikaze : public IBehavior {
public:
    // The line-of-sight ray's collision group and mask.
    static constexpr int kSightGroup = 32;
    static constexpr int kSightMask = 39;

    explicit BehaviorKamikaze(AIController* controller) : IBehavior(controller, "Kamikaze") {}
    void Update(float dt) override;
    void OnEnter(IBehavior* previous) override;

private:
    // Whether the first thing the ray from the owner to the target meets is something else.
    bool IsSightBlocked(const GameActor& target) const;

    float m_meleeReach = 0.0f;
};
