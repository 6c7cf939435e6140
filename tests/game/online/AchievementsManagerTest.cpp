// The achievements manager in the game session at frames of 1/60 s: the resources' target test and
// value operations, the kill and mission-end rules, the offline statistics file across a restart of
// the manager, and, signed in to the test process's online service, the receive, the store by
// Type, the kill thresholds, the leaderboard searches and uploads and callbacks of another game.
#include "game/online/LeaderboardResource.h"
#include "platform/online/StatsFile.h"
#include "tests/game/online/GameIdentity.h"
#include "tests/game/session/GameSessionFixture.h"
#include "tests/support/AchievementStats.h"

#include <cinttypes>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;

using TestSupport::IntStat;
using TestSupport::IsCompleted;
using TestSupport::MakeAchievement;

class Achievements : public GamePlayers {
protected:
    // The instance is looked up on every call rather than kept in a member. Being static, it can
    // be called from lambdas that capture nothing, such as the one in Received.
    static AchievementsManager& Manager() { return *AchievementsManager::Instance(); }
    // The pointer from MakeAchievement is dereferenced without a check, so a test gets a reference
    // it can set fields on at once, such as DbKey or Denominator.
    static AchievementResource& Make(const char* name, uint32_t type = AchievementResource::INT_STAT)
    {
        return *MakeAchievement(Manager(), name, type);
    }
    // A resource as the service left it: value 0, not completed, not changed.
    static AchievementResource& Fresh(const char* name, uint32_t type = AchievementResource::INT_STAT)
    {
        // Tests ask for the same name again in their loops, so the values left by an earlier case
        // are wiped here. The fields are written directly, which bypasses the manager's setters.
        // TargetInt and TargetFlt are not reset: a case that depends on a target sets it itself.
        AchievementResource& resource = Make(name, type);
        resource.IntStat = 0;
        resource.FltStat = 0.0f;
        resource.Completed = false;
        resource.SetChanged(false);
        return resource;
    }
    // One frame of 1/60 s: a requested store runs.
    void Step() { Frame(kFrameSeconds); }
};

// ---- Resources and value operations ------------------------------------------------------------

TEST_F(Achievements, TheTargetTestCompletesAtATargetAboveZeroAndMarksTheResourceChanged)
{
    // Each case changes one of the two values, so the changed flag can come from that setter
    // alone. The integer cases pass 0.0 to the float setter, which Fresh already set, and the
    // float cases go from 0 to 0 in the integer. A target of -1 or 0 completes nothing, even when
    // the value is 1000.
    struct Case {
        const char* what;
        int32_t targetInt;
        float targetFlt;
        int32_t intBefore, intAfter;
        float fltAfter;
        bool completed;
    } cases[] = {
        {"int target reached", 5, -1.0f, 4, 5, 0.0f, true},
        {"int target not reached", 5, -1.0f, 3, 4, 0.0f, false},
        {"int target -1 never completes", -1, -1.0f, 4, 1000, 0.0f, false},
        {"int target 0 never completes", 0, -1.0f, 4, 5, 0.0f, false},
        {"float target reached exactly", -1, 2.5f, 0, 0, 2.5f, true},
        {"float target not reached", -1, 2.5f, 0, 0, 2.4f, false},
    };
    for (const Case& c : cases) {
        AchievementResource& resource = Fresh("Achievement/Test/Target", AchievementResource::ACHIEVEMENT);
        resource.TargetInt = c.targetInt;
        resource.TargetFlt = c.targetFlt;
        // The start value goes in directly, so that the step to intAfter is the one the manager
        // judges: from 4 to 5 with target 5 completes, from 3 to 4 does not.
        resource.IntStat = c.intBefore;
        Manager().SetIntValue(&resource, c.intAfter);
        Manager().SetFloatValue(&resource, c.fltAfter);
        EXPECT_EQ(resource.Completed, c.completed) << c.what;
        EXPECT_TRUE(resource.IsChanged()) << c.what;
    }
    // Set through the attribute, as scripts and the resource file set it.
    AchievementResource& resource = Fresh("Achievement/Test/Target", AchievementResource::ACHIEVEMENT);
    resource.TargetInt = 3;
    // The attribute path has to run the same target test as SetIntValue: with TargetInt 3 the step
    // from 0 to 3 completes the resource.
    Scriptable::SetAttributeValue(SValue(3), &resource, "IntStat", 0);
    EXPECT_TRUE(resource.Completed);
    // The same value again marks nothing.
    resource.SetChanged(false);
    // The flag marks a difference, not a call: the value is still at its target, yet writing 3
    // over 3 leaves the resource unchanged.
    Manager().SetIntValue(&resource, 3);
    EXPECT_FALSE(resource.IsChanged());
}

TEST_F(Achievements, ValueOperationsChangeTheirResourceAndSkipMissingNames)
{
    AchievementResource& healed = Fresh("Stat/HpHealed", AchievementResource::FLOAT_STAT);
    // The amounts add up across calls: 12.5 and 0.5 give 13.
    Manager().AddHpHealed(12.5f);
    Manager().AddHpHealed(0.5f);
    EXPECT_FLOAT_EQ(healed.FltStat, 13.0f);
    EXPECT_TRUE(healed.IsChanged());
    AchievementResource& progress = Fresh("Stat/Progress/Campaign");
    // Progress is a mask with one bit per campaign mission, and 0x15 stands for the missions at
    // indices 0, 2 and 4. The value is handed over whole, as a mask.
    Manager().SetCampaignProgress(0x15);
    EXPECT_EQ(progress.IntStat, 0x15);
    AchievementResource& campaign = Fresh("Stat/Score/Campaign", AchievementResource::FLOAT_STAT);
    Manager().SetCampaignScore(700.0f);
    EXPECT_FLOAT_EQ(campaign.FltStat, 700.0f);
    AchievementResource& picked = Fresh("Stat/Weapons/PickedCount");
    // A negative amount is accepted and subtracts: 3 and then -1 leave 2. The result says that the
    // name was found.
    EXPECT_TRUE(Manager().AddIntStat("Stat/Weapons/PickedCount", 3));
    EXPECT_TRUE(Manager().AddIntStat("Stat/Weapons/PickedCount", -1));
    EXPECT_EQ(picked.IntStat, 2);
    AchievementResource& combo = Fresh("Achievement/Combo_Enthusiast", AchievementResource::ACHIEVEMENT);
    EXPECT_TRUE(Manager().UnlockAchievement("Achievement/Combo_Enthusiast"));
    EXPECT_TRUE(combo.Completed && combo.IsChanged());
    // Unlocking a completed achievement changes nothing.
    combo.SetChanged(false);
    // The result is true although nothing was left to unlock: it reports that the achievement
    // exists. The changed flag, cleared just before, shows that nothing was marked.
    EXPECT_TRUE(Manager().UnlockAchievement("Achievement/Combo_Enthusiast"));
    EXPECT_FALSE(combo.IsChanged());
    // Missing names and resources of another class.
    EXPECT_FALSE(Manager().AddIntStat("Stat/Not/Defined", 1));
    EXPECT_FALSE(Manager().UnlockAchievement("Achievement/Not/Defined"));
    // A name of this form belongs to a LeaderboardResource, which FindResource returns in the
    // online tests. FindAchievement gives null for another class as well as for an unknown name,
    // so UnlockAchievement fails the same way below.
    EXPECT_EQ(Manager().FindAchievement("Leaderboards/Survival/survival"), nullptr);
    EXPECT_FALSE(Manager().UnlockAchievement("Leaderboards/Survival/survival"));
    // There is no value to compare afterwards: the check is that a null resource is ignored and
    // the call returns.
    Manager().SetIntValue(nullptr, 1);
    EXPECT_EQ(Manager().FindAchievement("Stat/Not/Defined"), nullptr);
}

// ---- Kills -------------------------------------------------------------------------------------

TEST_F(Achievements, AKillCountsItsTypeItsGroupAndItsMeleeKind)
{
    // Every case compares all of these names, not just those it expects to grow, so a kill
    // credited to a wrong type or group shows up too.
    const char* const counted[] = {"Stat/Kill/Zombie_Chicken", "Stat/Burn/Zombie_Chicken", "Stat/Kill/Zombies",
                                   "Stat/KillsMelee/Zombies", "Stat/Kill/Martian_Pod", "Stat/Burn/Martian_Pod",
                                   "Stat/Kill/Martians", "Stat/KillsMelee/Martians", "Stat/Kill/Hostage_Minita"};
    // Type 12 is the chicken, 23 the pod and 4 the hostage. A burning victim killed by kind 0 or 1
    // counts under Burn instead of Kill, while its group total grows either way. Kinds 7 and 8
    // also add to the group's melee count. For example type 12, kind 1, burning adds 1 to
    // Stat/Burn/Zombie_Chicken and to Stat/Kill/Zombies and leaves Stat/Kill/Zombie_Chicken alone.
    struct Case {
        int32_t type, kind;
        bool burning;
        std::vector<const char*> added;
    } cases[] = {
        {12, 1, true, {"Stat/Burn/Zombie_Chicken", "Stat/Kill/Zombies"}},
        {12, 0, true, {"Stat/Burn/Zombie_Chicken", "Stat/Kill/Zombies"}},
        {12, 2, true, {"Stat/Kill/Zombie_Chicken", "Stat/Kill/Zombies"}},  // burning, but no fire kind
        {12, 1, false, {"Stat/Kill/Zombie_Chicken", "Stat/Kill/Zombies"}},
        {12, 7, false, {"Stat/Kill/Zombie_Chicken", "Stat/Kill/Zombies", "Stat/KillsMelee/Zombies"}},
        {12, 9, false, {"Stat/Kill/Zombie_Chicken", "Stat/Kill/Zombies"}},
        {23, 8, false, {"Stat/Kill/Martian_Pod", "Stat/Kill/Martians", "Stat/KillsMelee/Martians"}},
        {23, 0, true, {"Stat/Burn/Martian_Pod", "Stat/Kill/Martians"}},
        {4, 7, false, {"Stat/Kill/Hostage_Minita"}},  // neither group
    };
    for (const char* name : counted)
        Fresh(name);
    for (const Case& c : cases) {
        // The statistics are reset once before the loop and then keep growing, so each case is
        // judged by the difference from this snapshot.
        std::vector<int32_t> before;
        for (const char* name : counted)
            before.push_back(IntStat(Manager(), name));
        Manager().OnKill(c.type, c.kind, c.burning);
        for (std::size_t i = 0; i < std::size(counted); ++i) {
            // The string_view makes find compare characters. Two const char pointers would be
            // compared by address, which equal literals need not share.
            const bool added = std::find(c.added.begin(), c.added.end(), std::string_view(counted[i])) != c.added.end();
            EXPECT_EQ(IntStat(Manager(), counted[i]) - before[i], added ? 1 : 0)
                << counted[i] << " after type " << c.type << " kind " << c.kind << " burning " << c.burning;
        }
    }
}

TEST_F(Achievements, TheTeleportersKillCountsInSurvivalAndThe41stKillRequestsAStore)
{
    const struct {
        int32_t mode;
        bool unlocked;
    } modes[] = {{GM_COOPERATIVE, false}, {GM_SURVIVAL, true}, {GM_TIMED_SURVIVAL, true}};
    for (const auto& m : modes) {
        // Renewed for each mode, as a completion from one mode would otherwise carry over to the
        // next.
        AchievementResource& teleporter = Fresh("Achievement/Survival/KillTeleporter", AchievementResource::ACHIEVEMENT);
        game->GameMode = m.mode;
        // Type 20 is the one that unlocks this achievement. The same kill is repeated in each
        // mode, so the mode alone decides the result.
        Manager().OnKill(20, 2, false);
        EXPECT_EQ(teleporter.Completed, m.unlocked) << m.mode;
    }
    game->GameMode = GM_COOPERATIVE;
    // The three kills above have already been counted. Running a store first puts the counter at
    // 0, which makes the 40 and 41 below exact.
    Manager().SetStatsDirty();
    Step();  // the store starts the kill count again
    ASSERT_FALSE(Manager().IsStatsDirty());
    ASSERT_EQ(Manager().GetKillsSinceStore(), 0);
    for (int kill = 1; kill <= 40; ++kill)
        Manager().OnKill(5, 2, false);
    // Forty kills are still one short of a request, so the limit has to be passed and not just
    // reached.
    EXPECT_FALSE(Manager().IsStatsDirty());
    Manager().OnKill(5, 2, false);
    EXPECT_TRUE(Manager().IsStatsDirty());
    // The counter restarts with the request itself: no frame has run yet, so the store has not.
    EXPECT_EQ(Manager().GetKillsSinceStore(), 0);
}

// ---- Mission end -------------------------------------------------------------------------------

TEST_F(Achievements, AWonMissionSetsItsBitsScoresHeroStatisticsAndAchievements)
{
    // All ten are checked after each case, so an achievement that unlocks without being listed in
    // the case fails as well.
    const char* const achievements[] = {"Achievement/Earths_Hero",       "Achievement/Harvester",
                                        "Achievement/Gravedigger",       "Achievement/Astronaut",
                                        "Achievement/Royal_Flush",       "Achievement/Immortal",
                                        "Achievement/Afraid_of_the_light", "Achievement/My_Back_Hurts",
                                        "Achievement/Flawless_Victory",  "Achievement/Best_friend"};
    // The order follows the creature types: 96 is the first entry and 99 the last. Type 104 has no
    // entry here, so a win with it must leave these four untouched.
    const char* const heroes[] = {"Stat/Progress/MissionsCompleted/Comunist",
                                  "Stat/Progress/MissionsCompleted/American",
                                  "Stat/Progress/MissionsCompleted/English",
                                  "Stat/Progress/MissionsCompleted/Chinese"};
    // A win sets bit mapIndex in the campaign's and the hero's statistics: 0x1c7 with index 4
    // (0x10) becomes 0x1d7. Three bits make an episode. In 0x1d7 the groups 0x7 and 0x1c0 are full
    // and unlock Harvester and Astronaut, while 0x38 lacks two bits and keeps Gravedigger back.
    // Earths_Hero takes all nine bits, 0x1ff.
    struct Case {
        const char* what;
        bool won;
        int32_t mapIndex;
        int32_t progressBefore, progressAfter;
        int32_t hero;
        // Royal_Flush needs a mission from each of the four heroes: {1, 1, 1, 0} becomes {1, 1, 1,
        // 4} when type 99 wins map index 2. The same start with type 104 changes nothing and
        // unlocks nothing.
        std::vector<int32_t> heroesBefore, heroesAfter;  // the first four heroes' statistics
        // At 0 a won mission gives Immortal, Afraid_of_the_light and My_Back_Hurts, and at 1 none
        // of them. The counters move together, so these cases do not tell which counter belongs to
        // which achievement.
        int32_t counters;  // deaths, kind-5 and weapon pick-ups alike
        // Best_friend is gained by two players with no friendly damage. It is missed by a player
        // alone with the same 0, and by four players with 0.5.
        float friendlyDamage;
        int32_t players;
        bool fullHealth;
        // The best score can only rise: 500 replaces 300, while 200 leaves 300 standing. A lost
        // mission does not record its 500 either.
        int32_t score, bestBefore, bestAfter;  // "Stat/Score/Mission_1" (map 0's mission)
        int32_t fullHouse;                    // "Stat/FullHouseGames" gained
        std::vector<const char*> unlocked;
    } cases[] = {
        {"mission index 4 of 0x1c7", true, 4, 0x1c7, 0x1d7, 96, {0, 0, 0, 0}, {0x10, 0, 0, 0}, 1, 5.0f, 1, false, 0, 0, 0,
         0, {"Achievement/Harvester", "Achievement/Astronaut"}},
        {"the ninth mission", true, 8, 0xff, 0x1ff, 97, {0, 0, 0, 0}, {0, 0x100, 0, 0}, 1, 0.0f, 1, false, 0, 0, 0, 0,
         {"Achievement/Earths_Hero", "Achievement/Harvester", "Achievement/Gravedigger", "Achievement/Astronaut"}},
        {"a clean win of two", true, 0, 0, 1, 98, {0, 0, 0, 0}, {0, 0, 1, 0}, 0, 0.0f, 2, true, 500, 300, 500, 0,
         {"Achievement/Immortal", "Achievement/Afraid_of_the_light", "Achievement/My_Back_Hurts",
          "Achievement/Flawless_Victory", "Achievement/Best_friend"}},
        {"alone, a lower score", true, 0, 0, 1, 98, {0, 0, 0, 0}, {0, 0, 1, 0}, 0, 0.0f, 1, false, 200, 300, 300, 0,
         {"Achievement/Immortal", "Achievement/Afraid_of_the_light", "Achievement/My_Back_Hurts"}},
        {"four, a friend hurt", true, 1, 0, 2, 98, {0, 0, 0, 0}, {0, 0, 2, 0}, 1, 0.5f, 4, false, 0, 0, 0, 1, {}},
        {"the fourth hero's first", true, 2, 0, 4, 99, {1, 1, 1, 0}, {1, 1, 1, 4}, 1, 1.0f, 1, false, 0, 0, 0, 0,
         {"Achievement/Royal_Flush"}},
        {"the ninth hero has none", true, 2, 0, 4, 104, {1, 1, 1, 0}, {1, 1, 1, 0}, 1, 1.0f, 1, false, 0, 0, 0, 0, {}},
        {"a lost mission", false, 4, 0x1c7, 0x1c7, 96, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0.0f, 2, true, 500, 300, 300, 0, {}},
    };
    // Nine cooperative maps: the campaign's missions 0-2 of three episodes.
    ASSERT_TRUE(StartScriptRan());
    // The list is passed as pairs, the name at the odd index and the mode letters at the even one,
    // so i = 9 fills m[17] and m[18]. All nine share one name: the position in the list decides
    // the mission.
    Run("local m = Struct() for i = 1, 9 do m[2 * i - 1] = 'test' m[2 * i] = 'C' end gGame.SetMapList(m)");
    ASSERT_EQ(game->GetMapList().size(), 9u);
    Player* player = Spawn(0, 640);
    ASSERT_NE(player, nullptr);
    PlayerSlot& slot = game->GetSlot(game->GetLocalSlotIndex());
    // The hero, score and health of each case are put on slot 0, so slot 0 has to be the local
    // one.
    ASSERT_EQ(&slot, &game->GetSlot(0));
    game->GameMode = GM_COOPERATIVE;
    for (const Case& c : cases) {
        for (const char* name : achievements)
            Fresh(name, AchievementResource::ACHIEVEMENT);
        for (std::size_t i = 0; i < std::size(heroes); ++i)
            Fresh(heroes[i]).IntStat = c.heroesBefore[i];
        Fresh("Stat/Progress/Campaign").IntStat = c.progressBefore;
        Fresh("Stat/Score/Mission_1").IntStat = c.bestBefore;
        AchievementResource& campaign = Fresh("Stat/Score/Campaign", AchievementResource::FLOAT_STAT);
        // This statistic is not reset between cases, so its value is kept here and the gain is
        // compared.
        const int32_t fullHouse = IntStat(Manager(), "Stat/FullHouseGames");
        game->SetCurrentMapIndex(c.mapIndex);
        ASSERT_EQ(game->GetCurrentMapIndex(), c.mapIndex) << c.what;
        slot.creatureType = c.hero;
        slot.score = c.score;
        // The other slots are filled with types 97 to 99 up to the wanted number, and the rest are
        // emptied. With 2 players only slot 1 is taken. Since the types are written straight into
        // the slots, the players are counted anew afterwards.
        for (int other = 1; other < 4; ++other)
            game->GetSlot(other).creatureType = other < c.players ? 96 + other : kEmptySlotType;
        game->CountPlayers();
        // The previous case ended with a store request. This frame lets it run, so that the dirty
        // flag seen after OnMissionEnd can come from this case alone.
        Step();
        ASSERT_FALSE(Manager().IsStatsDirty());
        player->m_maxHealth = 100.0f;
        player->Health = c.fullHealth ? 100.0f : 99.0f;
        // Health, counters and friendly damage are set after the frame, so nothing the frame does
        // can alter them before the mission ends.
        Manager().m_deaths = Manager().m_kind5Pickups = Manager().m_weaponPickups = c.counters;
        Manager().m_friendlyDamage = c.friendlyDamage;

        Manager().OnMissionEnd(c.won);
        // A lost mission asks for a store too, although it changes none of the values checked
        // below.
        EXPECT_TRUE(Manager().IsStatsDirty()) << c.what;
        EXPECT_EQ(IntStat(Manager(), "Stat/Progress/Campaign"), c.progressAfter) << c.what;
        for (std::size_t i = 0; i < std::size(heroes); ++i)
            EXPECT_EQ(IntStat(Manager(), heroes[i]), c.heroesAfter[i]) << c.what << " " << heroes[i];
        for (const char* name : achievements) {
            const bool expected = std::find(c.unlocked.begin(), c.unlocked.end(), std::string_view(name)) != c.unlocked.end();
            EXPECT_EQ(IsCompleted(Manager(), name), expected) << c.what << " " << name;
        }
        EXPECT_EQ(IntStat(Manager(), "Stat/Score/Mission_1"), c.bestAfter) << c.what;
        // The campaign score is the sum of the best mission scores once a mission is won.
        EXPECT_FLOAT_EQ(campaign.FltStat, c.won ? float(c.bestAfter) : 0.0f) << c.what;
        EXPECT_EQ(IntStat(Manager(), "Stat/FullHouseGames") - fullHouse, c.fullHouse) << c.what;
    }
}

TEST_F(Achievements, AGameOfFourPlayersCountsAFullHouseAndZeroesTheMissionCounters)
{
    for (int players : {3, 4}) {
        // The first pass leaves a started game behind, so each pass goes back to the menu before
        // it calls gGame.Start().
        game->ChangeState(GS_MENU);
        const int32_t fullHouse = IntStat(Manager(), "Stat/FullHouseGames");
        // Every counter starts above 0, so one that was zeroed can be told from one left alone.
        // With three players the counters must stay at 2 and 3.0: the zeroing goes together with
        // the full house.
        Manager().m_deaths = Manager().m_kind5Pickups = Manager().m_weaponPickups = 2;
        Manager().m_damageTaken = Manager().m_friendlyDamage = 3.0f;
        for (int slot = 0; slot < 4; ++slot)
            game->GetSlot(slot).creatureType = slot < players ? 96 + slot : kEmptySlotType;
        Run("gGame.Start()");
        const bool zeroed = players == 4;
        EXPECT_EQ(IntStat(Manager(), "Stat/FullHouseGames") - fullHouse, zeroed ? 1 : 0) << players;
        EXPECT_EQ(Manager().m_deaths, zeroed ? 0 : 2) << players;
        EXPECT_EQ(Manager().m_kind5Pickups, zeroed ? 0 : 2) << players;
        EXPECT_EQ(Manager().m_weaponPickups, zeroed ? 0 : 2) << players;
        EXPECT_EQ(Manager().m_damageTaken, zeroed ? 0.0f : 3.0f) << players;
        EXPECT_EQ(Manager().m_friendlyDamage, zeroed ? 0.0f : 3.0f) << players;
    }
}

// ---- Offline: the statistics file ---------------------------------------------------------------

// Kill statistics near the "Achievement/WTF" thresholds; the store (offline: the file) unlocks it
// only once all three are reached.
// The score boards are named after the campaign and its mission; the survival ones after the map.
TEST_F(Achievements, TheBoardNameFollowsTheCampaignTheMissionAndTheMode)
{
    ASSERT_TRUE(StartScriptRan());
    // The tenth entry, index 9, is the one for survival and timed survival. Its name differs from
    // the nine campaign entries so that a board named after the map can be recognised.
    Run("local m = Struct() for i = 1, 9 do m[2 * i - 1] = 'test' m[2 * i] = 'C' end "
        "m[19] = 'arena' m[20] = 'ST' gGame.SetMapList(m)");
    ASSERT_EQ(game->GetMapList().size(), 10u);
    // In the campaign the index gives an episode and a mission within it, three to an episode:
    // index 3 is Cemetery/0 and index 8 is Mars/2. The map's own name plays no part there, while
    // the survival boards use nothing else. A mode without boards gives an empty name.
    const struct Case {
        int32_t mode, mapIndex;
        const char* board;
    } cases[] = {
        {GM_COOPERATIVE, 0, "Leaderboards/Score/Farm/0"},     {GM_COOPERATIVE, 1, "Leaderboards/Score/Farm/1"},
        {GM_COOPERATIVE, 3, "Leaderboards/Score/Cemetery/0"}, {GM_COOPERATIVE, 8, "Leaderboards/Score/Mars/2"},
        {GM_SURVIVAL, 9, "Leaderboards/Survival/arena"},       {GM_TIMED_SURVIVAL, 9, "Leaderboards/TimeAttack/arena"},
        {GM_DEATHMATCH, 0, ""},
    };
    for (const Case& c : cases) {
        game->GameMode = c.mode;
        game->SetCurrentMapIndex(c.mapIndex);
        EXPECT_EQ(AchievementsManager::LeaderboardName(), c.board) << c.mode << " " << c.mapIndex;
    }
}

// Every board of the sample data takes the scores of some mode on some entry of the start script's
// map list.
TEST_F(Achievements, EverySampleBoardIsReachedFromTheSampleMapList)
{
    ASSERT_TRUE(StartScriptRan());
    std::set<std::string> reached;
    for (int32_t mode : {GM_COOPERATIVE, GM_DEATHMATCH, GM_TEAM_DEATHMATCH, GM_CTF, GM_SURVIVAL, GM_TIMED_SURVIVAL}) {
        game->GameMode = mode;
        for (std::size_t i = 0; i < game->GetMapList().size(); ++i) {
            // The mask holds one bit per mode number. Entries not offered in this mode are
            // skipped, so a board does not count as reached through a combination the map list
            // does not allow.
            if ((game->GetMapList()[i].modeMask & (1u << mode)) == 0)
                continue;
            game->SetCurrentMapIndex(int32_t(i));
            // The set absorbs repeats, and the empty names of modes without a board. The check
            // goes one way: a name reached here without a board in the data is not reported.
            reached.insert(AchievementsManager::LeaderboardName());
        }
    }
    int boards = 0;
    for (std::size_t i = 0; i < Manager().GetResourceCount(); ++i) {
        // The manager holds achievements and statistics in the same list, and the cast picks out
        // the boards.
        const auto* board = dynamic_cast<const LeaderboardResource*>(Manager().GetResourceAt(i));
        if (!board)
            continue;
        ++boards;
        EXPECT_TRUE(reached.contains(board->GetName().c_str())) << board->GetName().c_str();
    }
    // Without this the test would pass on data that holds no board at all.
    EXPECT_GT(boards, 0);
}

TEST_F(Achievements, TheKillThresholdsUnlockWtfAtTheStoreOnlyWhenAllThreeAreReached)
{
    // The first two values are high enough and the third is one short: one kill takes it from 393
    // to 394. They are written directly, so no kill is counted and no store is requested here.
    Fresh("Stat/Kill/Zombie_Chicken").IntStat = 723;
    Fresh("Stat/Kill/Zombie_Base").IntStat = 821;
    Fresh("Stat/Kill/Zombie_Astronaut").IntStat = 393;
    AchievementResource& wtf = Fresh("Achievement/WTF", AchievementResource::ACHIEVEMENT);
    // The first store has to run and leave the achievement locked, which shows that two of the
    // three thresholds are not enough.
    Manager().SetStatsDirty();
    Step();
    EXPECT_FALSE(wtf.Completed);
    Manager().OnKill(24, 2, false);  // Zombie_Astronaut
    EXPECT_FALSE(wtf.Completed);     // not before the store
    Manager().SetStatsDirty();
    Step();
    EXPECT_TRUE(wtf.Completed);
    // Offline the store writes the file within the frame, so it can be read straight away. The
    // test sets no DbKey and finds the entry under the resource's name, whereas the online test
    // that sets one gets the line "a wtf 1".
    const auto entries = Online::StatsFile::Read(AchievementsManager::OfflineFilePath());
    const auto held = std::find_if(entries.begin(), entries.end(), [](const Online::StatEntry& e) {
        return e.key == "Achievement/WTF";
    });
    ASSERT_NE(held, entries.end());
    EXPECT_EQ(Online::StatsFile::Line(*held), "a Achievement/WTF 1");
}

// The settings folder's "stats.txt" is read when the tree starts (values set directly, nothing
// changed, not even a reached target) and written by the store and at shutdown.
class OfflineStats : public Achievements {
protected:
    void WriteSettings(const std::string& folder) override
    {
        // The folder has to exist first, because an output stream does not create directories. The
        // temporary stream closes at the end of its statement, so the file is complete when this
        // returns. Two lines are there for their edge cases: a key the game does not know and a
        // number that cannot be read.
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "stats.txt") << "i kill_zombie_base 41\n"
                                               "f hp_healed 2.5\n"
                                               "a survival_sp_all_by_myself 1\n"
                                               "i unknown_to_the_game 9\n"
                                               "i progress_campaign x\n";
    }
    // The written file is read in this hook, and its lines are kept in the fixture for the
    // comparison in TearDown.
    void AfterShutdown(const std::string& folder) override
    {
        const auto entries = Online::StatsFile::Read(folder + "stats.txt");
        for (const Online::StatEntry& entry : entries)
            lines_.push_back(Online::StatsFile::Line(entry));
    }
    void TearDown() override
    {
        // The base has to go first: its shutdown writes the file and leads to AfterShutdown, which
        // fills lines_. Compared any earlier, the list would still be empty.
        Achievements::TearDown();
        // Entries from the file keep their order, including the unknown one, and take the new
        // values: 41 plus one kill is 42. The unreadable progress line is gone, and that statistic
        // comes back further down with the game's own value, 0.
        const std::vector<std::string> expected = {
            "i kill_zombie_base 42", "f hp_healed 2.5", "a survival_sp_all_by_myself 1", "i unknown_to_the_game 9",
            // The changed values the file did not hold, then the other resources' values.
            "i kill_zombies 1", "a combo_enthusiast 1", "i progress_campaign 0", "i score_mission_1 0",
            "f score_campaign 0", "i full_house_games 0", "i weapons_picked_count 0", "i weapons_tested 0",
            "a weapon_tester 0", "a survival_get_score_n 0"};
        EXPECT_EQ(lines_, expected);
    }
    std::vector<std::string> lines_;
};

TEST_F(OfflineStats, TheFileIsReadAtStartAndWrittenAtShutdown)
{
    // Offline the values count as received as soon as the tree has started, with no frames to wait
    // for.
    EXPECT_TRUE(Manager().IsStatsReceived());
    EXPECT_FALSE(Manager().IsSteamAvailable());
    AchievementResource* kills = Manager().FindAchievement("Stat/Kill/Zombie_Base");
    AchievementResource* healed = Manager().FindAchievement("Stat/HpHealed");
    AchievementResource* alone = Manager().FindAchievement("Achievement/Survival/SP/AllByMyself");
    ASSERT_TRUE(kills && healed && alone);
    EXPECT_EQ(kills->IntStat, 41);
    EXPECT_FLOAT_EQ(healed->FltStat, 2.5f);
    EXPECT_TRUE(alone->Completed);
    EXPECT_FALSE(kills->IsChanged() || healed->IsChanged() || alone->IsChanged());
    EXPECT_EQ(IntStat(Manager(), "Stat/Progress/Campaign"), 0);  // its bad line was skipped
    // Type 5 is Zombie_Base, so this takes 41 to 42. No store is requested after these two
    // changes, so they reach the file through the shutdown.
    Manager().OnKill(5, 2, false);
    EXPECT_TRUE(Manager().UnlockAchievement("Achievement/Combo_Enthusiast"));
}

// ---- Online: the service of the test process ----------------------------------------------------

// The tree signed in to the process's service as a user of the test's own, whose statistics the
// service holds from the start.
class OnlineAchievements : public Achievements {
protected:
    void SetUp() override
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        // The name carries the test's own name, which keeps the statistics of different tests
        // apart on the shared service. It is set before the base's SetUp because PrepareDataHome
        // derives the user's id from it. The min matters: resize would otherwise pad a shorter
        // name with null characters.
        user_ = std::string("stats_") + info->name();
        user_.resize(std::min<std::size_t>(user_.size(), 40));
        {
            // The block ends the scoped variable's life as soon as the base has started the tree,
            // which is when the address and the user name are needed.
            TestSupport::ScopedVariable online("TESSALY_ONLINE",
                                               "127.0.0.1:" + std::to_string(TestSupport::NetworkPeer::ServicePort()));
            online.Set("TESSALY_ONLINE_USER", user_);
            Achievements::SetUp();
        }
        // Stops here if the tree did not sign in, since the tests would otherwise exercise the
        // offline file.
        ASSERT_TRUE(Manager().IsSteamAvailable());
    }
    // The user's key is made in the session's settings folder, and its statistics are put in the
    // service's folder under its id, before the tree signs in.
    void PrepareDataHome() override
    {
        // The id comes first, because StatsPath builds the file name from it. The file is written
        // even when ServiceValues is empty, so the user starts with exactly those values.
        userId_ = TestSupport::GameUserId(user_);
        std::filesystem::create_directories(Folder() / "stats");
        Online::StatsFile::Write(StatsPath(), ServiceValues());
    }
    // What the service holds for the user before the tree starts.
    virtual std::vector<Online::StatEntry> ServiceValues() const { return {}; }
    static std::filesystem::path Folder() { return TestSupport::NetworkPeer::ServiceFolder(); }
    std::string StatsPath() const
    {
        char name[32];
        // The id is written as 16 hexadecimal digits with leading zeros. With ".txt" and the
        // terminator that makes 21 characters, within the 32 of the buffer.
        std::snprintf(name, sizeof name, "%016" PRIx64 ".txt", userId_);
        return (Folder() / "stats" / name).string();
    }
    // The lines the service holds for the user.
    std::vector<std::string> ServiceLines() const
    {
        // Read from the service's folder on every call, so a check sees what has been stored by
        // then and not an earlier copy.
        std::vector<std::string> lines;
        for (const Online::StatEntry& entry : Online::StatsFile::Read(StatsPath()))
            lines.push_back(Online::StatsFile::Line(entry));
        return lines;
    }
    bool ServiceHolds(const std::string& line) const
    {
        const std::vector<std::string> lines = ServiceLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    Online::Client& Client() { return *NetworkManager::Instance()->GetOnline(); }
    // Runs frames until the service has answered. The result is false if the answer does not come,
    // so callers assert it.
    bool Received() { return FramesUntil([] { return Manager().IsStatsReceived(); }, kFrameSeconds); }

    std::string user_;
    uint64_t userId_ = 0;
};

class OnlineReceive : public OnlineAchievements {
protected:
    std::vector<Online::StatEntry> ServiceValues() const override
    {
        // An entry is a type letter, the key, an integer value and two floating values. For a
        // rate, 'r', these two are the total and the seconds: 30 over 12 s, which the game reads
        // as an average of 2.5. The key of 200 letters is there to test how long names are cut.
        std::vector<Online::StatEntry> values(6);
        values[0] = {'i', "kill_zombie_base", 7, 0.0, 0.0};
        values[1] = {'f', "hp_healed", 0, 2.5, 0.0};
        values[2] = {'r', "test_rate", 0, 30.0, 12.0};
        values[3] = {'a', std::string(200, 'n'), 1, 0.0, 0.0};
        values[4] = {'a', "weapon_tester", 0, 0.0, 0.0};
        values[5] = {'i', "test_other_type", 5, 0.0, 0.0};
        return values;
    }
};

TEST_F(OnlineReceive, TheReceiveReadsEachTypeAndClearsTheChangedFlagsOfWhatItRead)
{
    // Values changed before the service answers.
    AchievementResource& kills = *Manager().FindAchievement("Stat/Kill/Zombie_Base");
    // This value must lose to the service's 7, and its changed flag must go with it.
    Manager().SetIntValue(&kills, 99);
    AchievementResource& rate = Make("Stat/Test/Rate", AchievementResource::AVERAGE_RATE);
    rate.DbKey = "test_rate";
    AchievementResource& named = Make("Achievement/Test/LongName", AchievementResource::ACHIEVEMENT_ALT);
    named.DbKey = std::string(200, 'n');
    // The service does hold a value for this key, so if 1 is still there afterwards the Type was
    // the reason, not a missing entry.
    AchievementResource& other = Make("Stat/Test/OtherType", 5);
    other.DbKey = "test_other_type";
    Manager().SetIntValue(&other, 1);
    AchievementResource& unknown = Make("Stat/Test/Unknown");
    unknown.DbKey = "test_unknown";
    Manager().SetIntValue(&unknown, 3);
    Manager().SetCampaignProgress(0x10);
    // The capture begins before the wait, since the line it looks for is logged while the frames
    // run.
    TestSupport::LogCapture log;
    ASSERT_TRUE(Received());
    EXPECT_EQ(log.Count("Info: Received stats and achievements from the online service"), 1);
    EXPECT_EQ(kills.IntStat, 7);
    EXPECT_FLOAT_EQ(Manager().FindAchievement("Stat/HpHealed")->FltStat, 2.5f);
    EXPECT_FLOAT_EQ(rate.FltStat, 2.5f);
    EXPECT_TRUE(named.Completed);
    // The service returned the 200-letter key as the display name, and the game keeps its first
    // 127 characters. The full key still served for the lookup, as the achievement was found
    // completed.
    EXPECT_EQ(std::string(named.DisplayName.c_str()), std::string(127, 'n'));
    EXPECT_STREQ(named.Description.c_str(), "");
    EXPECT_FALSE(Manager().FindAchievement("Achievement/Weapon_Tester")->Completed);
    for (const AchievementResource* read : {&kills, &rate, &named})
        EXPECT_FALSE(read->IsChanged()) << read->GetName().c_str();
    // Type 5 is not read; a statistic the service does not hold keeps its value to be created.
    EXPECT_EQ(other.IntStat, 1);
    EXPECT_TRUE(other.IsChanged());
    EXPECT_EQ(unknown.IntStat, 3);
    EXPECT_TRUE(unknown.IsChanged());
    EXPECT_EQ(IntStat(Manager(), "Stat/Progress/Campaign"), 0x10);
    // A second receive overwrites local values with the service's.
    Manager().SetIntValue(&kills, 50);
    Client().UserStats()->RequestCurrentStats();
    // IsStatsReceived is already true from the first answer and cannot tell when the second
    // arrives, so the wait watches the value go back from 50 to 7.
    ASSERT_TRUE(FramesUntil([&] { return kills.IntStat == 7; }, kFrameSeconds));
    EXPECT_FALSE(kills.IsChanged());
}

TEST_F(OnlineReceive, TheStoreSendsByTypeKeepsStatisticsChangedAndClearsAchievements)
{
    ASSERT_TRUE(Received());
    AchievementResource& rate = Make("Stat/Test/Rate", AchievementResource::AVERAGE_RATE);
    rate.DbKey = "test_rate";
    rate.Denominator = 3.0f;
    AchievementResource& other = Make("Stat/Test/OtherType", 5);
    other.DbKey = "test_other_type";
    TestSupport::LogCapture log;
    // Nothing changed: no store reaches the service (the store below answers after any that did,
    // and is the only one counted).
    Manager().SetStatsDirty();
    // The request is cleared in this frame even though there was nothing to send.
    Step();
    EXPECT_FALSE(Manager().IsStatsDirty());

    AchievementResource& kills = *Manager().FindAchievement("Stat/Kill/Zombie_Base");
    // The service starts from 7 and 2.5, so the lines to expect are 7 + 2 = 9 and, for the
    // healing, 2.5 + 1 = 3.5.
    Manager().AddIntStat("Stat/Kill/Zombie_Base", 2);
    Manager().AddHpHealed(1.0f);
    Manager().SetFloatValue(&rate, 6.0f);
    Manager().SetIntValue(&other, 8);
    EXPECT_TRUE(Manager().UnlockAchievement("Achievement/Weapon_Tester"));
    AchievementResource& tester = *Manager().FindAchievement("Achievement/Weapon_Tester");
    // Called by name as a script would call it. It raises the request and does not send anything
    // itself.
    Scriptable::CallMethod(&Manager(), "StoreStats", 0, nullptr);
    EXPECT_TRUE(Manager().IsStatsDirty());  // the store waits for the next update
    // Statistics and achievements are confirmed by separate callbacks, so both lines are awaited
    // before the service's file is looked at.
    ASSERT_TRUE(FramesUntil([&] { return log.Has("Info: Stored stats to the online service"); }, kFrameSeconds));
    ASSERT_TRUE(FramesUntil([&] { return log.Has("Info: Stored achievement to the online service"); }, kFrameSeconds));
    EXPECT_EQ(log.CountContaining("Stored stats"), 1) << "a store of nothing changed reached the service";
    EXPECT_TRUE(ServiceHolds("i kill_zombie_base 9"));
    EXPECT_TRUE(ServiceHolds("f hp_healed 3.5"));
    EXPECT_TRUE(ServiceHolds("r test_rate 36 15"));  // 30 over 12 s, then 6 over 3 s
    EXPECT_TRUE(ServiceHolds("a weapon_tester 1"));
    // The local value is 8 by now, but the service still has the 5 it started with.
    EXPECT_TRUE(ServiceHolds("i test_other_type 5"));  // Type 5 sends nothing
    // The answer brings the average over everything the service holds, 36 / 15 = 2.4, not the 6
    // over 3 s of this session.
    EXPECT_FLOAT_EQ(rate.Average, 36.0f / 15.0f);
    EXPECT_TRUE(kills.IsChanged() && rate.IsChanged());
    // Unlike the statistics above, an achievement drops its flag once it has been stored.
    EXPECT_FALSE(tester.IsChanged());
}

TEST_F(OnlineAchievements, ValuesChangedBeforeTheAnswerWaitAndTheKillThresholdsUnlockWtfAtOnce)
{
    AchievementResource& wtf = Make("Achievement/WTF", AchievementResource::ACHIEVEMENT);
    wtf.DbKey = "wtf";
    Make("Stat/Kill/Zombie_Chicken").DbKey = "kill_zombie_chicken";
    Make("Stat/Kill/Zombie_Astronaut").DbKey = "kill_zombie_astronaut";
    // A store requested before the values came waits for them.
    Manager().SetStatsDirty();
    ASSERT_TRUE(Received());
    // These two are written directly and stay unmarked. The third goes through the manager, which
    // marks it as changed, so that it is sent along with the achievement.
    Manager().FindAchievement("Stat/Kill/Zombie_Chicken")->IntStat = 723;
    Manager().FindAchievement("Stat/Kill/Zombie_Base")->IntStat = 821;
    Manager().SetIntValue(Manager().FindAchievement("Stat/Kill/Zombie_Astronaut"), 394);
    TestSupport::LogCapture log;
    // No second request is made: the one raised before the answer has to run in this frame, with
    // all three thresholds now reached.
    Step();
    EXPECT_TRUE(wtf.Completed);
    ASSERT_TRUE(FramesUntil([&] { return log.Has("Info: Stored achievement to the online service"); }, kFrameSeconds));
    EXPECT_TRUE(ServiceHolds("a wtf 1"));
    EXPECT_TRUE(ServiceHolds("i kill_zombie_astronaut 394"));
}

TEST_F(OnlineAchievements, LeaderboardsAreFoundOnlyUnderTheirOwnName)
{
    // Gives null both for an unknown name and for a resource of another class, which the assertion
    // below catches.
    auto board = [](const char* name) {
        return dynamic_cast<LeaderboardResource*>(Manager().FindResource(name));
    };
    LeaderboardResource* survival = board("Leaderboards/Survival/survival");
    LeaderboardResource* farm = board("Leaderboards/Score/Farm/1");
    ASSERT_TRUE(survival && farm);
    EXPECT_TRUE(survival->IsFindPending());
    ASSERT_TRUE(FramesUntil([&] { return survival->IsReady() && farm->IsReady(); }, kFrameSeconds));
    EXPECT_NE(survival->GetBoard(), farm->GetBoard());
    // A name the service refuses is not found: the search stays pending.
    auto* refused = dynamic_cast<LeaderboardResource*>(Manager().GetOrCreate("LeaderboardResource", "Leaderboards/Test/x"));
    ASSERT_NE(refused, nullptr);
    // The search goes by DBName, so it has to be set before Find is called.
    refused->DBName = "no/such/board";
    refused->Find(*Client().UserStats(), Client().Registry());
    Step();
    Step();
    EXPECT_TRUE(refused->IsFindPending());
    EXPECT_EQ(refused->GetBoard(), 0u);
    // Found, but under another board's name.
    TestSupport::LogCapture log;
    // The handle is valid and the result says found, but it belongs to the survival board and not
    // to the name that was searched for. The resource must turn it down, and the log names the
    // board that came back.
    refused->OnFound(*Client().UserStats(), {survival->GetBoard(), true});
    EXPECT_EQ(log.Count("ERROR: ERROR LOADING LEADERBOARD: survival_survival"), 1);
    EXPECT_TRUE(refused->IsFindPending());
    EXPECT_FALSE(refused->IsReady());
}

TEST_F(OnlineAchievements, ScoresGoToTheCurrentMapsBoardInTheCampaignAndSurvivalModesOnly)
{
    // The map list comes from the start script, which a slow machine may not have run yet: the
    // boards are named after the current map's entry, so the list must hold it first.
    ASSERT_TRUE(StartScriptRan());
    game->SetCurrentMapIndex(0);
    ASSERT_EQ(game->GetCurrentMission(), 0);
    ASSERT_FALSE(game->GetCurrentMap().name.empty());
    // The boards of the current map (index 0, "Farm", its mission 0; and its name), made for the test.
    const auto make = [this](const std::string& name, const char* dbName) {
        // GetOrCreate takes the class name and the resource name, which has to match what
        // LeaderboardName builds for the current map. DBName is the name on the service and is set
        // before the search.
        auto* board = dynamic_cast<LeaderboardResource*>(Manager().GetOrCreate("LeaderboardResource", name.c_str()));
        EXPECT_NE(board, nullptr);
        board->DBName = dbName;
        board->Find(*Client().UserStats(), Client().Registry());
        return board;
    };
    LeaderboardResource* survival = make("Leaderboards/Survival/" + game->GetCurrentMap().name, "test_survival");
    LeaderboardResource* timed = make("Leaderboards/TimeAttack/" + game->GetCurrentMap().name, "test_time_attack");
    LeaderboardResource* farm = make("Leaderboards/Score/Farm/0", "test_farm_0");
    ASSERT_TRUE(FramesUntil([&] { return survival->IsReady() && timed->IsReady() && farm->IsReady(); }, kFrameSeconds));
    const auto rows = [](const char* board) {
        // A board without a file yet gives an empty string, so a search in it finds nothing and
        // the waiting simply goes on.
        std::ifstream file(Folder() / "leaderboards" / (std::string(board) + ".txt"));
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    char row[48];
    // Each mode uploads a score of its own, so a score on the wrong board can be traced to its
    // mode.
    struct Case {
        int32_t mode;
        int32_t score;
        const char* board;  // null: no upload
    } cases[] = {
        {1, 10, nullptr}, {2, 20, nullptr}, {3, 30, nullptr}, {GM_SURVIVAL, 400, "test_survival"},
        {GM_TIMED_SURVIVAL, 450, "test_time_attack"},
        {GM_COOPERATIVE, 500, "test_farm_0"},
    };
    PlayerSlot& slot = game->GetSlot(game->GetLocalSlotIndex());
    for (const Case& c : cases) {
        game->GameMode = c.mode;
        slot.score = c.score;
        Manager().UploadLeaderboardScores();
        Client().Flush(1000);
        // A row is the user's id, a space and the score. The line break is part of the search text
        // so that a score is matched to its end: " 30" would also be found in " 300".
        std::snprintf(row, sizeof row, "%016" PRIx64 " %d\n", userId_, c.score);
        if (c.board) {
            EXPECT_TRUE(FramesUntil([&] { return rows(c.board).find(row) != std::string::npos; }, kFrameSeconds))
                << c.mode;
        }
    }
    // Each board keeps the player's best, the highest score.
    for (int32_t score : {300, 700}) {
        // The mode is still the campaign's from the last case, so both go to the farm board, which
        // holds 500. The 300 must not replace it and the 700 must.
        slot.score = score;
        Manager().UploadLeaderboardScores();
    }
    std::snprintf(row, sizeof row, "%016" PRIx64 " %d\n", userId_, 700);
    EXPECT_TRUE(FramesUntil([&] { return rows("test_farm_0").find(row) != std::string::npos; }, kFrameSeconds));
    // The 300 was uploaded before the 700 that has just been seen, so its absence does not come
    // from looking too early.
    EXPECT_EQ(rows("test_farm_0").find(" 300\n"), std::string::npos);
    // Modes 1-3 uploaded nothing, to either board.
    for (const char* board : {"test_survival", "test_time_attack", "test_farm_0"})
        for (const char* score : {" 10\n", " 20\n", " 30\n"})
            EXPECT_EQ(rows(board).find(score), std::string::npos) << board << score;
}

TEST_F(OnlineAchievements, CallbacksOfAnotherGameAreIgnoredButAFailedAchievementStoreIsLogged)
{
    ASSERT_TRUE(Received());
    AchievementResource& kills = *Manager().FindAchievement("Stat/Kill/Zombie_Base");
    // A local value differing from the service's shows whether a callback overwrote it, and its
    // changed flag shows whether one cleared it.
    Manager().SetIntValue(&kills, 12);
    const auto raise = [this](const auto& record) {
        using Record = std::decay_t<decltype(record)>;
        // The tag is derived from the record's type, so one lambda can deliver all three kinds of
        // callback.
        Client().Registry()->Raise(Online::CallbackRegistry::Tag<Record>(), &record);
    };
    TestSupport::LogCapture log;
    // The first number is the game and the second the result: 1 is this game and success. The
    // first two records belong to game 2 and must leave no trace. The next two are for this game
    // but failed, with results 3 and 2. An achievement record of another game is the exception, as
    // it is logged as a failed store.
    raise(Online::UserStatsReceived{2, 1, 0});
    raise(Online::UserStatsStored{2, 1});
    raise(Online::UserStatsStored{1, 3});
    raise(Online::UserStatsReceived{1, 2, 0});
    raise(Online::UserAchievementStored{2, "x"});
    raise(Online::UserAchievementStored{1, "x"});
    EXPECT_EQ(kills.IntStat, 12);
    EXPECT_TRUE(kills.IsChanged());
    // The whole log is compared, in order, so a line from either ignored record would fail here as
    // well.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Info: StatsStored - failed, 3", "Info: RequestStats - failed, 2",
                                                      "ERROR: Achievement FAILED TO STORE",
                                                      "Info: Stored achievement to the online service"}));
}

} // namespace
