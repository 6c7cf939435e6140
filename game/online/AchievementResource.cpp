/*
 * Holds the value of one statistic or achievement and tracks whether it changed. Attribute writes
 * pass through the callbacks to the plain setters, which compare, mark and store; the statistics'
 * setters then call TestTarget, which may complete the resource.
 */
#include "game/online/AchievementResource.h"

void AchievementResource::RegisterMembers(const char* key)
{
    EntityResource::RegisterMembers(key);
    DeclareEnum(key, "Type", Type);
    Declare(key, "DbKey", DbKey);
    Declare(key, "DisplayName", DisplayName, &AchievementResource::SetTextCB);
    Declare(key, "Description", Description, &AchievementResource::SetTextCB);
    DeclareGroup(key, "Achievement");
    Declare(key, "Completed", Completed, &AchievementResource::SetCompletedCB);
    DeclareGroup(key, "Achievement Target");
    // The targets have no callback, so a new target is tested only at the next write of a
    // statistic.
    Declare(key, "TargetInt", TargetInt);
    Declare(key, "TargetFlt", TargetFlt);
    DeclareGroup(key, "Current Stats");
    Declare(key, "IntStat", IntStat, &AchievementResource::SetIntStatCB);
    Declare(key, "FltStat", FltStat, &AchievementResource::SetFltStatCB);
    DeclareGroup(key, "Stat config");
    Declare(key, "Average", Average);
    Declare(key, "Denominator", Denominator);
}

void AchievementResource::SetCompleted(bool completed)
{
    if (completed != Completed)
        changed_ = true;
    Completed = completed;
}

void AchievementResource::SetIntStat(int32_t value)
{
    if (value != IntStat)
        changed_ = true;
    IntStat = value;
    TestTarget();
}

void AchievementResource::SetFltStat(float value)
{
    if (value != FltStat)
        changed_ = true;
    FltStat = value;
    TestTarget();
}

void AchievementResource::TestTarget()
{
    if (Completed)
        return;
    // Either target is enough, and a target of 0 or less, as by default, counts as none. With
    // TargetInt 10, an IntStat of 9 changes nothing and 10 completes; a later drop to 5 leaves it
    // completed.
    if ((TargetFlt > 0.0f && TargetFlt <= FltStat) || (TargetInt > 0 && IntStat >= TargetInt)) {
        Completed = true;
        changed_ = true;
    }
}

void AchievementResource::SetCompletedCB(const SValue& value, int)
{
    SetCompleted(value.ToBool());
}

void AchievementResource::SetIntStatCB(const SValue& value, int)
{
    SetIntStat(value.ToInt());
}

void AchievementResource::SetFltStatCB(const SValue& value, int)
{
    SetFltStat(value.ToFloat());
}

void AchievementResource::SetTextCB(const SValue&, int) {}
