// The options page drawn by the program on OpenGL (EGL surfaceless) in a 1280 x 720 window: the
// focused row's value button shows the sample sheet's highlighted colour, the other rows' value
// buttons its normal colour (menu-options.png).
#include "tests/game/session/GameSessionFixture.h"

#include "game/pelta/FlashButton.h"
#include "game/screens/MenuInput.h"
#include "game/screens/OptionsPage.h"
#include "engine/render/dx9/TextureUpload.h"
#include "platform/gpu/PngFile.h"
#include "platform/gpu/RenderDevice.h"

#include <array>

namespace {

// The sample menu sheet's cells: a button's normal (state 0) and highlighted (state 2) colours.
constexpr std::array<int, 3> kNormal = {128, 128, 128};
constexpr std::array<int, 3> kHighlighted = {255, 255, 0};

class OptionsPageGl : public GameSession {
protected:
    // Every frame is drawn by the software rasteriser while the shader variants compile beside
    // it: the bound only guards against a hang (the wait ends on what the picture shows).
    OptionsPageGl()
    {
        frameWaitBoundMs = 180000;
        frameWaitGameSeconds = 0.0;
    }
    const char* DeviceKind() const override { return "gl"; }
    void WriteSettings(const std::string& folder) override
    {
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "config.xml") << "<Links />\n<Attributes>\n"
                                                "  <Attribute Name=\"Width\" Val=\"1280\" />\n"
                                                "  <Attribute Name=\"Height\" Val=\"720\" />\n"
                                                "  <Attribute Name=\"FullScreen\" Val=\"false\" />\n"
                                                "</Attributes>\n";
    }
    // The colour (red, green, blue) of the back buffer's pixel.
    std::array<int, 3> Pixel(float x, float y) const
    {
        const uint8_t* p = &pixels[(std::size_t(y) * width + std::size_t(x)) * 4];
        return {p[2], p[1], p[0]};
    }
    static bool Near(const std::array<int, 3>& a, const std::array<int, 3>& b)
    {
        for (int c = 0; c < 3; ++c)
            if (std::abs(a[c] - b[c]) > 12)
                return false;
        return true;
    }
    // The value button's colour on its middle row, a tenth of its width in from its left side (the
    // caption fills its middle).
    std::array<int, 3> ButtonColour(const PeltaFramework::FlashButton& button) const
    {
        const float* r = button.screenRect;
        return Pixel(r[0] + r[2] * 0.1f, r[1] + r[3] * 0.5f);
    }
    bool ReadPicture()
    {
        return DX9::RendererDevice()->ReadBackBuffer(pixels, width, height) && width == 1280 && height == 720;
    }

    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
};

} // namespace

TEST_F(OptionsPageGl, TheFocusedRowsValueIsHighlightedAndTheOthersNormal)
{
    GUIMainMenu* menu = game->GetGUI()->GetMainMenu();
    ASSERT_NE(menu, nullptr);
    game->GetGUI()->ShowScreensForState(GS_MENU);
    ASSERT_TRUE(FramesUntil([menu] { return menu->GetState() == MMS_MENU; }, 1.0 / 60.0));
    menu->ShowPage(MMS_OPTIONS);
    ASSERT_TRUE(FramesUntil([menu] { return menu->GetState() == MMS_OPTIONS; }, 1.0 / 60.0));
    const OptionsPage& page = menu->GetOptionsPage();
    const int focused = OptionsPage::kAspect;
    bool shown = false;
    const bool drawn = FramesUntil(
        [&] {
            if (IsPlayingIntro(menu->GetPageObject(OptionsPage::kObject)))
                return false;
            FocusElement(page.GetRow(focused).value, *menu);
            if (!ReadPicture())
                return false;
            shown = true;
            for (int row = 0; row < OptionsPage::kRowCount; ++row) {
                const auto colour = ButtonColour(*page.GetRow(row).value);
                if (!Near(colour, row == focused ? kHighlighted : kNormal))
                    return false;
            }
            return true;
        },
        1.0 / 60.0);
    if (shown) {
        EXPECT_TRUE(platform::gpu::WritePngBgra("menu-options.png", width, height, pixels));
    }
    for (int row = 0; shown && row < OptionsPage::kRowCount; ++row) {
        const auto colour = ButtonColour(*page.GetRow(row).value);
        EXPECT_TRUE(Near(colour, row == focused ? kHighlighted : kNormal))
            << OptionsPage::kRowNames[row] << ": " << colour[0] << " " << colour[1] << " " << colour[2];
    }
    EXPECT_TRUE(drawn);
}
