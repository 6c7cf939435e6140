// The sample mission played in the program's tree with frames of 1/60 s: the selection at play
// start picks the objective Guard, which starts the guarded creature and the pack; killing the pack
// (by script or with the local player's pistol) wins the mission, killing the guarded creature
// loses it, and the end comes 5 s later in the menu.
#include "tests/game/session/GameSessionFixture.h"

#include "game/combat/WeaponInstance.h"
#include "game/mapobjects/CreatureSpawner.h"
#include "game/mapobjects/Objective.h"
#include "game/mapobjects/ObjectiveSystem.h"
#include "game/players/Player.h"
#include "game/screens/GUIMainMenu.h"
#include "game/screens/GameGUI.h"
#include "game/screens/LocalisedTexts.h"
#include "game/screens/MenuInput.h"
#include "game/pelta/FlashButton.h"
#include "game/pelta/FlashContainer.h"
#include "game/pelta/FlashLabel.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

constexpr double kMissionStep = 1.0 / 60.0;

template <typename T>
T* Named(const char* name)
{
    const SValue value = ScriptManager::Instance()->Evaluate(Format("gSceneManager['%s']", name), nullptr);
    return value.Type() == TYPE_OBJECT ? dynamic_cast<T*>(value.GetObject()) : nullptr;
}

std::vector<Character*> Creatures(const CreatureSpawner& spawner)
{
    std::vector<Character*> live;
    for (Character* creature : spawner.GetLiveCreatures())
        if (creature && !creature->m_dead)
            live.push_back(creature);
    return live;
}

} // namespace

class Mission : public GamePlayers {
protected:
    // From the menu to play on "mission" until Guard runs with the guarded creature and the three
    // creatures of the pack standing.
    void PlayTheMission()
    {
        game->GameMode = GM_COOPERATIVE;
        LoadUntilTheWaitBegins("gGame.Load('mission')");
        PlayUntilTheWaitEnds();
        guard = Named<Objective>("Guard");
        pack = Named<CreatureSpawner>("PackSpawner");
        guarded = Named<CreatureSpawner>("GuardSpawner");
        ASSERT_TRUE(guard && pack && guarded);
        ASSERT_EQ(ObjectiveSystem::Instance()->GetSelection(), std::vector<Objective*>{guard});
        ASSERT_TRUE(GameSecondsUntil(
            [this] { return guard->Enabled && Creatures(*pack).size() == 3 && Creatures(*guarded).size() == 1; },
            10.0, kMissionStep));
        ASSERT_TRUE(FramesUntil([this] { return LocalPlayer() != nullptr; }));
    }
    // Frames of 1/60 s until the game is back in the menu; the seconds they took, or -1.
    double SecondsUntilTheMenu()
    {
        double passed = 0.0;
        for (; passed < 20.0; passed += kMissionStep) {
            if (game->GetState() == GS_MENU)
                return passed;
            Frame(kMissionStep);
        }
        return -1.0;
    }
    PlayerSlot& LocalSlot() { return game->GetSlot(game->GetLocalSlotIndex()); }
    // Frames until the mission end page has appeared; then the shown text of its element.
    std::string EndPageText(const char* name)
    {
        Tessaly::GUIMainMenu* menu = game->GetGUI()->GetMainMenu();
        EXPECT_TRUE(FramesUntil([menu] { return menu->GetState() == MMS_MISSION_END && !IsPlayingIntro(menu->GetPageObject(6)); }));
        auto* label = dynamic_cast<PeltaFramework::FlashLabel*>(menu->FindElement(6, name));
        return !label ? "(none)" : label->localise ? GetMenuText(label->text) : label->text;
    }
    // The fresh settings folder gave the record Score 0 at the start; the end writes that record
    // back, whatever the slot scored.
    void AfterShutdown(const std::string& folder) override
    {
        std::ifstream file(folder + "userdata.txt", std::ios::binary);
        const std::string written{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        EXPECT_EQ(written, "Name=\nScore=0");
        EXPECT_FALSE(std::filesystem::exists(folder + "userdata_tmp.txt"));
    }

    Objective* guard = nullptr;
    CreatureSpawner* pack = nullptr;
    CreatureSpawner* guarded = nullptr;
};

// The pack dead, Guard completes (its 500 points to the local slot) and 5 s later the mission ends
// won in the menu.
TEST_F(Mission, KillingThePackWinsFiveSecondsLater)
{
    PlayTheMission();
    ASSERT_FALSE(HasFatalFailure());
    TestSupport::LogCapture log;
    const int32_t scoreBefore = LocalSlot().score;
    for (Character* creature : Creatures(*pack))
        creature->Kill();
    ASSERT_TRUE(GameSecondsUntil([this] { return guard->Completed; }, 2.0, kMissionStep));
    EXPECT_FALSE(guard->Failed);
    EXPECT_EQ(LocalSlot().score - scoreBefore, 500);
    EXPECT_NEAR(SecondsUntilTheMenu(), 5.0, 3 * kMissionStep);
    EXPECT_EQ(log.Count("Info: Mission end in 5 seconds"), 1);
    EXPECT_EQ(log.Count("Info: YOU WIN!"), 1);
    EXPECT_FALSE(log.Has("YOU LOOSE!"));
    EXPECT_TRUE(log.Has("Game state GS_MENU"));
    EXPECT_EQ(game->GetGUI()->GetMainMenu()->GetNextState(), MMS_MISSION_END);
    // A won mission sets its bit of the campaign progress.
    EXPECT_EQ(CampaignProgress(), int32_t(1u << game->GetCurrentMapIndex()));
    // The level is gone; the win is still read on the mission end page.
    EXPECT_TRUE(ObjectiveSystem::Instance()->IsMissionWon());
    EXPECT_EQ(EndPageText("MISSION_COMPLETE"), "Mission complete");
    EXPECT_EQ(EndPageText("P1_SCORE"), std::to_string(scoreBefore + 500));
    EXPECT_EQ(EndPageText("P1_KILLS"), "0");
    EXPECT_EQ(EndPageText("PLAYER2_NAME_TXT"), "");
    auto* next = dynamic_cast<PeltaFramework::FlashButton*>(game->GetGUI()->GetMainMenu()->FindElement(6, "RESTART_MISSION"));
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next->GetState(), 1);
}

// The guarded creature dead, Guard fails and 5 s later the mission ends lost in the menu. The
// failing objective is still the first active one when the loss's end effects run; its Score is
// not paid for a loss.
TEST_F(Mission, KillingTheGuardedCreatureLosesFiveSecondsLater)
{
    PlayTheMission();
    ASSERT_FALSE(HasFatalFailure());
    TestSupport::LogCapture log;
    const int32_t scoreBefore = LocalSlot().score;
    Creatures(*guarded).front()->Kill();
    ASSERT_TRUE(GameSecondsUntil([this] { return guard->Failed; }, 2.0, kMissionStep));
    EXPECT_FALSE(guard->Completed);
    EXPECT_TRUE(ObjectiveSystem::Instance()->IsLost());
    EXPECT_NEAR(SecondsUntilTheMenu(), 5.0, 3 * kMissionStep);
    EXPECT_EQ(log.Count("Info: YOU LOOSE!"), 1);
    EXPECT_FALSE(log.Has("YOU WIN!"));
    EXPECT_FALSE(log.Has("Mission end in 5 seconds"));
    EXPECT_EQ(LocalSlot().score, scoreBefore);
    EXPECT_EQ(game->GetGUI()->GetMainMenu()->GetNextState(), MMS_MISSION_END);
    EXPECT_EQ(CampaignProgress(), 0);
    EXPECT_FALSE(ObjectiveSystem::Instance()->IsMissionWon());
    EXPECT_EQ(EndPageText("MISSION_COMPLETE"), "Mission failed");
}

// The local player's pistol downs the pack, three bullets of 10 a creature of the template's 30:
// three kills within the combo window, whose bonus (2 x 2 x the sample's ComboPointsFactor 10)
// comes once the window has passed; Guard completes and the mission ends won 5 s later. Every point
// counts: per creature 2 points a point of damage and the killing blow's half of its 30 health,
// then Guard's 500 and the bonus.
TEST_F(Mission, ThePlayersPistolKillsThePackForTheComboBonusAndTheWin)
{
    PlayTheMission();
    ASSERT_FALSE(HasFatalFailure());
    Run("gGame.GetLocalPlayer().Weapon = gWeaponManager['Desert_Eagle']");
    Player* player = LocalPlayer();
    auto* pistol = dynamic_cast<WeaponInstance*>(player->Weapon);
    ASSERT_NE(pistol, nullptr);
    PlayerSlot& slot = LocalSlot();
    ASSERT_EQ(slot.kills, 0);
    const int32_t scoreBefore = slot.score;
    TestSupport::LogCapture log;
    const std::vector<Character*> creatures = Creatures(*pack);
    for (Character* creature : creatures)
        ASSERT_EQ(creature->Health, 30.0f);
    for (Character* creature : creatures) {
        // Four units south of the creature, within the pistol's range of 10; the creature is held on
        // its post, as each hit pushes it back.
        const Vector3 post = creature->Pos;
        player->SetPosition({post.x, player->Pos.y, post.z - 4.0f});
        Frame(kMissionStep);
        for (int frame = 0; frame < 300 && creature->Health > 0.0f; ++frame) {
            creature->SetPosition(post);
            pistol->Fire({post.x, post.y + 1.0f, post.z}, pistol, 0, 1, true);
            Frame(kMissionStep);
        }
        ASSERT_LE(creature->Health, 0.0f);
    }
    EXPECT_EQ(slot.kills, 3);
    ASSERT_EQ(slot.comboCount, 2) << "three kills within the window";
    ASSERT_TRUE(GameSecondsUntil([this] { return guard->Completed; }, 2.0, kMissionStep));
    EXPECT_FALSE(guard->Failed);
    // From Guard's completion to the menu: the bonus on the way, the end 5 s after.
    int32_t bonus = -1;
    int32_t scoreInPlay = slot.score;
    double passed = 0.0;
    for (; passed < 20.0 && game->GetState() != GS_MENU; passed += kMissionStep) {
        const int32_t combo = slot.comboCount;
        scoreInPlay = slot.score;
        Frame(kMissionStep);
        if (combo != 0 && slot.comboCount == 0) {
            bonus = slot.score - scoreInPlay;
            EXPECT_GT(game->GetGameClock() - slot.lastKillTime, int64_t(Game::KillComboTime() * 1e6));
        }
    }
    EXPECT_EQ(bonus, 40);
    EXPECT_EQ(scoreInPlay - scoreBefore, 3 * (3 * 10 * 2 + 15) + 500 + 40);
    EXPECT_NEAR(passed, 5.0, 3 * kMissionStep);
    EXPECT_EQ(log.Count("Info: Mission end in 5 seconds"), 1);
    EXPECT_EQ(log.Count("Info: YOU WIN!"), 1);
    EXPECT_FALSE(log.Has("YOU LOOSE!"));
    EXPECT_EQ(game->GetGUI()->GetMainMenu()->GetNextState(), MMS_MISSION_END);
    // A won mission sets its bit of the campaign progress.
    EXPECT_EQ(CampaignProgress(), int32_t(1u << game->GetCurrentMapIndex()));
}
