// The main menu's intro drawn by the program on OpenGL at 1280 x 720: the sample video's frame 25
// over the whole screen one second in (intro-video.png), then the backdrop fading in with the
// loading icon while a load is held (intro-load.png).
#include "HeldLoad.h"
#include "MenuPictureFixture.h"

#include "game/screens/VideoPlayer.h"
#include "tools/videotool/VideoWriter.h"

using namespace MenuPicture;

namespace {

class IntroPictures : public MenuPictureGl {
protected:
    void RegisterMore() override { RegisterPlugin<MenuTest::HeldLoad>(root); }
};

// The GUI texture of the loading icon, a strip of 16 cells.
constexpr std::size_t kLoadingIconRow = 7;

} // namespace

TEST_F(IntroPictures, TheVideoFillsTheScreenThenTheBackdropFadesInUnderTheLoadingIcon)
{
    GUIMainMenu* menu = game->GetGUI()->GetMainMenu();
    ASSERT_NE(menu, nullptr);
    game->GetGUI()->ShowScreensForState(GS_MENU);
    ASSERT_TRUE(FramesUntil([menu] { return menu->GetIntroState() == GUIMainMenu::kIntroPlaying; }, kFrame));
    const uint64_t opened = g_now.load();
    ASSERT_TRUE(FramesUntil([opened] { return g_now.load() - opened >= 1000000; }, kFrame));
    ASSERT_EQ(VideoPlayer::Global().GetDrawnFrame(), 25);
    // The picture read after a frame is the one the frame before drew: one more frame, still frame 25.
    Frame(kFrame);
    ASSERT_EQ(VideoPlayer::Global().GetDrawnFrame(), 25);
    EXPECT_EQ(Renderer::Instance()->GetClearColor(), 0xFFFFFFFFu);
    ASSERT_TRUE(ReadPicture());
    WritePicture("intro-video.png");
    const VideoTool::Colour colour = VideoTool::IntroColour(25);
    const Rgb expected{colour.red, colour.green, colour.blue};
    for (const auto& [x, y] : {std::pair{640, 360}, {8, 8}, {1271, 8}, {8, 711}, {1271, 711}}) {
        const Rgb seen = Pixel(float(x), float(y));
        EXPECT_TRUE(Near(seen, expected, 2)) << x << "," << y << ": " << seen[0] << " " << seen[1] << " " << seen[2];
    }

    auto* held = static_cast<MenuTest::HeldLoad*>(Plugins::CreateByTypeKey("HeldLoad"));
    ASSERT_NE(held, nullptr);
    held->Load();
    ASSERT_TRUE(FramesUntil([menu] { return menu->GetIntroState() == GUIMainMenu::kIntroWaiting; }, kFrame));
    for (int i = 0; i < 8; ++i)
        Frame(kFrame);
    // The picture read after the next frame is this one's.
    const double drawnSeconds = double(Application::Instance()->GetTotalMicroseconds()) * 1e-6;
    const float drawnAlpha = menu->GetBackdrop()->alpha;
    Frame(kFrame);
    ASSERT_TRUE(ReadPicture());
    WritePicture("intro-load.png");
    const GUIFullscreenRect* backdrop = menu->GetBackdrop();
    EXPECT_NEAR(drawnAlpha, 0.016f * 9, 1e-4f);
    // The backdrop fades in over the white the intro clears to: at under a sixth of its strength
    // the screen is still nearly white.
    const Rgb behind = Pixel(640.0f, 200.0f);
    EXPECT_TRUE(behind[0] >= 200 && behind[1] >= 200 && behind[2] >= 200)
        << behind[0] << " " << behind[1] << " " << behind[2];
    const int frame = int(std::floor(drawnSeconds * 16)) % 16;
    uint8_t rgb[3];
    ImageTool::GuiCellColor(kLoadingIconRow, uint32_t(frame), 0, rgb);
    const float x = std::max(std::floor(backdrop->absolutePosition.x), 0.0f) + 32.0f;
    const float y = std::floor(backdrop->absoluteSize.y) - 32.0f;
    const Rgb icon = Pixel(x, y);
    EXPECT_TRUE(Near(icon, {rgb[0], rgb[1], rgb[2]}, kCompressed))
        << "frame " << frame << ": " << icon[0] << " " << icon[1] << " " << icon[2];
    held->released.store(true);
    EXPECT_TRUE(FramesUntil([menu] { return menu->GetState() == MMS_MENU; }, kFrame));
    held->Delete();
}
