// One statistic or achievement of the achievements manager ("AchievementResource"): its kind
// (Type), its key on the online service (DbKey), the texts the service gives an achievement, the
// completed flag with its targets, and the current values. The changed flag says that the value
// differs from what the service holds. Setting IntStat or FltStat runs the target test: a target
// above 0 reached completes the resource. The instance class carries nothing of its own.
#pragma once
#include "engine/resource/EntityResource.h"

#include <cstddef>
#include <cstdint>

class AchievementResource : public Tessaly::EntityResource {
    TESSALY_CLASS(AchievementResource)

public:
    // 0 and 1 achievement, 2 integer statistic, 3 float statistic, 4 average-rate statistic; other
    // values are neither read from nor written to the service.
    enum Kind : uint32_t { ACHIEVEMENT = 0, ACHIEVEMENT_ALT = 1, INT_STAT = 2, FLOAT_STAT = 3, AVERAGE_RATE = 4 };
    static constexpr std::size_t kMaxDisplayName = 127;
    static constexpr std::size_t kMaxDescription = 255;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "AchievementResource"; }
    const char* GetInstanceTypeKey() const override { return "AchievementResourceInstance"; }

    bool IsAchievement() const { return Type == ACHIEVEMENT || Type == ACHIEVEMENT_ALT; }
    // Types 0-4: kept on the service.
    bool IsKept() const { return Type <= AVERAGE_RATE; }

    // The setters of the attributes: each stores the value and sets the changed flag when it
    // differs; the statistics' setters then run the target test.
    void SetCompleted(bool completed);
    void SetIntStat(int32_t value);
    void SetFltStat(float value);
    // Completes the resource (and marks it changed) when a target above 0 is reached.
    void TestTarget();

    bool IsChanged() const { return changed_; }
    void SetChanged(bool changed) { changed_ = changed; }

    void SetCompletedCB(const SValue& value, int index);
    void SetIntStatCB(const SValue& value, int index);
    void SetFltStatCB(const SValue& value, int index);
    // DisplayName and Description take any value without further effect.
    void SetTextCB(const SValue& value, int index);

    uint32_t Type = ACHIEVEMENT;
    EngineString DbKey;
    EngineString DisplayName;
    EngineString Description;
    bool Completed = false;
    int32_t TargetInt = -1;
    float TargetFlt = -1.0f;
    int32_t IntStat = 0;
    float FltStat = 0.0f;
    float Average = 0.0f;
    float Denominator = 1.0f;

private:
    bool changed_ = false;
};

class AchievementResourceInstance : public Tessaly::EntityResourceInstance {
    TESSALY_CLASS(AchievementResourceInstance)

public:
    const char* GetTypeName() const override { return "AchievementResourceInstance"; }
};
