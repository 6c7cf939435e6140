/*
 * Steps through the hero ids as a ring, by way of positions 0 to 9, and reads finished campaign
 * missions as single bits of one integer statistic.
 */
#include "game/screens/HeroChoices.h"

#include "game/online/AchievementsManager.h"

namespace {

int32_t HeroPosition(int32_t id)
{
    const int32_t position = id - kFirstHeroId;
    return position >= 0 && position < kHeroCount ? position : 0;
}

} // namespace

int32_t NextHeroId(int32_t id)
{
    return kFirstHeroId + (HeroPosition(id) + 1) % kHeroCount;
}

int32_t PrevHeroId(int32_t id)
{
    // Adding kHeroCount first keeps the remainder from going negative: id 96 gives (0 + 9) % 10 =
    // 9, hence 105.
    return kFirstHeroId + (HeroPosition(id) + kHeroCount - 1) % kHeroCount;
}

bool IsCampaignMissionDone(int32_t index)
{
    AchievementsManager* achievements = AchievementsManager::Instance();
    int32_t progress = 0;
    if (index < 0 || !achievements || !achievements->ReadIntStat("Stat/Progress/Campaign", progress))
        return false;
    // Missions 32 apart share a bit: index 33 reads bit 1, as index 1 does.
    return (uint32_t(progress) >> (index % 32)) & 1u;
}
