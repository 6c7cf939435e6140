// Statistics and achievements for tests: a resource of the achievements manager made by name when
// the sample resource file does not define it, and its values read back.
#pragma once
#include "game/online/AchievementResource.h"
#include "game/online/AchievementsManager.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace TestSupport {

// The manager's resource of that name, made (of that Type, its DbKey the name) when missing.
inline AchievementResource* MakeAchievement(AchievementsManager& manager, const char* name,
                                            uint32_t type = AchievementResource::INT_STAT)
{
    if (AchievementResource* found = manager.FindAchievement(name))
        return found;
    auto* made = dynamic_cast<AchievementResource*>(manager.GetOrCreate("AchievementResource", name));
    EXPECT_NE(made, nullptr) << name;
    if (made) {
        made->Type = type;
        made->DbKey = name;
    }
    return made;
}

// IntStat of the resource of that name; -1 when there is none.
inline int32_t IntStat(AchievementsManager& manager, const char* name)
{
    const AchievementResource* resource = manager.FindAchievement(name);
    return resource ? resource->IntStat : -1;
}

// Completed of the resource of that name; false when there is none.
inline bool IsCompleted(AchievementsManager& manager, const char* name)
{
    const AchievementResource* resource = manager.FindAchievement(name);
    return resource && resource->Completed;
}

} // namespace TestSupport
