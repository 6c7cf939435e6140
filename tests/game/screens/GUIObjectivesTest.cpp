// The objectives panel and the combo counter on the recording device at 1280 x 720, the panel
// under the screen holder's root: views drawn as given, and views built from objectives and
// spawners in the main scene.
#include "HUDFixture.h"
#include "ObjectiveFixture.h"

#include "game/screens/GUIObjectives.h"

using namespace HUDTest;

namespace {

constexpr const char* kIcons = "gui/ingame/Arrows_Icons_1.png";
constexpr const char* kBossBack = "gui/ingame/Boss_HealthBar_Back.png";
constexpr const char* kMarsFrame = "gui/ingame/Boss_Mars_HealthBar_Frame.png";
constexpr const char* kPanel = "gui/ingame/grad.tga";

// The fixture joins the objectives' scene helpers with the recording device and holds the screen
// at 1280 x 720, a scale of 720 / 1080 = 2/3. Tests either pass a View, filled by hand or by
// BuildView, to DrawView, or call the panel's own Draw for what it reads from the game.
class ObjectivesPanel : public WithHUDRecording<Objectives> {
protected:
    void SetUp() override
    {
        WithHUDRecording::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so it has to be
        // asked for here before game is used.
        ASSERT_FALSE(HasFatalFailure());
        SetBackBufferSize(&screen);
        game->GetGUI()->ShowScreensForState(GS_GAME);
        panel = static_cast<GUIObjectives*>(game->GetGUI()->GetObjectives());
        // Laid out over the screen and fully faded in.
        for (int i = 0; i < 120; ++i)
            Frame(kFrame);
        // The expected pixels below rest on a height of 720, and the expected colours on a panel
        // that has finished fading in, so a failure here explains the ones that would follow.
        ASSERT_FLOAT_EQ(panel->absoluteSize.y, 720.0f);
        ASSERT_GT(panel->GetFade(), 0.99f);
    }
    void TearDown() override
    {
        // The survival test leaves its local director set as the source, so it is taken back here,
        // which also happens when an assertion has ended a test early.
        game->SetSurvivalHUDSource(nullptr);
        // The size in use is the fixture's own member, so it is detached while the fixture still
        // exists.
        SetBackBufferSize(nullptr);
        WithHUDRecording::TearDown();
    }
    // The panel of the view alone.
    void DrawView(const GUIObjectives::View& view)
    {
        // Clearing first leaves just this call's drawing in the recording. The panel itself is not
        // reset: it remembers the timer of the draw before, which the timer test depends on.
        Clear();
        panel->DrawPanel(view);
    }
    // Keeps the order of drawing, so index 0 is the first text drawn in that font, such as the top
    // counter row.
    static std::vector<DrawnText> TextsInFont(const std::string& font)
    {
        std::vector<DrawnText> found;
        for (const DrawnText& text : g_texts)
            if (text.font == font)
                found.push_back(text);
        return found;
    }

    MenuTest::FixedBackBuffer screen{1280, 720};
    GUIObjectives* panel = nullptr;
};

} // namespace

TEST_F(ObjectivesPanel, EachObjectiveTypeHasItsKindIconAndTitleColour)
{
    // Types 1 and 3 are the red ones, with blue at 0.48 instead of 0.76. Types without an entry of
    // their own, here 0 and 9, fall to kind 6 and cell 6.
    const struct {
        uint32_t type;
        int32_t kind;
        int cell;
        bool red;
    } cases[] = {
        {1, 3, 18, true}, {2, 4, 17, false}, {3, 2, 18, true},  {4, 4, 17, false},
        {5, 5, 16, false}, {6, 5, 16, false}, {7, 5, 16, false}, {0, 6, 6, false}, {9, 6, 6, false},
    };
    for (const auto& c : cases) {
        GUIObjectives::View view;
        view.title = "Title";
        view.kind = GUIObjectives::KindOf(c.type);
        EXPECT_EQ(view.kind, c.kind) << c.type;
        DrawView(view);
        const auto icons = BatchesOf(kIcons);
        ASSERT_EQ(icons.size(), 1u) << c.type;
        // The icons are a strip of 32 cells and the first vertex is at the cell's left edge: cell
        // 18 gives u = 18 / 32 = 0.5625.
        EXPECT_FLOAT_EQ(icons[0].vertices[0].u, c.cell / 32.0f) << c.type;
        const auto titles = TextsOf("Title");
        ASSERT_EQ(titles.size(), 1u) << c.type;
        EXPECT_FLOAT_EQ(titles[0].color.z, c.red ? 0.48f : 0.76f) << c.type;
        EXPECT_EQ(titles[0].font, "gui/menu/32_0");
    }
}

TEST_F(ObjectivesPanel, TheTimerShowsWholeSecondsAfterBlanksAndHundredthsBesideThemAndTurnsReddishWhenNotGoingDown)
{
    // Seconds are padded with blanks to three characters and hundredths with a zero to two: 7.05
    // becomes "  7" and "05".
    const struct {
        float timer;
        const char* seconds;
        const char* hundredths;
    } cases[] = {
        {65.43f, " 65", "43"}, {7.05f, "  7", "05"}, {123.5f, "123", "50"}, {0.5f, "  0", "50"},
    };
    for (const auto& c : cases) {
        GUIObjectives::View view;
        view.title = "T";
        view.kind = 5;  // a yellowish title
        // The colour depends on the timer of the previous draw. Drawing a value one second higher
        // first, 66.43 before 65.43, makes the second draw count as going down.
        view.timer = c.timer + 1.0f;
        DrawView(view);
        view.timer = c.timer;
        DrawView(view);
        const auto large = TextsInFont("gui/timer/64");
        const auto small = TextsInFont("gui/timer/32");
        ASSERT_EQ(large.size(), 1u) << c.timer;
        ASSERT_EQ(small.size(), 1u) << c.timer;
        EXPECT_EQ(large[0].text, c.seconds);
        EXPECT_EQ(small[0].text, c.hundredths);
        // Side by side: the hundredths start 6 design pixels after the seconds' measured width (10
        // pixels a character here).
        EXPECT_FLOAT_EQ(small[0].x - large[0].x, (10.0f * 3.0f + 6.0f) * large[0].scaleX) << c.timer;
        // Going down: the title's colour; standing still: reddish.
        EXPECT_FLOAT_EQ(large[0].color.y, 1.0f) << c.timer;
        EXPECT_FLOAT_EQ(large[0].color.z, 0.76f) << c.timer;
        // The same view again: the timer equals the one drawn last, so it is standing still and
        // green drops from 1 to 0.48.
        DrawView(view);
        EXPECT_FLOAT_EQ(TextsInFont("gui/timer/64").at(0).color.y, 0.48f) << c.timer;
        EXPECT_FLOAT_EQ(TextsInFont("gui/timer/64").at(0).color.z, 0.48f) << c.timer;
    }
    // The timer is left at the View's default, which draws no digits.
    GUIObjectives::View none;
    none.kind = 5;
    DrawView(none);
    EXPECT_TRUE(TextsInFont("gui/timer/64").empty());
}

TEST_F(ObjectivesPanel, KillCountersSumSpawnersOfOneTypeInRowsByType)
{
    // The number of players enters each spawner's quota, so the slots are filled and counted
    // before the view is built.
    OccupySlots(3);
    game->CountPlayers();
    // The types are given out of order and one twice, to show both the summing and the sorting of
    // the rows.
    Objective* objective = KillObjective({7, 5, 7});
    for (int k : {0, 1, 2}) {
        auto* spawner = static_cast<CreatureSpawner*>(objective->GetListReference("Spawners", k)->GetTarget());
        spawner->MaxCreaturesMultiplier = 0.5f;  // (3 - 1) x 0.5 + 1 = 2 times 10
    }
    GUIObjectives::View view;
    ASSERT_TRUE(GUIObjectives::BuildView(view));
    EXPECT_EQ(view.kind, 2);
    EXPECT_FALSE(view.boss);
    // Each spawner counts 10 x 2 = 20. Type 5 has one spawner, and the two of type 7 add up to 40.
    EXPECT_EQ(view.counts, (std::map<int32_t, int32_t>{{5, 20}, {7, 40}}));
    DrawView(view);
    // Rows by ascending type, 80 units apart at 2/3 scale.
    const auto counters = TextsInFont("gui/objcounter/28");
    ASSERT_EQ(counters.size(), 2u);
    EXPECT_EQ(counters[0].text, "x20");
    EXPECT_EQ(counters[1].text, "x40");
    EXPECT_NEAR(counters[1].y - counters[0].y, 80.0f * 2.0f / 3.0f, 0.01f);
    EXPECT_EQ(BatchesOf(kPanel).size(), 3u);  // the title's and two rows'
}

TEST_F(ObjectivesPanel, ANegativeTotalQuotaCountsTheAtOnceQuota)
{
    // With one player the factor is (1 - 1) x multiplier + 1 = 1, so the quota of 6 comes out
    // unscaled.
    OccupySlots(1);
    game->CountPlayers();
    Objective* objective = KillObjective({7}, -1);
    auto* spawner = static_cast<CreatureSpawner*>(objective->GetListReference("Spawners", 0)->GetTarget());
    spawner->MaxCreaturesAtOnce = 6;
    GUIObjectives::View view;
    ASSERT_TRUE(GUIObjectives::BuildView(view));
    EXPECT_EQ(view.counts, (std::map<int32_t, int32_t>{{7, 6}}));
}

TEST_F(ObjectivesPanel, BossSpawnersDrawOneBarEachAcrossTheBand)
{
    KillObjective({28, 28});
    GUIObjectives::View view;
    ASSERT_TRUE(GUIObjectives::BuildView(view));
    EXPECT_TRUE(view.boss);
    DrawView(view);
    const auto backs = BatchesOf(kBossBack);
    ASSERT_EQ(backs.size(), 2u);
    // Halfway between the screen's scale and 1: (0.6667 + 1) / 2 = 0.8333. The band is 640 x
    // 0.8333 = 533.33 wide and centred, so it starts at 373.33. Two bars get 266.67 each, less a
    // margin of 32 x 0.8333 = 26.67 on both sides: 213.33 wide, starting at 400 and 666.67.
    const float e = (720.0f / 1080.0f + 1.0f) / 2;
    const float starts[] = {400.0f, 666.6667f};
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(backs[i].Left(), starts[i], 0.01f) << i;
        EXPECT_NEAR(backs[i].Right() - backs[i].Left(), 213.3333f, 0.01f) << i;
        EXPECT_NEAR(backs[i].Bottom() - backs[i].Top(), 32.0f * e, 0.01f) << i;
    }
    EXPECT_EQ(BatchesOf(kMarsFrame).size(), 2u);
    // Bars take the place of the counter rows in a boss view.
    EXPECT_TRUE(TextsInFont("gui/objcounter/28").empty());
}

TEST_F(ObjectivesPanel, ABossTypeWithoutAFrameDrawsNoneAndNoTrackedSpawnerNoBar)
{
    // Type 5 gives a counter row among ordinary types, but beside a boss type it gets a bar as
    // well.
    KillObjective({28, 5});
    GUIObjectives::View view;
    ASSERT_TRUE(GUIObjectives::BuildView(view));
    DrawView(view);
    EXPECT_EQ(BatchesOf(kBossBack).size(), 2u);
    EXPECT_EQ(BatchesOf(kMarsFrame).size(), 1u);  // the second type has none
    // A boss view whose objective tracks no spawner draws no bar.
    view.objective = EnterObjective("Untracked", 701);
    // Only the objective was exchanged and the view is still a boss view, so the bars follow the
    // spawners the objective tracks when it is drawn.
    DrawView(view);
    EXPECT_TRUE(BatchesOf(kBossBack).empty());
}

TEST_F(ObjectivesPanel, ADeletedBossSpawnerIsNoLongerTrackedAndLosesItsBar)
{
    Objective* objective = KillObjective({28, 28});
    auto* second = static_cast<CreatureSpawner*>(objective->GetListReference("Spawners", 1)->GetTarget());
    ASSERT_NE(second, nullptr);
    // Taken out of the scene first, then deleted; the objective's reference keeps it readable.
    second->Delete();
    ASSERT_TRUE(FramesUntil([second] { return second->IsDeleted(); }));
    GUIObjectives::View view;
    ASSERT_TRUE(GUIObjectives::BuildView(view));
    DrawView(view);
    const auto backs = BatchesOf(kBossBack);
    ASSERT_EQ(backs.size(), 1u);
    // The one bar left takes the whole band less its margins: 533.33 - 53.33 = 480 pixels, where
    // two bars had 213.33 each.
    EXPECT_NEAR(backs[0].Right() - backs[0].Left(), 640.0f * (720.0f / 1080.0f + 1.0f) / 2 - 64.0f * 0.8333f, 0.01f);
}

TEST_F(ObjectivesPanel, SurvivalShowsTheDirectorsLineAndInTimedSurvivalItsTimeLeft)
{
    GUIObjectives::View view;
    EXPECT_FALSE(GUIObjectives::BuildView(view));  // no objective, no director
    TestSurvival survival;
    game->SetSurvivalHUDSource(&survival);
    // Timed survival shows limit less elapsed, 100 - 34.5 = 65.5. A limit of 0 gives -1 instead of
    // -34.5, and plain survival gives -10 even with a limit set.
    const struct {
        int32_t mode;
        float limit, elapsed;
        float timer;
    } cases[] = {
        {GM_TIMED_SURVIVAL, 100.0f, 34.5f, 65.5f},
        {GM_TIMED_SURVIVAL, 0.0f, 34.5f, -1.0f},
        {GM_SURVIVAL, 100.0f, 34.5f, -10.0f},
    };
    for (const auto& c : cases) {
        game->GameMode = c.mode;
        survival.limit = c.limit;
        survival.elapsed = c.elapsed;
        GUIObjectives::View built;
        ASSERT_TRUE(GUIObjectives::BuildView(built));
        EXPECT_EQ(built.title, "Hold out");
        EXPECT_EQ(built.kind, 1);
        EXPECT_FLOAT_EQ(built.timer, c.timer) << c.mode << " " << c.limit;
    }
}

TEST_F(ObjectivesPanel, AComboAboveOnePopsAndFadesOverTheLastHalfSecond)
{
    Run("dofile('loc/texts_en.script')");
    PlayerSlot& slot = game->GetSlot(game->GetLocalSlotIndex());
    // The number shown is the count plus one, so 4 reads "5x ". Alpha is (3 - seconds ago) / 0.5
    // and is not capped: 6 at the kill, 1 after 2.5 s, 0.5 after 2.75 s. The number starts narrow
    // and tall and is back at scale 1 by 2.5 s.
    const struct {
        int32_t combo;
        double secondsAgo;
        bool shown;
        float alpha;
        float numberScaleX, numberScaleY;
    } cases[] = {
        {1, 0.0, false, 0.0f, 0.0f, 0.0f},
        {4, 0.0, true, 6.0f, 0.7f, 1.175f},
        {4, 2.5, true, 1.0f, 1.0f, 1.0f},
        {4, 2.75, true, 0.5f, 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        slot.comboCount = c.combo;
        // The game clock counts microseconds, and no frame runs between this line and the draw, so
        // the kill's age is exact.
        slot.lastKillTime = game->GetGameClock() - int64_t(c.secondsAgo * 1e6);
        Clear();
        panel->Draw();
        const auto numbers = TextsOf("5x ");
        const auto words = TextsOf("COMBO");
        ASSERT_EQ(numbers.size(), c.shown ? 2u : 0u) << c.combo << " " << c.secondsAgo;
        ASSERT_EQ(words.size(), c.shown ? 2u : 0u) << c.combo << " " << c.secondsAgo;
        if (!c.shown)
            continue;
        // The black shadow first, then the white number.
        EXPECT_EQ(numbers[0].color.x, 0.0f);
        EXPECT_EQ(numbers[1].color.x, 1.0f);
        EXPECT_NEAR(numbers[1].color.w, c.alpha, 1e-4f) << c.secondsAgo;
        EXPECT_NEAR(words[1].color.w, c.alpha, 1e-4f) << c.secondsAgo;
        EXPECT_NEAR(numbers[1].scaleX, c.numberScaleX, 1e-4f) << c.secondsAgo;
        EXPECT_NEAR(numbers[1].scaleY, c.numberScaleY, 1e-4f) << c.secondsAgo;
        EXPECT_EQ(numbers[1].font, "gui/objcounter/32");
    }
    slot.comboCount = 0;
}

TEST_F(ObjectivesPanel, ATimedObjectiveShowsNoTimerUntilItsTimeStartsToRun)
{
    Objective* objective = EnterObjective("Timed", 702);
    Set(objective, "Time", SValue(100.0f));
    Choose({objective});
    objective->SetState("Enabled", true);
    // No frame has run since the objective was enabled, so all 100 seconds remain. BuildView then
    // reports -10, the value for no timer, and not 100.
    ASSERT_EQ(objective->GetRemainingTime(), 100.0f);
    GUIObjectives::View view;
    ASSERT_TRUE(GUIObjectives::BuildView(view));
    EXPECT_EQ(view.timer, -10.0f);
}
