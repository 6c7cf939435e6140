// The slots' kill combos and ultra charge in the game session at frames of 1/60 s: the combo's
// bonus once its window has passed, the combo achievements, and the ultra charge's billboards,
// script and limits.
#include "GameSessionFixture.h"

#include "engine/runtime/text/Format.h"
#include "game/screens/LocalisedTexts.h"

namespace {

// Each test starts a fresh session, plays the sample level as the local player and drives the
// slot's combo or charge through the game's own calls. The first test lets frames run so that the
// game pays the combo by itself. The second calls the combo tick directly with chosen kill times,
// and the last two call the charge function with chosen amounts. Results are read from the slot,
// the achievements manager, the renderer's billboards, a script table of the player and the voices
// of a sound. Script globals set the combo window and the points factor, so a test must set them
// before the tick that uses them.
constexpr double kFrameSeconds = 1.0 / 60.0;

class GameScore : public GamePlayers {
protected:
    // Returns a reference, so what a test writes here changes the game's own slot.
    PlayerSlot& LocalSlot() { return game->GetSlot(game->GetLocalSlotIndex()); }
    // The combo achievements, made when the resource file has none, all left uncompleted.
    static void ResetComboAchievements()
    {
        // Completion outlasts a tick, so without this reset an achievement from one case would
        // still show as completed in the next.
        for (const char* name : kComboAchievements)
            TestSupport::MakeAchievement(*AchievementsManager::Instance(), name, AchievementResource::ACHIEVEMENT)
                ->Completed = false;
    }
    static std::vector<std::string> CompletedComboAchievements()
    {
        // The names come out in the order of kComboAchievements, and the tests compare whole
        // vectors, so an expected list must keep that order too.
        std::vector<std::string> completed;
        for (const char* name : kComboAchievements)
            if (TestSupport::IsCompleted(*AchievementsManager::Instance(), name))
                completed.push_back(name);
        return completed;
    }
    static constexpr const char* kComboAchievements[] = {"Achievement/Combo_Enthusiast", "Achievement/Combo_Expert",
                                                         "Achievement/Combo_Master",
                                                         "Achievement/Survival/KillerInstinct"};
    // The names the player's Play3D local was handed (the start script keeps them in "Played").
    static std::vector<std::string> Played(Player* player)
    {
        std::vector<std::string> names;
        ScriptManager* scripts = ScriptManager::Instance();
        // The script's length operator gives the count, and the entries are then read one by one
        // from index 1. The newest name comes last, which the charge test relies on when it reads
        // back().
        const int32_t count = scripts->Evaluate("#this._L.Played", player).ToInt();
        for (int32_t i = 1; i <= count; ++i)
            names.push_back(scripts->Evaluate(Format("this._L.Played[%i]", i), player).ToStdString());
        return names;
    }
};

} // namespace

TEST_F(GameScore, KillsCloseTogetherPayTheSquaredComboOnceTheirWindowHasPassed)
{
    PlayAsLocalPlayer(GM_COOPERATIVE);
    Run("KILL_COMBO_TIME = 3 ComboPointsFactor = 2.5");
    Frame(kFrameSeconds);
    ASSERT_EQ(Game::KillComboTime(), 3.0f);
    PlayerSlot& slot = LocalSlot();
    const int32_t start = slot.score;
    // Kills one second of play apart.
    for (int kill = 0; kill < 3; ++kill) {
        // No wait comes before the first kill. Before the others, 60 frames of 16667 microseconds
        // pass, about 1.00002 s, well inside the 3 second window, so the series is not broken.
        for (int frame = 0; kill > 0 && frame < 60; ++frame)
            Frame(kFrameSeconds);
        game->RegisterKill(game->GetLocalSlotIndex());
    }
    EXPECT_EQ(slot.kills, 3);
    EXPECT_EQ(slot.comboCount, 2) << "the first kill of a series is no combo kill";
    // Taken before the wait, as the window is measured from the last kill and not from the first.
    const int64_t lastKill = slot.lastKillTime;
    ASSERT_TRUE(GameSecondsUntil([&] { return slot.comboCount == 0; }, 5.0, kFrameSeconds));
    EXPECT_GT(game->GetGameClock() - lastKill, 3000000) << "not before the window has passed";
    // The upper bound leaves three frames of slack after the window, so a payment that comes late
    // fails as well.
    EXPECT_LT(game->GetGameClock() - lastKill, 3000000 + 3 * 16667);
    EXPECT_EQ(slot.score - start, 10) << "2 x 2 x 2.5";
    // The finished combo is kept here after comboCount has gone back to 0.
    EXPECT_EQ(slot.lastCombo, 2);
}

TEST_F(GameScore, TheComboTickPaysOnlyAfterTheWindowAndAsksForTheAchievementsItReached)
{
    PlayAsLocalPlayer(GM_COOPERATIVE);
    Frame(kFrameSeconds);
    const float window = Game::KillComboTime();
    // The times in the table are built around this window: 3.5 s is 3500000 microseconds, so the
    // first two cases lie on the limit and one microsecond past it.
    ASSERT_EQ(window, 3.5f);
    const std::vector<std::string> none;
    const std::vector<std::string> three = {"Achievement/Combo_Enthusiast", "Achievement/Combo_Expert",
                                            "Achievement/Combo_Master"};
    std::vector<std::string> four = three;
    four.push_back("Achievement/Survival/KillerInstinct");
    struct Case {
        int32_t combo;
        int64_t sinceLastKill;  // microseconds
        // Kept as text because it is pasted into a script line. The cases with factor 0 pay
        // nothing, which leaves the achievements as the thing they check.
        const char* factor;
        int32_t mode;
        uint32_t difficulty;
        int32_t bonus;
        int32_t comboAfter;
        std::vector<std::string> achievements;
    } cases[] = {
        {2, 3500000, "10", GM_COOPERATIVE, DIFF_NORMAL, 0, 2, none},  // exactly the window: it waits
        {2, 3500001, "10", GM_COOPERATIVE, DIFF_NORMAL, 40, 0, none},
        {2, 3500001, "10", GM_COOPERATIVE, DIFF_INSANE, 40, 0, none},  // no difficulty factor
        {3, 4000000, "2.5", GM_COOPERATIVE, DIFF_NORMAL, 22, 0, none},  // 22.5 truncated
        {0, 9000000, "10", GM_COOPERATIVE, DIFF_NORMAL, 0, 0, none},
        {19, 9000000, "1", GM_COOPERATIVE, DIFF_NORMAL, 361, 0, none},
        {20, 9000000, "1", GM_COOPERATIVE, DIFF_NORMAL, 400, 0, {"Achievement/Combo_Enthusiast"}},
        {45, 9000000, "0", GM_COOPERATIVE, DIFF_NORMAL, 0, 0, {"Achievement/Combo_Enthusiast", "Achievement/Combo_Expert"}},
        {60, 9000000, "0", GM_COOPERATIVE, DIFF_NORMAL, 0, 0, three},
        {80, 9000000, "0", GM_COOPERATIVE, DIFF_NORMAL, 0, 0, three},
        {79, 9000000, "0", GM_SURVIVAL, DIFF_NORMAL, 0, 0, three},
        {80, 9000000, "0", GM_SURVIVAL, DIFF_NORMAL, 0, 0, four},
        {80, 9000000, "0", GM_TIMED_SURVIVAL, DIFF_NORMAL, 0, 0, four},
        // A bonus past the int32 range stops the score at its limit.
        {100000, 9000000, "1000", GM_COOPERATIVE, DIFF_NORMAL, 2147483647, 0, three},
    };
    PlayerSlot& slot = LocalSlot();
    // No frame runs inside this loop, so the game clock stands still and the microsecond limits
    // stay exact. Mode and difficulty are changed in place, so one loaded level serves the whole
    // table.
    for (const Case& c : cases) {
        Run(Format("ComboPointsFactor = %s", c.factor));
        game->GameMode = c.mode;
        game->GameDifficulty = c.difficulty;
        // From a score of 0 the score after the tick is the bonus itself: a combo of 19 with
        // factor 1 gives 19 x 19 = 361.
        slot.score = 0;
        slot.comboCount = c.combo;
        slot.lastKillTime = game->GetGameClock() - c.sinceLastKill;
        ResetComboAchievements();
        game->ComboTick(slot);
        EXPECT_EQ(slot.score, c.bonus) << c.combo << " " << c.factor;
        EXPECT_EQ(slot.comboCount, c.comboAfter) << c.combo;
        EXPECT_EQ(CompletedComboAchievements(), c.achievements) << c.combo << " in mode " << c.mode;
    }
}

TEST_F(GameScore, TheUltraChargeCrossingAHundredShowsTheReadyBillboardsAndStaysWithinItsRange)
{
    PlayAsLocalPlayer(GM_COOPERATIVE);
    Player* player = LocalPlayer();
    ASSERT_NE(player, nullptr);
    ASSERT_NE(RendererTalvex::Instance(), nullptr);
    const int32_t local = game->GetLocalSlotIndex();
    PlayerSlot& slot = LocalSlot();
    // Looked up through the same text key, so the check does not depend on the session's language.
    const std::string text = GetBillboardText("UltraAttackReady");
    struct Case {
        float before;
        float amount;
        float after;
        // True when the charge starts below 100 and ends at 100: 99.5 + 0.5 counts, 99 + 0.5 falls
        // short, and 100 + 30 has nothing left to cross.
        bool ready;  // the billboards and the script
    } cases[] = {
        {80.0f, 30.0f, 100.0f, true},    {100.0f, 30.0f, 100.0f, false}, {99.5f, 0.5f, 100.0f, true},
        {99.0f, 0.5f, 99.5f, false},     {20.0f, -50.0f, 0.0f, false},   {0.0f, 250.0f, 100.0f, true},
        {120.0f, 5.0f, 100.0f, false},  // a charge above 100 was ready already
    };
    for (const Case& c : cases) {
        slot.ultraCharge = c.before;
        // Billboards and played names from earlier cases are still there, so each case compares
        // with the counts taken just before its call.
        const std::size_t billboards = RendererTalvex::Instance()->GetBillboards().size();
        const std::size_t played = Played(player).size();
        game->AddUltraCharge(local, c.amount);
        EXPECT_EQ(slot.ultraCharge, c.after) << c.before << " + " << c.amount;
        const std::vector<RendererTalvex::Billboard> placed = RendererTalvex::Instance()->GetBillboards();
        // This must stop the test on a mismatch, since the code below indexes the last two
        // billboards.
        ASSERT_EQ(placed.size(), billboards + (c.ready ? 2 : 0)) << c.before << " + " << c.amount;
        const std::vector<std::string> names = Played(player);
        ASSERT_EQ(names.size(), played + (c.ready ? 1 : 0)) << c.before << " + " << c.amount;
        if (!c.ready)
            continue;
        EXPECT_EQ(names.back(), "ultra_attack_ready");
        const Vector3 at = player->Pos;
        // The black copy is placed first and the coloured one after it. The copy sits 0.1 to the
        // side and 0.1 lower, at 1.9 against 2.0 above the player's position.
        const RendererTalvex::Billboard& shadow = placed[placed.size() - 2];
        const RendererTalvex::Billboard& front = placed.back();
        EXPECT_EQ(shadow.text, text);
        EXPECT_EQ(front.text, text);
        EXPECT_FLOAT_EQ(shadow.position.x, at.x + 0.1f);
        EXPECT_FLOAT_EQ(shadow.position.y, at.y + 1.9f);
        EXPECT_FLOAT_EQ(shadow.position.z, at.z);
        EXPECT_FLOAT_EQ(front.position.x, at.x);
        EXPECT_FLOAT_EQ(front.position.y, at.y + 2.0f);
        EXPECT_FLOAT_EQ(front.position.z, at.z);
        EXPECT_EQ(shadow.colour.x, 0.0f);
        EXPECT_EQ(shadow.colour.y, 0.0f);
        EXPECT_EQ(shadow.colour.z, 0.0f);
        EXPECT_EQ(shadow.colour.w, 1.0f);
        EXPECT_EQ(front.colour.x, 0.34f);
        EXPECT_EQ(front.colour.y, 0.63f);
        EXPECT_EQ(front.colour.z, 0.99f);
        EXPECT_EQ(front.colour.w, 1.0f);
        for (const RendererTalvex::Billboard* billboard : {&shadow, &front}) {
            EXPECT_EQ(billboard->life, 3.0f);
            EXPECT_EQ(billboard->size, 0.3f);
        }
    }
    // A slot without a player only keeps its charge.
    const std::size_t billboards = RendererTalvex::Instance()->GetBillboards().size();
    // 80 + 30 crosses 100 here too, so the missing billboards come from the missing player and not
    // from the amount.
    game->GetSlot(2).ultraCharge = 80.0f;
    game->AddUltraCharge(2, 30.0f);
    EXPECT_EQ(game->GetSlot(2).ultraCharge, 100.0f);
    EXPECT_EQ(RendererTalvex::Instance()->GetBillboards().size(), billboards);
}

TEST_F(GameScore, TheChargeSoundPlaysOnlyWhileTheChargeStaysBelowAHundred)
{
    PlayAsLocalPlayer(GM_COOPERATIVE);
    auto* sound = dynamic_cast<SoundPA*>(
        SoundManager::Instance()->FindResource("audio/characters/players/all/ultra_charge.ogg"));
    ASSERT_NE(sound, nullptr);
    // Loaded first, so that any play starts its voice at once.
    sound->Play(false);
    // Waiting for a voice and then for its end gives a silent start, so a voice seen later can
    // come only from the charge calls.
    ASSERT_TRUE(FramesUntil([&] { return !sound->GetVoices().empty(); }));
    sound->Stop();
    ASSERT_TRUE(FramesUntil([&] { return sound->GetVoices().empty(); }));
    const int32_t local = game->GetLocalSlotIndex();
    LocalSlot().ultraCharge = 80.0f;
    game->AddUltraCharge(local, 30.0f);  // ready: the billboards instead
    game->AddUltraCharge(local, 30.0f);  // ready already
    game->GetSlot(2).ultraCharge = 10.0f;
    // 10 + 10 stays below 100, so the charge alone would allow the sound.
    game->AddUltraCharge(2, 10.0f);  // no player in the slot
    // Gives a wrongly started sound a frame in which to get its voice before the silence is
    // checked.
    Frame(kFrameSeconds);
    EXPECT_TRUE(sound->GetVoices().empty());
    // A loss plays the sound as well, as 100 - 50 = 50 is below 100. It also shows that the
    // silence above was not due to a sound that could not play.
    game->AddUltraCharge(local, -50.0f);
    EXPECT_EQ(LocalSlot().ultraCharge, 50.0f);
    EXPECT_TRUE(FramesUntil([&] { return !sound->GetVoices().empty(); }));
}
