#include "platform/online/StatValues.h"

#include <algorithm>
#include <string>

namespace Online {

const StatEntry* StatValues::Find(const char* name) const
{
    if (!name)
        return nullptr;
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [name](const StatEntry& entry) { return entry.key == name; });
    return found == entries_.end() ? nullptr : &*found;
}

StatEntry* StatValues::Make(const char* name, char kind)
{
    if (!name || !StatsFile::ValidKey(name))
        return nullptr;
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [name](const StatEntry& entry) { return entry.key == name; });
    if (found == entries_.end()) {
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
    GetStat(name, &number);
    *value = entry->kind == 'i' ? static_cast<int32_t>(entry->integer) : static_cast<int32_t>(number);
    return true;
}

bool StatValues::GetStat(const char* name, float* value) const
{
    const StatEntry* entry = Find(name);
    if (!entry || entry->kind == 'a' || !value)
        return false;
    if (entry->kind == 'i')
        *value = static_cast<float>(entry->integer);
    else if (entry->kind == 'r')
        *value = entry->seconds > 0.0 ? static_cast<float>(entry->number / entry->seconds) : 0.0f;
    else
        *value = static_cast<float>(entry->number);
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
    StatEntry* entry = Make(name, 'f');
    if (entry)
        entry->number = value;
    return entry != nullptr;
}

bool StatValues::UpdateAvgRateStat(const char* name, float countThisSession, double sessionLength)
{
    const StatEntry* existing = Find(name);
    const bool fresh = !existing || existing->kind != 'r';
    StatEntry* entry = Make(name, 'r');
    if (!entry)
        return false;
    if (fresh)
        entry->number = entry->seconds = 0.0;
    entry->number += countThisSession;
    entry->seconds += sessionLength;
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

const char* StatValues::GetAchievementDisplayAttribute(const char* name, const char* key) const
{
    const StatEntry* entry = Find(name);
    if (entry && entry->kind == 'a' && key && std::string(key) == "name")
        return entry->key.c_str();
    return "";
}

} // namespace Online
