#include "game/mapobjects/ObjectiveSystem.h"

#include "engine/runtime/threads/CriticalSection.h"
#include "game/mapobjects/Objective.h"

#include <algorithm>

using Tessaly::ScopedLock;

namespace ObjectiveSystem {
namespace {

int32_t g_selections = 0;
bool g_listChanged = false;
std::vector<EndedRecord> g_ended;

Tessaly::ICriticalSection& ObjectiveListLock()
{
    static Tessaly::ICriticalSection lock;
    return lock;
}

std::vector<Objective*>& RegisteredObjectives()
{
    static std::vector<Objective*> objectives;
    return objectives;
}

} // namespace

void SelectObjectives()
{
    ++g_selections;
}

int32_t GetSelectCount()
{
    return g_selections;
}

void RegisterObjective(Objective* objective)
{
    ScopedLock lock(ObjectiveListLock());
    std::vector<Objective*>& list = RegisteredObjectives();
    if (objective && std::find(list.begin(), list.end(), objective) == list.end())
        list.push_back(objective);
}

void UnregisterObjective(Objective* objective)
{
    ScopedLock lock(ObjectiveListLock());
    std::vector<Objective*>& list = RegisteredObjectives();
    list.erase(std::remove(list.begin(), list.end(), objective), list.end());
}

Objective* GetActiveObjective(int32_t n)
{
    ScopedLock lock(ObjectiveListLock());
    for (Objective* objective : RegisteredObjectives())
        if (objective->Enabled && !objective->Ended && n-- == 0)
            return objective;
    return nullptr;
}

int32_t GetActiveObjectiveCount()
{
    ScopedLock lock(ObjectiveListLock());
    const std::vector<Objective*>& list = RegisteredObjectives();
    return int32_t(std::count_if(list.begin(), list.end(), [](const Objective* o) { return o->Enabled && !o->Ended; }));
}

void OnObjectiveEnded(Objective* objective, bool completed)
{
    g_ended.push_back({objective, completed});
}

std::vector<EndedRecord> TakeEndedRecords()
{
    std::vector<EndedRecord> taken;
    taken.swap(g_ended);
    return taken;
}

void SetListChanged()
{
    g_listChanged = true;
}

bool TakeListChanged()
{
    const bool changed = g_listChanged;
    g_listChanged = false;
    return changed;
}

} // namespace ObjectiveSystem
