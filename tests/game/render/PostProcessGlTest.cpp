// The game post-process on OpenGL, headless at 800 x 600, driven directly (Begin, a bloom layer,
// Composite) over a test picture drawn with its copy shader: colour correction alone keeps the
// picture, a colorize layer makes it grey by the weights, bloom brightens around what the bloom
// layer drew and leaves far pixels, depth of field keeps the focal plane sharp and blurs the far
// half, and the comparison image shows on the right half. Pictures are written where the test runs.
#include "GlFrameFixture.h"
#include "ShaderTestSupport.h"
#include "TextureTestSupport.h"

#include "engine/asset/TextureImage.h"
#include "engine/render/DynamicTexture.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Shader.h"
#include "engine/render/ShaderDefineNames.h"
#include "engine/render/TextureManager.h"
#include "engine/resource/ResourceLoader.h"
#include "game/render/QuorlPostProcess.h"
#include "game/settings/Config.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

using namespace Tessaly;
using TestSupport::Bgra;

namespace {

void WithPostGlClasses(PluginNode* root)
{
    TestSupport::WithFilesAndJobs(root);
    RegisterPlugin<ResourceLoader>(root);
    TextureTest::RegisterTextureClasses(root);
    RegisterTextureClass<RenderTexture>(Plugins::FindRegistered("TextureManager"));
    RegisterPlugin<Config>(root);
}

void WithPostGlProcess(PluginNode* root)
{
    RegisterPlugin<QuorlPostProcess>(root);
}

struct GlTargetRow {
    const char* name;
    const char* format;
    float size;
};
constexpr GlTargetRow kGlTargets[] = {
    {"PP/RT", "Color", 1},          {"PP/CC", "Color", 1},           {"PP/Bloom", "Color", 1},
    {"PP/Comparison", "Color", 1},  {"PP/Blur0", "Color", 0.25f},    {"PP/Blur1", "Color", 0.25f},
    {"PP/Depth", "DepthStencil", 1}, {"PP/ColorDepth", "Float_32", 1}, {"PP/ColorDepth2", "Float_32", 1},
    {"PP/ColorDepth3", "Float_32", 1},
};

using PixelFunction = std::function<void(int x, int y, uint8_t rgb[3])>;

class PostProcessGl : public TestSupport::GlFrameFixture {
protected:
    void SetUp() override
    {
        TestSupport::g_shaderBase = base = TestSupport::NewShaderBase();
        ASSERT_FALSE(base.empty());
        std::filesystem::create_directories(base + "/shaders/pp");
        for (const char* file : {"hdr", "cc", "ao", "dof", "comparison"})
            std::filesystem::copy_file(std::string(TESSALY_SOURCE_DIR "/data/data/shaders/pp/") + file + ".cgfx",
                                       base + "/shaders/pp/" + file + ".cgfx");
        registerFirst = &WithPostGlClasses;
        Start(&WithPostGlProcess);
        post = QuorlPostProcess::Instance();
        ASSERT_NE(post, nullptr);
        renderer->SetClearColorRGBA(0, 0, 0, 1);
        for (const GlTargetRow& row : kGlTargets)
            MakeTarget(row);
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return Loaded(post->GetColorTexture()); }));
        // Colours up to 0.8: a grey by the weights stays below 1.
        scene = Picture("test/scene", 64, 32, 0, [](int x, int y, uint8_t rgb[3]) {
            rgb[0] = uint8_t(x * 3);
            rgb[1] = uint8_t(y * 6);
            rgb[2] = uint8_t(((x / 4 + y / 4) % 2) * 150 + 40);
        });
    }
    void TearDown() override
    {
        renderer->ProcessNotifications(true);
        GlFrameFixture::TearDown();
        std::filesystem::remove_all(base);
    }
    static bool Loaded(Resource* resource) { return resource && resource->GetLoadingState() == LS_LOADED; }
    void MakeTarget(const GlTargetRow& row)
    {
        auto* texture = dynamic_cast<RenderTexture*>(TextureManager::Instance()->GetOrCreate("RenderTexture", row.name));
        ASSERT_NE(texture, nullptr);
        Scriptable::SetAttributeValue(SValue(row.format), texture, "Format", 0);
        Scriptable::SetAttributeValue(SValue(row.size), texture, "Width", 0);
        Scriptable::SetAttributeValue(SValue(row.size), texture, "Height", 0);
        texture->Load();
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return Loaded(texture); }));
        renderer->ProcessNotifications(true);
    }
    // A dynamic texture of w x h filled by `fill`, point-sampled (filtering 0) or linear (1).
    DynamicTexture* Picture(const char* name, int w, int h, int filtering, const PixelFunction& fill)
    {
        TextureImage* image = TextureImage::New();
        EXPECT_TRUE(image->Create(uint16_t(w), uint16_t(h), 1, BGRA8, Kind2D, 1));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t rgb[3];
                fill(x, y, rgb);
                uint8_t* p = image->pixels + 4 * (y * w + x);
                p[0] = rgb[2], p[1] = rgb[1], p[2] = rgb[0], p[3] = 255;
            }
        auto* texture = dynamic_cast<DynamicTexture*>(TextureManager::Instance()->GetOrCreate("DynamicTexture", name));
        EXPECT_NE(texture, nullptr);
        SetDynamicTextureFiltering(SValue(filtering), texture);
        texture->SetImage(image);
        image->Delete();
        texture->Load();
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return Loaded(texture); }));
        renderer->ProcessNotifications(true);
        return texture;
    }
    // The picture copied over the whole of `target` with the post-process's copy shader.
    void Copy(BaseTexture* picture, RenderTexture* target)
    {
        DX9::ShaderVariantKey key;
        post->GetShader(QuorlPostProcess::HDR_VS)->Bind(key, kPostProcessNames);
        key.features = uint64_t(1) << QuorlPostProcess::COPY;
        post->GetShader(QuorlPostProcess::HDR_PS)->Bind(key, kPostProcessNames);
        renderer->SetBlendMode(0);
        renderer->SetRenderTarget(target, 0, 0);
        renderer->SetTexture(0, picture);
        renderer->SetTexture(1, nullptr);
        renderer->SetTexture(2, nullptr);
        post->SetupFullscreenPass();
    }
    // A frame: the picture, Begin, the bloom layer when given (into the target Begin left for it, as
    // the game's frame draws that layer), Composite; drawn until every variant it binds is built,
    // then read back.
    void Frame(BaseTexture* picture, BaseTexture* bloomLayer = nullptr, const char* png = nullptr)
    {
        for (int pass = 0; pass < 3; ++pass) {
            NewFrame();
            Copy(picture, Renderer::DefaultTarget());
            post->Begin();
            if (bloomLayer)
                Copy(bloomLayer, renderer->Targets[0]);
            post->Composite();
            ASSERT_TRUE(TestSupport::WaitForShaderWork());
            renderer->ProcessNotifications(true);
        }
        ReadBack(png);
    }
    std::vector<uint8_t> Plain()
    {
        Frame(scene);
        return pixels;
    }
    Bgra PixelOf(const std::vector<uint8_t>& picture, uint32_t x, uint32_t y) const
    {
        const uint8_t* p = &picture[(std::size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    // Pixels of the back buffer whose channels are not within `tolerance` of `expected(plain)`.
    long Mismatches(const std::vector<uint8_t>& plain, int tolerance, const std::function<Bgra(const Bgra&)>& expected)
    {
        long count = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const Bgra want = expected(PixelOf(plain, x, y));
                const Bgra got = Pixel(x, y);
                for (int c = 0; c < 3; ++c)
                    if (std::abs(got[c] - want[c]) > tolerance) {
                        ++count;
                        break;
                    }
            }
        return count;
    }
    // The sum of |pixel - its right neighbour| over a rectangle: how sharp it is.
    long Sharpness(const std::vector<uint8_t>& picture, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) const
    {
        long sum = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x + 1 < x1; ++x)
                for (int c = 0; c < 3; ++c)
                    sum += std::abs(PixelOf(picture, x, y)[c] - PixelOf(picture, x + 1, y)[c]);
        return sum;
    }

    std::string base;
    QuorlPostProcess* post = nullptr;
    DynamicTexture* scene = nullptr;
};

} // namespace

TEST_F(PostProcessGl, ColourCorrectionAloneKeepsThePictureAndAColorizeLayerMakesItGrey)
{
    const std::vector<uint8_t> plain = Plain();
    Scriptable::SetAttributeValue(SValue(true), post, "EnableColorCorrection", 0);
    Frame(scene, nullptr, "frame_post_identity.png");
    EXPECT_EQ(Mismatches(plain, 2, [](const Bgra& p) { return p; }), 0);
    post->Layers[1].enabled = post->Layers[1].colorize = 1;
    post->Layers[1].opacity = 1.0f;
    post->RebuildColorVolume();
    Frame(scene, nullptr, "frame_post_grey.png");
    EXPECT_EQ(Mismatches(plain, 2,
                         [](const Bgra& p) {
                             const int grey = int(std::min(0.11f * p[2] + 0.61f * p[1] + 0.31f * p[0], 255.0f));
                             return Bgra{grey, grey, grey, 255};
                         }),
              0);
}

TEST_F(PostProcessGl, BloomBrightensAroundWhatTheBloomLayerDrewAndLeavesFarPixels)
{
    const std::vector<uint8_t> plain = Plain();
    // The bloom layer: white texels 28..35 x 14..17 of 64 x 32, point-sampled: the screen
    // rectangle x 350..449, y 262..337.
    DynamicTexture* layer = Picture("test/bloom", 64, 32, 0, [](int x, int y, uint8_t rgb[3]) {
        const uint8_t on = x >= 28 && x < 36 && y >= 14 && y < 18 ? 255 : 0;
        rgb[0] = rgb[1] = rgb[2] = on;
    });
    Scriptable::SetAttributeValue(SValue(true), post, "EnableBloom", 0);
    Frame(scene, layer, "frame_post.png");
    ASSERT_TRUE(post->EnableBloom);
    auto brightness = [&](const std::vector<uint8_t>* from, uint32_t x, uint32_t y) {
        const Bgra p = from ? PixelOf(*from, x, y) : Pixel(x, y);
        return p[0] + p[1] + p[2];
    };
    // Within 20 pixels of the rectangle: brighter on every side.
    for (auto [x, y] : {std::pair{340u, 300u}, {460u, 300u}, {400u, 252u}, {400u, 347u}, {400u, 300u}})
        EXPECT_GT(brightness(nullptr, x, y), brightness(&plain, x, y) + 24) << x << ", " << y;
    // 100 pixels away: unchanged within 2.
    long far = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            if (x > 250 && x < 550 && y > 162 && y < 438)
                continue;
            for (int c = 0; c < 3; ++c)
                far += std::abs(Pixel(x, y)[c] - PixelOf(plain, x, y)[c]) > 2;
        }
    EXPECT_EQ(far, 0);
}

TEST_F(PostProcessGl, DepthOfFieldKeepsTheFocalPlaneSharpAndBlursTheFarHalf)
{
    // A checker of 8-pixel squares: point-sampled 100 x 75 texels over 800 x 600.
    DynamicTexture* checker = Picture("test/checker", 100, 75, 0, [](int x, int y, uint8_t rgb[3]) {
        rgb[0] = rgb[1] = rgb[2] = (x + y) % 2 ? 200 : 30;
    });
    Frame(checker);
    const std::vector<uint8_t> plain = pixels;
    // The depth copy: the left half at depth 10 of a far plane of 100 (the focal plane), the right
    // half at the far plane.
    DynamicTexture* depth = Picture("test/depth", 2, 1, 0, [](int x, int, uint8_t rgb[3]) {
        rgb[0] = x == 0 ? 26 : 255;
        rgb[1] = rgb[2] = 0;
    });
    Config::Instance()->GfxQuality = 4;
    Scriptable::SetAttributeValue(SValue(true), post, "EnableDOF", 0);
    Scriptable::SetAttributeValue(SValue(1.0f), post, "DOFFactor", 0);
    Scriptable::SetAttributeValue(SValue(26.0f / 255.0f * 100.0f), post, "DOFFocalPlane", 0);
    Scriptable::SetAttributeValue(SValue(0.0f), post, "DOFScreenFactor", 0);
    for (int pass = 0; pass < 3; ++pass) {
        NewFrame();
        Copy(depth, post->Target(QuorlPostProcess::COLOR_DEPTH));
        Copy(checker, Renderer::DefaultTarget());
        post->Begin();
        const float far[4] = {0.0f, 100.0f, 0.0f, 0.0f};
        renderer->SetShaderConstantF(1, 0, far, 1);
        post->Composite();
        ASSERT_TRUE(TestSupport::WaitForShaderWork());
        renderer->ProcessNotifications(true);
    }
    ReadBack("frame_post_dof.png");
    long sharpLeft = 0;
    for (uint32_t y = 20; y < 580; ++y)
        for (uint32_t x = 20; x < 380; ++x)
            for (int c = 0; c < 3; ++c)
                sharpLeft += std::abs(Pixel(x, y)[c] - PixelOf(plain, x, y)[c]) > 2;
    EXPECT_EQ(sharpLeft, 0);
    // The far half keeps under half of its edges' contrast.
    const std::vector<uint8_t> blurred = pixels;
    EXPECT_LT(Sharpness(blurred, 420, 780, 20, 580) * 2, Sharpness(plain, 420, 780, 20, 580));
}

TEST_F(PostProcessGl, TheComparisonShowsTheSavedFrameOnTheRightHalf)
{
    const std::vector<uint8_t> saved = Plain();
    DynamicTexture* other = Picture("test/other", 4, 4, 0, [](int, int, uint8_t rgb[3]) {
        rgb[0] = 10, rgb[1] = 200, rgb[2] = 90;
    });
    for (int pass = 0; pass < 3; ++pass) {
        NewFrame();
        Copy(scene, Renderer::DefaultTarget());
        post->CopyComparison_f(0, nullptr);
        Copy(other, Renderer::DefaultTarget());
        post->RenderComparison_f(0, nullptr);
        ASSERT_TRUE(TestSupport::WaitForShaderWork());
        renderer->ProcessNotifications(true);
    }
    ReadBack("frame_post_comparison.png");
    long wrong = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const Bgra want = x >= 400 ? PixelOf(saved, x, y) : Bgra{90, 200, 10, 255};
            for (int c = 0; c < 3; ++c)
                wrong += std::abs(Pixel(x, y)[c] - want[c]) > 1;
        }
    EXPECT_EQ(wrong, 0);
}
