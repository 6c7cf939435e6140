// The sprite framework on OpenGL, headless at 800 x 600 on black in screen space: a timeline of
// the sample sheet's red and blue tiles at 500 and 1,000 ms (timeline.png), the same timeline
// looping at 1,500 ms (loop.png), right- and bottom-aligned text (text.png), and a widget under
// the GUI root whose timeline a synthetic SDL click inside its mapped bounds restarts
// (input.png).
#include "PeltaFixture.h"

#include "engine/gui/GUIBase.h"
#include "engine/gui/GUIScreen.h"
#include "engine/render/BaseTexture.h"
#include "engine/runtime/app/Application.h"
#include "game/pelta/AnimPlayer.h"
#include "game/pelta/Image.h"
#include "game/pelta/SpriteFL2.h"
#include "game/screens/GameFonts.h"

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdlib>

using namespace PeltaFramework;

namespace {

// The bytes run blue, green, red, alpha, so 255 in the third place is red and in the first place
// blue.
const TestSupport::Bgra kRedPixel{0, 0, 255, 255};
const TestSupport::Bgra kBluePixel{255, 0, 0, 255};
const TestSupport::Bgra kBlackPixel{0, 0, 0, 255};

KeyframeFL2 SheetKey(uint32_t time, TileFL2* tile, float x, float y, float alpha = 1.0f)
{
    KeyframeFL2 key;
    key.time = time;
    key.reference = tile;
    key.transform.positionX = x;
    key.transform.positionY = y;
    key.transform.color.a = alpha;
    return key;
}

// Layer 0: red from (100, 100) at 0 ms to (300, 100) at 1,000 ms; layer 1: blue held at
// (300, 100); layer 2: blue at (600, 100) at half alpha. Tiles of 64 x 64 with pivot (32, 32).
struct SheetTimeline {
    void Build()
    {
        // The image is set before the tiles are added, because a tile's texture coordinates are
        // fractions of the image's size: the blue tile's left edge is 64 / 128 = 0.5.
        sprite.SetImage("gui/sample/sheet");
        TileFL2* red = sprite.AddTile(0, 0, 64, 64, 32, 32);
        TileFL2* blue = sprite.AddTile(64, 0, 64, 64, 32, 32);
        animation.length = 1000;
        // Left, top, width and height, as HandleInput below reads them. They span every place a
        // tile takes: 100 - 32 = 68 on the left, 68 + 564 = 632 = 600 + 32 on the right, and rows
        // 68 to 132.
        animation.bounds[0] = 68;
        animation.bounds[1] = 68;
        animation.bounds[2] = 564;
        animation.bounds[3] = 64;
        animation.layers.resize(3);
        animation.layers[0].keyframes.push_back(SheetKey(0, red, 100, 100));
        animation.layers[0].keyframes.push_back(SheetKey(1000, red, 300, 100));
        animation.layers[1].keyframes.push_back(SheetKey(0, blue, 300, 100));
        animation.layers[2].keyframes.push_back(SheetKey(0, blue, 600, 100, 0.5f));
        for (LayerFL2& layer : animation.layers)
            layer.hasKeyframes = true;
    }
    // Declared before the animation so that it is destroyed after it, since the keyframes refer to
    // the sprite's tiles.
    SpriteFL2 sprite;
    AnimFL2 animation;
};

// A widget that plays a timeline and restarts it when a click lands inside the timeline's bounds
// as its last draw placed them on screen.
class TimelineHost : public Tessaly::GUIBase {
public:
    TimelineHost() : GUIBase("timeline host") {}
    void Draw() override
    {
        Manager* manager = Manager::GetInstance();
        player.Draw(manager, Transform{});
        manager->Render();
        GUIBase::Draw();
    }
    // Takes the click back through the world transform of the last draw and compares it with the
    // bounds in the timeline's own space, so a draw has to come before a click. Returns 1 when the
    // click restarts the player and 0 when it misses; other events, and clicks while there is no
    // animation, go to the base class.
    uint32_t HandleInput(uint32_t code, uint32_t a, uint32_t b) override
    {
        if (code != Tessaly::GUIInput::ButtonDown || !player.animation)
            return GUIBase::HandleInput(code, a, b);
        const Transform& world = player.animation->worldTransform;
        const float angle = world.rotationZ * 3.14159265f / 180.0f;
        const float dx = float(Tessaly::LowGUIHalf(b)) - world.positionX;
        const float dy = float(Tessaly::HighGUIHalf(b)) - world.positionY;
        // Undoes the offset, then the rotation, then the scale. At 90 degrees and scale 1, an
        // offset of (0, 1) gives x = 0 * 0 + 1 * 1 = 1 and y = -0 * 1 + 1 * 0 = 0.
        const float x = (dx * std::cos(angle) + dy * std::sin(angle)) / world.scaleX;
        const float y = (-dx * std::sin(angle) + dy * std::cos(angle)) / world.scaleY;
        const float* box = player.animation->bounds;
        // The left and top edges belong to the box, the right and bottom ones do not: with the
        // sheet's bounds x = 68 hits and x = 632 misses.
        if (x < box[0] || y < box[1] || x >= box[0] + box[2] || y >= box[1] + box[3])
            return 0;
        player.Show(player.animation);
        return 1;
    }
    AnimPlayer player;
};

class PeltaGl : public PeltaTest::PeltaTree {
protected:
    void SetUp() override
    {
        StartPelta(true);
        renderer->SetClearColorRGBA(0.0f, 0.0f, 0.0f, 1.0f);
    }
    void Build(SheetTimeline& timeline)
    {
        timeline.Build();
        ASSERT_NE(timeline.sprite.GetImage(), nullptr);
        auto* texture = dynamic_cast<Tessaly::BaseTexture*>(
            Tessaly::TextureManager::Instance()->FindById(uint32_t(timeline.sprite.GetImage()->textureId)));
        ASSERT_NE(texture, nullptr);
        // Frames have to run until the texture is ready on the device; a picture taken earlier
        // could lack the tiles.
        ASSERT_TRUE(FramesUntil([&] { return texture->IsDeviceReady(); }));
    }
    // Two frames of `draw` in screen space (the first makes the shader variants), then the read-back.
    template <typename Draw>
    void Picture(const char* png, Draw draw)
    {
        for (int frame = 0; frame < 2; ++frame) {
            NewFrame();
            renderer->SetScreenSpace(true);
            draw();
            manager->Render();
            renderer->SetScreenSpace(false);
            if (!TestSupport::WaitForShaderWork())
                ADD_FAILURE() << "shader work";
        }
        ReadBack(png);
    }
    void Timeline(AnimFL2& animation, uint32_t time, const char* png)
    {
        Picture(png, [&] {
            animation.time = time;
            animation.Draw(manager, Transform{});
        });
    }
    // Rows 60-139, columns 40-649: red over [redLeft, redLeft + 63] x [68, 131] on top of blue over
    // [268, 331], black elsewhere but the half-alpha blue at [568, 631].
    void ExpectSheetPicture(uint32_t redLeft, const char* what)
    {
        long wrong = 0;
        for (uint32_t y = 60; y < 140; ++y)
            for (uint32_t x = 40; x < 650; ++x) {
                const bool rows = y >= 68 && y <= 131;
                TestSupport::Bgra want = kBlackPixel;
                // Half of 255 is 127.5, which may be rounded either way, so both 127 and 128 pass
                // for the blue over black.
                if (rows && x >= 568 && x <= 631) {
                    const auto p = Pixel(x, y);
                    wrong += !(p[0] >= 127 && p[0] <= 128 && p[1] == 0 && p[2] == 0);
                    continue;
                }
                if (rows && x >= 268 && x <= 331)
                    want = kBluePixel;
                // Comes after the blue test so that red wins where the two meet: layer 0 lies on
                // top of layer 1. With redLeft = 268 the red covers the blue tile completely.
                if (rows && x >= redLeft && x <= redLeft + 63)
                    want = kRedPixel;
                wrong += Pixel(x, y) != want;
            }
        EXPECT_EQ(wrong, 0) << what;
    }
    // The ink's rows (any channel above 40 in columns 500-799) as runs: first and last row.
    std::vector<std::pair<uint32_t, uint32_t>> InkRows() const
    {
        std::vector<std::pair<uint32_t, uint32_t>> runs;
        for (uint32_t y = 0; y < 600; ++y) {
            bool ink = false;
            for (uint32_t x = 500; x < 800 && !ink; ++x)
                ink = Pixel(x, y)[1] > 40;
            if (!ink)
                continue;
            // A row right below the last run extends it; after a blank row a new run starts. Ink
            // in rows 10, 11, 12 and 20 gives {10, 12} and {20, 20}.
            if (!runs.empty() && runs.back().second + 1 == y)
                runs.back().second = y;
            else
                runs.push_back({y, y});
        }
        return runs;
    }
    uint32_t RightmostInk(std::pair<uint32_t, uint32_t> rows) const
    {
        uint32_t right = 0;
        for (uint32_t y = rows.first; y <= rows.second; ++y)
            for (uint32_t x = 500; x < 800; ++x)
                if (Pixel(x, y)[1] > 40)
                    right = std::max(right, x);
        return right;
    }
};

} // namespace

TEST_F(PeltaGl, ATimelineShowsItsTilesExactlyWhereItsKeyframesPlaceThem)
{
    SheetTimeline timeline;
    Build(timeline);
    // Halfway between 100 and 300 the red tile's pivot is at 200, so its left column is 200 - 32 =
    // 168. At 1,000 ms it is 300 - 32 = 268.
    Timeline(timeline.animation, 500, "timeline.png");
    ExpectSheetPicture(168, "500 ms");
    const std::vector<uint8_t> halfway = pixels;
    Timeline(timeline.animation, 1000, "timeline_end.png");
    ExpectSheetPicture(268, "1000 ms: red on top of blue");
    const std::vector<uint8_t> end = pixels;
    Timeline(timeline.animation, 1500, "clamped.png");
    EXPECT_TRUE(pixels == end) << "without loop 1,500 ms shows the last frame";
    timeline.animation.loop = 1;
    // With the length of 1,000 ms, 1,500 wraps to 500.
    Timeline(timeline.animation, 1500, "loop.png");
    EXPECT_TRUE(pixels == halfway) << "looping, 1,500 ms shows the 500 ms frame";
    // Drawing must pop each matrix and state it pushes; at rest the state stack still holds one
    // entry.
    EXPECT_EQ(manager->GetMatrixDepth(), 0u);
    EXPECT_EQ(manager->GetStateDepth(), 1u);
}

TEST_F(PeltaGl, RightAlignedLinesEndAtTheirPositionAndBottomAlignmentLiftsThemOneLine)
{
    ASSERT_TRUE(Ready(GetMenuFont(20, false)));
    const std::string text = "Wide line\nab";
    Transform at;
    at.positionX = 700;
    at.positionY = 400;
    const uint32_t right = 0x02;
    Picture("text.png", [&] { manager->DrawText(20, text, &right, at); });
    const auto lines = InkRows();
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& rows : lines) {
        const uint32_t end = RightmostInk(rows);
        // The position is the edge just past the text, so column 699 is the last one to fill, with
        // two columns of slack for the space beside a glyph. Both lines get there although their
        // lengths differ, so each is aligned by itself.
        EXPECT_GE(end, 697u) << "rows " << rows.first;
        EXPECT_LE(end, 699u) << "rows " << rows.first;
    }
    const uint32_t rightBottom = 0x0A;
    Picture("text_bottom.png", [&] { manager->DrawText(20, text, &rightBottom, at); });
    const auto lifted = InkRows();
    ASSERT_EQ(lifted.size(), 2u);
    const uint32_t lineHeight = uint32_t(manager->MeasureText(text, 20).lineHeight);
    EXPECT_EQ(lines[0].first - lifted[0].first, lineHeight);
    EXPECT_EQ(lines[1].first - lifted[1].first, lineHeight);
}

TEST_F(PeltaGl, AClickInsideTheTimelinesMappedBoundsRestartsItsPlayer)
{
    SheetTimeline timeline;
    Build(timeline);
    auto* host = new TimelineHost();
    Tessaly::GUI::Instance()->GetRoot()->AddChild(host);
    host->player.Show(&timeline.animation);
    // Away from 0, so that a restart shows both in the player's time and in the picture.
    host->player.time = 500;
    // Draws through the GUI, so TimelineHost::Draw runs and refreshes the world transform that
    // HandleInput reads. It therefore has to be called before the first click.
    auto frames = [&](const char* png) {
        for (int frame = 0; frame < 2; ++frame) {
            Tessaly::GUI::Instance()->Update();
            renderer->ResetStateCache(false);
            renderer->RenderFrame();
            if (!TestSupport::WaitForShaderWork())
                ADD_FAILURE() << "shader work";
        }
        ReadBack(png);
    };
    auto click = [&](int x, int y) {
        for (bool down : {true, false}) {
            SDL_Event e{};
            e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.windowID = app->GetWindow() ? app->GetWindow()->Id() : 0;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
            e.button.x = x;
            e.button.y = y;
            // SDL_PushEvent returns 1 once the event is queued and 0 when a filter drops it. The
            // update after each push handles the press before the release is queued.
            ASSERT_EQ(SDL_PushEvent(&e), 1);
            app->Update();
        }
    };
    frames("input_before.png");
    ExpectSheetPicture(168, "500 ms before any click");
    // Row 300 lies below the bounds, which end at 68 + 64 = 132.
    click(400, 300);
    EXPECT_EQ(host->player.time, 500u) << "a click elsewhere changes nothing";
    frames("input_elsewhere.png");
    ExpectSheetPicture(168, "after the click elsewhere");
    click(300, 100);
    EXPECT_EQ(host->player.time, 0u);
    EXPECT_EQ(host->player.state, 2);
    frames("input.png");
    ExpectSheetPicture(68, "0 ms after the click inside");
}
