// Stand-in for statistics and achievements until online play exists: registered under
// "AchievementsManager", it unlocks nothing; it records the healing, the kills and the mission ends
// it is told of, keeps the mission's friendly-damage and damage-taken totals, the stats-dirty flag
// and integer statistics by name, set or added to (the campaign progress the menus read, the
// counts play adds to), the mission's counts of picked weapons and ultra charges, the achievement
// resources its callers create, and the leaderboard uploads asked for.
#pragma once
#include "engine/runtime/plugins/PluginNode.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// An achievement or statistic of the manager as the game reads it: whether it is completed and its
// two thresholds. The stand-in holds only those a caller created.
class AchievementResource {
public:
    virtual ~AchievementResource() = default;
    // Completed's setter.
    void SetAchieved(bool achieved) { Completed = achieved; }

    bool Completed = false;
    int32_t TargetInt = -1;
    float TargetFlt = -1.0f;
};

class AchievementsManager : public Tessaly::PluginNode {
    TESSALY_CLASS(AchievementsManager)

public:
    AchievementsManager();
    ~AchievementsManager() override;

    const char* GetTypeName() const override { return "AchievementsManager"; }
    int GetNodeKind() const override { return Tessaly::KIND_PLUGIN; }

    // Adds to the recorded integer statistic of that name (a missing one starts at 0).
    void AddToStat(const char* name, int32_t delta) { intStats_[name ? name : ""] += delta; }
    // Recorded integer statistics by name (none by default): set one, and read it when present.
    void SetIntStat(const char* name, int32_t value) { intStats_[name ? name : ""] = value; }
    bool GetIntStat(const char* name, int32_t& value) const;
    // Asks for an achievement by name: recorded (the latest kMaxRecorded names); the stand-in holds
    // no achievement, so the answer (achieved or not) is false.
    bool UnlockAchievement(const char* name);
    const std::vector<std::string>& GetUnlockRequests() const { return unlockRequests_; }
    static constexpr std::size_t kMaxRecorded = 64;

    // The resource of that name; null when the manager has none.
    AchievementResource* FindResource(const char* name);
    // The resource of that name, created when missing (the type key is not used by the stand-in).
    AchievementResource* GetOrCreate(const char* typeKey, const char* name);
    // Completed set through its setter, without a log line.
    void SetCompleted(AchievementResource* resource);
    // Leaderboard scores are uploaded: the stand-in counts the requests.
    void UploadLeaderboardScores() { ++leaderboardUploads_; }
    int32_t GetLeaderboardUploads() const { return leaderboardUploads_; }

    // The achievements manager of the process; null when none exists.
    static AchievementsManager* Instance();

    struct Kill {
        int32_t creatureType;
        int32_t damageType;
        bool burnt;
    };
    // Hit points the local player healed another player by (recorded as given, negative).
    void AddHpHealed(float amount) { healed_.push_back(amount); }
    void OnKill(int32_t creatureType, int32_t damageType, bool burnt) { kills_.push_back({creatureType, damageType, burnt}); }
    const std::vector<float>& GetHealed() const { return healed_; }
    const std::vector<Kill>& GetKills() const { return kills_; }

    // Statistics are stored at the next opportunity once marked.
    void SetStatsDirty() { statsDirty_ = true; }
    bool IsStatsDirty() const { return statsDirty_; }
    // The end of a mission (won or lost), as the stand-in records it (the latest 64).
    void OnMissionEnd(bool won);
    const std::vector<bool>& GetMissionEnds() const { return missionEnds_; }

    // Deaths of this machine's player (its local death counter).
    int32_t m_localDeaths = 0;
    // The mission's totals: damage the local player did to other players, and damage it took.
    float m_friendlyDamage = 0.0f;
    float m_damageTaken = 0.0f;
    // The mission's pickups of this machine's player: weapons, and ultra charges.
    int32_t m_pickedWeapons = 0;
    int32_t m_pickedUltraCharges = 0;

private:
    std::vector<float> healed_;
    std::vector<Kill> kills_;
    std::vector<std::string> unlockRequests_;
    std::map<std::string, int32_t> intStats_;
    std::vector<bool> missionEnds_;
    // Looked up by the name as given, without a copy.
    std::map<std::string, std::unique_ptr<AchievementResource>, std::less<>> resources_;
    int32_t leaderboardUploads_ = 0;
    bool statsDirty_ = false;
};
