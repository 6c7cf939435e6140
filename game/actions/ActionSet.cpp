/*
 * Decides which actions a character runs and advances them. Requests collect as bits in a mask,
 * with optional words in a queue; a resolution picks a leader and what may run beside it, stops or
 * starts records accordingly, tells the peers and then updates the running list. Frames between
 * two resolutions only update that list. The masks carry the state from step to step: the update
 * rebuilds the running and blocked masks that the next resolution reads. Both record arrays are
 * threaded by index, so linking allocates nothing.
 */
#include "game/actions/ActionSet.h"

#include "engine/runtime/app/Log.h"
#include "game/actions/ActionData.h"
#include "game/actions/ActionHandlers.h"
#include "game/actions/ActionWords.h"
#include "game/actions/ActionsManager.h"
#include "game/characters/Character.h"
#include "game/characters/CreatureTypes.h"
#include "game/combat/ShootManager.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponInstance.h"
#include "game/online/NetworkManager.h"
#include "game/session/Game.h"

#include <algorithm>
#include <bit>

namespace Actions {
namespace {

// Microseconds between two movement messages of the local player.
constexpr int64_t kMovementInterval = 100000;
// Squared length above which a direction is normalised.
constexpr float kNormaliseAbove = 0.01f;
// Event kind of a running-action refresh.
// The shot-id slot of every shooter but the local player.
constexpr int32_t kOtherShotSlot = 8;

ActionSet::RequestListener g_requestListener = nullptr;

void NormaliseIfLong(Tessaly::Vector2& v)
{
    // The limit is on the squared length, so vectors up to 0.1 long, zero among them, stay as they
    // are and a tiny length is never divided by.
    if (v.x * v.x + v.y * v.y > kNormaliseAbove)
        Tessaly::Vector2::Normalize(v, v);
}

// Takes a free record (both links -1) of the array and appends it to the list; -1 when none is free.
template <typename Record>
int32_t Append(Record (&records)[ActionSet::kRecordCount], ActionSet::List& list)
{
    for (int32_t i = 0; i < ActionSet::kRecordCount; ++i) {
        Record& record = records[i];
        if (record.back != -1 || record.forward != -1)
            continue;
        if (list.last < 0) {
            // The self link marks the record as taken. With -1 here a sole record would have both
            // links -1, and the next Append would hand it out again.
            record.back = i;
            list.first = i;
        } else {
            record.back = list.last;
            records[list.last].forward = i;
        }
        list.last = i;
        ++list.count;
        return i;
    }
    return -1;
}

// Unlinks the record and frees it (both links -1).
template <typename Record>
void Unlink(Record (&records)[ActionSet::kRecordCount], ActionSet::List& list, int32_t index)
{
    Record& record = records[index];
    const int32_t next = record.forward;
    // The new head takes over the self link. With records 0, 1 and 2 in line, removing 0 makes 1
    // the first with back link 1; removing 1 instead links 0 and 2 to each other.
    if (list.first == index) {
        list.first = next;
        if (next >= 0)
            records[next].back = next;
    } else {
        records[record.back].forward = next;
        if (next >= 0)
            records[next].back = record.back;
    }
    // The emptied list is tested first, because a sole record's back link is its own index and not
    // a predecessor.
    if (list.last == index)
        list.last = list.first == -1 ? -1 : record.back;
    record.back = record.forward = -1;
    --list.count;
}

// The ids of a mask from 0 upward.
template <typename Visit>
void ForEachId(uint64_t mask, Visit visit)
{
    // Clears the lowest set bit per step, so 0b1010 visits 1 and then 3. The mask is a copy: a
    // visitor may change the set's masks without disturbing the walk.
    while (mask != 0) {
        const int32_t id = std::countr_zero(mask);
        mask &= mask - 1;
        visit(id);
    }
}

bool IsSet(uint64_t mask, int32_t id)
{
    return ActionMask::Has(mask, id);
}

} // namespace

ActionSet::Iterator::Iterator(ActionSet* set, int32_t index)
    : set_(set), current_(index), next_(index >= 0 ? set->m_runningRecords[index].forward : -1)
{
}

Action* ActionSet::Iterator::operator*() const
{
    return current_ >= 0 ? &set_->m_runningRecords[current_].action : nullptr;
}

// Steps to the index stored earlier and reads the one after it now. The current record may
// therefore be unlinked during a walk, but the one after it must stay in the list.
ActionSet::Iterator& ActionSet::Iterator::operator++()
{
    current_ = next_;
    next_ = current_ >= 0 ? set_->m_runningRecords[current_].forward : -1;
    return *this;
}

ActionSet::ActionSet() = default;

// The records' owned slots let their objects go with the records themselves.
ActionSet::~ActionSet()
{
    for (RunningRecord& record : m_runningRecords)
        if (record.action.m_data && (record.back != -1 || record.forward != -1))
            record.action.m_data->Release();
}

bool ActionSet::SetOwner(Character* owner)
{
    m_owner = owner;
    if (!owner)
        return false;
    const Game* game = Game::Instance();
    const NetworkManager* network = NetworkManager::Instance();
    const bool host = network && network->IsHost();
    // On a client the remote-driven flag is set for everyone but its own player; on the host it is
    // set for the other players alone, so the host drives the remaining characters. Outside a
    // network game it is 0. A null owner returns above and leaves the flags as they were.
    m_networkGame = game && game->IsNetworkGame();
    m_localPlayer = game && owner->NetworkID == game->GetLocalPlayerNetworkID();
    m_remotePlayer = m_networkGame && owner->IsPlayer() && !m_localPlayer;
    m_remoteDriven = m_remotePlayer || (m_networkGame && !host && !m_localPlayer);
    return m_localPlayer != 0;
}

void ActionSet::SetRequestListener(RequestListener listener)
{
    g_requestListener = listener;
}

void ActionSet::Request(int32_t id, const uint32_t* words)
{
    if (g_requestListener)
        g_requestListener(*this, id, words);
    const uint64_t bit = ActionMask::Bit(id);
    // Comes before the test of the requested bit, so a running action takes new words even while
    // its bit is still set. When it succeeds, no bit is set and nothing is queued.
    if (bit != 0 && words && (bit & ActionMask::kRestartsOnNewWords) != 0 && RestartWithWords(id, words))
        return;
    // The first request wins: later words for an id whose bit is still set are dropped.
    if (bit == 0 || (m_requestedMask & bit) != 0)
        return;
    m_requestedMask |= bit;
    if (!words)
        return;
    const int32_t index = Append(m_queuedRecords, m_queued);
    if (index < 0)
        return;
    QueuedRecord& record = m_queuedRecords[index];
    record.id = id;
    record.words[0] = words[0];
    record.words[1] = words[1];
}

bool ActionSet::RestartWithWords(int32_t id, const uint32_t* words)
{
    // During the update of the running actions no restart is made, and the request takes the
    // ordinary path through the mask and the queue.
    Action* running = m_updating ? nullptr : FindRunning(id);
    if (!running || running->m_state < STATE_ACTIVE || running->m_state >= STATE_ENDING)
        return false;
    // The same words again (a peer's repeated state, a held key) change nothing.
    if (running->m_params[0] != words[0] || running->m_params[1] != words[1]) {
        running->m_params[0] = words[0];
        running->m_params[1] = words[1];
        running->m_state = STATE_START;
    }
    return true;
}

bool ActionSet::RunAction(int32_t id, std::initializer_list<double> arguments)
{
    if (!m_owner)
        return false;
    const ActionsManager* manager = ActionsManager::Instance();
    RunAdaptor adaptor = manager ? manager->GetRunAdaptor(id) : nullptr;
    // An id without an adaptor ends here, as does a call made before the manager exists.
    if (!adaptor) {
        TESSALY_LOG_WARNING("no action %d to run (ids 0 to %d)", id, kActionCount - 1);
        return false;
    }
    adaptor(*this, m_owner, id, arguments);
    return true;
}

void ActionSet::RequestSpecialActions(int32_t creatureType, int32_t stage)
{
    // Sets bits directly, so the request listener is not told and no words are queued.
    m_requestedMask |= ActionMask::Bit(ACTION_MOVE);
    if (!UsesBossTable(creatureType) || stage < 1 || stage > 3)
        return;
    // Type 28 has no variant in stage 1 and variant n in stage n; the others variant n + 1.
    if (creatureType != 28)
        m_requestedMask |= ActionMask::Bit(ACTION_MOVE_ALT_1 + stage);
    else if (stage >= 2)
        m_requestedMask |= ActionMask::Bit(ACTION_MOVE_ALT_1 + stage - 1);
}

void ActionSet::StopAction(int32_t id)
{
    m_requestedMask &= ~ActionMask::Bit(id);
    if (Action* action = FindRunning(id))
        action->Stop(*this);
}

Action* ActionSet::FindRunning(int32_t id)
{
    return const_cast<Action*>(static_cast<const ActionSet*>(this)->FindRunning(id));
}

const Action* ActionSet::FindRunning(int32_t id) const
{
    // Two records can share an id: an action that is ending loses its running bit, after which
    // StartAction may append another. The walk starts at the oldest, so that one is answered.
    for (int32_t i = m_running.first; i >= 0; i = m_runningRecords[i].forward)
        if (m_runningRecords[i].action.GetId() == id)
            return &m_runningRecords[i].action;
    return nullptr;
}

const uint32_t* ActionSet::FindRequestParams(int32_t id) const
{
    for (int32_t i = m_queued.first; i >= 0; i = m_queuedRecords[i].forward)
        if (m_queuedRecords[i].id == id)
            return m_queuedRecords[i].words;
    return nullptr;
}

ActionSet::Iterator ActionSet::Begin()
{
    return Iterator(this, m_running.first);
}

ActionSet::Iterator ActionSet::End()
{
    return Iterator(this, -1);
}

void ActionSet::Update(float dt, bool everyFrame)
{
    if (!m_owner)
        return;
    NormaliseIfLong(m_facingDirection);
    NormaliseIfLong(m_moveDirection);
    // Requests made during a lock wait in the mask. With 0.05 s left and frames of 0.02 s, two
    // frames stay locked (0.03 and 0.01 left); the third reaches -0.01, resumes the animations and
    // goes on to the resolution code below.
    if (m_lockTimer > 0.0f) {
        m_lockTimer -= dt;
        if (m_lockTimer >= 0.0f) {
            Lock(m_lockTimer);
            return;
        }
        m_lockTimer = 0.0f;
        m_owner->ResumeActionAnimations();
    }
    m_resolveTimer -= dt;
    // Between resolutions the current running mask stands in for the requests. With an empty list
    // the set resolves at once, so a character doing nothing need not wait out the interval.
    if (m_resolveTimer > 0.0f && m_running.count > 0) {
        UpdateRunning(dt, m_runningMask);
        return;
    }
    m_resolveTimer = everyFrame ? 0.0f : NextResolveTimer(m_resolveTimer, dt);
    ResolveRequests(dt);
}

float ActionSet::NextResolveTimer(float timer, float dt)
{
    // A timer that ran out within this frame was due `late` seconds ago: the next resolution falls
    // an interval after that, so that resolutions keep an eighth of a second apart on average at
    // any frame step. One that ran out in an earlier frame (nothing was running) starts afresh.
    const float late = -timer;
    // With 0.01 s left and a frame of 0.033 s the timer arrives at -0.023, and the next interval
    // is 0.125 - 0.023 = 0.102 s. A timer still above 0, possible when nothing was running, gives
    // a negative `late` and so a full interval.
    if (late >= 0.0f && late < dt)
        return kResolveInterval - late;
    return kResolveInterval;
}

void ActionSet::Lock(float seconds)
{
    m_lockTimer = seconds;
    m_repelEnabled = 0;
    m_hitFactor = m_rotationFactor = m_translationFactor = 0.0f;
}

void ActionSet::Reset()
{
    // UpdateRunning holds an index into the list during its walk, and emptying the list there
    // would cut the walk loose.
    if (m_updating)
        return;
    for (Iterator it = Begin(); it != End(); ++it)
        (*it)->Stop(*this);
    while (m_running.first >= 0)
        RemoveRunning(m_running.first);
    m_runningMask = m_requestedMask = m_blockedMask = m_suppressedMask = 0;
}

bool ActionSet::CanWork() const
{
    const ActionsManager* manager = ActionsManager::Instance();
    return m_owner && m_owner->Model && manager && manager->IsInitialised();
}

void ActionSet::ResolveRequests(float dt)
{
    if (!CanWork()) {
        Reset();
        return;
    }
    m_sinceMovement += m_timer.Update();
    m_grantedMask = 0;
    // For a character driven elsewhere the received mask replaces whatever was requested locally.
    if (m_remoteDriven) {
        m_requestedMask = m_remoteMask;
        if (m_remotePlayer) {
            m_moveDirection = m_remoteMoveDirection;
            m_facingDirection = m_remoteFacingDirection;
            if (m_remoteMoving)
                m_requestedMask |= ActionMask::Bit(ACTION_MOVE);
            // The spawn bit has just been copied into the requests, so this resolution still acts
            // on it; clearing the received mask keeps the next one from requesting the spawn
            // again.
            if (IsSet(m_remoteMask, ACTION_SPAWN))
                m_remoteMask = 0;
        }
    }
    int32_t topId = -1;
    int32_t topState = 0;
    FindTopRunning(topId, topState);
    // Idle is requested in each resolution as the fallback. Suppression is applied afterwards, so
    // a running action can keep out idle too.
    m_requestedMask |= ActionMask::Bit(ACTION_IDLE);
    m_requestedMask &= ~m_suppressedMask;

    uint64_t admitted = 0, refreshable = 0;
    uint64_t queued = Admit(topId, topState, admitted, refreshable);
    const uint64_t restarted = ApplyGrants(admitted, refreshable, queued);

    m_hitFactor = m_translationFactor = m_rotationFactor = 1.0f;
    m_repelEnabled = 1;
    // KeepQueued rewrites the requested mask for the next resolution, while the update below still
    // needs this one's requests to resume ending actions.
    const uint64_t requested = m_requestedMask;
    KeepQueued(queued);
    // Runs before the update, while newly started records are still in STATE_START, which is how
    // PrepareStartingShots recognises them.
    Replicate(restarted);
    if (m_running.count > 0)
        UpdateRunning(dt, requested);
}

void ActionSet::FindTopRunning(int32_t& id, int32_t& state) const
{
    int32_t best = -1;
    for (int32_t i = m_running.first; i >= 0; i = m_runningRecords[i].forward) {
        const Action& action = m_runningRecords[i].action;
        // Actions from STATE_ENDING on cannot lead, which leaves room for a successor. On equal
        // priority the older record keeps the lead, since a later one must exceed `best`.
        if (action.m_state >= STATE_ENDING || !action.m_data || action.m_data->Priority <= best)
            continue;
        best = action.m_data->Priority;
        id = action.GetId();
        state = action.m_state;
    }
}

uint64_t ActionSet::Admit(int32_t topId, int32_t topState, uint64_t& admitted, uint64_t& refreshable)
{
    uint64_t considered = 0, queued = 0;
    const ActionsManager* manager = ActionsManager::Instance();
    for (const ActionData* data : manager->GetSortedList(m_owner->CreatureType)) {
        if (!data)
            continue;  // an entry RegisterModel left empty
        const int32_t id = data->GetId();
        const uint64_t bit = ActionMask::Bit(id);
        // Nothing is granted before a leader is found, so a requested, queueable leader is marked
        // here as well. Once it runs, KeepQueued takes it out again.
        if (data->Queueable && IsSet(m_requestedMask, id) && !IsSet(m_grantedMask, id))
            queued |= bit;
        // Looks for the leader: the top running action, or an earlier entry of the list that is
        // requested and not blocked. Its couples become the first grant.
        if (admitted == 0) {
            considered |= bit;
            if (id == topId) {
                m_grantedMask |= data->GetCouples() | bit;
                admitted |= bit;
                // An active leader counts as requested even if nobody asked again. A refreshable
                // one is left out, because ApplyGrants would take the added bit for a new request
                // and try to restart it.
                if (topState >= STATE_ACTIVE && topState < STATE_ENDING && !data->Refreshable)
                    m_requestedMask |= bit;
            } else if (!IsSet(m_requestedMask, id) || IsSet(m_blockedMask, id)) {
                continue;
            } else {
                m_grantedMask |= data->GetCouples() | bit;
                admitted |= bit;
            }
        }
        if ((IsSet(m_requestedMask, id) || IsSet(m_runningMask, id)) && IsSet(m_grantedMask, id)) {
            admitted |= bit;
            // Keeps the entries already passed and narrows the rest to what this action also
            // couples with. Say leader 1 couples with 2 and 3, and 2 couples with 1 alone: the
            // grant {1, 2, 3} becomes {1, 2} at id 2, so 3 is refused later in the walk.
            m_grantedMask = (m_grantedMask & data->GetCouples()) | considered | bit;
            if (data->Refreshable)
                refreshable |= bit;
            considered |= bit;
        }
    }
    return queued;
}

uint64_t ActionSet::ApplyGrants(uint64_t admitted, uint64_t refreshable, uint64_t& queued)
{
    uint64_t restarted = 0;
    // The union is computed once, so bits that StartAction adds to the running mask do not extend
    // the walk.
    ForEachId(m_runningMask | admitted, [&](int32_t id) {
        const uint64_t bit = ActionMask::Bit(id);
        const bool granted = IsSet(m_grantedMask, id);
        const bool requested = IsSet(m_requestedMask, id);
        if (m_remotePlayer && !granted && IsSet(m_remoteMask, id) && (ActionMask::kShooting & bit) != 0)
            queued |= bit;
        if (IsSet(m_runningMask, id) && !granted) {
            if (!IsSet(m_blockedMask, id))
                if (Action* action = FindRunning(id))
                    action->Stop(*this);
        } else if (IsSet(m_runningMask, id) && requested && IsSet(refreshable, id)) {
            // On a character driven elsewhere a refresh waits for the driving machine's
            // announcement; a request bit alone repeats with each use of the received mask.
            if ((!m_remoteDriven || IsSet(m_remoteRestartMask, id)) && TryRestart(id))
                restarted |= bit;
        } else if (!IsSet(m_runningMask, id) && granted && requested) {
            StartAction(id);
        }
    });
    return restarted;
}

void ActionSet::KeepQueued(uint64_t queued)
{
    if (queued == 0) {
        m_requestedMask = 0;
        ClearQueued();
        return;
    }
    for (int32_t i = m_queued.first; i >= 0;) {
        // Read before the removal, which resets the record's links to -1.
        const int32_t next = m_queuedRecords[i].forward;
        const int32_t id = m_queuedRecords[i].id;
        if (!IsSet(queued, id) || IsSet(m_runningMask, id))
            RemoveQueued(i);
        i = next;
    }
    // The exclusive-or drops ids that are both queued and running, so an action that has just
    // started is not requested again. Running 0b0011 with queued 0b0110 leaves 0b0101: the waiting
    // id 2 and the running id 0.
    m_requestedMask = m_runningMask ^ queued;
}

void ActionSet::Replicate(uint64_t restarted)
{
    // The announced refreshes were used by ApplyGrants in this resolution and must not restart
    // anything in the next.
    m_remoteRestartMask = 0;
    NetworkManager* network = NetworkManager::Instance();
    if (!m_networkGame) {
        m_lastSentMask = m_runningMask;
    } else if (!m_remoteDriven && network) {
        if (m_runningMask != m_lastSentMask) {
            // The shot words have to be in place before SendActionState is given the set.
            if (((m_runningMask ^ m_lastSentMask) & ActionMask::kShooting) != 0)
                PrepareStartingShots();
            m_lastSentMask = m_runningMask;
            network->SendActionState(m_owner->NetworkID, *this, m_runningMask);
        } else if (restarted != 0) {
            // The id keeps to the low 32 bits: a negative id must not cover the restarted ids.
            const uint64_t argument = uint64_t(uint32_t(restarted)) << 32 | uint64_t(uint32_t(m_owner->NetworkID));
            // Sent when the running mask is unchanged, since a restart does not show in it. Id 5
            // restarted on NetworkID 7 gives 0x0000002000000007.
            network->SendGameEvent(NetworkManager::ACTION_MASK, argument);
        }
    }
    if (m_localPlayer && m_sinceMovement > kMovementInterval && network) {
        network->SendActorMovement(m_owner->NetworkID);
        m_sinceMovement = 0;
    }
}

void ActionSet::UpdateRunning(float dt, uint64_t requestMask)
{
    if (!CanWork()) {
        Reset();
        return;
    }
    m_stepSeconds = dt;
    m_hitFactor = m_translationFactor = m_rotationFactor = 1.0f;
    m_repelEnabled = 1;
    // The walk below rebuilds these masks. The request mask is passed by value, so a caller may
    // hand in the running mask itself. The granted mask is left alone and holds until the next
    // resolution.
    m_suppressedMask = m_runningMask = m_blockedMask = 0;
    m_updating = 1;
    for (int32_t i = m_running.first; i >= 0;) {
        // Taken first because RemoveRunning resets the links. A record appended while the last one
        // updates is therefore not visited in this pass.
        const int32_t next = m_runningRecords[i].forward;
        Action& action = m_runningRecords[i].action;
        const int32_t id = action.GetId();
        const uint64_t bit = ActionMask::Bit(id);
        bool running = false;
        switch (action.m_state) {
        case STATE_ENDING:
            // A continuous action that is still requested and granted resumes instead of ending.
            // One that enters STATE_ENDING during its own update keeps its running bit for that
            // pass, so the next resolution finds it running and does not start a second record.
            if (IsSet(requestMask, id) && IsSet(m_grantedMask, id) && action.m_data->Continuous) {
                action.m_state = STATE_RESUMED;
                running = true;
            }
            action.Update(*this, dt);
            break;
        case STATE_COOLDOWN:
            action.Update(*this, dt);
            break;
        case STATE_FINISHED:
            break;
        default:
            action.Update(*this, dt);
            running = true;
            break;
        }
        if (action.m_state == STATE_COOLDOWN) {
            running = false;
            // Ids in cooldown are blocked: Admit will not make them leader and StartAction refuses
            // them.
            m_blockedMask |= bit;
        } else if (action.m_state >= STATE_FINISHED && action.m_state < STATE_RESTART) {
            // A finished action gets one last update before its record goes. The upper bound
            // spares STATE_RESTART, which lies above STATE_FINISHED but belongs to an action that
            // goes on.
            action.Update(*this, dt);
            running = false;
            RemoveRunning(i);
        }
        if (running) {
            const ActionData& data = *action.m_data;
            m_runningMask |= bit;
            // One action without repel turns it off for the character. The hit factor takes the
            // minimum and the other two multiply: 0.5 and 0.8 give a hit factor of 0.5 but a
            // translation factor of 0.4.
            m_repelEnabled &= data.RepelEnabled ? 1 : 0;
            m_hitFactor = std::min(m_hitFactor, data.HitFactor);
            m_translationFactor *= data.TranslationFactor;
            m_rotationFactor *= data.RotationFactor;
        }
        i = next;
    }
    // Has to follow the walk, because it asks the rebuilt running mask whether ACTION_SHOOT runs
    // and multiplies onto the finished factors.
    ApplyWeaponFactors();
    m_updating = 0;
}

bool ActionSet::StartAction(int32_t id)
{
    const ActionsManager* manager = ActionsManager::Instance();
    ActionData* data = manager && m_owner ? manager->GetActionData(m_owner->CreatureType, id) : nullptr;
    if (!data) {
        TESSALY_LOG_INFO("Theres no action %i resource defined for creature type %s", id,
                         CreatureTypeName(m_owner ? m_owner->CreatureType : -1));
        return false;
    }
    if (IsRunning(id) || IsBlocked(id))
        return false;
    const int32_t index = Append(m_runningRecords, m_running);
    if (index >= 0) {
        Action& action = m_runningRecords[index].action;
        // The queued words are copied here; their record leaves the queue in KeepQueued, once the
        // id's running bit is set.
        const uint32_t* words = FindRequestParams(id);
        action = Action();
        action.m_data = data;
        // This reference is given back by RemoveRunning, or by the destructor for records still
        // linked then.
        data->AddRef();
        action.m_params[0] = words ? words[0] : 0;
        action.m_params[1] = words ? words[1] : 0;
    }
    m_runningMask |= ActionMask::Bit(id);
    return index >= 0;
}

void ActionSet::ApplyWeaponFactors()
{
    // An owner is required here, which UpdateRunning has checked through CanWork. Without a weapon
    // the factors stay as the actions left them.
    const auto* instance = dynamic_cast<const WeaponInstance*>(m_owner->Weapon);
    const Weapon* weapon = instance ? instance->GetWeapon() : nullptr;
    if (!weapon)
        return;
    const bool shooting = IsRunning(ACTION_SHOOT);
    m_rotationFactor *= shooting ? weapon->TurnRateFactorOnFire : weapon->TurnRateFactor;
    m_translationFactor *= shooting ? weapon->TraslationFactorOnFire : weapon->TraslationFactor;
}

void ActionSet::PrepareStartingShots()
{
    for (int32_t i = m_running.first; i >= 0; i = m_runningRecords[i].forward) {
        Action& action = m_runningRecords[i].action;
        if (action.m_state == STATE_START && ActionMask::Has(ActionMask::kShooting, action.GetId()))
            PrepareShotDatum(action);
    }
}

void ActionSet::PrepareShotDatum(Action& action)
{
    const auto* instance = m_owner ? dynamic_cast<const WeaponInstance*>(m_owner->Weapon) : nullptr;
    const Weapon* weapon = instance ? instance->GetWeapon() : nullptr;
    const Game* game = Game::Instance();
    const int32_t slot = m_localPlayer && game ? game->GetLocalSlotIndex() : kOtherShotSlot;
    // Reads word 0 as a float and overwrites it with packed halves, so it must not run twice on
    // the same words. A word holding 3.7 with no weapon in hand packs 3 and -1.
    action.m_params[0] = PackHalves(int32_t(WordFloat(action.m_params[0])), weapon ? weapon->NetworkID : -1);
    action.m_params[1] = ShootManager::NextShotId(slot);
}

bool ActionSet::TryRestart(int32_t id)
{
    Action* action = FindRunning(id);
    // Exactly half the duration is not enough: with a duration of 1.0 an elapsed 0.5 is refused
    // and 0.6 restarts.
    if (!action || action->m_state < STATE_ACTIVE || action->m_state >= STATE_COOLDOWN ||
        action->m_elapsed <= action->m_duration * 0.5f)
        return false;
    action->m_state = STATE_RESTART;
    return true;
}

void ActionSet::RemoveRunning(int32_t index)
{
    Action& action = m_runningRecords[index].action;
    // The owned object goes first, while the action still has its data and its place in the list,
    // as its destructor may look at the action. Unlinking comes last because it frees the record
    // for Append.
    action.m_owned.Release();
    if (action.m_data)
        action.m_data->Release();
    action.m_data = nullptr;
    Unlink(m_runningRecords, m_running, index);
}

void ActionSet::RemoveQueued(int32_t index)
{
    Unlink(m_queuedRecords, m_queued, index);
}

void ActionSet::ClearQueued()
{
    while (m_queued.first >= 0)
        RemoveQueued(m_queued.first);
}

} // namespace Actions
