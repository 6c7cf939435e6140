// Textures drawn through the renderer on OpenGL, headless at 800 x 600: the basic shaders'
// textured variant on the full-screen quad with point filtering shows the 8 x 8 checker from every
// kind of source exactly (row 0 of an image at the top), and a colour texture its one colour.
// Each test writes its PNG where it runs.
#include "GlFrameFixture.h"
#include "ShaderTestSupport.h"
#include "TextureTestSupport.h"

#include "engine/asset/TextureImage.h"
#include "engine/render/ColorTexture.h"
#include "engine/render/DynamicTexture.h"
#include "engine/render/PostProcess.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/TextureManager.h"
#include "tools/imagetool/SampleImages.h"

#include <filesystem>
#include <fstream>

using namespace Tessaly;

namespace {

using TestSupport::Bgra;

// Goes into registerFirst, whereas WithQuad is handed to Start itself.
void WithTextureClasses(PluginNode* root)
{
    TestSupport::WithFilesAndJobs(root);
    TextureTest::RegisterTextureClasses(root);
}

// A one-level BGRA8 image of one colour (B, G, R, A).
TextureImage* Solid(uint16_t width, uint16_t height, const Bgra& colour)
{
    // The image stays the caller's to end with Delete, as the dynamic texture test does for both
    // of its images.
    TextureImage* image = TextureImage::New();
    image->Create(width, height, 1, BGRA8, Kind2D, 1);
    // Widening before the multiplication keeps width * height from overflowing int, since two
    // uint16_t values promote to int. Pixel 5 starts at byte 20, so its green is byte 21.
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i)
        for (int k = 0; k < 4; ++k)
            image->pixels[i * 4 + k] = uint8_t(colour[k]);
    return image;
}

// Counts re-creations over the whole life of a texture. The dynamic texture test expects a total
// of 1 after a first creation, a region update and one device reset.
struct CountingListener : IDynamicTextureListener {
    void OnDeviceTextureRecreated(DynamicTexture*) override { ++told; }
    int told = 0;
};

// Quad draws through PostProcess::Instance(), so the plug-in has to be registered before a test
// draws.
void WithQuad(PluginNode* root)
{
    RegisterPlugin<PostProcess>(root);
}

// Draws a texture over the whole back buffer and compares the pixels read back. The usual path is
// LoadNow, DrawQuad, then Mismatches, which looks at whatever the last ReadBack left in the
// fixture.
class TextureGl : public TestSupport::GlFrameFixture {
protected:
    void SetUp() override
    {
        // One folder serves as the shader base and as the home of the sample images. It is kept in
        // base as well, because TearDown has to delete it.
        TestSupport::g_shaderBase = base = TestSupport::NewShaderBase();
        ASSERT_FALSE(base.empty());
        // The stream is a temporary, so each file is flushed and closed at the end of its
        // statement, before anything tries to load it.
        for (const ImageTool::SampleFile& file : ImageTool::BuildCheckerSamples()) {
            ASSERT_FALSE(file.bytes.empty()) << file.name;
            std::ofstream(std::filesystem::path(base) / file.name, std::ios::binary)
                .write(reinterpret_cast<const char*>(file.bytes.data()), std::streamsize(file.bytes.size()));
        }
        // Has to be set before Start.
        registerFirst = &WithTextureClasses;
        Start(&WithQuad);
        manager = TextureManager::Instance();
        ASSERT_NE(manager, nullptr);
    }
    void TearDown() override
    {
        // The base class shuts down first, so the folder outlives whatever the fixture started.
        GlFrameFixture::TearDown();
        std::filesystem::remove_all(base);
    }
    // Loads here and runs the upload notification.
    void LoadNow(BaseTexture* texture)
    {
        // onLoad makes the image on this thread, and the notification pass then makes the device
        // texture from it. A failed ASSERT leaves only this helper; the calling test carries on
        // with the failure recorded.
        ASSERT_TRUE(texture->onLoad());
        renderer->ProcessNotifications(true);
        ASSERT_TRUE(texture->IsDeviceReady());
    }
    // Two frames of the textured quad (the first builds the shader variants), then the read-back.
    void DrawQuad(BaseTexture* texture, const char* png)
    {
        // Waiting after each frame means the second one draws with variants that are finished, and
        // that is the frame read back.
        for (int frame = 0; frame < 2; ++frame) {
            NewFrame();
            Quad(texture);
            ASSERT_TRUE(TestSupport::WaitForShaderWork());
        }
        ReadBack(png);
        // Unbound so that a later pass of the same test doesn't start with this texture still in
        // slot 0.
        renderer->SetTexture(0, nullptr);
    }
    // The textured quad over the bound targets.
    void Quad(BaseTexture* texture)
    {
        // The whole texture is mapped to the quad and white leaves its colours as they are; the
        // exact comparisons depend on both.
        const float uvTransform[4] = {0, 0, 1, 1};
        const float white[4] = {1, 1, 1, 1};
        ShaderManager::Instance()->SetBasicShaders(true, false, true);
        renderer->SetShaderConstantF(0, 44, uvTransform, 1);
        renderer->SetShaderConstantF(0, 45, white, 1);
        renderer->SetTexture(0, texture);
        // Draws with what is bound at this moment, so shaders, constants and texture must all be
        // set before it.
        PostProcess::Instance()->SetupFullscreenPass();
    }
    // A loaded render texture of that format and pixel size, made on the device, point sampled.
    RenderTexture* MakeTarget(const char* name, const char* format, float width, float height)
    {
        // The cast gives null if the object has another class. EXPECT is used because a fatal
        // ASSERT can't stand in a function that returns a value.
        auto* target = dynamic_cast<RenderTexture*>(manager->GetOrCreate("RenderTexture", name));
        EXPECT_NE(target, nullptr);
        // The attributes are set before LoadNow, which makes the target from them. Size type 0
        // takes Width and Height as pixels, so 64.0 gives a width of 64.
        Scriptable::SetAttributeValue(SValue(format), target, "Format", 0);
        Scriptable::SetAttributeValue(SValue(int32_t(0)), target, "SizeType", 0);
        Scriptable::SetAttributeValue(SValue(width), target, "Width", 0);
        Scriptable::SetAttributeValue(SValue(height), target, "Height", 0);
        Scriptable::SetAttributeValue(SValue("Point"), target, "Filtering", 0);
        LoadNow(target);
        return target;
    }
    // The checker of the sample images, point sampled.
    Texture* Checker()
    {
        Texture* texture = manager->GetOrCreateTexture("checker");
        Scriptable::SetAttributeValue(SValue("Point"), texture, "Filtering", 0);
        // Without compression the image keeps its exact colours in an uncompressed format.
        texture->AllowCompression = 0;
        texture->FileName = "checker_rgba.png";
        LoadNow(texture);
        return texture;
    }
    // Pixels that differ from `expected(x, y)` in any channel.
    template <typename Expected>
    long Mismatches(Expected expected) const
    {
        // A pixel counts once however many of its channels differ, so the result lies between 0
        // and 480000 at 800 x 600.
        long count = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                count += Pixel(x, y) != expected(x, y);
        return count;
    }

    std::string base;
    TextureManager* manager = nullptr;
};

TEST_F(TextureGl, TheCheckerFromEverySourceShowsItsFourQuadrantsExactly)
{
    // In B, G, R, A order these are red, green, blue and white, for top left, top right, bottom
    // left and bottom right.
    const Bgra kQuadrants[4] = {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {255, 255, 255, 255}};
    // Compression is lossless here: each quadrant is 4 x 4 texels, exactly one DXT block, and
    // holds a single colour whose channels are 0 or 255. The two DDS rows arrive already
    // compressed, while the PNG rows with compression on are converted at load.
    const struct {
        const char* file;
        const char* compression;
        uint8_t format;
    } cases[] = {
        {"checker_rgb.png", "false", BGRA8},  {"checker_rgba.png", "false", BGRA8}, {"checker.tga", "false", BGRA8},
        {"checker_dxt1.dds", "true", DXT1},   {"checker_dxt5.dds", "true", DXT5},   {"checker_rgb.png", "true", DXT1},
        {"checker_rgba.png", "Normal", DXT5Normal},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A fresh name for each case, as GetOrCreateTexture would otherwise hand back the texture
        // of the case before.
        Texture* texture = manager->GetOrCreateTexture(("checker" + std::to_string(n++)).c_str());
        Scriptable::SetAttributeValue(SValue("Point"), texture, "Filtering", 0);
        texture->AllowCompression = SValue(c.compression).ToEnum(kCompressionNames);
        texture->FileName = c.file;
        LoadNow(texture);
        EXPECT_EQ(texture->GetFormat(), c.format) << c.file << " " << c.compression;
        // n has already been incremented, so 1 means the first case, the only one that names a
        // picture.
        DrawQuad(texture, n == 1 ? "texture_formats.png" : nullptr);
        // Each comparison adds 0 or 1 to the index: (500, 100) gives 1, green, and (100, 400)
        // gives 2, blue.
        const long wrong = Mismatches([&](uint32_t x, uint32_t y) { return kQuadrants[(x >= 400) + 2 * (y >= 300)]; });
        EXPECT_EQ(wrong, 0) << c.file << " " << c.compression;
    }
}

TEST_F(TextureGl, AColourTextureFillsTheQuadWithItsColour)
{
    auto* texture = dynamic_cast<ColorTexture*>(manager->GetOrCreate("ColorTexture", "orange"));
    ASSERT_NE(texture, nullptr);
    texture->Color = Vector4{1.0f, 0.5f, 0.0f, 1.0f};
    LoadNow(texture);
    DrawQuad(texture, "color_texture.png");
    // 0.5 * 255 is 127.5, and the expected green of 127 fixes that it is rounded down.
    const Bgra orange{0, 127, 255, 255};
    EXPECT_EQ(Mismatches([&](uint32_t, uint32_t) { return orange; }), 0);
}

TEST_F(TextureGl, ADynamicTextureShowsItsImageAndRegionAndComesBackAfterAReset)
{
    auto* texture = dynamic_cast<DynamicTexture*>(manager->GetOrCreate("DynamicTexture", "dynamic"));
    ASSERT_NE(texture, nullptr);
    // The size is deliberately unlike that of the 64 x 32 image, which must be stretched to fill
    // the texture.
    texture->m_width = texture->m_height = 128;
    texture->m_depth = 1;
    Scriptable::SetAttributeValue(SValue("Point"), texture, "Filtering", 0);
    CountingListener listener;
    texture->SetListener(&listener);
    // Called directly instead of through LoadNow, so that the image is set before the notification
    // pass that makes the device texture.
    ASSERT_TRUE(texture->onLoad());
    const Bgra first{200, 100, 50, 255};
    const Bgra second{10, 220, 30, 255};
    TextureImage* whole = Solid(64, 32, first);
    TextureImage* region = Solid(16, 16, second);
    texture->SetImage(whole);
    renderer->ProcessNotifications(true);
    ASSERT_TRUE(texture->IsDeviceReady());
    DrawQuad(texture, nullptr);
    EXPECT_EQ(Mismatches([&](uint32_t, uint32_t) { return first; }), 0) << "scaled over the whole texture";

    texture->UpdateRegion(region, 0, 0);
    texture->Update();
    Frames(1);
    // The region covers 16 of 128 texels each way and isn't stretched like the first image: 800 *
    // 16 / 128 = 100 columns and 600 * 16 / 128 = 75 rows.
    const auto withRegion = [&](uint32_t x, uint32_t y) { return x < 100 && y < 75 ? second : first; };
    DrawQuad(texture, "dynamic_texture.png");
    EXPECT_EQ(Mismatches(withRegion), 0);

    // Neither SetImage nor UpdateRegion is called again after the loss, so image and region must
    // both come back from what the texture itself kept.
    renderer->GetDevice()->SimulateDeviceLost();
    Frames(3);
    ASSERT_EQ(renderer->GetResetCount(), 1u);
    renderer->ProcessNotifications(true);
    DrawQuad(texture, nullptr);
    EXPECT_EQ(Mismatches(withRegion), 0) << "made again from the staging image";
    EXPECT_EQ(listener.told, 1);
    whole->Delete();
    region->Delete();
}

TEST_F(TextureGl, ARenderTextureDrawnIntoShowsItsTopRowsAtTheTop)
{
    RenderTexture* target = MakeTarget("target", "Color", 64.0f, 64.0f);
    EXPECT_EQ(target->GetWidth(), 64u);
    auto* red = dynamic_cast<ColorTexture*>(manager->GetOrCreate("ColorTexture", "red"));
    red->Color = Vector4{1.0f, 0.0f, 0.0f, 1.0f};
    LoadNow(red);
    // Two rounds for the same reason as in DrawQuad: the first one builds the shader variants.
    for (int frame = 0; frame < 2; ++frame) {
        renderer->ResetStateCache(false);
        renderer->SetRenderTarget(target, 0, 0);
        renderer->SetDepthTarget(nullptr, 0);
        renderer->SetClearColorRGBA(0.0f, 1.0f, 0.0f, 1.0f);
        // Cleared before the scissor is set, because OpenGL limits clears to the scissor
        // rectangle; otherwise the lower rows would not turn green.
        renderer->ClearTarget(0);
        const ScissorRect top{0, 0, 64, 32};
        renderer->SetScissorRect(&top);
        Quad(red);
        // Lifted before the full-screen quad, which would otherwise be cut to 64 x 32 pixels.
        renderer->SetScissorRect(nullptr);
        renderer->SetClearColorRGBA(0.0f, 0.0f, 0.0f, 1.0f);
        NewFrame();
        Quad(target);
        ASSERT_TRUE(TestSupport::WaitForShaderWork());
    }
    ReadBack("render_texture.png");
    renderer->SetTexture(0, nullptr);
    const Bgra kRed{0, 0, 255, 255};
    const Bgra kGreen{0, 255, 0, 255};
    // Rows 0 to 31 of 64 are red, which is the upper 300 of 600 on screen. OpenGL counts rows from
    // the bottom, so a missed flip would show green on top.
    EXPECT_EQ(Mismatches([&](uint32_t, uint32_t y) { return y < 300 ? kRed : kGreen; }), 0);
}

TEST_F(TextureGl, ResolveToCopiesTheBackBufferExactlyAndReadPixelsReadsARectangle)
{
    Texture* checker = Checker();
    RenderTexture* copy = MakeTarget("copy", "Color", 800.0f, 600.0f);
    DrawQuad(checker, nullptr);
    renderer->ResolveTo(copy);
    // pixels was filled by the ReadBack inside DrawQuad, and the back buffer is resolved before
    // anything else is drawn, so both hold the same frame.
    std::vector<uint8_t> read(pixels.size());
    ASSERT_EQ(copy->ReadPixels(0, 0, 800, 600, read.data()), RenderTexture::kDone);
    EXPECT_TRUE(read == pixels) << "the copy differs from the back buffer";

    // A 4 x 4 target holds the checker's quadrants as 2 x 2 blocks; the rectangle at (1, 1) takes
    // one pixel of each: rows 1 and 2, columns 1 and 2.
    RenderTexture* small = MakeTarget("small", "Color", 4.0f, 4.0f);
    // A single pass is enough, since DrawQuad above has already built the variants for this quad.
    renderer->ResetStateCache(false);
    renderer->SetRenderTarget(small, 0, 0);
    renderer->SetDepthTarget(nullptr, 0);
    Quad(checker);
    // The rectangle needs 2 * 2 * 4 = 16 bytes. The seventeenth must still be 0xEE afterwards,
    // which shows that nothing is written past the end.
    std::vector<uint8_t> rectangle(17, 0xEE);
    ASSERT_EQ(small->ReadPixels(1, 1, 2, 2, rectangle.data()), RenderTexture::kDone);
    const std::vector<uint8_t> expected = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255, 0xEE};
    EXPECT_EQ(rectangle, expected);
    renderer->SetRenderTarget(Renderer::DefaultTarget(), 0, 0);
    renderer->SetTexture(0, nullptr);
}

TEST_F(TextureGl, AShadowMapHoldsItsDepthAndIsSampledAsAPlainTexture)
{
    RenderTexture* shadow = MakeTarget("shadow", "ShadowMap", 1000.0f, 700.0f);
    // A shadow map does not take the size asked for: 1000 x 700 becomes 512 x 512. The colour
    // target bound beside it is made to match.
    EXPECT_EQ(shadow->GetWidth(), 512u);
    EXPECT_EQ(shadow->GetHeight(), 512u);
    RenderTexture* color = MakeTarget("beside", "Color", 512.0f, 512.0f);
    renderer->ResetStateCache(false);
    renderer->SetRenderTarget(color, 0, 0);
    renderer->SetDepthTarget(shadow, 0);
    // The depth target bound, then written at depth 0.25 (a clear of the device at that value).
    renderer->ClearDepthStencil(true, false);
    ASSERT_TRUE(renderer->StatesValid());
    // Goes to the device itself, because the renderer's ClearDepthStencil call passes no depth
    // value.
    renderer->GetDevice()->Clear(platform::gpu::CLEAR_DEPTH, 0, 0.25f, 0);
    DrawQuad(shadow, nullptr);
    const Bgra at = Pixel(400, 300);
    // Index 2 is red, where the sampled depth appears: 0.25 * 255 = 63.75, so 64 with one step of
    // tolerance.
    EXPECT_NEAR(at[2], 64, 1);
}

} // namespace
