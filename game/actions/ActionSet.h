// The action set every character embeds: the one place where what a character does is decided.
// Input, AI, scripts, damage and the network request actions by id; once a frame (players) or
// every 0.125 s on average (everyone else: each resolution in the first frame its time is due) the
// set resolves the requests against priority, compatibility, queueing, refresh and cooldown,
// starts, stops and restarts actions, then advances every running action. It also holds the move
// and facing directions the character follows and the translation, rotation and hit factors its
// running actions impose. In a network game it sends the running set of the characters this
// machine drives and takes the received one for the others.
// Main thread only; the updating flag only keeps Reset out of a walk of the running list.
#pragma once
#include "engine/runtime/app/Timer.h"
#include "engine/runtime/math/Vector.h"
#include "game/actions/Action.h"
#include "game/actions/ActionIds.h"

#include <cstdint>
#include <initializer_list>

class Character;

namespace Actions {

class ActionSet {
public:
    static constexpr int32_t kRecordCount = 8;
    // Seconds between two resolutions of a character that is not a player.
    static constexpr float kResolveInterval = 0.125f;

    struct RunningRecord {
        int32_t back = -1;
        int32_t forward = -1;
        Action action;
    };
    struct QueuedRecord {
        int32_t back = -1;
        int32_t forward = -1;
        int32_t id = 0;
        uint32_t words[2] = {};
    };
    // A list threaded through a record array by index; first and last -1 and count 0 when empty.
    // Its first record keeps its own index as back link: only free records have both links -1.
    struct List {
        int32_t first = -1;
        int32_t last = -1;
        int32_t count = 0;
    };
    // Walks the running actions from the oldest; the next index is taken before the current one
    // is handed out, so the current record may leave the list.
    class Iterator {
    public:
        Iterator(ActionSet* set, int32_t index);
        Action* operator*() const;
        Iterator& operator++();
        bool operator!=(const Iterator& other) const { return current_ != other.current_; }

    private:
        ActionSet* set_;
        int32_t current_;
        int32_t next_;
    };

    ActionSet();
    ~ActionSet();
    ActionSet(const ActionSet&) = delete;
    ActionSet& operator=(const ActionSet&) = delete;

    // Stores the owner and, with one, works out the network role. Answers whether the owner is
    // this machine's player (false for none).
    bool SetOwner(Character* owner);
    Character* GetOwner() const { return m_owner; }

    // Told of every request, also one whose bit is set already (the set, the id, the words or
    // null). A player's requests are resolved within the frame that makes them, so this is where
    // tools and tests see what a character asked for. One for the process, null for none; main
    // thread only.
    using RequestListener = void (*)(const ActionSet& set, int32_t id, const uint32_t* words);
    static void SetRequestListener(RequestListener listener);

    // Sets the id's requested bit and queues the words with it; nothing when the bit is set already.
    // With eight queued the words are dropped and the action will start with words 0, 0. An id of
    // ActionMask::kRestartsOnNewWords that runs past its start takes other words and starts again.
    void Request(int32_t id, const uint32_t* words = nullptr);
    // The owner's RunAction: the id's run adaptor turns the numbers into the request's two words.
    // False without an owner, and with a Warning for an id outside 0 to 51.
    bool RunAction(int32_t id, std::initializer_list<double> arguments);
    // ACTION_MOVE, and for the staged creature types the stage's locomotion variant (bits only).
    void RequestSpecialActions(int32_t creatureType, int32_t stage);
    // Clears the requested bit and stops the first running record of the id.
    void StopAction(int32_t id);
    bool IsRunning(int32_t id) const { return ActionMask::Has(m_runningMask, id); }
    bool IsBlocked(int32_t id) const { return ActionMask::Has(m_blockedMask, id); }
    bool CanStart(int32_t id) const { return !IsBlocked(id) && !IsRunning(id); }
    bool IsRequested(int32_t id) const { return ActionMask::Has(m_requestedMask, id); }
    // The first running action of the id, or null.
    Action* FindRunning(int32_t id);
    const Action* FindRunning(int32_t id) const;
    // The words of the first queued request of the id, or null.
    const uint32_t* FindRequestParams(int32_t id) const;
    Iterator Begin();
    Iterator End();
    int32_t RunningCount() const { return m_running.count; }
    int32_t QueuedCount() const { return m_queued.count; }
    // This machine's player, or a character this machine drives.
    bool IsLocallyControlled() const { return m_localPlayer || !m_remoteDriven; }

    // The per-frame tick; `everyFrame` (players) resolves in every call.
    void Update(float dt, bool everyFrame);
    // Stops every running action and clears the running, requested, blocked and suppressed masks;
    // the queued requests stay. Nothing while the running actions are being updated.
    void Reset();
    // Locks the set for `seconds`: nothing starts or advances, repel off, the factors 0.
    void Lock(float seconds);

    void ResolveRequests(float dt);
    // The resolve timer after a resolution of a frame of `dt` seconds that found it at `timer`
    // (0 or less): an interval, less the time it was already due.
    static float NextResolveTimer(float timer, float dt);
    void UpdateRunning(float dt, uint64_t requestMask);
    // Starts the id from the owner's action data (the Info line when there is none); false when
    // nothing started. A ninth running action is dropped (its bit stays until the next update).
    bool StartAction(int32_t id);
    // The first running record of the id restarts (state 70) from 20-49 past half its phase.
    bool TryRestart(int32_t id);
    // The shot datum peers replay a shooting action with: word 0 becomes (word 0 as a float
    // truncated, the current weapon's NetworkID) in two 16-bit halves, word 1 a network shot id
    // (the local player's slot, else slot 8), the base of the action's 64 shot ids.
    void PrepareShotDatum(Action& action);

    RunningRecord m_runningRecords[kRecordCount];
    List m_running;
    QueuedRecord m_queuedRecords[kRecordCount];
    List m_queued;
    Tessaly::Vector2 m_moveDirection{0.0f, 0.0f};
    Tessaly::Vector2 m_facingDirection{0.0f, -1.0f};
    // Beside the directions: the AI's every tick clears those and reads these (whether this
    // machine drives the character), so that a tick touches one cache line of the set.
    uint8_t m_remoteDriven = 0;
    uint8_t m_localPlayer = 0;
    // Smallest HitFactor of the running actions.
    float m_hitFactor = 0.0f;
    float m_translationFactor = 1.0f;
    float m_rotationFactor = 1.0f;
    // Kept for the game core; the set does not use it.
    float m_fourthFactor = 1.0f;
    // The frame time of the running actions' current update (what damage over time counts).
    float m_stepSeconds = 0.0f;
    // Seconds until the next resolution.
    float m_resolveTimer = 0.0f;
    // While positive the set only counts it down.
    float m_lockTimer = 0.0f;
    // Ids running and neither in cooldown nor finished.
    uint64_t m_runningMask = 0;
    uint64_t m_lastSentMask = 0;
    uint64_t m_requestedMask = 0;
    // Ids in cooldown; rebuilt by every update of the running actions.
    uint64_t m_blockedMask = 0;
    // Ids allowed to run together in the current resolution.
    uint64_t m_grantedMask = 0;
    // Ids the running actions keep out of the next resolution.
    uint64_t m_suppressedMask = 0;
    Character* m_owner = nullptr;
    Tessaly::Vector2 m_remoteMoveDirection{0.0f, 0.0f};
    Tessaly::Vector2 m_remoteFacingDirection{0.0f, -1.0f};
    // The running mask last received for this character.
    uint64_t m_remoteMask = 0;
    // Ids whose refresh the driving machine announced.
    uint64_t m_remoteRestartMask = 0;
    uint8_t m_remoteMoving = 0;
    uint8_t m_remotePlayer = 0;
    uint8_t m_networkGame = 0;
    uint8_t m_repelEnabled = 0;
    uint8_t m_updating = 0;
    Tessaly::Timer m_timer;
    // Microseconds since the last movement message.
    int64_t m_sinceMovement = 0;

private:
    // The top running action below state 40: its id and state, -1 and 0 when none.
    void FindTopRunning(int32_t& id, int32_t& state) const;
    // Grants and admissions over the type's sorted list (the walk keeps the leader's grant and
    // narrows it to each admitted action's couples); answers the queued mask.
    uint64_t Admit(int32_t topId, int32_t topState, uint64_t& admitted, uint64_t& refreshable);
    // Stops what lost its grant, restarts refreshed actions and starts granted requests, ids from
    // 0 upward; answers the restarted mask.
    uint64_t ApplyGrants(uint64_t admitted, uint64_t refreshable, uint64_t& queued);
    // What stays requested and queued after a resolution.
    void KeepQueued(uint64_t queued);
    // The running set to the peers.
    void Replicate(uint64_t restarted);
    // The running action of the id (outside the update of the running actions) takes the words and
    // goes back to its start when they differ from its own; false when no such action runs.
    bool RestartWithWords(int32_t id, const uint32_t* words);
    void RemoveRunning(int32_t index);
    void RemoveQueued(int32_t index);
    void ClearQueued();
    // The manager is initialised and the owner has a model.
    bool CanWork() const;
    // The owner's weapon turns and slows the character: its factors on fire while ACTION_SHOOT
    // runs, its plain factors otherwise.
    void ApplyWeaponFactors();
    // The shot datum of every running shooting record still in state 0.
    void PrepareStartingShots();
};

} // namespace Actions
