// Ctrl+F9 and Ctrl+F11 in the program on OpenGL (EGL surfaceless, 800 x 600): profiling on and
// the profiler's overlay on top of the screens, its graph labelled in the game's system font.
#include "tests/game/session/GameSessionFixture.h"

#include "engine/font/Font.h"
#include "engine/font/FontManager.h"
#include "engine/gui/GUI.h"
#include "engine/gui/GUIProfiler.h"
#include "engine/gui/GUIScreen.h"
#include "engine/render/dx9/TextureUpload.h"
#include "engine/runtime/app/Profiler.h"
#include "platform/gpu/PngFile.h"
#include "platform/gpu/RenderDevice.h"

#include <array>

namespace {

// In an 800 x 600 window (the player's settings).
class ProfilerOverlayGl : public GameSessionWithSettings {
protected:
    // Every frame is drawn by the software rasteriser while the shader variants compile beside
    // it: the bound only guards against a hang (the waits end on what the picture shows).
    ProfilerOverlayGl()
    {
        frameWaitBoundMs = 180000;
        frameWaitGameSeconds = 0.0;
    }
    const char* DeviceKind() const override { return "gl"; }
    void Key(platform::WindowMessageType type, int key)
    {
        platform::WindowMessage message;
        message.type = type;
        message.key = key;
        Input::Instance()->HandleMessage(Application::Instance()->GetWindow(), message);
    }
    // Control held while `key` goes down for a frame, then both released.
    void PressWithControl(int key)
    {
        Key(platform::WindowMessageType::KeyDown, platform::KEY_CONTROL);
        Key(platform::WindowMessageType::KeyDown, key);
        Frame(0.01);
        Key(platform::WindowMessageType::KeyUp, key);
        Key(platform::WindowMessageType::KeyUp, platform::KEY_CONTROL);
        Frame(0.01);
    }
    std::array<int, 3> Pixel(uint32_t x, uint32_t y) const
    {
        const uint8_t* p = &pixels[(std::size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
    // Pixels of the box (inclusive) that differ from `background` by more than 40 in a channel.
    int Marked(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, const std::array<int, 3>& background) const
    {
        int count = 0;
        for (uint32_t y = y0; y <= y1; ++y)
            for (uint32_t x = x0; x <= x1; ++x) {
                const auto p = Pixel(x, y);
                bool differs = false;
                for (int c = 0; c < 3; ++c)
                    differs = differs || std::abs(p[c] - background[c]) > 40;
                count += differs;
            }
        return count;
    }
    bool ReadPicture()
    {
        return DX9::RendererDevice()->ReadBackBuffer(pixels, width, height) && width == 800 && height == 600;
    }

    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
};

constexpr int kKeyF9 = 0x78;
constexpr int kKeyF11 = 0x7A;

} // namespace

TEST_F(ProfilerOverlayGl, CtrlF11ShowsTheOverlayOnTopWithTheSystemFontsLabels)
{
    ASSERT_TRUE(StartScriptRan());
    auto* overlay = dynamic_cast<GUIProfiler*>(Profiler::Instance()->GetOverlay());
    ASSERT_NE(overlay, nullptr);
    ASSERT_EQ(overlay->GetParent(), nullptr);
    PressWithControl(kKeyF9);
    PressWithControl(kKeyF11);
    GUIScreen* root = GUI::Instance()->GetRoot();
    ASSERT_EQ(overlay->GetParent(), root);
    EXPECT_EQ(root->GetChildren().back(), overlay);
    auto* font = dynamic_cast<Font*>(FontManager::Instance()->FindResource("gui/sys_font"));
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(font->FileName.c_str(), "fonts/courbd.ttf");
    EXPECT_EQ(font->Size, 12);
    ASSERT_EQ(overlay->GetGraph()->GetFont(), font);
    EXPECT_EQ(overlay->GetDetails()->font, font);
    // The graph spans 720 x 200 from (40, 360) with its frame's top side along row 360 (or the row
    // above); its labels stand in the 40 pixels left of it, at its top, a third and two thirds down.
    const bool labelled = FramesUntil(
        [&] {
            if (!ReadPicture())
                return false;
            const auto background = Pixel(20, 100);
            return Marked(100, 359, 699, 360, background) >= 600 && Marked(0, 345, 38, 362, background) > 10 &&
                   Marked(0, 412, 38, 429, background) > 10 && Marked(0, 478, 38, 495, background) > 10;
        },
        0.01);
    EXPECT_TRUE(platform::gpu::WritePngBgra("profiler_overlay.png", width, height, pixels));
    EXPECT_TRUE(labelled);
    PressWithControl(kKeyF11);
    EXPECT_EQ(overlay->GetParent(), nullptr);
}
