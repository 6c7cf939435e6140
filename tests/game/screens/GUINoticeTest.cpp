// The notice line at the top of the in-game screen, drawn by the GUI's pass on the recording device
// at 1280 x 720 under the screen holder's root.
#include "HUDFixture.h"

#include "game/screens/GUINotice.h"

using namespace HUDTest;

namespace {

constexpr const char* kMartian = "gui/ingame/Martian_dialogue_1.png";
constexpr const char* kBox = "gui/ingame/Gui_dialogue_1.png";
constexpr const char* kHeroes = "gui/ingame/Characters_circle.png";

class Notice : public HUDSession {
protected:
    void SetUp() override
    {
        HUDSession::SetUp();
        SetBackBufferSize(&screen);
        gui = game->GetGUI();
        gui->ShowScreensForState(GS_GAME);
        notice = gui->GetNoticeScreen();
        ASSERT_NE(notice, nullptr);
    }
    void TearDown() override
    {
        SetBackBufferSize(nullptr);
        HUDSession::TearDown();
    }
    // `count` frames of 1/60 s; what the last one drew is kept.
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            Clear();
            Frame(kFrame);
        }
    }

    MenuTest::FixedBackBuffer screen{1280, 720};
    GameGUI* gui = nullptr;
    GUINotice* notice = nullptr;
};

} // namespace

TEST_F(Notice, APlainNoticeFadesInCentredAtTwoThirdsOfItsSizeAndOutOnceItsTimeHasRun)
{
    gui->ShowNotice("hud check", 1.0f, false, 0);
    Frames(20);
    auto texts = TextsOf("hud check");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_GT(texts[0].color.w, 0.98f);
    EXPECT_LT(texts[0].color.w, 1.0f);
    EXPECT_EQ(texts[0].color.x, texts[0].color.w);
    EXPECT_EQ(texts[0].font, "gui/menu/18_0");
    // Scale 720 / 1080, moved by a sixth of the width: the design position floor((1280 - 90) / 2)
    // + 48 = 643 lands at 642 on the screen, the line 40 + 120 design units down stays at 160.
    EXPECT_NEAR(texts[0].scaleX, 2.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(texts[0].x, 1280.0f / 6.0f + 643.0f * 2.0f / 3.0f, 0.01f);
    EXPECT_NEAR(texts[0].y, 160.0f, 0.01f);
    Frames(30);
    EXPECT_GT(TextsOf("hud check").at(0).color.w, 0.99f);
    // The time has run out at about frame 57 (it hides 0.05 s before): 18 frames of fading on.
    Frames(25);
    ASSERT_EQ(TextsOf("hud check").size(), 1u);
    EXPECT_LT(TextsOf("hud check")[0].color.w, 0.02f);
    EXPECT_EQ(notice->GetKind(), 0);
}

TEST_F(Notice, SilentKindsDrawNothingButRunTheirTime)
{
    for (uint8_t kind : {1, 12, 13, 14, 15, 16}) {
        gui->ShowNotice("quiet", 1.0f, false, kind);
        Frames(1);
        const float before = notice->GetTimeLeft();
        Frames(10);
        EXPECT_TRUE(TextsOf("quiet").empty()) << int(kind);
        EXPECT_TRUE(BatchesOf(kBox).empty()) << int(kind);
        EXPECT_NEAR(before - notice->GetTimeLeft(), 10 * kFrame, 0.001f) << int(kind);
        EXPECT_GT(notice->GetFade(), 0.8f) << int(kind);
    }
}

TEST_F(Notice, TheMartianSpeaksFromTheRightOfAMirroredBoxAndTheHeroesFromTheLeft)
{
    const struct {
        uint8_t kind;
        const char* portrait;
        float boxLeftU;
        float portraitU;
        bool portraitRight;
        float green;  // the text's green over its red
    } cases[] = {
        {2, kMartian, 1.0f, 0.0f, true, 1.0f / 0.7f},
        {3, kHeroes, 0.0f, 0.0f, false, 1.0f},
        {7, kHeroes, 0.0f, 4.0f / 9.0f, false, 1.0f},
        {11, kHeroes, 0.0f, 8.0f / 9.0f, false, 1.0f},
    };
    for (const auto& c : cases) {
        gui->ShowNotice("line", 5.0f, false, c.kind);
        Frames(30);
        const auto boxes = BatchesOf(c.portrait == kBox ? "" : kBox);
        const auto portraits = BatchesOf(c.portrait);
        ASSERT_EQ(boxes.size(), 1u) << int(c.kind);
        ASSERT_EQ(portraits.size(), 1u) << int(c.kind);
        EXPECT_FLOAT_EQ(boxes[0].vertices[0].u, c.boxLeftU) << int(c.kind);
        EXPECT_NEAR(portraits[0].vertices[0].u, c.portraitU, 1e-6f) << int(c.kind);
        const float boxMiddle = (boxes[0].Left() + boxes[0].Right()) / 2;
        EXPECT_EQ(portraits[0].Left() > boxMiddle, c.portraitRight) << int(c.kind);
        EXPECT_NEAR(boxes[0].Right() - boxes[0].Left(), 768.0f * 2.0f / 3.0f, 0.01f) << int(c.kind);
        const auto texts = TextsOf("line");
        ASSERT_EQ(texts.size(), 1u) << int(c.kind);
        EXPECT_NEAR(texts[0].color.y / texts[0].color.x, c.green, 1e-4f) << int(c.kind);
    }
}

TEST_F(Notice, ASecondNoticeReplacesTheFirstAtOnce)
{
    gui->ShowNotice("first", 5.0f, false, 0);
    Frames(30);
    gui->ShowNotice("second", 2.0f, false, 3);
    Frames(1);
    EXPECT_TRUE(TextsOf("first").empty());
    ASSERT_EQ(TextsOf("second").size(), 1u);
    EXPECT_GT(TextsOf("second")[0].color.w, 0.99f);
    EXPECT_EQ(notice->GetKind(), 3);
    EXPECT_EQ(notice->HandleInput(GUIInput::ButtonDown, 0, 0), 0u);
}
