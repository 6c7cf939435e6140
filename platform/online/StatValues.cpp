/*
 * Reads and changes a set of named values held in entries_, each tagged with a kind: 'i' for an
 * integer, 'f' for a float, 'r' for a rate and 'a' for an achievement. Getters look the name up
 * through Find and fail on a missing name, a null output or the wrong kind, leaving the output
 * untouched. Setters go through Make, which adds the entry or turns an existing one into the kind
 * asked for.
 */
#include "platform/online/StatValues.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace Online {

namespace {

// A statistic read as an integer: rounded toward zero and held to the 32-bit range.
int32_t SaturatedInteger(double value)
{
    // NaN fails both comparisons and gives 0; the infinities give the limits. std::clamp would let
    // NaN through to a cast with no defined result.
    if (!std::isfinite(value))
        return value > 0 ? INT32_MAX : value < 0 ? INT32_MIN : 0;
    return static_cast<int32_t>(std::clamp(std::trunc(value), double(INT32_MIN), double(INT32_MAX)));
}

bool FloatValue(double value)
{
    return std::isfinite(value) && std::fabs(value) <= StatsFile::kMaxNumber;
}

} // namespace

const StatEntry* StatValues::Find(const char* name) const
{
    if (!name)
        return nullptr;
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [name](const StatEntry& entry) { return entry.key == name; });
    return found == entries_.end() ? nullptr : &*found;
}

// Only the kind of an existing entry changes here, so the caller must set the fields that kind
// reads. A full set still accepts names it already holds.
StatEntry* StatValues::Make(const char* name, char kind)
{
    if (!name || !StatsFile::ValidKey(name))
        return nullptr;
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [name](const StatEntry& entry) { return entry.key == name; });
    if (found == entries_.end()) {
        if (entries_.size() >= StatsFile::kMaxEntries)
            return nullptr;
        StatEntry entry;
        entry.kind = kind;
        entry.key = name;
        entries_.push_back(entry);
        return &entries_.back();
    }
    found->kind = kind;
    return &*found;
}

bool StatValues::GetStat(const char* name, int32_t* value) const
{
    const StatEntry* entry = Find(name);
    if (!entry || entry->kind == 'a' || !value)
        return false;
    float number = 0.0f;
    // Rates and floats share the other overload's arithmetic. Integers bypass its result, since a
    // float would turn 16777217 into 16777216.
    GetStat(name, &number);
    *value = entry->kind == 'i' ? SaturatedInteger(double(entry->integer)) : SaturatedInteger(number);
    return true;
}

bool StatValues::GetStat(const char* name, float* value) const
{
    const StatEntry* entry = Find(name);
    if (!entry || entry->kind == 'a' || !value)
        return false;
    double number = entry->number;
    if (entry->kind == 'i')
        number = double(entry->integer);
    else if (entry->kind == 'r')
        number = entry->seconds > 0.0 ? entry->number / entry->seconds : 0.0;
    // A rate over a tiny time, or a value a hostile copy set, is held to a float's range.
    *value = std::isnan(number) ? 0.0f
                                : static_cast<float>(std::clamp(number, -StatsFile::kMaxNumber, StatsFile::kMaxNumber));
    return true;
}

bool StatValues::SetStat(const char* name, int32_t value)
{
    StatEntry* entry = Make(name, 'i');
    if (entry)
        entry->integer = value;
    return entry != nullptr;
}

bool StatValues::SetStat(const char* name, float value)
{
    // Checked before Make, so a refused value neither adds an entry nor changes one's kind.
    if (!FloatValue(value))
        return false;
    StatEntry* entry = Make(name, 'f');
    if (entry)
        entry->number = value;
    return entry != nullptr;
}

// Sums counts and seconds separately, so longer sessions weigh more: 10 in 20 seconds, then 50 in
// 40, reads as 60 / 60 = 1. An entry of another kind starts again from zero.
bool StatValues::UpdateAvgRateStat(const char* name, float countThisSession, double sessionLength)
{
    const StatEntry* existing = Find(name);
    const bool fresh = !existing || existing->kind != 'r';
    const double sum = (fresh ? 0.0 : existing->number) + double(countThisSession);
    const double seconds = (fresh ? 0.0 : existing->seconds) + sessionLength;
    if (!FloatValue(sum) || !FloatValue(seconds) || seconds < 0.0)
        return false;
    StatEntry* entry = Make(name, 'r');
    if (!entry)
        return false;
    entry->number = sum;
    entry->seconds = seconds;
    return true;
}

bool StatValues::GetAchievement(const char* name, bool* achieved) const
{
    const StatEntry* entry = Find(name);
    if (!entry || entry->kind != 'a' || !achieved)
        return false;
    *achieved = entry->integer != 0;
    return true;
}

bool StatValues::SetAchievement(const char* name)
{
    StatEntry* entry = Make(name, 'a');
    if (entry)
        entry->integer = 1;
    return entry != nullptr;
}

// The pointer returned for "name" belongs to the entry, so later changes to entries_ may
// invalidate it.
const char* StatValues::GetAchievementDisplayAttribute(const char* name, const char* key) const
{
    const StatEntry* entry = Find(name);
    if (entry && entry->kind == 'a' && key && std::string(key) == "name")
        return entry->key.c_str();
    return "";
}

} // namespace Online
