// The brain of one computer-driven character: a stack of behaviours of which the top one runs, a
// block of targets with the mode that re-chooses them, and the glue between the owner's AIType and
// the behaviours (the start behaviour, the attack behaviour, the attack action). The AI manager
// makes one per registered character ("AIController", a plug-in node made through Create), sets its
// owner and path record, ticks it every frame and deletes it at unregistration. Scripts steer it
// through its script methods. Main thread only; the path record is written by the path task.
#pragma once
#include "engine/runtime/math/Vector.h"
#include "engine/runtime/plugins/PluginNode.h"
#include "game/ai/AITargets.h"
#include "game/ai/PathFollowing.h"

#include <cstdint>
#include <vector>

class BehaviorFollowScript;
class Character;
class GameActor;
class IBehavior;
struct PathRequest;

class AIController : public Tessaly::PluginNode {
    TESSALY_CLASS(AIController)

public:
    // Microseconds of controller clock between two reselections, on average (see NextReselectionBase).
    static constexpr uint64_t kReselectionPeriod = 500000;
    // Target modes (see SelectTarget).
    enum TargetMode : int32_t {
        kModeInitial = 0, kModeActor = 1, kModeSpawner = 2, kModeSpawnerToo = 3, kModeEnemyInCone = 4,
        kModeAllyInCone = 5, kModeClosestPlayer = 6, kModeClosestFriend = 7, kModeClosestEnemy = 8,
        kModePoint = 9, kModeFriendsCentre = 10,
    };
    // Up to eight candidates of a collector, nearest first, and the mean of the positions summed.
    struct Collected {
        static constexpr int32_t kCapacity = 8;
        Character* actors[kCapacity] = {};
        float distances[kCapacity] = {};
        int32_t count = 0;
        Tessaly::Vector2 mean{0.0f, 0.0f};
    };

    AIController();
    // The behaviours still on the stack are deleted without OnExit; the targets are released.
    ~AIController() override;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "AIController"; }

    // The owner's AIType taking effect: targets reset to mode 8, then the type's start (see the
    // table in AIController.cpp); type 18 queues the creature type's AI script once.
    void Setup(int32_t aiType, int32_t creatureType);
    // One frame of `dt` seconds (see AIController.cpp).
    void Update(float dt);

    // The behaviour of the registry name pushed (parameters applied first); false for an unknown name.
    bool PushBehavior(const char* paramText, const char* name);
    void PopBehavior();
    // Everything popped, then the behaviour pushed; false (and an empty stack) for an unknown or no name.
    bool SetBehavior(const char* name, const char* paramText);
    // Every behaviour's done flag set; the stack order unchanged.
    void EndAllBehaviors();
    // None on an empty stack.
    IBehavior* GetTopBehavior() const;
    std::size_t GetStackSize() const { return m_behaviors.size(); }
    // The attack behaviour of the owner's AIType pushed; false when the type has none.
    bool PushAttackBehavior();
    // One attack action requested: mode 0 by the AIType, 1 melee, 2 a shot. False when nothing fits.
    bool AttackByAIType(int32_t mode);
    // MeleeRange plus parameter 1 of the owner's melee action data, when it has one.
    float GetMeleeReach() const;
    // The named rule evaluated now with `argText` as its arguments; false (and a warning) when unknown.
    bool CheckRule(const char* name, const char* argText);

    // Targets.
    void ClearTargets() { m_targets.Clear(); }
    void SetTargetActor(GameActor* actor, int32_t mode) { m_targets.SetSingle(actor, mode); }
    // The object of the current scene by that name targeted: a spawner as the group (mode 2), a game
    // actor as the actor (mode 1), another entity as a point (mode 9). False when there is none.
    bool SetTargetByName(const char* name);
    // The current reference when it is valid, else none.
    TargetRef* GetCurrentTarget();
    // Re-chooses the targets by the target mode.
    void SelectTarget();
    void CollectPlayers(Collected& out);
    void CollectEnemyPlayers(Collected& out);
    void CollectActiveEnemies(Collected& out);
    AITargetList& GetTargets() { return m_targets; }

    // Reach tests from the owner on the ground plane.
    bool IsPointInReach(const Tessaly::Vector2& point, float range) const;
    bool IsActorInReach(GameActor* actor, float range) const;
    bool IsTargetInReach(TargetRef& target, float range) const;

    // Steering: the owner's move direction set toward the point and the move action requested;
    // true (nothing changed) when the point is within the arrival radius max(half the owner's
    // width + 0.2, range - 0.2); false without an owner.
    bool MoveTo(const Tessaly::Vector2& point, float range);
    // Toward the current target: along the controller's path when it is usable, else to the
    // owner's ring slot around the target (ringSlot) or straight at it. With aim the owner's aim
    // direction follows. True on arrival; false without a target. A path found stale, or left on
    // arrival, is marked unusable so that the manager plans a new one.
    bool MoveToTarget(bool ringSlot, bool aim);
    // The path use switched on, a path record, and neither of its flags set.
    bool HasUsablePath() const;
    // Where the owner stood on its path at the last MoveToTarget along it.
    const PathProjection& GetPathProjection() const { return m_pathProjection; }

    Character* GetOwner() const { return m_owner; }
    void SetOwner(Character* owner) { m_owner = owner; }
    PathRequest* GetPathRequest() const { return m_pathRequest; }
    void SetPathRequest(PathRequest* request) { m_pathRequest = request; }
    int32_t GetLastAIType() const { return m_lastAIType; }
    uint64_t GetClock() const { return m_clock; }
    void SetClock(uint64_t clock) { m_clock = clock; }
    uint64_t GetLastReselection() const { return m_lastReselection; }
    bool IsScriptRunning() const { return m_scriptRunning; }
    void SetScriptRunning(bool running) { m_scriptRunning = running; }
    // The last reselection's mark for a reselection seen at `clock` after the mark `last`.
    static uint64_t NextReselectionBase(uint64_t clock, uint64_t last);
    // Whether this machine chooses targets: not a network game, or its host.
    static bool ChoosesTargets();
    // Set by the AI manager when it lets the controller go; the path pass skips it from then on.
    bool IsUnregistered() const { return m_unregistered; }
    void MarkUnregistered() { m_unregistered = true; }

    // Script methods.
    SValue SetTarget_f(int argc, SValue* argv);
    SValue RunScript_f(int argc, SValue* argv);
    SValue GetBehaviorName_f(int argc, SValue* argv);
    SValue PopBehavior_f(int argc, SValue* argv);
    SValue PushBehavior_f(int argc, SValue* argv);
    SValue SetBehavior_f(int argc, SValue* argv);
    SValue EndScript_f(int argc, SValue* argv);
    SValue SleepScript_f(int argc, SValue* argv);

    // Attribute.
    bool Enabled = true;

private:
    // The owner's player input switched, when the owner is exactly a Player.
    void SetPlayerInput(bool enabled);
    // The reselection of the frame, with the Info line when the current actor changes.
    void Reselect();
    // The top behaviour when its own name is "FollowScript"; none otherwise.
    IBehavior* TopScript() const;
    // The top of the stack set, and with it the script the frame ticks without a virtual call.
    void SetTop(IBehavior* top);
    // Older than its travel time (length / Speed, at least 1 s), or older than half that while the
    // owner is nearer the target than the path's end is.
    bool IsPathStale(const PathRequest& path, const Tessaly::Vector2& here, const Tessaly::Vector2& goal) const;

    // What every frame reads first, together.
    Character* m_owner = nullptr;
    // The top of the stack (none on an empty stack), and the same when it is a script.
    IBehavior* m_top = nullptr;
    BehaviorFollowScript* m_topScript = nullptr;
    // Microseconds; advanced by Update.
    uint64_t m_clock = 0;
    uint64_t m_lastReselection = 0;
    int32_t m_lastAIType = 0;
    // The stack, its top last.
    std::vector<IBehavior*> m_behaviors;
    // The behaviour covered by the last push, or the one being popped; transient.
    IBehavior* m_previousTop = nullptr;
    AITargetList m_targets;
    // The last path projection kept by the steering code.
    PathProjection m_pathProjection;
    PathRequest* m_pathRequest = nullptr;
    bool m_scriptRunning = false;
    bool m_unregistered = false;
};
