// The HUD drawing operations on OpenGL, headless at 800 x 600 through the immediate renderer with
// the textured built-in shader: a snapped screen quad with the sample white texture, sprite cells
// and a nine-slice panel of the 3 x 3 grid texture, and a half-filled bar. Writes hud.png.
#include "FontTreeFixture.h"

#include "engine/render/ImmediateRenderer.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureManager.h"
#include "game/screens/HUDDrawing.h"
#include "tools/imagetool/SampleImages.h"

using namespace Tessaly;

namespace {

// Draws each HUD operation at known pixels and reads the picture back. The session supplies the
// headless renderer; this class adds the sample files, the texture manager and the expected cell
// colours.
class HUDGl : public FontTest::FontTree {
protected:
    // The order counts: the data folder is made and filled, and the registration hook set, before
    // Start brings the tree up. The managers are fetched only after it.
    void SetUp() override
    {
        TestSupport::g_shaderBase = base = TestSupport::NewShaderBase();
        ASSERT_FALSE(base.empty());
        const std::filesystem::path folder(base);
        std::filesystem::create_directories(folder / "resources");
        std::filesystem::create_directories(folder / "gui" / "sample");
        for (const char* name : {"grid3.png", "bar.png"})
            std::filesystem::copy_file(std::filesystem::path(TESSALY_GUI_SAMPLES) / name, folder / "gui" / "sample" / name);
        std::filesystem::copy_file(TESSALY_SOURCE_DIR "/data/data/resources/texture.xml", folder / "resources" / "texture.xml");
        registerFirst = &FontTest::WithFontTree;
        Start(&FontTest::WithFontManager);
        fonts = FontManager::Instance();
        textures = TextureManager::Instance();
        ASSERT_NE(textures, nullptr);
    }
    // Finds the texture by name or creates it; the attributes are set only on a new one, before it
    // loads. Filtering and compression are off so that pixels can be compared exactly. Frames then
    // run until the device has it.
    BaseTexture* Loaded(const char* name, const char* file)
    {
        BaseTexture* texture = dynamic_cast<BaseTexture*>(textures->FindResource(name));
        if (!texture) {
            texture = dynamic_cast<BaseTexture*>(textures->GetOrCreate("Texture", name));
            Scriptable::SetAttributeValue(SValue(file), texture, "FileName", 0);
            Scriptable::SetAttributeValue(SValue(int32_t(0)), texture, "Filtering", 0);
            Scriptable::SetAttributeValue(SValue(int32_t(0)), texture, "AllowCompression", 0);
        }
        texture->Load();
        EXPECT_TRUE(FramesUntil([&] { return texture->IsDeviceReady(); })) << name;
        return texture;
    }
    // The colour function writes red, green, blue, while the pixels read back are blue first, so
    // the outer two are swapped. Alpha is opaque.
    TestSupport::Bgra Cell(void (*color)(uint32_t, uint8_t*), uint32_t i) const
    {
        uint8_t rgb[3];
        color(i, rgb);
        return {rgb[2], rgb[1], rgb[0], 255};
    }

    TextureManager* textures = nullptr;
};

} // namespace

TEST_F(HUDGl, QuadsCellsPanelsAndBarsShowTheirTexturesWhereTheyArePlaced)
{
    BaseTexture* white = Loaded("sample/white", "");
    BaseTexture* grid = Loaded("gui/grid3", "gui/sample/grid3.png");
    BaseTexture* bar = Loaded("gui/bar", "gui/sample/bar.png");
    renderer->SetClearColorRGBA(0.5f, 0.5f, 0.5f, 1.0f);
    // Each frame ends by waiting for shader work, so the second, drawn before the read-back, no
    // longer depends on work the first one started.
    for (int frame = 0; frame < 2; ++frame) {
        NewFrame();
        renderer->SetScreenSpace(true);
        renderer->SetBlendMode(1);
        ShaderManager::Instance()->SetBasicShaders(true, false, false);
        ImmediateRenderer::Instance()->Color(1, 1, 1, 1);
        renderer->SetTexture(0, white);
        // Snaps to x 10 .. 30 and y -1 .. 4. The row above the screen is lost, leaving columns 10
        // to 29 and rows 0 to 3.
        DrawScreenQuad({10.7f, -0.2f}, {20.9f, 5.5f});
        renderer->SetTexture(0, grid);
        // Cell i takes column i % 3 and row i / 3, centred at x 100 + 40 * i. Cell 4 is the grid's
        // middle, at x 260.
        for (int i = 0; i < 9; ++i)
            DrawSpriteCell(i % 3, 100.0f + 40.0f * float(i), 250.0f, 32.0f, 32.0f, 3, i / 3, 3);
        DrawNineSlice(grid, 200.0f, 150.0f, 150.0f);  // x 200 .. 350, y 0 .. 150
        renderer->SetTexture(0, bar);
        // The full bar is 64 wide around x 500, so it starts at 468; half of it ends at 500. Index
        // 1 picks the second cell of the bar texture.
        DrawBarQuad(1.0f, 64.0f, 500.0f, 400.0f, 16.0f, 0.5f);
        if (!TestSupport::WaitForShaderWork())
            ADD_FAILURE() << "shader work";
    }
    ReadBack("hud.png");
    const TestSupport::Bgra whitePixel{255, 255, 255, 255};
    // The background is read from a spot nothing draws on, which avoids assuming how 0.5 rounds to
    // a byte.
    const auto grey = Pixel(700, 500);
    // The area reaches past the quad on its left, right and lower sides, so a quad that is too
    // large fails as well as one too small.
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 5; x < 35; ++x)
            EXPECT_EQ(Pixel(x, y) == whitePixel, x >= 10 && x <= 29 && y <= 3) << x << ", " << y;
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(Pixel(100 + 40 * i, 250), Cell(&ImageTool::GridCellColor, i)) << "cell " << i;
    // The nine parts' centres: corners of 15.84 pixels, the middle parts between them.
    const float f = 48 * 0.33f;
    // With f = 15.84 the columns are sampled at 207, 275 and 342 once cut to whole pixels, well
    // inside each part.
    const float xs[3] = {200 + f / 2, 275, 350 - f / 2};
    const float ys[3] = {f / 2, 75, 150 - f / 2};
    for (uint32_t row = 0; row < 3; ++row)
        for (uint32_t column = 0; column < 3; ++column)
            EXPECT_EQ(Pixel(uint32_t(xs[column]), uint32_t(ys[row])), Cell(&ImageTool::GridCellColor, row * 3 + column))
                << "part " << row << ", " << column;
    EXPECT_EQ(Pixel(470, 400), Cell(&ImageTool::BarCellColor, 1));
    EXPECT_EQ(Pixel(499, 400), Cell(&ImageTool::BarCellColor, 1));
    // Pixels 499 and 500 pin the half-filled end, and 467 lies just left of the bar's start at
    // 468.
    EXPECT_EQ(Pixel(500, 400), grey);
    EXPECT_EQ(Pixel(467, 400), grey);
}
