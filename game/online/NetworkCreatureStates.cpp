// The AI creature batch (packet 2): the host's path task describes each creature's place, target,
// path ends and top behaviour; a client's reader applies them to its mirrored creatures. The path
// task may run off the main thread, so the batch is packed into a buffer of its own under a lock
// and goes out with the manager's next update on the main thread.
#include "game/online/NetworkManager.h"

#include "engine/runtime/app/Log.h"
#include "game/ai/AIController.h"
#include "game/ai/AIManager.h"
#include "game/ai/BehaviorRegistry.h"
#include "game/ai/IBehavior.h"
#include "game/ai/NavigationGrid.h"
#include "game/ai/PathFinder.h"
#include "game/characters/Character.h"
#include "game/online/BitStream.h"
#include "game/online/PacketFields.h"
#include "game/world/Map.h"

namespace {

// The state word holds the target mode in its low 30 bits and the two flags in bits 30 and 31:
// mode 2 with a target and a path travels as 0xC0000002.
constexpr uint32_t kModeBits = 0x3FFFFFFFu;
constexpr uint32_t kTargetFollows = 1u << 30;
constexpr uint32_t kPathFollows = 1u << 31;
constexpr uint32_t kNoBehavior = 0xFFFFFFFFu;
// The fewest bits of an entry: id, position, state, behaviour id and word count.
constexpr int64_t kEntryBits = 16 + 12 + 12 + 32 + 32 + 32;
constexpr int32_t kGridSide = 512;
constexpr int32_t kGridHalf = 256;

// The writer and the reader both ask this to decide whether a 16-bit actor id follows. If the two
// sides disagreed, the rest of the batch would be read from the wrong bit.
bool ActorMode(uint32_t mode)
{
    return mode >= AIController::kModeActor && mode <= AIController::kModeClosestEnemy;
}

bool PointMode(uint32_t mode)
{
    return mode == AIController::kModePoint || mode == AIController::kModeFriendsCentre;
}

// The world point of a cell index (row x 512 + column).
Tessaly::Vector2 CellPoint(uint32_t cell)
{
    const float size = NavigationGrid::GetCellSize();
    // Cell 131329 is row 256, column 257 (256 x 512 + 257), so it gives x = 1 cell size and y = 0.
    // The cast to a signed number comes before the subtraction, as cells below the middle give
    // negative coordinates.
    return {float(int32_t(cell % kGridSide) - kGridHalf) * size, float(int32_t(cell / kGridSide) - kGridHalf) * size};
}

} // namespace

void NetworkManager::SendCreatureStates(const std::vector<AIManager::Entry>& batch)
{
    std::lock_guard<std::mutex> hold(creatureStatesLock_);
    // The count precedes the entries, so the batch is walked twice. Both loops must use the same
    // test, or the reader would expect more or fewer entries than were written; the test also
    // keeps out controllers without an owner, which WriteCreatureEntry dereferences.
    uint32_t count = 0;
    for (const AIManager::Entry& entry : batch)
        count += entry.controller && entry.controller->GetOwner() ? 1u : 0u;
    BitStream stream = BitStream::PacketWriter(CREATURE_STATES, creatureBatch_.data(), int32_t(creatureBatch_.size()));
    stream.WriteUInt32(count);
    for (const AIManager::Entry& entry : batch)
        if (entry.controller && entry.controller->GetOwner())
            WriteCreatureEntry(stream, *entry.controller, entry.request);
    stream.Flush();
    // The length is replaced, not added to: of two batches packed between updates, only the later
    // one goes out.
    creatureBatchLength_ = uint32_t(stream.ByteCount());
}

// The order of the fields is the format, and ReadCreatureEntry must follow it step by step. The
// optional parts come after the state word, whose flags and mode tell the reader which of them to
// expect.
void NetworkManager::WriteCreatureEntry(BitStream& stream, AIController& controller, const PathRequest* path)
{
    const Character& owner = *controller.GetOwner();
    stream.WriteBits(uint32_t(owner.NetworkID), 16);
    PacketFields::WritePosition(stream, owner.Pos.x);
    PacketFields::WritePosition(stream, owner.Pos.z);
    AITargetList& targets = controller.GetTargets();
    const uint32_t mode = uint32_t(targets.mode) & kModeBits;
    const TargetRef* target = targets.Current();
    // A path is described only when it is usable and has at least one step; otherwise its flag
    // stays clear and no cells are written.
    const bool withPath = path && !path->unusable && path->stepCount > 0;
    stream.WriteUInt32(mode | (target ? kTargetFollows : 0u) | (withPath ? kPathFollows : 0u));
    if (withPath) {
        stream.WriteUInt32(uint32_t(NavigationGrid::GetCellIndex(path->startX, path->startZ)));
        stream.WriteUInt32(uint32_t(NavigationGrid::GetCellIndex(path->endX, path->endZ)));
    }
    // A target whose mode is in neither group sets the flag but writes nothing here, and the
    // reader skips it by the same two tests.
    if (target && ActorMode(mode)) {
        const GameActor* actor = target->PeekActor();
        // The flag has already promised an id, so a target without an actor still writes its 16
        // bits, as 0.
        stream.WriteBits(actor ? uint32_t(actor->NetworkID) : 0u, 16);
    } else if (target && PointMode(mode)) {
        const Tessaly::Vector2 point = target->GetStoredPosition();
        PacketFields::WritePosition(stream, point.x);
        PacketFields::WritePosition(stream, point.y);
    }
    const IBehavior* top = controller.GetTopBehavior();
    stream.WriteUInt32(top ? uint32_t(top->GetRegistryIndex()) : kNoBehavior);
    // The words are collected first because their number has to go ahead of them; without a top
    // behaviour the list stays empty and a count of 0 is written.
    behaviorWords_.clear();
    if (top)
        top->WriteState(behaviorWords_);
    stream.WriteUInt32(uint32_t(behaviorWords_.size()));
    // The words travel last first.
    for (auto word = behaviorWords_.rbegin(); word != behaviorWords_.rend(); ++word)
        stream.WriteUInt32(*word);
}

void NetworkManager::SendPendingCreatureStates()
{
    std::lock_guard<std::mutex> hold(creatureStatesLock_);
    if (creatureBatchLength_ > 0 && host_ && gameStarted_)
        Send(creatureBatch_.data(), creatureBatchLength_, 0, true);
    // The batch is dropped even when it could not be sent, so a batch packed before the game
    // started does not go out later as old news.
    creatureBatchLength_ = 0;
}

// Fills the entry's flagged fields only and leaves the behaviour's words in behaviorWords_, which
// the next call overwrites. An entry must therefore be applied before another one is read.
bool NetworkManager::ReadCreatureEntry(BitStream& stream, CreatureEntry& entry)
{
    entry.id = int32_t(stream.ReadBits(16));
    entry.x = PacketFields::ReadPosition(stream);
    entry.z = PacketFields::ReadPosition(stream);
    entry.state = stream.ReadUInt32();
    const uint32_t mode = entry.state & kModeBits;
    if ((entry.state & kPathFollows) != 0) {
        entry.startCell = stream.ReadUInt32();
        entry.goalCell = stream.ReadUInt32();
    }
    if ((entry.state & kTargetFollows) != 0 && ActorMode(mode)) {
        entry.targetId = int32_t(stream.ReadBits(16));
    } else if ((entry.state & kTargetFollows) != 0 && PointMode(mode)) {
        entry.point.x = PacketFields::ReadPosition(stream);
        entry.point.y = PacketFields::ReadPosition(stream);
    }
    entry.behavior = stream.ReadUInt32();
    const uint32_t words = stream.ReadUInt32();
    // The count is compared with what is left before the buffer grows to it. The product needs 64
    // bits: 0x08000000 words x 32 would wrap to 0 in 32 bits and pass.
    if (int64_t(words) * 32 > int64_t(stream.BitsLeft()))
        return false;
    behaviorWords_.resize(words);
    // Back into the behaviour's own order.
    for (uint32_t i = words; i > 0; --i)
        behaviorWords_[i - 1] = stream.ReadUInt32();
    return true;
}

void NetworkManager::ReadCreatureStates(BitStream& stream)
{
    const uint32_t count = stream.ReadUInt32();
    // A cheap first bound: an entry takes at least 136 bits, so a count of 10 needs 1360 bits
    // left. Entries with cells, targets or words are longer, which the trial read below finds out.
    bool fits = int64_t(count) * kEntryBits <= int64_t(stream.BitsLeft());
    // Every count is checked before anything is applied.
    BitStream check = stream;
    CreatureEntry entry;
    for (uint32_t i = 0; fits && i < count; ++i)
        fits = ReadCreatureEntry(check, entry);
    if (!fits) {
        PeerFault("creature batches whose count runs past the packet", std::to_string(count) + " entries");
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // ReadCreatureEntry leaves unflagged fields as they were, so without a fresh entry they
        // would keep the previous creature's values.
        entry = CreatureEntry{};
        // The result needs no test, as the trial pass has already accepted the same bits.
        ReadCreatureEntry(stream, entry);
        ApplyCreatureEntry(entry);
    }
}

void NetworkManager::ApplyCreatureEntry(const CreatureEntry& entry)
{
    // An id with no character here is passed over. Its bits have been consumed already, so the
    // next entry still starts in the right place.
    auto* creature = Tessaly::Map::GetCharacter(entry.id);
    if (!creature)
        return;
    creature->SetNetworkPosition({entry.x, entry.z});
    AIController* controller = creature->GetAIController();
    if (!controller)
        return;
    if ((entry.state & kPathFollows) != 0)
        FollowPath(*controller, entry.startCell, entry.goalCell);
    const uint32_t mode = entry.state & kModeBits;
    if ((entry.state & kTargetFollows) != 0 && ActorMode(mode)) {
        controller->SetTargetActor(Tessaly::Map::GetGameActor(entry.targetId), int32_t(mode));
    } else if ((entry.state & kTargetFollows) != 0 && PointMode(mode)) {
        controller->GetTargets().SetPosition(entry.point, int32_t(mode));
    } else {
        // Taken without a target, and also for a mode in neither group; the mode is still carried
        // over, so the client's list agrees with the host's.
        controller->ClearTargets();
        controller->GetTargets().mode = int32_t(mode);
    }
    IBehavior* top = controller->GetTopBehavior();
    // A behaviour that is already on top keeps running and only takes the new words. A different
    // one is set by its registered name first, and reads the words only if that worked.
    if (top && uint32_t(top->GetRegistryIndex()) == entry.behavior) {
        top->ReadState(behaviorWords_);
        return;
    }
    const char* name = BehaviorRegistry::NameOf(int32_t(entry.behavior));
    if (name && controller->SetBehavior(name, "") && controller->GetTopBehavior())
        controller->GetTopBehavior()->ReadState(behaviorWords_);
}

// Searches for the path locally from its two end cells, since the steps themselves are not sent.
// The search is skipped when the present path already joins the same cells, so a repeated batch
// costs little.
void NetworkManager::FollowPath(AIController& controller, uint32_t startCell, uint32_t goalCell)
{
    PathRequest* path = controller.GetPathRequest();
    if (!path)
        return;
    // Either flag makes the comparison below irrelevant: the path is searched again even for the
    // same two cells.
    const bool inProgress = path->repathNow || path->unusable;
    if (!inProgress && uint32_t(NavigationGrid::GetCellIndex(path->startX, path->startZ)) == startCell &&
        uint32_t(NavigationGrid::GetCellIndex(path->endX, path->endZ)) == goalCell)
        return;
    PathFinder::Instance().FindPath(CellPoint(startCell), CellPoint(goalCell), *path);
    // With both flags cleared, the next batch naming the same cells can take the early return
    // above.
    path->repathNow = 0;
    path->unusable = 0;
    if (const AIManager* ai = AIManager::Instance())
        path->solveTime = ai->GetClock();
}
