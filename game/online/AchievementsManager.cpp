#include "game/online/AchievementsManager.h"

#include "engine/runtime/memory/BoundedRecord.h"
#include "engine/runtime/plugins/ProcessInstance.h"

#include <string_view>

namespace {
Tessaly::ProcessInstance<AchievementsManager> g_achievements;
} // namespace

AchievementsManager::AchievementsManager()
{
    g_achievements.Set(this);
}

AchievementsManager::~AchievementsManager()
{
    g_achievements.Clear(this);
}

AchievementsManager* AchievementsManager::Instance()
{
    return g_achievements.Get();
}

bool AchievementsManager::UnlockAchievement(const char* name)
{
    if (!name)
        return false;
    Tessaly::AppendBounded(unlockRequests_, std::string(name), kMaxRecorded);
    return false;
}

bool AchievementsManager::GetIntStat(const char* name, int32_t& value) const
{
    auto found = intStats_.find(name ? name : "");
    if (found == intStats_.end())
        return false;
    value = found->second;
    return true;
}

void AchievementsManager::OnMissionEnd(bool won)
{
    Tessaly::AppendBounded(missionEnds_, won, 64);
}

AchievementResource* AchievementsManager::FindResource(const char* name)
{
    auto found = resources_.find(std::string_view(name ? name : ""));
    return found == resources_.end() ? nullptr : found->second.get();
}

AchievementResource* AchievementsManager::GetOrCreate(const char*, const char* name)
{
    std::unique_ptr<AchievementResource>& resource = resources_[name ? name : ""];
    if (!resource)
        resource = std::make_unique<AchievementResource>();
    return resource.get();
}

void AchievementsManager::SetCompleted(AchievementResource* resource)
{
    if (resource)
        resource->SetAchieved(true);
}
