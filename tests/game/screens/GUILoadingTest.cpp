// The loading screen under the screen holder's root, drawn by the GUI's pass on the recording
// device at several screen sizes: its texts' scale and lines, the box and icon placement, the
// untextured box, and the texts the game sets when it enters the loading state.
#include "HUDFixture.h"

#include "game/screens/GUILoading.h"
#include "game/screens/GUITextures.h"

#include <vector>

using namespace HUDTest;

namespace {

constexpr const char* kIcon = "gui/maps/Loading_Icon.png";
constexpr const char* kPicture = "gui/maps/mission_loading.png";

class Loading : public HUDSession {
protected:
    void SetUp() override
    {
        HUDSession::SetUp();
        gui = game->GetGUI();
        loading = gui->GetLoadingScreen();
        ASSERT_NE(loading, nullptr);
        gui->ShowScreensForState(GS_LOADING);
    }
    void TearDown() override
    {
        SetBackBufferSize(nullptr);
        HUDSession::TearDown();
    }
    // Two frames on a screen of that size (the first lays the screen out); the last one's drawing is kept.
    void DrawOn(uint16_t width, uint16_t height)
    {
        screen = std::make_unique<MenuTest::FixedBackBuffer>(width, height);
        SetBackBufferSize(screen.get());
        PlaceRoot(width, height);
        Frame(kFrame);
        Clear();
        Frame(kFrame);
    }

    std::unique_ptr<MenuTest::FixedBackBuffer> screen;
    GameGUI* gui = nullptr;
    GUILoading* loading = nullptr;
};

} // namespace

TEST_F(Loading, TextsScaleWithTheScreenWidthUpToOneAndKeepTheirDesignLines)
{
    struct Case {
        uint16_t width, height;
        float scale, titleY, firstLineY;
    };
    const Case cases[] = {
        {1280, 720, 1280.0f / 1920.0f, 50.0f + 50.0f * 2 / 3, 670.0f - 50.0f * 2 / 3},
        {2560, 1440, 1.0f, 100.0f, 1340.0f},
    };
    loading->SetTexts(nullptr, "Guard Duty", "first\nsecond");
    for (const Case& c : cases) {
        DrawOn(c.width, c.height);
        const auto title = TextsOf("Guard Duty");
        ASSERT_EQ(title.size(), 2u) << c.width;
        // The shadow first, 2 design units right and down, black; then the title in white.
        EXPECT_EQ(title[1].color.x, 1.0f);
        EXPECT_EQ(title[0].color.x, 0.0f);
        EXPECT_EQ(title[0].color.w, 1.0f);
        EXPECT_NEAR(title[1].scaleX, c.scale, 1e-5f) << c.width;
        EXPECT_NEAR(title[1].y, c.titleY, 0.01f) << c.width;
        EXPECT_NEAR(title[0].y - title[1].y, 2.0f * c.scale, 0.01f) << c.width;
        // Centred: the recording font measures 10 units a character.
        EXPECT_NEAR(title[1].x, c.width / 2.0f - 50.0f * c.scale, 0.01f) << c.width;
        const auto first = TextsOf("first");
        const auto second = TextsOf("second");
        ASSERT_EQ(first.size(), 2u);
        ASSERT_EQ(second.size(), 2u);
        EXPECT_NEAR(first[1].y, c.firstLineY, 0.01f) << c.width;
        EXPECT_NEAR(second[1].y - first[1].y, 32.0f * c.scale, 0.01f) << c.width;
    }
}

TEST_F(Loading, TheDescriptionHasALineForEachLineFeedAndNoneForATrailingOne)
{
    const struct {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"one line", {"one line"}},
        {"two\nlines\n", {"two", "lines"}},
        {"a\n\nb", {"a", "", "b"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GUILoading::SplitLines(c.text), c.lines) << c.text;
    loading->SetTexts(nullptr, "T", "two\nlines\n");
    DrawOn(1280, 720);
    // Title and the two lines, each with its shadow: no empty third line.
    EXPECT_EQ(g_texts.size(), 6u);
}

TEST_F(Loading, TheIconSitsAtTheBoxLeftOrTheScreenEdgeAtTheBoxBottom)
{
    const struct {
        uint16_t width, height;
        float left, top;
    } cases[] = {
        {2000, 720, 360.0f, 656.0f},  // the 16:9 box 1280 wide in the middle
        {1280, 1024, 0.0f, 960.0f},   // the box 1820 wide overflows both sides
        {1280, 720, 0.0f, 656.0f},
    };
    loading->SetTexts(GetGUITexture(kPicture), "T", "");
    for (const auto& c : cases) {
        DrawOn(c.width, c.height);
        const auto icon = BatchesOf(kIcon);
        ASSERT_EQ(icon.size(), 1u) << c.width;
        EXPECT_NEAR(icon[0].Left(), c.left, 0.01f) << c.width;
        EXPECT_NEAR(icon[0].Top(), c.top, 0.01f) << c.width;
        EXPECT_NEAR(icon[0].Right() - icon[0].Left(), 64.0f, 0.01f);
        // One frame of the 16-frame strip.
        float uMin = 2.0f, uMax = -1.0f;
        for (const Vertex& v : icon[0].vertices) {
            uMin = std::min(uMin, v.u);
            uMax = std::max(uMax, v.u);
        }
        EXPECT_NEAR(uMax - uMin, 1.0f / 16, 1e-6f);
        EXPECT_NEAR(uMin * 16, std::round(uMin * 16), 1e-4f);
        // The picture fills the 16:9 box.
        const auto picture = BatchesOf(kPicture);
        ASSERT_EQ(picture.size(), 1u);
        EXPECT_NEAR(picture[0].Left(), (c.width - c.height * 16.0f / 9.0f) / 2, 0.5f) << c.width;
        EXPECT_NEAR(picture[0].Bottom(), c.height, 0.01f) << c.width;
    }
}

TEST_F(Loading, TheIconShowsTheFrameOfSixteenASecondOfTheApplicationTime)
{
    const struct {
        double seconds;
        int frame;
    } cases[] = {{0.0, 0}, {0.0624, 0}, {0.0625, 1}, {0.999, 15}, {1.0, 0}, {2.5, 8}, {100.0 + 15.5 / 16, 15}};
    for (const auto& c : cases)
        EXPECT_EQ(GUILoading::IconFrame(c.seconds), c.frame) << c.seconds;
}

TEST_F(Loading, WithoutAPictureTheBoxIsWhiteOverABlackScreen)
{
    loading->SetTexts(nullptr, "T", "");
    DrawOn(2000, 720);
    std::vector<DrawnBatch> untextured;
    for (const DrawnBatch& batch : g_batches)
        if (batch.texture.empty())
            untextured.push_back(batch);
    ASSERT_GE(untextured.size(), 2u);
    const DrawnBatch& black = untextured[0];
    EXPECT_EQ(black.vertices[0].color, 0xFF000000u);
    EXPECT_NEAR(black.Left(), 0.0f, 0.01f);
    EXPECT_NEAR(black.Right(), 2000.0f, 0.01f);
    EXPECT_NEAR(black.Bottom(), 720.0f, 0.01f);
    const DrawnBatch& box = untextured[1];
    EXPECT_EQ(box.vertices[0].color, 0xFFFFFFFFu);
    EXPECT_NEAR(box.Left(), 360.0f, 0.5f);
    EXPECT_NEAR(box.Right(), 1640.0f, 0.5f);
}

TEST_F(Loading, EnteringTheLoadingStateShowsTheLoadedScenesMapTexts)
{
    ASSERT_TRUE(FramesUntil([this] { return !game->GetMapList().empty(); }));
    // "mission" is the fourth entry of the list, while the current map is the first.
    game->SetCurrentMapIndex(0);
    Run("gGame.Load('mission')");
    ASSERT_EQ(game->GetState(), GS_LOADING);
    ASSERT_NE(loading->GetPicture(), nullptr);
    EXPECT_EQ(loading->GetPicture()->GetName(), std::string("_gui/") + kPicture);
    EXPECT_EQ(loading->GetTitle(), "Guard Duty");
    EXPECT_EQ(loading->GetText(), "Keep the prisoner alive while the pack comes.");
    // Without a scene named, the current map's.
    ASSERT_TRUE(FramesUntil([this] { return game->GetState() == GS_GAME; }));
    game->Scene = "";
    game->SetCurrentMapIndex(2);
    game->ChangeState(GS_LOADING);
    EXPECT_EQ(loading->GetTitle(), "The Drop");
    EXPECT_EQ(loading->GetPicture()->GetName(), "_gui/gui/maps/drop_loading.png");
}
