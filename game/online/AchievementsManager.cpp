#include "game/online/AchievementsManager.h"

#include "engine/runtime/plugins/ProcessInstance.h"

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
