// The credits and the ending of the main menu, drawn by the GUI's pass on the recording device at
// 1280 x 720: the rising lines and their frame step, the end with the achievement asked for, the
// Escape rule, and the ending's fade through the loading screen into the credits and the mission
// end page.
#include "HUDFixture.h"

#include "game/online/AchievementsManager.h"
#include "tests/support/AchievementStats.h"
#include "game/pelta/Transform.h"
#include "game/screens/GUILoading.h"
#include "game/settings/Config.h"
#include "platform/KeyCodes.h"

#include <algorithm>

using namespace HUDTest;

namespace {

class Credits : public HUDSession {
protected:
    // Longer than the ending and the sample credits' scroll together, with room to spare.
    static constexpr double kLongestScrollSeconds = 300.0;

    void SetUp() override
    {
        HUDSession::SetUp();
        SetBackBufferSize(&screen);
        PlaceRoot(1280, 720);
        gui = game->GetGUI();
        menu = gui->GetMainMenu();
        Point(-100.0f, -100.0f);
        gui->ShowScreensForState(GS_MENU);
        ASSERT_TRUE(FramesUntil([this] { return menu->GetState() == MMS_MENU; }, kFrame));
    }
    void TearDown() override
    {
        SetBackBufferSize(nullptr);
        HUDSession::TearDown();
    }
    // Frames of 1/60 s until the condition holds, for at most kLongestScrollSeconds of the clock: the
    // ending and the credits are timed in game time, which a loaded machine stretches in real time
    // only, so the wait is bounded by the clock alone.
    template <typename Condition>
    bool ClockUntil(Condition condition)
    {
        return GameSecondsUntil(condition, kLongestScrollSeconds, kFrame);
    }
    void Open(int32_t state)
    {
        menu->ShowPage(state);
        ASSERT_TRUE(FramesUntil([this, state] { return menu->GetState() == state; }, kFrame));
    }
    void Press(uint32_t key)
    {
        Key(key, true);
        Frame(kFrame);
        Key(key, false);
        Frame(kFrame);
    }
    // Frames until the credits end (the page change zeroes their time); their time in the frame
    // before the one that ended them.
    float LastCreditsTime()
    {
        float last = -1.0f;
        EXPECT_TRUE(ClockUntil([this, &last] {
            if (menu->GetNextState() != MMS_CREDITS)
                return true;
            last = menu->GetCreditsTime();
            return false;
        }));
        return last;
    }
    // "Achievement/Recruiter", made uncompleted when the resource file has none.
    static AchievementResource& Recruiter()
    {
        return *TestSupport::MakeAchievement(*AchievementsManager::Instance(), "Achievement/Recruiter",
                                             AchievementResource::ACHIEVEMENT);
    }

    MenuTest::FixedBackBuffer screen{1280, 720};
    GameGUI* gui = nullptr;
    GUIMainMenu* menu = nullptr;
};

} // namespace

TEST_F(Credits, TheLinesRiseFortyUnitsASecondAndOneThirtiethOfASecondAFrameAtSixtyFrames)
{
    Open(MMS_CREDITS);
    // The first line comes into view (above 1180) after 3 s, the third after 5.25 s.
    ASSERT_TRUE(ClockUntil([this] { return menu->GetCreditsTime() > 5.0f; }));
    const float t0 = menu->GetCreditsTime();
    for (int i = 0; i < 30; ++i)
        Frame(kFrame);
    EXPECT_NEAR(menu->GetCreditsTime() - t0, 1.0f, 1e-4f);
    Clear();
    Frame(kFrame);
    const float t = menu->GetCreditsTime();
    const float scale = GUIMainMenu::Placement().scaleY;
    const auto heading = TextsOf("Rowdy Vanguard");
    ASSERT_EQ(heading.size(), 2u);
    // The shadow 3 units right and down, then the heading in its colour, centred on the screen.
    EXPECT_NEAR(heading[1].y, (1300.0f - 40.0f * t) * scale, 0.01f);
    EXPECT_NEAR(heading[0].y - heading[1].y, 3.0f * scale, 0.01f);
    EXPECT_NEAR(heading[1].color.z, 0.765f, 1e-6f);
    EXPECT_EQ(heading[1].font, "gui/menu/45_0");
    EXPECT_NEAR(heading[1].x, 640.0f - 70.0f * GUIMainMenu::Placement().scaleX, 0.01f);
    // The third line, after two headings of 45.
    const auto normal = TextsOf("Tessaly engine team");
    ASSERT_EQ(normal.size(), 2u);
    EXPECT_NEAR(normal[1].y - heading[1].y, 90.0f * scale, 0.01f);
    EXPECT_EQ(normal[1].font, "gui/menu/40_0");
}

TEST_F(Credits, PastTheEndTheRecruiterIsAskedForAndTheMainPageReturnsWhileEscapeLeavesAtOnce)
{
    // Five lines, 215 units: the last passes -100 once 1300 - 40 t + 215 < -100.
    menu->ReadCredits("$Rowdy Vanguard\n  $Programming\nTessaly engine team\n$ $Thanks\nEveryone who played$\n");
    Open(MMS_CREDITS);
    Recruiter().Completed = false;
    const float last = LastCreditsTime();
    EXPECT_LE(last, 1615.0f / 40.0f);
    EXPECT_GT(last + 1.0f / 30.0f, 1615.0f / 40.0f);
    EXPECT_EQ(menu->GetNextState(), MMS_MENU);
    EXPECT_TRUE(Recruiter().Completed);
    ASSERT_TRUE(FramesUntil([this] { return menu->GetState() == MMS_MENU; }, kFrame));
    Open(MMS_CREDITS);
    Press(platform::KEY_ESCAPE);
    EXPECT_EQ(menu->GetNextState(), MMS_MENU);
}

// A line far longer than any buffer a line might be copied into is read and drawn whole, and a
// last line without a line feed is read too.
TEST_F(Credits, ALineOfAnyLengthIsKeptWhole)
{
    std::string longLine(5000, 'x');
    for (std::size_t i = 0; i < longLine.size(); i += 7)
        longLine[i] = char('a' + i % 26);
    menu->ReadCredits("$Heading\n" + longLine + "\nlast");
    ASSERT_EQ(menu->GetCreditsLines().size(), 3u);
    EXPECT_EQ(menu->GetCreditsLines()[1], longLine + "\n");
    EXPECT_EQ(menu->GetCreditsLines()[2], "last");
    Open(MMS_CREDITS);
    // The long line is in view (below 1180) once 1300 - 40 t + 45 < 1180: after 4.125 s.
    ASSERT_TRUE(ClockUntil([this] { return menu->GetCreditsTime() > 4.5f; }));
    Clear();
    Frame(kFrame);
    EXPECT_EQ(TextsOf(longLine).size(), 2u);
}

TEST_F(Credits, WithoutACreditsFileTheScrollEndsOnceItsStartHasRisenPastTheTop)
{
    Config::Instance()->Language = 2;  // no credits in that language
    menu->LoadCredits();
    ASSERT_TRUE(menu->GetCreditsLines().empty());
    Open(MMS_CREDITS);
    const float last = LastCreditsTime();
    EXPECT_LE(last, 35.0f + 1e-4f);
    EXPECT_GT(last + 1.0f / 30.0f, 35.0f);
}

TEST_F(Credits, TheEndingFadesOverTenSecondsThenTheCreditsThatCannotBeSkippedLeadToTheMissionEndPage)
{
    Open(MMS_ENDING);
    GUILoading* loading = gui->GetLoadingScreen();
    Clear();
    Frame(kFrame);
    EXPECT_EQ(loading->GetTitle(), "The End");
    EXPECT_EQ(loading->GetText(), "The farm is quiet again.");
    ASSERT_NE(loading->GetPicture(), nullptr);
    EXPECT_EQ(loading->GetPicture()->GetName(), "_gui/gui/maps/ending.png");
    // At about 1/60 s: alpha 1/120.
    const auto title = TextsOf("The End");
    ASSERT_EQ(title.size(), 2u);
    EXPECT_NEAR(title[1].color.w, 0.5f * menu->GetEndingTime() - 0.5f / 60, 1e-3f);
    ASSERT_TRUE(ClockUntil([this] { return menu->GetEndingTime() > 8.5f; }));
    Clear();
    Frame(kFrame);
    EXPECT_NEAR(TextsOf("The End").at(1).color.w, (10.0f - (menu->GetEndingTime() - 1.0f / 60)) * 0.5f, 1e-3f);
    ASSERT_TRUE(ClockUntil([this] { return menu->GetState() == MMS_CREDITS; }));
    EXPECT_TRUE(menu->IsCreditsBusy());
    Press(platform::KEY_ESCAPE);
    EXPECT_EQ(menu->GetNextState(), MMS_CREDITS);
    LastCreditsTime();
    EXPECT_EQ(menu->GetNextState(), MMS_MISSION_END);
    EXPECT_FALSE(menu->IsCreditsBusy());
}
