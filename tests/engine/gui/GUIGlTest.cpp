// The widget tree drawn by the renderer's default frame on OpenGL, headless at 800 x 600 on a grey
// clear colour, with fonts and textures: exact rectangles with their border, a centred button, a
// clipping parent, a rectangle taking its texture's size once loaded (and at half alpha), and a
// centred text on its box. The picture is written to widgets.png.
#include "FontTreeFixture.h"

#include "engine/gui/GUI.h"
#include "engine/gui/GUIButton.h"
#include "engine/gui/GUIRect.h"
#include "engine/gui/GUIScreen.h"
#include "engine/gui/GUITextRect.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureManager.h"

#include <cstdlib>

using namespace Tessaly;

namespace {

void WithFontsAndGUI(PluginNode* root)
{
    RegisterPlugin<FontManager>(root);
    RegisterPlugin<GUI>(root);
}

class GUIGl : public FontTest::FontTree {
protected:
    void SetUp() override
    {
        TestSupport::g_shaderBase = base = TestSupport::NewShaderBase();
        ASSERT_FALSE(base.empty());
        const std::filesystem::path folder(base);
        std::filesystem::create_directories(folder / "fonts");
        std::filesystem::create_directories(folder / "resources");
        std::filesystem::create_directories(folder / "textures" / "sample");
        std::filesystem::copy_file(TESSALY_FONT_SAMPLE, folder / "fonts" / "sample.ttf");
        std::filesystem::copy_file(TESSALY_CHECKER, folder / "textures" / "sample" / "checker.png");
        std::filesystem::copy_file(TESSALY_SOURCE_DIR "/data/data/resources/font.xml", folder / "resources" / "font.xml");
        registerFirst = &FontTest::WithFontTree;
        Start(&WithFontsAndGUI);
        fonts = FontManager::Instance();
        gui = GUI::Instance();
        ASSERT_NE(gui, nullptr);
        renderer->SetClearColorRGBA(0.5f, 0.5f, 0.5f, 1.0f);
    }
    // Two default frames (the first builds the shader variants), then the read-back.
    void DrawFrames(const char* png)
    {
        for (int frame = 0; frame < 2; ++frame) {
            gui->Update();
            renderer->ResetStateCache(false);
            renderer->RenderFrame();
            if (!TestSupport::WaitForShaderWork())
                ADD_FAILURE() << "shader work";
        }
        ReadBack(png);
    }
    bool Is(uint32_t x, uint32_t y, TestSupport::Bgra want, int tolerance = 0) const
    {
        const auto p = Pixel(x, y);
        for (int c = 0; c < 4; ++c)
            if (std::abs(p[c] - want[c]) > tolerance)
                return false;
        return true;
    }
    // Every pixel of the box (inclusive) is `want`.
    void ExpectBox(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, TestSupport::Bgra want, const char* what)
    {
        long wrong = 0;
        for (uint32_t y = y0; y <= y1; ++y)
            for (uint32_t x = x0; x <= x1; ++x)
                wrong += !Is(x, y, want);
        EXPECT_EQ(wrong, 0) << what;
    }

    GUI* gui = nullptr;
};

const TestSupport::Bgra kRed{0, 0, 255, 255};
const TestSupport::Bgra kBlue{255, 0, 0, 255};
const TestSupport::Bgra kGreen{0, 255, 0, 255};
const TestSupport::Bgra kBlack{0, 0, 0, 255};

} // namespace

TEST_F(GUIGl, WidgetsCoverExactlyTheirPixels)
{
    GUIScreen* root = gui->GetRoot();
    auto* rect = new GUIRect("rect");
    rect->position = {100.0f, 50.0f};
    rect->size = {200.0f, 100.0f};
    rect->color = {0.0f, 0.0f, 1.0f, 1.0f};
    rect->style = GUIStyle::Border;
    root->AddChild(rect);
    auto* button = new GUIButton("button");
    button->anchor = 0x22;
    button->pivot = {0.5f, 0.5f};
    button->size = {80.0f, 40.0f};
    button->color = {0.0f, 1.0f, 0.0f, 1.0f};
    rect->AddChild(button);
    auto* clipper = new GUIRect("clipper");
    clipper->position = {400.0f, 300.0f};
    clipper->size = {100.0f, 100.0f};
    clipper->color = {0.0f, 0.0f, 0.0f, 0.0f};
    clipper->style = GUIStyle::Clip;
    root->AddChild(clipper);
    auto* clipped = new GUIRect("clipped");
    clipped->position = {50.0f, 50.0f};
    clipped->size = {100.0f, 100.0f};
    clipped->color = {1.0f, 0.0f, 0.0f, 1.0f};
    clipper->AddChild(clipped);
    auto* texture = dynamic_cast<Texture*>(TextureManager::Instance()->GetOrCreate("Texture", "gui/checker"));
    ASSERT_NE(texture, nullptr);
    Scriptable::SetAttributeValue(SValue("textures/sample/checker.png"), texture, "FileName", 0);
    Scriptable::SetAttributeValue(SValue(int32_t(0)), texture, "Filtering", 0);
    auto* pictured = new GUIRect("pictured");
    pictured->position = {600.0f, 50.0f};
    pictured->size = {-1.0f, -1.0f};
    pictured->texture = texture;
    root->AddChild(pictured);
    auto* faded = new GUIRect("faded");
    faded->position = {650.0f, 50.0f};
    faded->size = {-1.0f, -1.0f};
    faded->alpha = 0.5f;
    faded->texture = texture;
    root->AddChild(faded);
    auto* caption = new GUITextRect("caption");
    caption->position = {0.0f, 500.0f};
    caption->size = {800.0f, 100.0f};
    caption->color = {0.0f, 0.0f, 0.0f, 1.0f};
    caption->textColor = {1.0f, 1.0f, 1.0f, 1.0f};
    caption->textAlignment = 0x22;
    caption->text = "MENU";
    caption->font = FindFont("internal/font14");
    ASSERT_NE(caption->font, nullptr);
    root->AddChild(caption);
    ASSERT_TRUE(Ready(caption->font));
    gui->Update();
    gui->Render();  // asks for the texture's load
    ASSERT_TRUE(FramesUntil([&] { return texture->IsDeviceReady() && texture->GetWidth() == 8; }));
    DrawFrames("widgets.png");

    ExpectBox(100, 50, 299, 79, kBlue, "rectangle above the button");
    ExpectBox(100, 120, 299, 149, kBlue, "rectangle below the button");
    ExpectBox(100, 80, 159, 119, kBlue, "rectangle left of the button");
    ExpectBox(240, 80, 299, 119, kBlue, "rectangle right of the button");
    ExpectBox(99, 49, 300, 49, kBlack, "top border");
    ExpectBox(99, 150, 300, 150, kBlack, "bottom border");
    ExpectBox(99, 49, 99, 150, kBlack, "left border");
    ExpectBox(300, 49, 300, 150, kBlack, "right border");
    EXPECT_FALSE(Is(98, 100, kBlack));
    EXPECT_FALSE(Is(98, 100, kBlue));
    ExpectBox(160, 80, 239, 119, kGreen, "button");
    EXPECT_TRUE(Is(159, 100, kBlue) && Is(240, 100, kBlue) && Is(200, 79, kBlue) && Is(200, 120, kBlue));
    ExpectBox(450, 350, 499, 399, kRed, "clipped child");
    EXPECT_FALSE(Is(500, 400, kRed));
    EXPECT_FALSE(Is(500, 380, kRed));
    EXPECT_FLOAT_EQ(pictured->size.x, 8.0f);
    ExpectBox(600, 50, 603, 53, kRed, "checker quadrant");
    EXPECT_FALSE(Is(604, 50, kRed));
    EXPECT_FALSE(Is(608, 58, kRed) && Is(607, 58, kRed));
    const auto grey = Pixel(2, 2);
    const auto half = Pixel(650, 50);  // colour channels: the mean of red and the grey
    const int mean[3] = {grey[0] / 2, grey[1] / 2, (grey[2] + 255) / 2};
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(std::abs(half[c] - mean[c]), 1) << c;
    long outside = 0;
    uint32_t first = 800;
    uint32_t last = 0;
    for (uint32_t y = 0; y < 600; ++y)
        for (uint32_t x = 0; x < 800; ++x) {
            const auto p = Pixel(x, y);
            if (p[0] < 200 || p[1] < 200 || p[2] < 200)
                continue;
            if (y < 500) {
                outside += !(x >= 600 && x < 660 && y >= 50 && y < 60);  // the checker's white quadrant
                continue;
            }
            first = std::min(first, x);
            last = std::max(last, x);
        }
    EXPECT_EQ(outside, 0);
    ASSERT_LT(first, last);
    EXPECT_LE(std::abs(int(first + last + 1) - 800), 4) << first << " .. " << last;
}
