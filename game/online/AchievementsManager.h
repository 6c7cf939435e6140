// The statistics, achievements and leaderboards of this machine's user ("AchievementsManager",
// resource type "Achievements"): AchievementResource and LeaderboardResource masters read from
// "resources/Achievements.xml", changed through the value operations and the counting rules of
// play (kills, mission ends, pick-ups, ...). Online (the network manager signed in with a valid
// id) it fetches the user's values from the service, sends the changed ones back when a store is
// requested, finds the leaderboards and uploads scores; the callbacks run inside the client's
// RunCallbacks. Offline it keeps the values in "stats.txt" in the settings folder, read when all
// plug-ins have started and written by every store and at shutdown. A name the resource file
// does not define is skipped by every operation. Main thread only; the manager's lock guards the
// resource list.
#pragma once
#include "engine/resource/ResourceManager.h"
#include "platform/online/Callbacks.h"
#include "platform/online/StatsFile.h"

#include <cstdint>
#include <string>
#include <vector>

class AchievementResource;
class Game;

class AchievementsManager : public Tessaly::EntityResourceManager {
    TESSALY_CLASS(AchievementsManager)

public:
    // Kills counted since the last store above which a store is requested.
    static constexpr int32_t kKillsPerStore = 40;

    AchievementsManager();
    ~AchievementsManager() override;
    // The achievements manager of the process; null when none exists.
    static AchievementsManager* Instance();

    // The resource-manager members, then the script methods "RequestUserStats" and "StoreStats".
    void RegisterMembers(const char* key) override;
    // Registers AchievementResourceInstance, AchievementResource and LeaderboardResource.
    void RegisterPlugins() override;
    int GetNodeKind() const override { return Tessaly::KIND_PLUGIN; }
    const char* GetTypeName() const override { return "AchievementsManager"; }
    const char* GetResourceType() const override { return "Achievements"; }
    bool HasResourceFile() const override { return true; }
    // Becomes the process's manager, reads the resource file and clears the game id, the kill
    // count and the received flag.
    void Start() override;
    // Online: the callbacks, the request for the user's values and the leaderboard searches.
    // Offline: the values of "stats.txt" (a missing file is no error).
    void onAllPluginsInit() override;
    // The store a request waits for, then the resource-manager step.
    void Update() override;
    // The last store, when one is requested (offline the file is written in any case), then the
    // resources go. Here rather than when all plug-ins have stopped: by then the resources are
    // gone and the network manager has signed out.
    void Stop() override;
    // The callbacks go.
    void Uninit() override;

    // The resource of that name when it is an AchievementResource; null otherwise.
    AchievementResource* FindAchievement(const char* name);
    // IntStat of the integer statistic (Type 2) of that name; false when there is none.
    bool ReadIntStat(const char* name, int32_t& value);

    // Value operations: each does nothing for a name that is missing or no AchievementResource.
    // IntStat + delta through its setter; false when the resource is missing.
    bool AddIntStat(const char* name, int32_t delta);
    // "Stat/HpHealed" FltStat + amount.
    void AddHpHealed(float amount);
    // "Stat/Progress/Campaign" IntStat = value.
    void SetCampaignProgress(int32_t value);
    // "Stat/Score/Campaign" FltStat = value.
    void SetCampaignScore(float value);
    // Completes the achievement when it is not yet; answers Completed (false when missing).
    bool UnlockAchievement(const char* name);
    // The attribute setters with plain values (nothing for a null resource).
    void SetCompleted(AchievementResource* resource);
    void SetIntValue(AchievementResource* resource, int32_t value);
    void SetFloatValue(AchievementResource* resource, float value);
    // Signed in to the service with a valid id (the network manager's pair of flags).
    bool IsSteamAvailable() const;

    // The final blow of the local player: the kill statistics of the victim's type and group, and a
    // store requested every 41st kill.
    void OnKill(int32_t creatureType, int32_t killKind, bool burning);
    // The objective system ended the mission: when won, the mission's statistics and achievements;
    // in any case the leaderboard upload and a store request.
    void OnMissionEnd(bool won);
    // The local slot's score onto the current map's leaderboard (online only; campaign and survival
    // modes only).
    void UploadLeaderboardScores();
    // The board the current game's score goes to: in the cooperative mode the campaign's name
    // ("Farm", "Cemetery", "Mars" for campaigns 0-2) and the mission; in the survival modes the
    // current map's name. Empty when the game uploads to none.
    static std::string LeaderboardName();
    // How often an upload was asked for since the manager was made, whether or not one could be sent.
    int32_t GetUploadRequests() const { return uploadRequests_; }
    // A game of four players begins: "Stat/FullHouseGames" + 1 and the mission counters zeroed.
    void OnFullHouseStart();

    // Requests a store: it runs at the next Update once the values were received.
    void SetStatsDirty() { storeRequested_ = true; }
    bool IsStatsDirty() const { return storeRequested_; }
    bool IsStatsReceived() const { return statsReceived_; }
    int32_t GetKillsSinceStore() const { return killsSinceStore_; }
    // The statistics file of the offline mode: "stats.txt" in the settings folder.
    static std::string OfflineFilePath();

    Tessaly::SValue RequestUserStats_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue StoreStats_f(int argc, Tessaly::SValue* argv);

    // The mission counters, zeroed at start and when a game of four players begins.
    int32_t m_deaths = 0;
    int32_t m_kind5Pickups = 0;
    int32_t m_weaponPickups = 0;
    // Damage the local player took, and dealt to other players.
    float m_damageTaken = 0.0f;
    float m_friendlyDamage = 0.0f;

private:
    void OnStatsReceived(const Online::UserStatsReceived& received);
    void OnStatsStored(const Online::UserStatsStored& stored);
    void OnAchievementStored(const Online::UserAchievementStored& stored);
    // Sends the changed values, and "Achievement/WTF" when the kill statistics reach their
    // thresholds; online the service is asked to store them when anything changed, offline the
    // file is written.
    void Store();
    // Completes "Achievement/WTF" when the three kill statistics reached their thresholds; true
    // when that changed it.
    bool TestKillThresholds();
    void ReadOfflineFile();
    void WriteOfflineFile();
    // The statistics and achievements of a won mission.
    void CountMissionWon(Game& game);
    // The hero's bit of the mission, then "Achievement/Royal_Flush" when the first four heroes
    // that have a statistic each won a mission.
    void CountHeroMission(int32_t heroType, int32_t missionIndex);
    // IntStat of that name, 0 when missing.
    int32_t IntStatOf(const char* name);
    // Every listed AchievementResource, under the lock the caller holds.
    std::vector<AchievementResource*> Achievements();

    Online::CallbackHandle onStatsReceived_;
    Online::CallbackHandle onStatsStored_;
    Online::CallbackHandle onAchievementStored_;
    uint64_t gameId_ = 0;
    int32_t killsSinceStore_ = 0;
    bool statsReceived_ = false;
    bool storeRequested_ = false;
    // Offline: the values are kept in the file, whose entries (those of keys no resource names
    // too) are held here between a read and a write.
    bool offline_ = false;
    std::vector<Online::StatEntry> offlineEntries_;
    int32_t uploadRequests_ = 0;
};
