// The menu's choices of heroes and campaign missions: the cycle of selectable hero characters
// (ids 96 to 105, after 105 comes 96) and whether a campaign mission was completed (a bit of the
// statistic "Stat/Progress/Campaign"). Main thread.
#pragma once
#include <cstdint>

constexpr int32_t kFirstHeroId = 96;
constexpr int32_t kHeroCount = 10;

// The next and previous hero id; an id outside the heroes counts as the first.
int32_t NextHeroId(int32_t id);
int32_t PrevHeroId(int32_t id);
// Bit (index mod 32) of the campaign progress; false for a negative index, without the
// achievements manager or without the integer statistic "Stat/Progress/Campaign".
bool IsCampaignMissionDone(int32_t index);
