// The achievements manager's counting rules: a kill by the local player, the end of a mission, the
// leaderboard upload and the start of a game of four players.
#include "engine/runtime/text/Format.h"
#include "game/characters/CreatureTypes.h"
#include "game/online/AchievementResource.h"
#include "game/online/AchievementsManager.h"
#include "game/online/LeaderboardResource.h"
#include "game/online/NetworkManager.h"
#include "game/players/Player.h"
#include "game/session/Game.h"
#include "platform/online/Client.h"

#include <cstdio>
#include <iterator>
#include <string>

using Tessaly::ScopedLock;

namespace {

// Also listed among the Martians in KillGroup, so such a kill counts for the group as well.
constexpr int32_t kMartianTeleporter = 20;
// The kill kinds of a burning kill, and of a melee kill.
bool IsFireKind(int32_t kind)
{
    return kind == 0 || kind == 1;
}
bool IsMeleeKind(int32_t kind)
{
    return kind == 7 || kind == 8;
}

// The kill group of a creature type: "Zombies", "Martians" or none.
const char* KillGroup(int32_t type)
{
    // A type not listed, such as 21 or 22, counts under its own name only.
    switch (type) {
    case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15:
    case 19: case 24: case 25: return "Zombies";
    case 16: case 17: case 18: case 20: case 23: case 26: case 27: return "Martians";
    default: return nullptr;
    }
}

constexpr int kScoredMissions = 9;
// Nine bits set, 2^9 - 1: one for each mission index from 0 to 8.
constexpr int32_t kAllCampaignMissions = 511;
// The campaign's three episodes: three mission bits each, and their achievements.
constexpr const char* kEpisodeAchievements[] = {"Achievement/Harvester", "Achievement/Gravedigger",
                                                "Achievement/Astronaut"};
// The heroes' mission statistics, by hero type - 96; the ninth hero has none.
constexpr const char* kHeroStats[] = {
    "Stat/Progress/MissionsCompleted/Comunist", "Stat/Progress/MissionsCompleted/American",
    "Stat/Progress/MissionsCompleted/English",  "Stat/Progress/MissionsCompleted/Chinese",
    "Stat/Progress/MissionsCompleted/Wolfy",    "Stat/Progress/MissionsCompleted/Frany",
    "Stat/Progress/MissionsCompleted/Mummy",    "Stat/Progress/MissionsCompleted/Vampy"};
// Only the first four entries of kHeroStats count for "Achievement/Royal_Flush".
constexpr int kRoyalFlushHeroes = 4;
// The campaigns' names in the score leaderboards' keys, by campaign (episode) number.
constexpr const char* kScoreBoardMaps[] = {"Farm", "Cemetery", "Mars"};

// The bit of a campaign mission index; none for a negative index.
uint32_t MissionBit(int32_t index)
{
    // Index 3 gives 8. The remainder keeps the shift inside the 32 bits, so index 32 gives the
    // same bit as index 0.
    return index < 0 ? 0u : 1u << (index % 32);
}

} // namespace

// Builds the statistics' names from the kill and adds 1 to each; a name without a resource is
// passed over by AddIntStat. The lock is held throughout, so the counter and the statistics change
// together.
void AchievementsManager::OnKill(int32_t creatureType, int32_t killKind, bool burning)
{
    ScopedLock lock(*this);
    ++killsSinceStore_;
    char key[96];
    // Both are needed: a fire kind on a creature that is not burning counts as a plain kill. A
    // burnt kill goes to "Stat/Burn" instead of "Stat/Kill" for its type, but its group is still
    // counted under "Stat/Kill".
    const bool burnt = burning && IsFireKind(killKind);
    std::snprintf(key, sizeof key, "Stat/%s/%s", burnt ? "Burn" : "Kill", CreatureTypeName(creatureType));
    AddIntStat(key, 1);
    if (const char* group = KillGroup(creatureType)) {
        std::snprintf(key, sizeof key, "Stat/Kill/%s", group);
        AddIntStat(key, 1);
        if (IsMeleeKind(killKind)) {
            std::snprintf(key, sizeof key, "Stat/KillsMelee/%s", group);
            AddIntStat(key, 1);
        }
    }
    const Game* game = Game::Instance();
    if (creatureType == kMartianTeleporter && game && game->IsSurvivalMode())
        UnlockAchievement("Achievement/Survival/KillTeleporter");
    // Asks for a store only once the count exceeds kKillsPerStore, so that not every kill causes
    // one. Store sets the count back to 0 as well.
    if (killsSinceStore_ > kKillsPerStore) {
        killsSinceStore_ = 0;
        SetStatsDirty();
    }
}

// A lost mission skips the counting, but its score is still uploaded and the statistics are still
// marked for a store.
void AchievementsManager::OnMissionEnd(bool won)
{
    Game* game = Game::Instance();
    if (won && game)
        CountMissionWon(*game);
    UploadLeaderboardScores();
    SetStatsDirty();
}

// The order matters: this mission's best score and progress bit are written first, because the
// campaign sum and the achievements below are worked out from the stored statistics.
void AchievementsManager::CountMissionWon(Game& game)
{
    const PlayerSlot& slot = game.GetSlot(game.GetLocalSlotIndex());
    char key[64];
    // Missions count from 0 in the game and from 1 in the keys: mission 0 is kept in
    // "Stat/Score/Mission_1".
    std::snprintf(key, sizeof key, "Stat/Score/Mission_%u", unsigned(game.GetCurrentMission() + 1));
    // Only a higher score replaces the best one, so replaying a mission never lowers it.
    if (AchievementResource* best = FindAchievement(key); best && slot.score > best->IntStat)
        best->SetIntStat(slot.score);
    float sum = 0.0f;
    for (int mission = 1; mission <= kScoredMissions; ++mission) {
        std::snprintf(key, sizeof key, "Stat/Score/Mission_%u", unsigned(mission));
        // A mission without a statistic adds 0.
        sum += float(IntStatOf(key));
    }
    const int32_t index = game.GetCurrentMapIndex();
    // The bit is merged in, so a mission won again changes nothing: progress 3 with index 2
    // becomes 7, and stays 7 the next time.
    SetCampaignProgress(IntStatOf("Stat/Progress/Campaign") | int32_t(MissionBit(index)));
    const int32_t progress = IntStatOf("Stat/Progress/Campaign");
    if (const AchievementResource* campaign = FindAchievement("Stat/Score/Campaign"); campaign && sum > float(campaign->IntStat))
        SetCampaignScore(sum);
    if (game.GetPlayerCount() == 4)
        AddIntStat("Stat/FullHouseGames", 1);
    if (progress == kAllCampaignMissions)
        UnlockAchievement("Achievement/Earths_Hero");
    // Each episode takes three neighbouring bits. Progress 56 (binary 111000) gives 0 for episode
    // 0 but 56 >> 3 = 7 for episode 1, which unlocks "Achievement/Gravedigger".
    for (int episode = 0; episode < 3; ++episode)
        if (((progress >> (3 * episode)) & 7) == 7)
            UnlockAchievement(kEpisodeAchievements[episode]);
    CountHeroMission(slot.creatureType, index);
    if (m_deaths == 0)
        UnlockAchievement("Achievement/Immortal");
    if (m_kind5Pickups == 0)
        UnlockAchievement("Achievement/Afraid_of_the_light");
    if (m_weaponPickups == 0)
        UnlockAchievement("Achievement/My_Back_Hurts");
    if (const Player* player = slot.GetPlayer(); player && !player->IsDeleted()) {
        // Without a maximum above 0 there is nothing to divide by, and any health above 0 counts
        // as full. 80 of 100 gives 0.8 and fails.
        const bool full = player->m_maxHealth > 0.0f ? player->Health / player->m_maxHealth >= 1.0f : player->Health > 0.0f;
        if (full)
            UnlockAchievement("Achievement/Flawless_Victory");
    }
    // A lone player has nobody to hurt, so at least two are required.
    if (m_friendlyDamage <= 0.0f && game.GetPlayerCount() > 1)
        UnlockAchievement("Achievement/Best_friend");
}

void AchievementsManager::CountHeroMission(int32_t heroType, int32_t missionIndex)
{
    if (heroType < kFirstPlayerType || heroType > kLastPlayerType)
        return;
    // Type 98 gives 2, the "English" statistic. A remainder of 8 lies past the end of the table,
    // so that hero has no statistic to update.
    const int hero = (heroType - kFirstPlayerType) % 9;
    if (hero < int(std::size(kHeroStats)))
        if (AchievementResource* stat = FindAchievement(kHeroStats[hero]))
            stat->SetIntStat(stat->IntStat | int32_t(MissionBit(missionIndex)));
    // Runs after the update above, so the mission just won counts. One of these heroes with a
    // statistic still at 0 ends the method before the unlock.
    for (int first = 0; first < kRoyalFlushHeroes; ++first)
        if (const AchievementResource* stat = FindAchievement(kHeroStats[first]); stat && stat->IntStat == 0)
            return;
    UnlockAchievement("Achievement/Royal_Flush");
}

// An empty name means that the current game has no leaderboard. In cooperative mode, campaign 1
// with mission 2 gives "Leaderboards/Score/Cemetery/2"; the campaign is checked against the table
// before it is used as index.
std::string AchievementsManager::LeaderboardName()
{
    const Game* game = Game::Instance();
    if (!game)
        return {};
    if (game->GameMode == GM_COOPERATIVE) {
        const int32_t campaign = game->GetCurrentEpisode();
        if (campaign < 0 || campaign >= int32_t(std::size(kScoreBoardMaps)))
            return {};
        return Tessaly::Format("Leaderboards/Score/%s/%u", kScoreBoardMaps[campaign],
                               unsigned(game->GetCurrentMission()));
    }
    if (game->IsSurvivalMode())
        return Tessaly::Format("Leaderboards/%s/%s", game->GameMode == GM_SURVIVAL ? "Survival" : "TimeAttack",
                               game->GetCurrentMap().name.c_str());
    return {};
}

void AchievementsManager::UploadLeaderboardScores()
{
    // Counted before the checks, so requests that upload nothing are included.
    ++uploadRequests_;
    // IsSteamAvailable has already found the network manager, so Instance can be used here without
    // a test.
    Online::Client* client = IsSteamAvailable() ? NetworkManager::Instance()->GetOnline() : nullptr;
    Game* game = Game::Instance();
    if (!client || !game)
        return;
    const std::string name = LeaderboardName();
    if (name.empty())
        return;
    const int32_t score = game->GetSlot(game->GetLocalSlotIndex()).score;
    ScopedLock lock(*this);
    for (Tessaly::Resource* resource : m_resources) {
        auto* board = dynamic_cast<LeaderboardResource*>(resource);
        // A board takes a score only once it is ready; one that is not is skipped, and the score
        // is not kept for later.
        if (board && name == board->GetName().c_str() && board->IsReady())
            client->UserStats()->UploadLeaderboardScore(board->GetBoard(), 1, score);
    }
}

// Counts the game and clears the counters, among them those that CountMissionWon reads for the
// achievements won without deaths, pickups or friendly damage.
void AchievementsManager::OnFullHouseStart()
{
    AddIntStat("Stat/FullHouseGames", 1);
    m_deaths = 0;
    m_kind5Pickups = 0;
    m_weaponPickups = 0;
    m_damageTaken = 0.0f;
    m_friendlyDamage = 0.0f;
}
