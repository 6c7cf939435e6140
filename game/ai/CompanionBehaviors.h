// The behaviours that keep a character near the players instead of hunting them: "AIPlayer" drives
// a player-type character as the computer companion of another player (it follows its leader,
// looks where the leader looks or at the nearest enemy, and attacks when the leader shoots or an
// enemy comes close); "FollowFriends" keeps an "Assist friends" creature by the crowd of its allies
// and raises its shield near players. Main thread only.
#pragma once
#include "game/ai/IBehavior.h"

#include <cstdint>

class BehaviorAIPlayer : public IBehavior {
public:
    // Squared distance within which the nearest enemy draws the companion's fire.
    static constexpr float kFireDistanceSquared = 100.0f;
    // Beyond this distance from its leader the companion walks to it.
    static constexpr float kPaceDistance = 3.0f;
    // How far ahead of where the leader looks the companion looks without an enemy.
    static constexpr float kLookAhead = 6.0f;

    explicit BehaviorAIPlayer(AIController* controller) : IBehavior(controller, "AIPlayer") {}
    // A tick without a leader only chooses one; later ticks follow, look and attack.
    void Update(float dt) override;

    // The player slot followed; -1 for none.
    int32_t GetLeaderSlot() const { return m_leaderSlot; }

private:
    // The first player slot holding a live actor other than the owner; -1 when none.
    int32_t ChooseLeader() const;

    int32_t m_leaderSlot = -1;
};

class BehaviorFollowFriends : public IBehavior {
public:
    static constexpr float kHostDelay = 1.0f;
    // Within this range of a player the creature raises its shield; within the nearer one it backs away.
    static constexpr float kShieldRange = 15.0f;
    static constexpr float kBackAwayRange = 10.0f;

    explicit BehaviorFollowFriends(AIController* controller) : IBehavior(controller, "FollowFriends") {}
    // On the host or offline the friends' centre is chosen after a second; on a client at once.
    void OnEnter(IBehavior* previous) override;
    // The shield lowered.
    void OnExit() override;
    void Update(float dt) override;

    float GetStartDelay() const { return m_startDelay; }

private:
    // Targets cleared; mode "friends' centre", current index 1 with nothing in it yet.
    void AimAtFriendsCentre();

    // Counting down while >= 0.
    float m_startDelay = 0.0f;
};
