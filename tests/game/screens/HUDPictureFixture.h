// The HUD widgets' pictures on OpenGL (EGL surfaceless, 1280 x 720 unless a harness sets another
// size, VSync off): the small sample
// scene "test" in play with the local player, the widgets a test names alone under the screen
// holder's root, drawn by the GUI's pass over a grey clear colour; the picture is read back once it
// shows what the test looks for, written as a PNG in the build folder, and its pixels compared with
// the sample GUI textures' cell colours.
#pragma once
#include "GameSessionFixture.h"

#include "engine/gui/GUIBase.h"
#include "engine/gui/GUIRect.h"
#include "engine/render/dx9/TextureUpload.h"
#include "game/screens/GameGUI.h"
#include "platform/gpu/PngFile.h"
#include "platform/gpu/RenderDevice.h"
#include "tools/imagetool/GuiTextureSamples.h"

#include <array>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace HUDPicture {

using Rgb = std::array<int, 3>;

// The colour of cell `cell` of the screen holder's GUI texture entry `entry` (entries 26 and 27
// share one file, so later entries sit one row up in the sample table).
inline Rgb EntryColor(int entry, uint32_t cell = 0)
{
    uint8_t rgb[3];
    ImageTool::GuiCellColor(std::size_t(entry <= 26 ? entry : entry - 1), cell, 0, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

// How far a channel of a GUI texture's colour may lie from the sample's on the screen: the holder
// loads its textures compressed (five or six bits a channel), so a cell colour comes back rounded
// by up to a step of 8; the sample cells' colours lie farther apart than that.
constexpr int kCompressed = 8;

inline bool Near(const Rgb& a, const Rgb& b, int tolerance = 2)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(a[c] - b[c]) > tolerance)
            return false;
    return true;
}

// A pixel a picture should show: where, its colour and what it belongs to.
struct Point {
    int x, y;
    Rgb color;
    const char* what;
};

// Whether every point shows its colour (within the compressed textures' step) in the picture that
// `pixelAt` reads; with `report`, a failure for each that does not.
inline bool ShowsPoints(const std::vector<Point>& points, const std::function<Rgb(int, int)>& pixelAt, bool report)
{
    bool all = true;
    for (const Point& point : points) {
        const Rgb seen = pixelAt(point.x, point.y);
        const bool near = Near(seen, point.color, kCompressed);
        all = all && near;
        if (report && !near)
            ADD_FAILURE() << point.what << " at (" << point.x << ", " << point.y << "): " << seen[0] << ", " << seen[1]
                          << ", " << seen[2] << " for " << point.color[0] << ", " << point.color[1] << ", "
                          << point.color[2];
    }
    return all;
}

// `Session` is the player session (GamePlayers) or a harness built on it.
template <typename Session>
class HUDPictureGlOf : public Session {
protected:
    static constexpr double kFrame = 1.0 / 60.0;
    static constexpr float kGrey = 0.5f;

    // Each frame is drawn by the software rasteriser: the bound only guards against a hang.
    HUDPictureGlOf()
    {
        this->frameWaitBoundMs = 180000;
        this->frameWaitGameSeconds = 0.0;
    }
    const char* DeviceKind() const override { return "gl"; }
    // Grass off: the pictures check the HUD over the level's ground as it was drawn without it.
    void WriteSettings(const std::string& folder) override
    {
        WriteWindowSettings(folder, int(pictureWidth), int(pictureHeight), -1, false);
    }
    void SetUp() override
    {
        Session::SetUp();
        ASSERT_FALSE(this->HasFatalFailure());
        this->PlayAsLocalPlayer(GM_COOPERATIVE);
        ASSERT_FALSE(this->HasFatalFailure());
        Scriptable::SetAttributeValue(SValue(false), Renderer::Instance(), "VSync", 0);
        // The background: a level clears the frame with its vertical fog colour, a scene without one
        // with the renderer's clear colour.
        Scriptable::SetAttributeValue(SValue(Vector4{kGrey, kGrey, kGrey, 1.0f}), Renderer::Instance(),
                                      "VerticalFogColor", 0);
        Renderer::Instance()->SetClearColorRGBA(kGrey, kGrey, kGrey, 1.0f);
        gui = this->game->GetGUI();
        ASSERT_NE(gui, nullptr);
    }
    // Only these widgets under the holder's root.
    void ShowOnly(std::initializer_list<GUIBase*> widgets)
    {
        GUIRect* root = gui->GetRoot();
        root->RemoveAllChildren();
        for (GUIBase* widget : widgets)
            root->AddChild(widget);
    }
    bool ReadPicture()
    {
        return DX9::RendererDevice()->ReadBackBuffer(pixels, width, height) && width == pictureWidth &&
               height == pictureHeight;
    }
    // Frames of 1/60 s until the picture read back after one satisfies `shown`; the last picture
    // is written to "<name>" in the build folder either way. False when it never did.
    bool FramesUntilShown(const char* name, const std::function<bool()>& shown)
    {
        const bool done = this->FramesUntil([&] { return ReadPicture() && shown(); }, kFrame);
        WritePicture(name);
        return done;
    }
    void WritePicture(const char* name)
    {
        std::vector<uint8_t> opaque = pixels;
        for (std::size_t alpha = 3; alpha < opaque.size(); alpha += 4)
            opaque[alpha] = 0xff;
        EXPECT_TRUE(platform::gpu::WritePngBgra((std::string(BUILD_ROOT) + "/" + name).c_str(), width, height, opaque));
    }
    // The (red, green, blue) of pixel (column, row from the top); zero outside the picture.
    Rgb PixelAt(int column, int row) const
    {
        if (column < 0 || column >= int(width) || row < 0 || row >= int(height) || pixels.empty())
            return {0, 0, 0};
        const uint8_t* bgra = &pixels[(std::size_t(row) * width + std::size_t(column)) * 4];
        return {bgra[2], bgra[1], bgra[0]};
    }
    // Whether every point shows its colour; with `report`, a failure for each that does not.
    bool Shows(const std::vector<Point>& points, bool report = false) const
    {
        return ShowsPoints(points, [this](int x, int y) { return PixelAt(x, y); }, report);
    }
    // The clear colour the pictures are drawn over (a grey of 0.5, stored truncated).
    static Rgb Background()
    {
        const int grey = int(kGrey * 255.0f);
        return {grey, grey, grey};
    }
    // How many pixels of the box (inclusive) satisfy `test`.
    int Count(int x0, int y0, int x1, int y1, const std::function<bool(const Rgb&)>& test) const
    {
        int count = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                count += test(PixelAt(x, y)) ? 1 : 0;
        return count;
    }

    // The window's size, set before the session starts.
    uint32_t pictureWidth = 1280, pictureHeight = 720;
    GameGUI* gui = nullptr;
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
};

using HUDPictureGl = HUDPictureGlOf<GamePlayers>;

} // namespace HUDPicture
