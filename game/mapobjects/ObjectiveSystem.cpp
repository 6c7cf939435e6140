/*
 * Picks the objectives a cooperative mission plays, starts them in turn and settles whether the
 * mission is won or lost. SelectObjectives draws the selection from the registered objectives, and
 * the authority sends it to the clients as network ids. Each frame Update drops deleted
 * objectives, runs the end timer and, with authority, gives the next primary objective a
 * countdown. Ended objectives report to OnObjectiveEnded, whose events clients replay in
 * OnGameEvent. The registered list and the selection each hold their own reference per entry, and
 * lock_ is taken for the registered list.
 */
#include "game/mapobjects/ObjectiveSystem.h"

#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/plugins/ProcessInstance.h"
#include "engine/runtime/text/Format.h"
#include "engine/script/ScriptManager.h"
#include "game/mapobjects/Objective.h"
#include "game/online/AchievementsManager.h"
#include "game/online/BitStream.h"
#include "game/online/NetworkManager.h"
#include "game/players/Player.h"
#include "game/session/Game.h"
#include "game/world/Map.h"
#include "platform/Random15.h"

#include <algorithm>

using namespace Tessaly;

namespace {

ProcessInstance<ObjectiveSystem> g_objectiveSystem;

// Packet 17 fits a buffer of this many bytes: the id byte, the count, the 16-bit ids.
constexpr std::size_t kSelectionBufferBytes = 8192;

bool SelectionAuthority()
{
    NetworkManager* network = NetworkManager::Instance();
    return !network || network->HasAuthority();
}

// Stricter than lacking authority: a live connection is needed too, so a machine that has dropped
// out applies no selection or event.
bool OnlineClient()
{
    NetworkManager* network = NetworkManager::Instance();
    return network && !network->IsHost() && network->IsConnected();
}

void SendObjectiveEvent(uint64_t argument)
{
    if (NetworkManager* network = NetworkManager::Instance())
        network->SendGameEvent(NetworkManager::OBJECTIVE, argument);
}

// Delays below 0 would give a countdown that never turns positive: the objective would never start.
float NonNegative(float seconds)
{
    return seconds > 0.0f ? seconds : 0.0f;
}

bool CountsDown(const Objective& objective)
{
    return objective.GetActivationCountdown() > 0.0f;
}

bool IsRunningObjective(const Objective& objective)
{
    return objective.Enabled && !objective.Ended;
}

} // namespace

ObjectiveSystem::ObjectiveSystem()
{
    g_objectiveSystem.Set(this);
}

ObjectiveSystem::~ObjectiveSystem()
{
    ClearSelection();
    for (Objective* objective : registered_)
        objective->Release();
    registered_.clear();
    g_objectiveSystem.Clear(this);
}

ObjectiveSystem* ObjectiveSystem::Instance()
{
    return g_objectiveSystem.Get();
}

void ObjectiveSystem::Start()
{
    endTimer_ = 0.0f;
    g_objectiveSystem.Set(this);
    PluginNode::Start();
}

// ---- The registered list -----------------------------------------------------------------------

void ObjectiveSystem::RegisterObjective(Objective* objective)
{
    if (!objective)
        return;
    ScopedLock lock(lock_);
    // An objective registered twice keeps one entry and one reference, which matches the single
    // release when it is unregistered.
    if (std::find(registered_.begin(), registered_.end(), objective) != registered_.end())
        return;
    objective->AddRef();
    registered_.push_back(objective);
}

void ObjectiveSystem::UnregisterObjective(Objective* objective)
{
    ScopedLock lock(lock_);
    auto found = std::find(registered_.begin(), registered_.end(), objective);
    if (found == registered_.end()) {
        // A deleted objective that a frame already dropped was registered: no error then.
        if (objective && objective->IsDeleted())
            return;
        TESSALY_LOG_ERROR_AT("ObjectiveSystem::UnregisterObjective(795)", "Objective not registered - %s",
                             objective ? objective->GetName().c_str() : "");
        return;
    }
    registered_.erase(found);
    // Unregistering one objective empties the whole selection, not just its own entry. The list's
    // reference is released last, since that may destroy the object.
    ClearSelection();
    objective->Release();
}

// Returns a copy, so the caller can walk it without holding the lock. The pointers carry no extra
// reference.
std::vector<Objective*> ObjectiveSystem::GetRegistered()
{
    ScopedLock lock(lock_);
    return registered_;
}

bool ObjectiveSystem::TakeListChanged()
{
    // Reading the flag also clears it, so a change is reported to one caller, once.
    const bool changed = listChanged_;
    listChanged_ = false;
    return changed;
}

// ---- The selection -----------------------------------------------------------------------------

void ObjectiveSystem::ClearSelection()
{
    // Swapped out before the releases, so code that runs during one of them finds the selection
    // already empty.
    std::vector<Objective*> dropped;
    dropped.swap(selection_);
    for (Objective* objective : dropped)
        objective->Release();
}

void ObjectiveSystem::AppendToSelection(Objective* objective)
{
    objective->AddRef();
    selection_.push_back(objective);
}

// Starts a new mission's selection. Machines without authority stop after the reset and stay empty
// until ApplyObjectiveSelection fills theirs. Orders 1 to 9 are handled one pass at a time;
// objectives of order 0 have no pass of their own and serve as fallbacks in ChoosePass.
void ObjectiveSystem::SelectObjectives()
{
    ending_ = false;
    lost_ = false;
    endTimer_ = 0.0f;
    ClearSelection();
    ScopedLock lock(lock_);
    // The selection order starts as the attribute, so 0 marks an order 0 objective not yet drawn.
    // Drawing replaces it with a mark of at least 1, which keeps it out of later passes.
    for (Objective* objective : registered_)
        objective->SetSelectionOrder(int32_t(objective->Order));
    Game* game = Game::Instance();
    if (!game || game->GameMode != GM_COOPERATIVE || !SelectionAuthority())
        return;
    const Map* map = Map::GetCurrentMap();
    const float percentage = float(map ? map->ObjectivePercentage : 100);
    int32_t sequence = 1;
    for (uint32_t pass = 1; pass <= 9; ++pass)
        ChoosePass(pass, sequence, percentage);
    if (!selection_.empty()) {
        // The opening objective waits twice its Delay: a Delay of 3 gives 6 plus kStartNudge. The
        // nudge is there because a countdown of exactly 0 does not count as scheduled.
        Objective* first = selection_.front();
        first->SetActivationCountdown(2.0f * NonNegative(first->Delay) + kStartNudge);
    }
    if (game->IsNetworkGame())
        SendSelection();
}

// Fills one pass: first its primaries, then at most one secondary, which therefore follows them in
// the selection. ScheduleNext relies on that order. The caller must hold lock_, as the registered
// list is read here.
void ObjectiveSystem::ChoosePass(uint32_t pass, int32_t& sequence, float percentage)
{
    std::vector<Objective*> primaries, secondaries;
    for (Objective* objective : registered_)
        if (objective->ObjectiveType != Objective::TYPE_NONE && objective->Order == pass)
            (objective->Primary ? primaries : secondaries).push_back(objective);
    auto takeRandom = [this](std::vector<Objective*>& from, int32_t mark) {
        // The list must not be empty, or the modulo divides by zero; the callers below check that
        // first.
        const std::size_t i = std::size_t(platform::Random15()) % from.size();
        AppendToSelection(from[i]);
        from[i]->SetSelectionOrder(mark);
        from.erase(from.begin() + std::ptrdiff_t(i));
    };
    auto unchosenOrderZero = [this](bool primary) {
        std::vector<Objective*> found;
        for (Objective* objective : registered_)
            if (objective->ObjectiveType != Objective::TYPE_NONE && objective->Primary == primary &&
                objective->GetSelectionOrder() == 0)
                found.push_back(objective);
        return found;
    };
    if (!primaries.empty()) {
        // The limit is how many primaries may be left undrawn, fixed before drawing starts. At 50
        // percent, 4 primaries give a limit of 2 and 2 are drawn; 3 give 1.5, so drawing goes on
        // until 1 is left and 2 are drawn again. At 100 percent all are taken.
        const float limit = (1.0f - percentage / 100.0f) * float(primaries.size());
        while (!primaries.empty() && float(primaries.size()) > limit)
            takeRandom(primaries, sequence++);
    } else {
        // A pass without a primary of its own borrows one random primary of order 0, if any is
        // left.
        std::vector<Objective*> fallBacks = unchosenOrderZero(true);
        if (!fallBacks.empty())
            takeRandom(fallBacks, sequence++);
    }
    // Order 0 secondaries join the draw when the pass has none of its own or nothing has been
    // selected so far. Otherwise the pass's own secondaries compete alone.
    if (selection_.empty() || secondaries.empty()) {
        std::vector<Objective*> fallBacks = unchosenOrderZero(false);
        secondaries.insert(secondaries.end(), fallBacks.begin(), fallBacks.end());
    }
    if (!secondaries.empty())
        takeRandom(secondaries, int32_t(pass));
}

void ObjectiveSystem::SendSelection()
{
    NetworkManager* network = NetworkManager::Instance();
    if (!network)
        return;
    // One id byte and four count bytes leave room for (8192 - 5) / 2 = 4093 ids; a longer
    // selection is cut there.
    const std::size_t fits = (kSelectionBufferBytes - 1 - 4) / 2;
    const std::size_t count = std::min(selection_.size(), fits);
    uint8_t buffer[kSelectionBufferBytes];
    BitStream stream = BitStream::Writer(buffer, int32_t(sizeof buffer));
    stream.WriteUInt32(uint32_t(count));
    for (std::size_t i = 0; i < count; ++i)
        stream.WriteBits(uint32_t(selection_[i]->NetworkID), 16);
    network->SendMessage(NetworkManager::OBJECTIVE_SELECTION, stream);
}

// Rebuilds the selection on a client in the order of the received ids, so it matches the sender's.
// An id without a registered objective is passed over.
void ObjectiveSystem::ApplyObjectiveSelection(const std::vector<int32_t>& ids)
{
    if (!OnlineClient())
        return;
    endTimer_ = 0.0f;
    ClearSelection();
    ScopedLock lock(lock_);
    // Id 0 is no network id: it names no objective, however many carry none.
    for (int32_t id : ids)
        for (Objective* objective : registered_)
            if (id != 0 && objective->NetworkID == id)
                AppendToSelection(objective);
}

// ---- The frame ---------------------------------------------------------------------------------

void ObjectiveSystem::Update()
{
    Game* game = Game::Instance();
    if (!game || game->IsPaused() || game->GameMode != GM_COOPERATIVE)
        return;
    // Deleted objectives go first, so the end timer and the scheduling below work on what remains.
    DropDeleted();
    RunEndTimer();
    if (SelectionAuthority())
        ScheduleNext();
}

void ObjectiveSystem::DropDeleted()
{
    // The index stays put after an erase, because the next entry has moved into its place.
    for (std::size_t i = 0; i < selection_.size();) {
        Objective* objective = selection_[i];
        if (!objective->IsDeleted()) {
            ++i;
            continue;
        }
        selection_.erase(selection_.begin() + std::ptrdiff_t(i));
        TESSALY_LOG_ERROR_AT("ObjectiveSystem::Update(130)", "%s", "Current objective deleted");
        objective->Release();
    }
    // The references are released after the lock is given up, so code run by a release does not
    // run under it.
    std::vector<Objective*> dropped;
    {
        ScopedLock lock(lock_);
        auto deleted = [](const Objective* objective) { return objective->IsDeleted(); };
        // Copied out before remove_if, which leaves the tail of the vector with unspecified
        // values.
        std::copy_if(registered_.begin(), registered_.end(), std::back_inserter(dropped), deleted);
        registered_.erase(std::remove_if(registered_.begin(), registered_.end(), deleted), registered_.end());
    }
    for (Objective* objective : dropped)
        objective->Release();
}

void ObjectiveSystem::RunEndTimer()
{
    if (selection_.empty() || !(ending_ || lost_))
        return;
    Application* application = Application::Instance();
    endTimer_ -= application ? float(application->GetDeltaSeconds()) : 0.0f;
    if (endTimer_ >= 0.0f)
        return;
    // Replaced as soon as it has run out: left below 0, it would request the mission's end again
    // on each frame.
    endTimer_ = kParkedTimer;
    TESSALY_LOG_INFO("%s", lost_ ? "YOU LOOSE!" : "YOU WIN!");
    // A loss outranks a win when both flags are set.
    if (Game* game = Game::Instance())
        game->RequestMissionEnd(ending_ && !lost_);
}

void ObjectiveSystem::ScheduleNext()
{
    // The current primary objective: the first that has not ended. `previous` is the primary
    // objective before it, or the last one when every primary objective has ended.
    const Objective* previous = nullptr;
    const Objective* current = nullptr;
    for (const Objective* objective : selection_) {
        if (!objective->Primary)
            continue;
        if (!objective->Ended) {
            current = objective;
            break;
        }
        previous = objective;
    }
    // One primary at a time: while the current one runs or counts down, nothing new is scheduled.
    if (current && (current->Enabled || CountsDown(*current)))
        return;
    if (lost_)
        return;
    // The wait after the primary that ended last. With an EndDelay of 5 and a next Delay of 2, the
    // next one starts after 7 seconds plus the nudge; with no next one it lengthens the win timer
    // instead.
    const float endDelay = previous ? NonNegative(previous->EndDelay) : 0.0f;
    auto next = std::find_if(selection_.begin(), selection_.end(), [](const Objective* objective) {
        return objective->Primary && !objective->Ended && !objective->Enabled && !CountsDown(*objective);
    });
    if (next != selection_.end()) {
        (*next)->SetActivationCountdown(NonNegative((*next)->Delay) + endDelay + kStartNudge);
        // Secondaries directly behind the primary start along with it, each after its own Delay
        // and without the previous EndDelay. The walk stops at the next primary or at one already
        // scheduled or running.
        for (auto follower = next + 1; follower != selection_.end(); ++follower) {
            Objective* objective = *follower;
            if (CountsDown(*objective) || objective->Enabled || objective->Primary)
                break;
            objective->SetActivationCountdown(NonNegative(objective->Delay) + kStartNudge);
        }
        return;
    }
    // With nothing selected there is no mission to win.
    if (ending_ || selection_.empty())
        return;
    TESSALY_LOG_INFO("%s", "Mission end in 5 seconds");
    // Set before the events go out, so the win is announced once. Secondaries still running do not
    // hold it back.
    ending_ = true;
    endTimer_ = endDelay + kWonSeconds;
    SendObjectiveEvent(kMissionWon);
    OnMissionEnd(kMissionWon);
}

// ---- Ends and events ---------------------------------------------------------------------------

bool ObjectiveSystem::KeptHostageAlive(const Objective& objective)
{
    if (objective.ObjectiveType != Objective::TYPE_KEEP_ALIVE && objective.ObjectiveType != Objective::TYPE_SAFEKEEP)
        return false;
    const auto* hostage = dynamic_cast<const Character*>(objective.GetFirstKeptCreature());
    // Judges just the first kept creature; others in the same spawners are not looked at.
    return hostage && !hostage->IsDeleted() && hostage->Health > 0.0f && hostage->CreatureType == Character::kHostageType;
}

bool ObjectiveSystem::LocalPlayerOut()
{
    Game* game = Game::Instance();
    if (!game)
        return false;
    const PlayerSlot& slot = game->GetSlot(game->GetLocalSlotIndex());
    const Player* player = slot.GetPlayer();
    // Having no lives left is not enough: a player still standing on the last life is not out.
    return slot.lives <= 0 && (!player || player->Health <= 0.0f);
}

void ObjectiveSystem::OnObjectiveEnded(Objective* objective)
{
    if (!objective)
        return;
    // A failed secondary is reported to the clients but does not lose the mission.
    if (SelectionAuthority()) {
        // A loss already announced is not announced again: its timer and end effects stand.
        if (objective->Primary && objective->Failed && !lost_) {
            lost_ = true;
            endTimer_ = kLostSeconds;
            SendObjectiveEvent(kMissionLost);
            OnMissionEnd(kMissionLost);
        }
        const uint32_t code = objective->Completed ? kObjectiveCompleted : kObjectiveFailed;
        // The low 16 bits carry the network id and the code sits above them; OnGameEvent splits
        // the two with the same masks.
        SendObjectiveEvent((uint64_t(uint32_t(objective->NetworkID)) & 0xFFFFu) | code);
    }
    if (AchievementsManager* achievements = AchievementsManager::Instance()) {
        // Runs with or without authority, so each machine credits its own player with the
        // creatures still alive.
        if (KeptHostageAlive(*objective) && !LocalPlayerOut())
            achievements->AddIntStat("Stat/Cheery", objective->GetRemainingCount());
        achievements->SetStatsDirty();
    }
}

void ObjectiveSystem::OnGameEvent(uint64_t argument)
{
    if (!OnlineClient())
        return;
    const uint32_t code = uint32_t(argument) & 0xFFFF0000u;
    if (code == kMissionWon || code == kMissionLost) {
        endTimer_ = kClientEndSeconds;
        // A win clears an earlier loss, since RunEndTimer would otherwise still report the loss.
        if (code == kMissionWon) {
            ending_ = true;
            lost_ = false;
        } else {
            lost_ = true;
        }
        OnMissionEnd(code);
        return;
    }
    const uint32_t id = uint32_t(argument) & 0xFFFFu;
    auto found = std::find_if(selection_.begin(), selection_.end(), [id](const Objective* objective) {
        // Both sides are cut to 16 bits, because no more of the id travels in the event.
        return (uint32_t(objective->NetworkID) & 0xFFFFu) == id;
    });
    if (found == selection_.end())
        return;
    // An unknown code gives null and the event is ignored.
    const char* state = code == kObjectiveEnabled     ? "Enabled"
                        : code == kObjectiveCompleted ? "Completed"
                        : code == kObjectiveFailed    ? "Failed"
                                                      : nullptr;
    if (state)
        (*found)->SetState(state, true);
}

void ObjectiveSystem::OnMissionEnd(uint32_t code)
{
    if (selection_.empty())
        return;
    const bool won = code == kMissionWon;
    if (won && Map::GetCurrentMap())
        Map::StopAllEnemies();
    Game* game = Game::Instance();
    for (int slot = 0; game && slot < Game::kPlayerSlots; ++slot) {
        // Only a won mission pays the running objective's Score: on a loss the failing primary is
        // still the first active one, and a failure earns nothing. A negative Score would wrap
        // into a huge unsigned award: nothing is taken away.
        if (const Objective* active = GetActiveObjective(0); won && active && active->Score > 0)
            game->AddScore(slot, uint32_t(active->Score));
        Player* player = game->GetSlot(slot).GetPlayer();
        // The score above is added before this test, so a slot without a player is paid too.
        if (!player || player->IsDeleted())
            continue;
        player->RunEndPose(won ? 1 : 2);
    }
    if (AchievementsManager* achievements = AchievementsManager::Instance())
        achievements->OnMissionEnd(won);
}

// ---- Queries -----------------------------------------------------------------------------------

int32_t ObjectiveSystem::GetActiveObjectiveCount() const
{
    return int32_t(std::count_if(selection_.begin(), selection_.end(),
                                 [](const Objective* objective) { return IsRunningObjective(*objective); }));
}

Objective* ObjectiveSystem::GetActiveObjective(int32_t n) const
{
    // The countdown of n sits behind the running test, so ended or idle entries do not use it up.
    // With A and C running and B ended, n = 1 gives C. A negative n finds nothing.
    for (Objective* objective : selection_)
        if (IsRunningObjective(*objective) && n-- == 0)
            return objective;
    return nullptr;
}

std::string ObjectiveSystem::GetPrimaryObjectiveText() const
{
    for (const Objective* objective : selection_)
        if (IsRunningObjective(*objective) && objective->Primary)
            return GetObjectiveText(*objective);
    return std::string();
}

std::string ObjectiveSystem::GetObjectiveText(const Objective& objective)
{
    // Without a text id the plain DisplayName is shown with a marker that it is not localised.
    if (objective.DisplayTextId.Length() == 0)
        return std::string(objective.DisplayName.c_str()) + "(no localizado)\n";
    // A key that would break out of the quoted script text gives no text (an ERROR names it).
    if (!objective.SafeForScript(objective.DisplayTextId, "DisplayTextId"))
        return "\n";
    ScriptManager* scripts = ScriptManager::Instance();
    const char* key = objective.DisplayTextId.c_str();
    // Before the localisation scripts have run there is no table: no text, and no script error.
    const SValue value =
        scripts ? scripts->Evaluate(Format("ObjectiveTexts and ObjectiveTexts['%s']", key), nullptr) : SValue();
    return value.ToStdString() + "\n";
}
