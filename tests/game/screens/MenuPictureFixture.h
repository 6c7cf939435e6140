// The main menu drawn by the program on OpenGL (EGL surfaceless) in a 1280 x 720 window: the
// back buffer read back, its pixels compared with the sample menu sheet's and GUI textures'
// colours, and the picture written as a PNG in the build folder (MenuPictureGl); and the menu
// opened on its pages (MenuPicture::MenuPictures).
#pragma once
#include "tests/game/session/GameSessionFixture.h"

#include "engine/render/dx9/TextureUpload.h"
#include "game/pelta/FlashButton.h"
#include "platform/gpu/PngFile.h"
#include "platform/gpu/RenderDevice.h"
#include "tools/imagetool/SampleImages.h"

#include "game/screens/MenuInput.h"
#include "tools/imagetool/GuiTextureSamples.h"

#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

class MenuPictureGl : public GameSession {
protected:
    using Rgb = std::array<int, 3>;

    // Every frame is drawn by the software rasteriser while the shader variants compile beside
    // it: the bound only guards against a hang (the wait ends on what the picture shows).
    MenuPictureGl()
    {
        frameWaitBoundMs = 180000;
        frameWaitGameSeconds = 0.0;
    }
    const char* DeviceKind() const override { return "gl"; }
    void WriteSettings(const std::string& folder) override
    {
        WriteWindowSettings(folder, int(windowWidth), int(windowHeight));
    }

    // Cell `cell` of the menu sheet (0 normal, 1 disabled, 2 highlighted).
    static Rgb SheetColour(uint32_t cell)
    {
        uint8_t rgb[3];
        ImageTool::MainMenuSheetColor(cell, rgb);
        return {rgb[0], rgb[1], rgb[2]};
    }
    // The colour (red, green, blue) of the back buffer's pixel; zero outside the picture.
    Rgb Pixel(float x, float y) const
    {
        const int column = int(x), row = int(y);
        if (column < 0 || column >= int(width) || row < 0 || row >= int(height) || pixels.empty())
            return {0, 0, 0};
        const uint8_t* p = &pixels[(std::size_t(row) * width + std::size_t(column)) * 4];
        return {p[2], p[1], p[0]};
    }
    static bool Near(const Rgb& a, const Rgb& b, int tolerance = 12)
    {
        for (int c = 0; c < 3; ++c)
            if (std::abs(a[c] - b[c]) > tolerance)
                return false;
        return true;
    }
    // The button's colour on its middle row, a tenth of its width in from its left side (the
    // caption fills its middle).
    Rgb ButtonColour(const PeltaFramework::FlashItem& button) const
    {
        const float* r = button.screenRect;
        return Pixel(r[0] + r[2] * 0.1f, r[1] + r[3] * 0.5f);
    }
    bool ReadPicture()
    {
        return DX9::RendererDevice()->ReadBackBuffer(pixels, width, height) && width == windowWidth &&
               height == windowHeight;
    }
    // The picture as it is now, opaque, written to "<name>" in the build folder.
    void WritePicture(const char* name)
    {
        std::vector<uint8_t> opaque = pixels;
        for (std::size_t alpha = 3; alpha < opaque.size(); alpha += 4)
            opaque[alpha] = 0xff;
        EXPECT_TRUE(platform::gpu::WritePngBgra((std::string(BUILD_ROOT) + "/" + name).c_str(), width, height, opaque));
    }

    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    // The window's size, which a harness of another shape sets in its constructor.
    uint32_t windowWidth = 1280;
    uint32_t windowHeight = 720;
};

namespace MenuPicture {

inline constexpr double kFrame = 1.0 / 60.0;
// The sheet's button cells.
inline constexpr uint32_t kHighlighted = 2;
inline constexpr uint32_t kDisabled = 1;
// The holder's GUI texture entry of the backdrop.
inline constexpr std::size_t kBackdropRow = 0;
// How far a channel of a GUI texture drawn on the screen may lie from the sample's: the holder
// loads its textures compressed (five or six bits a channel).
inline constexpr int kCompressed = 8;

class MenuPictures : public MenuPictureGl {
protected:
    void SetUp() override
    {
        MenuPictureGl::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        menu = game->GetGUI()->GetMainMenu();
        ASSERT_NE(menu, nullptr);
        game->GetGUI()->ShowScreensForState(GS_MENU);
        ASSERT_TRUE(FramesUntil([this] { return menu->GetState() == MMS_MENU; }, kFrame));
    }
    // Opens the page of `state` (sprite object `object`) for the offline cooperative campaign's
    // first map.
    void OpenOfflinePage(int32_t state, int object)
    {
        game->GameMode = GM_COOPERATIVE;
        game->SetFirstMap();
        menu->ShowPage(state);
        ASSERT_TRUE(FramesUntil([&] { return menu->GetState() == state; }, kFrame));
        page = menu->GetPageObject(object);
        ASSERT_NE(page, nullptr);
    }
    // Frames until the picture read after one satisfies `shown`; the last picture read is
    // written to "<name>" in the build folder either way. False when it never did.
    bool Shot(const char* name, const std::function<bool()>& shown)
    {
        bool read = false;
        const bool done = FramesUntil(
            [&] {
                if (!ReadPicture())
                    return false;
                read = true;
                return shown();
            },
            kFrame);
        if (read)
            WritePicture(name);
        return done;
    }
    // The same once the page rests.
    bool FramesUntilShown(const char* name, const std::function<bool()>& shown)
    {
        return Shot(name, [&] { return !IsPlayingIntro(page) && shown(); });
    }
    // The backdrop's colour on screen row `row` (the 1080-line picture stretched over 720 rows).
    static Rgb BackdropColour(int row)
    {
        uint8_t rgb[3];
        ImageTool::GuiCellColor(kBackdropRow, 0, uint32_t((float(row) + 0.5f) * 1.5f), rgb);
        return {rgb[0], rgb[1], rgb[2]};
    }
    // The colour of the sample lobby picture of the map named `map`.
    static Rgb MissionPictureColour(const std::string& map)
    {
        const std::string file = "gui/maps/" + map + "_lobby.png";
        const auto& table = ImageTool::GuiTextureTable();
        for (std::size_t row = 0; row < table.size(); ++row)
            if (file == table[row].name) {
                uint8_t rgb[3];
                ImageTool::GuiCellColor(row, 0, 0, rgb);
                return {rgb[0], rgb[1], rgb[2]};
            }
        ADD_FAILURE() << "no sample picture " << file;
        return {0, 0, 0};
    }
    // The colour at the middle of the element's rectangle.
    Rgb CentreColour(const PeltaFramework::FlashItem& element) const
    {
        const float* r = element.screenRect;
        return Pixel(r[0] + r[2] * 0.5f, r[1] + r[3] * 0.5f);
    }

    GUIMainMenu* menu = nullptr;
    PeltaFramework::FlashContainer* page = nullptr;
};

} // namespace MenuPicture
