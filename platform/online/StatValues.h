// The values of one user's statistics and achievements held in a list of entries: what the
// client keeps between a load and a store, and what a program keeps in its own statistics file
// when it plays without the service. A statistic exists from its first SetStat; an average-rate
// statistic keeps its sum and seconds and reads as sum / seconds (0 with no seconds). Values stay
// in their kind's range (StatsFile.h): a set out of it, or a new statistic past kMaxEntries, answers
// false; a read as an integer is held to the 32-bit range, a read as a float to a float's.
#pragma once
#include "platform/online/StatsFile.h"

#include <cstdint>
#include <vector>

namespace Online {

class StatValues {
public:
    explicit StatValues(std::vector<StatEntry>& entries) : entries_(entries) {}

    bool GetStat(const char* name, int32_t* value) const;
    bool GetStat(const char* name, float* value) const;
    bool SetStat(const char* name, int32_t value);
    bool SetStat(const char* name, float value);
    bool UpdateAvgRateStat(const char* name, float countThisSession, double sessionLength);
    bool GetAchievement(const char* name, bool* achieved) const;
    bool SetAchievement(const char* name);
    // "name" answers the achievement's key; every other attribute "".
    const char* GetAchievementDisplayAttribute(const char* name, const char* key) const;

private:
    const StatEntry* Find(const char* name) const;
    // The entry of that name made of that kind (created when missing); null for a bad key.
    StatEntry* Make(const char* name, char kind);

    std::vector<StatEntry>& entries_;
};

} // namespace Online
