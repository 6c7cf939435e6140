/*
 * Lists the checkpoints that are in the scene and draws one that fits the game mode. Scene entry
 * and exit feed the list through AddToList and RemoveFromList, and ChooseRespawnCheckpoint filters
 * it with ServesMode. The lock covers only the vector, so references are added before it is taken
 * and dropped after it is released.
 */
#include "game/mapobjects/Checkpoint.h"

#include "engine/runtime/threads/CriticalSection.h"
#include "game/session/Game.h"
#include "platform/Random15.h"

#include <algorithm>

using namespace Tessaly;

namespace {

struct CheckpointList {
    ICriticalSection lock;
    // Guarded by lock; one reference per entry.
    std::vector<Checkpoint*> entries;
};

CheckpointList& TheCheckpointList()
{
    // Built on the first call, which C++ makes happen once even when several threads arrive
    // together.
    static CheckpointList list;
    return list;
}

bool ServesMode(const Checkpoint* checkpoint, int32_t mode)
{
    // Type is a bit mask indexed by mode: mode 3 tests 1 << 3 = 8, so a Type of 9 serves modes 0
    // and 3. The & 31 keeps the shift in range.
    if (!(uint32_t(checkpoint->Type) & (1u << (uint32_t(mode) & 31u))))
        return false;
    const bool teamMode = mode == GM_TEAM_DEATHMATCH || mode == GM_CTF;
    return !teamMode || checkpoint->TeamID == Checkpoint::kAnyTeam;
}

} // namespace

void Checkpoint::RegisterMembers(const char* key)
{
    Area::RegisterMembers(key);
    DeclareGroup(key, "Attributes");
    Declare(key, "Type", Type);
    Declare(key, "TeamID", TeamID);
}

void Checkpoint::OnAddToScene()
{
    AddToList(this);
    Area::OnAddToScene();
}

void Checkpoint::OnRemoveFromScene()
{
    RemoveFromList(this);
    Area::OnRemoveFromScene();
}

void Checkpoint::AddToList(Checkpoint* checkpoint)
{
    if (!checkpoint)
        return;
    checkpoint->AddRef();
    CheckpointList& list = TheCheckpointList();
    ScopedLock lock(list.lock);
    list.entries.push_back(checkpoint);
}

bool Checkpoint::RemoveFromList(Checkpoint* checkpoint)
{
    CheckpointList& list = TheCheckpointList();
    bool removed = false;
    {
        ScopedLock lock(list.lock);
        auto found = std::find(list.entries.begin(), list.entries.end(), checkpoint);
        if (found != list.entries.end()) {
            *found = list.entries.back();
            list.entries.pop_back();
            removed = true;
        }
    }
    // Release may destroy the checkpoint, so it waits until the lock is free and the entry gone.
    if (removed)
        checkpoint->Release();
    return removed;
}

Checkpoint* Checkpoint::ChooseRespawnCheckpoint()
{
    Game* game = Game::Instance();
    const int32_t mode = game ? game->GameMode : GM_COOPERATIVE;
    std::vector<Checkpoint*> candidates;
    {
        CheckpointList& list = TheCheckpointList();
        ScopedLock lock(list.lock);
        for (Checkpoint* checkpoint : list.entries)
            if (checkpoint && ServesMode(checkpoint, mode))
                candidates.push_back(checkpoint);
    }
    // Also keeps the modulo below from dividing by zero.
    if (candidates.empty())
        return nullptr;
    return candidates[std::size_t(platform::Random15()) % candidates.size()];
}

std::vector<Checkpoint*> Checkpoint::GetList()
{
    CheckpointList& list = TheCheckpointList();
    ScopedLock lock(list.lock);
    return list.entries;
}
