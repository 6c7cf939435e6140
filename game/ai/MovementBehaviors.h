// The behaviours that move a character without fighting: "Wandering" (roams near its spawner and
// covers itself with the owner's attack behaviour once there is a target), "ReturnToSpawnPoint"
// (walks back to the spawner), "Goto" (walks to a point along its own path) and "Flee" (runs
// straight away from the target and fades out once far enough). Main thread only.
#pragma once
#include "engine/runtime/math/Vector.h"
#include "game/ai/IBehavior.h"
#include "game/ai/PathRequest.h"

#include <cstdint>

class GameActor;

class BehaviorWandering : public IBehavior {
public:
    static constexpr int32_t kPicks = 6;
    // Degrees by slot (the low three bits of the NetworkID) and pick index; 0 is +z, 90 is +x.
    static const float kAngleDegrees[8][kPicks];

    explicit BehaviorWandering(AIController* controller);
    void Update(float dt) override;
    // Clock from the game, timers restarted, no current target until the next reselection.
    void OnEnter(IBehavior* previous) override;
    void OnResume(IBehavior* popped) override { ResumeAsEnter(popped); }

    // The owner's slot: the low three bits of its NetworkID.
    static int32_t SlotOf(const AIController& controller);
    // The radius within which the owner may stray from its spawner: SpawnRadius for distribution
    // 0, half the square root of AreaSize for 1, else 5.
    static float LeashRadius(const GameActor& spawner);
    // The wander point at `radius` from the position in the direction of table[slot][pick].
    static Tessaly::Vector2 WanderPoint(const Tessaly::Vector2& from, int32_t slot, int32_t pick, float radius);

    const Tessaly::Vector2& GetWanderPoint() const { return m_wanderPoint; }
    int32_t GetPickIndex() const { return m_pickIndex; }
    uint64_t GetNextPick() const { return m_nextPick; }
    uint64_t GetPickPeriod() const { return m_pickPeriod; }

private:
    // The next pick: timers, the leash (true when it pushed the way home) and the new point.
    bool Pick();

    Tessaly::Vector2 m_wanderPoint{0.0f, 0.0f};
    int32_t m_pickIndex = 0;
    // Microseconds of the controller's clock.
    uint64_t m_nextPick = 0;
    uint64_t m_pickPeriod = 0;
};

class BehaviorReturnToSpawnPoint : public IBehavior {
public:
    // How long it walks before it gives up.
    static constexpr uint64_t kWalkLimit = 5000000;

    explicit BehaviorReturnToSpawnPoint(AIController* controller);
    void Update(float dt) override;
    // Waits half a second plus the slot's share before walking.
    void OnEnter(IBehavior* previous) override;
    void OnResume(IBehavior* popped) override { ResumeAsEnter(popped); }

    uint64_t GetStartTime() const { return m_startTime; }

private:
    uint64_t m_startTime = 0;
};

class BehaviorGoto : public IBehavior {
public:
    static constexpr float kShortestLimit = 1.0f;
    static constexpr float kLongestLimit = 60.0f;
    static constexpr std::size_t kStateWords = 4;

    explicit BehaviorGoto(AIController* controller);
    void Update(float dt) override;
    // Without a parameter text already applied, the goal is the point 2 units ahead.
    void OnEnter(IBehavior* previous) override;
    // "x,z,v,limit": the goal, a kept third value and the time limit (at least 1 s); plans the path.
    void SetParams(const char* text) override;
    // The four words once; nothing afterwards.
    void WriteState(std::vector<uint32_t>& words) const override;
    // With at least four words: goal, third value and limit, and no path (steers straight).
    void ReadState(const std::vector<uint32_t>& words) override;

    const PathRequest& GetPath() const { return m_path; }
    const Tessaly::Vector2& GetGoal() const { return m_goal; }
    float GetTimeLimit() const { return m_timeLimit; }
    float GetThirdValue() const { return m_thirdValue; }

private:
    PathRequest m_path;
    Tessaly::Vector2 m_goal{0.0f, 0.0f};
    float m_thirdValue = 0.0f;
    float m_timeLimit = kShortestLimit;
    // Mutable: the state crosses once, and writing it is what marks it sent.
    mutable bool m_stateWritten = false;
    bool m_goalGiven = false;
};

class BehaviorFlee : public IBehavior {
public:
    // Beyond this distance from its target the fleeing creature fades out.
    static constexpr float kFadeDistance = 10.0f;

    explicit BehaviorFlee(AIController* controller) : IBehavior(controller, "Flee") {}
    void Update(float dt) override;
};
