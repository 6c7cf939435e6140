// The sample sprite's page on OpenGL, headless at 800 x 600 on black, drawn by a test screen under
// the GUI root: the button's five state colours with its localised caption ("PLAY" from the
// sample's English menu texts) inside it (sprite_button.png), the ink of a black caption filling
// the box the layout placed it in (sprite_caption.png),
// state 1 of the page showing only the button (sprite_state1.png), the slider's knob at its
// target (sprite_slider.png), and synthetic SDL events through the real pump: the pointer
// entering and leaving the button, a click pressing it until its timeline ends, and a click on the
// switch's option (sprite_input.png).
#include "PeltaFixture.h"

#include "engine/gui/GUIBase.h"
#include "engine/font/IFontFT.h"
#include "engine/gui/GUIScreen.h"
#include "engine/render/BaseTexture.h"
#include "engine/runtime/app/Application.h"
#include "engine/script/ScriptManagerLUA.h"
#include "game/pelta/FlashButton.h"
#include "game/pelta/FlashContainer.h"
#include "game/pelta/FlashSlider.h"
#include "game/pelta/FlashSwitch.h"
#include "game/pelta/Image.h"
#include "game/pelta/SpriteFL2.h"
#include "game/screens/LocalisedTexts.h"

#include <SDL2/SDL.h>

#include <fstream>
#include <iterator>

using namespace PeltaFramework;

namespace {

const TestSupport::Bgra kBlack{0, 0, 0, 255};
const TestSupport::Bgra kStateColours[5] = {
    {128, 128, 128, 255}, {64, 64, 64, 255}, {0, 255, 255, 255}, {0, 0, 255, 255}, {0, 255, 0, 255}};

bool Inside(const float rect[4], int32_t x, int32_t y)
{
    return float(x) >= rect[0] && float(y) >= rect[1] && float(x) < rect[0] + rect[2] && float(y) < rect[1] + rect[3];
}

// The game's screens' way with items, in small: draws the page, advances it by `frameMs` per
// update, and tests the pointer against the items' screen rectangles.
class SpriteScreen : public Tessaly::GUIBase, public MenuDelegate {
public:
    explicit SpriteScreen(FlashContainer* shown) : GUIBase("sprite screen"), page(shown)
    {
        button = dynamic_cast<FlashButton*>(page->FindChild("button0"));
        options = dynamic_cast<FlashSwitch*>(page->FindChild("switch0"));
        page->SetListener(this);
    }
    ~SpriteScreen() override { page->Release(); }
    void Update() override
    {
        page->Update(frameMs);
        GUIBase::Update();
    }
    void Draw() override
    {
        Manager* manager = Manager::GetInstance();
        page->Draw(manager, Transform{});
        manager->Render();
        GUIBase::Draw();
    }
    uint32_t HandleInput(uint32_t code, uint32_t a, uint32_t b) override
    {
        const int32_t x = Tessaly::LowGUIHalf(b), y = Tessaly::HighGUIHalf(b);
        if (code == Tessaly::GUIInput::MouseMove && button) {
            const bool over = Inside(button->screenRect, x, y);
            if (over != pointerOver && button->GetState() != 3)
                button->SetState(over ? 2 : 0);
            pointerOver = over;
            return 1;
        }
        if (code == Tessaly::GUIInput::ButtonDown) {
            if (button && Inside(button->screenRect, x, y) && button->GetState() != 3) {
                button->SetState(3);
                return 1;
            }
            if (options && options->currentOption && Inside(options->currentOption->screenRect, x, y)) {
                options->OnMessage(options->currentOption, MSG_OPTION_PRESSED, 0, nullptr);
                return 1;
            }
        }
        return GUIBase::HandleInput(code, a, b);
    }
    int32_t OnMessage(FlashItem* sender, uint32_t code, int32_t value, void* pointer) override
    {
        (void)value;
        (void)pointer;
        heard.push_back({sender, code});
        return 0;
    }

    FlashContainer* page;
    FlashButton* button = nullptr;
    FlashSwitch* options = nullptr;
    bool pointerOver = false;
    uint32_t frameMs = 0;
    std::vector<std::pair<FlashItem*, uint32_t>> heard;
};

void WithScripts(Tessaly::PluginNode* root)
{
    PeltaTest::WithFontsInputAndGUI(root);
    Tessaly::RegisterPlugin<Tessaly::ScriptManagerLUA>(root);
}

class PeltaSpriteGl : public PeltaTest::PeltaTree {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        StartPelta(true, &WithScripts);
        // The sample's English menu texts.
        std::ifstream menu(TESSALY_SOURCE_DIR "/data/data/loc/menu_en.script", std::ios::binary);
        const std::string script((std::istreambuf_iterator<char>(menu)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(script.empty());
        Tessaly::ScriptManager::Instance()->RunNow(script.c_str(), nullptr);
        fs::create_directories(fs::path(base) / "gui" / "flash");
        fs::copy_file(TESSALY_SAMPLE_SPRITE, fs::path(base) / "gui" / "flash" / "sample.ttr2");
        fs::copy_file(TESSALY_SAMPLE_SPRITE_SHEET, fs::path(base) / "gui" / "flash" / "sample.png");
        renderer->SetClearColorRGBA(0.0f, 0.0f, 0.0f, 1.0f);
        ASSERT_TRUE(Ready(Font::GameFont(PeltaTest::MenuHandle(16))));
        ASSERT_TRUE(Ready(Font::GameFont(PeltaTest::MenuHandle(24))));
        // The sheet as a texture of its own name, kept uncompressed (GUI textures are DXT1, whose
        // 5:6:5 colours are not the sheet's greys), which the sprite's image takes first.
        auto* sheet = dynamic_cast<Tessaly::BaseTexture*>(
            Tessaly::TextureManager::Instance()->GetOrCreate("Texture", "gui/flash/sample"));
        ASSERT_NE(sheet, nullptr);
        Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue("gui/flash/sample.png"), sheet, "FileName", 0);
        Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(int32_t(0)), sheet, "AllowCompression", 0);
        Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(true), sheet, "DisableMipmaps", 0);
        Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(true), sheet, "IgnoreQuality", 0);
        sheet->Load();
        ASSERT_TRUE(FramesUntil([&] { return sheet->GetLoadingState() == Tessaly::LS_LOADED && sheet->IsDeviceReady(); }));
        sprite = dynamic_cast<SpriteFL2*>(Resource::Get(sprites, "SPRITEFL2", "gui/flash/sample"));
        ASSERT_NE(sprite, nullptr);
        ASSERT_NE(sprite->GetImage(), nullptr);
        auto* texture = dynamic_cast<Tessaly::BaseTexture*>(
            Tessaly::TextureManager::Instance()->FindById(uint32_t(sprite->GetImage()->textureId)));
        ASSERT_NE(texture, nullptr);
        ASSERT_TRUE(FramesUntil([&] { return texture->IsDeviceReady(); }));
        auto* page = dynamic_cast<FlashContainer*>(sprite->CreateObject(0));
        ASSERT_NE(page, nullptr);
        screen = new SpriteScreen(page);
        Tessaly::GUI::Instance()->GetRoot()->AddChild(screen);
        ASSERT_NE(screen->button, nullptr);
        ASSERT_NE(screen->options, nullptr);
    }
    void TearDown() override
    {
        if (screen)
            Tessaly::GUI::Instance()->GetRoot()->RemoveChild(screen);
        screen = nullptr;
        PeltaTree::TearDown();
    }
    // Two frames through the GUI (updates advance the page by `ms` each), then the read-back.
    void Frames(const char* png, uint32_t ms = 0)
    {
        screen->frameMs = ms;
        for (int frame = 0; frame < 2; ++frame) {
            Tessaly::GUI::Instance()->Update();
            renderer->ResetStateCache(false);
            renderer->RenderFrame();
            if (!TestSupport::WaitForShaderWork())
                ADD_FAILURE() << "shader work";
        }
        screen->frameMs = 0;
        ReadBack(png);
    }
    TestSupport::Bgra ButtonCorner() const
    {
        const float* r = screen->button->screenRect;
        return Pixel(uint32_t(r[0]) + 4, uint32_t(r[1]) + 4);
    }
    // Pixels of the rectangle that are not the clear colour.
    long Painted(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const
    {
        long painted = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                painted += Pixel(x, y) != kBlack;
        return painted;
    }
    // Columns on row `y` whose every channel is above 200 (white), first and last.
    std::pair<uint32_t, uint32_t> WhiteRun(uint32_t y, uint32_t x0, uint32_t x1) const
    {
        uint32_t first = x1, last = 0;
        for (uint32_t x = x0; x < x1; ++x) {
            const auto p = Pixel(x, y);
            if (p[0] > 200 && p[1] > 200 && p[2] > 200) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
        return {first, last};
    }
    void Move(int x, int y)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = app->GetWindow() ? app->GetWindow()->Id() : 0;
        e.motion.x = x;
        e.motion.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        app->Update();
    }
    void Click(int x, int y)
    {
        for (bool down : {true, false}) {
            SDL_Event e{};
            e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.windowID = app->GetWindow() ? app->GetWindow()->Id() : 0;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
            e.button.x = x;
            e.button.y = y;
            ASSERT_EQ(SDL_PushEvent(&e), 1);
            app->Update();
        }
    }

    ResourceRegistry sprites;
    SpriteFL2* sprite = nullptr;
    SpriteScreen* screen = nullptr;
};

} // namespace

TEST_F(PeltaSpriteGl, EachButtonStateShowsItsColourWithTheCaptionInside)
{
    FlashButton* button = screen->button;
    ASSERT_EQ(GetMenuText("PLAY"), "Play");
    button->text = "PLAY";
    button->localiseCaption = 1;
    for (int32_t state = 0; state < 5; ++state) {
        button->SetState(state);
        Frames(state == 0 ? "sprite_button.png" : nullptr);
        const float* r = button->screenRect;
        EXPECT_FLOAT_EQ(r[0], 100.0f);
        EXPECT_FLOAT_EQ(r[1], 100.0f);
        EXPECT_FLOAT_EQ(r[2], 64.0f);
        EXPECT_FLOAT_EQ(r[3], 32.0f);
        const TestSupport::Bgra got = ButtonCorner();
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(int(got[c]), int(kStateColours[state][c]), 1) << "state " << state << " channel " << c;
        // The caption's ink: pixels that are neither the tile's colour nor the clear colour (the
        // black caption's blended edges) lie inside the button, and there are some.
        long inside = 0, outside = 0;
        for (uint32_t y = 80; y < 152; ++y)
            for (uint32_t x = 80; x < 190; ++x) {
                const auto p = Pixel(x, y);
                if (p == kBlack || p == kStateColours[state])
                    continue;
                (Inside(r, int32_t(x), int32_t(y)) ? inside : outside) += 1;
            }
        EXPECT_GT(inside, 20) << "state " << state;
        EXPECT_EQ(outside, 0) << "state " << state;
    }
}

TEST_F(PeltaSpriteGl, TheCaptionsInkFillsTheBoxTheLayoutPlacedItIn)
{
    FlashButton* button = screen->button;
    button->text = "PLAY";
    button->localiseCaption = 0;
    button->SetState(0);
    Frames("sprite_caption.png");
    Tessaly::Font* font = Font::GameFont(PeltaTest::MenuHandle(16));
    ASSERT_NE(font, nullptr);
    const auto* face = dynamic_cast<const Tessaly::IFontFT*>(font->GetBackEnd());
    ASSERT_NE(face, nullptr);
    const float width = float(font->MeasureText("PLAY"));
    const float line = font->GetLineHeight();
    ASSERT_GT(face->GetCapHeight(), 4);
    // The caption fills the button (64 x 32 at 100, 100) and is centred in it: its line starts
    // half its width left of the centre and half a line above it, and capitals reach from the
    // line's top down by the font's cap height.
    const float left = 132.0f - width * 0.5f;
    const float top = 116.0f - float(int32_t(line * 0.5f));
    const float right = left + width;
    const float bottom = top + float(face->GetCapHeight());
    // Ink: pixels of the button at least half covered by the black caption over the grey tile.
    uint32_t x0 = 164, y0 = 132, x1 = 0, y1 = 0;
    for (uint32_t y = 100; y < 132; ++y)
        for (uint32_t x = 100; x < 164; ++x) {
            const auto p = Pixel(x, y);
            if (p[0] >= 64 || p[1] >= 64 || p[2] >= 64)
                continue;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x + 1);
            y1 = std::max(y1, y + 1);
        }
    ASSERT_LT(x0, x1) << "no black ink on the button";
    EXPECT_NEAR(float(x0), left, 1.0f);
    EXPECT_NEAR(float(x1), right, 1.0f);
    EXPECT_NEAR(float(y0), top, 1.0f);
    EXPECT_NEAR(float(y1), bottom, 1.0f);
}

TEST_F(PeltaSpriteGl, StateOneOfThePageShowsOnlyTheButton)
{
    Frames("sprite_state0.png");
    const struct {
        const char* what;
        uint32_t x0, y0, x1, y1;
    } regions[] = {{"title", 100, 40, 401, 81}, {"slider", 90, 190, 310, 210}, {"switch", 100, 260, 164, 292},
                   {"text box", 400, 100, 500, 140}};
    for (const auto& r : regions)
        EXPECT_GT(Painted(r.x0, r.y0, r.x1, r.y1), 0) << r.what << " in state 0";
    FlashInstancer::ShowInstance(1, screen->page);
    Frames("sprite_state1.png");
    for (const auto& r : regions)
        EXPECT_EQ(Painted(r.x0, r.y0, r.x1, r.y1), 0) << r.what << " in state 1";
    EXPECT_EQ(ButtonCorner(), kStateColours[0]);
}

TEST_F(PeltaSpriteGl, ASliderTargetOfOneHalfPutsTheKnobHalfwayAlongTheTrack)
{
    auto* slider = dynamic_cast<FlashSlider*>(screen->page->FindChild("slider0"));
    ASSERT_NE(slider, nullptr);
    Frames(nullptr);
    const auto start = WhiteRun(200, 80, 320);
    EXPECT_NEAR((start.first + start.second) / 2.0, 100.0, 1.0) << "the knob starts at the track's start";
    slider->targetPosition = 0.5f;
    for (int i = 0; i < 12; ++i)
        slider->Update(16);
    EXPECT_EQ(slider->trackPlayer.time, 500u);
    Frames("sprite_slider.png");
    const auto knob = WhiteRun(200, 80, 320);
    EXPECT_EQ(knob.second - knob.first + 1, 16u);
    EXPECT_NEAR((knob.first + knob.second) / 2.0, 200.0, 1.0);
}

TEST_F(PeltaSpriteGl, ThePointerAndClicksDriveTheButtonAndTheSwitch)
{
    Frames(nullptr);
    Move(130, 116);
    EXPECT_EQ(screen->button->GetState(), 2);
    Frames(nullptr);
    EXPECT_EQ(ButtonCorner(), kStateColours[2]) << "the pointer over the button";
    Move(400, 400);
    EXPECT_EQ(screen->button->GetState(), 0);
    Frames(nullptr);
    EXPECT_EQ(ButtonCorner(), kStateColours[0]) << "the pointer gone";
    Move(130, 116);
    Click(130, 116);
    EXPECT_EQ(screen->button->GetState(), 3);
    Frames(nullptr, 100);
    EXPECT_EQ(ButtonCorner(), kStateColours[3]) << "pressed, 200 ms in";
    Frames(nullptr, 100);
    EXPECT_EQ(ButtonCorner(), kStateColours[2]) << "the pressed timeline ended: the state asked before";
    // The switch's current option (green), clicked: the other option (red) shows, and the screen
    // hears 0x1800.
    const TestSupport::Bgra green = kStateColours[4], red = kStateColours[3];
    EXPECT_EQ(Pixel(104, 264), green);
    Click(110, 270);
    EXPECT_EQ(screen->options->selectedIndex, 1);
    ASSERT_FALSE(screen->heard.empty());
    EXPECT_EQ(screen->heard.back().first, screen->options);
    EXPECT_EQ(screen->heard.back().second, MSG_SWITCH_CHANGED);
    Frames("sprite_input.png");
    EXPECT_EQ(Pixel(104, 264), red);
}
