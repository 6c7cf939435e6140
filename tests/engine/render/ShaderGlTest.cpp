// Shaders drawing through the renderer on OpenGL, headless at 800 x 600: the basic shaders on the
// full-screen quad (the first frame keeps the clear colour while the variants are pending), the
// packing of the world, view and projection matrices, and the sample's flat-colour shader. Each
// test writes its PNG where it runs.
#include "RendererFixture.h"
#include "ShaderTestSupport.h"
#include "engine/render/PostProcess.h"
#include "engine/render/ShaderManager.h"
#include "platform/gpu/PngFile.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Tessaly;
using namespace Tessaly::DX9;

namespace {

using Bgra = std::array<int, 4>;
const Bgra kClear{64, 32, 16, 255};

void WithQuadFilesAndJobs(PluginNode* root)
{
    RegisterPlugin<PostProcess>(root);
    TestSupport::WithFilesAndJobs(root);
}

class ShaderGl : public TestSupport::RendererFixture {
protected:
    void SetUp() override
    {
        TestSupport::g_shaderBase = base = TestSupport::NewShaderBase();
        ASSERT_FALSE(base.empty());
        registerMore = &WithQuadFilesAndJobs;
        Boot(false);
        Scriptable::SetAttributeValue(SValue(false), renderer, "VSync", 0);
        renderer->SetClearColorRGBA(16 / 255.0f, 32 / 255.0f, 64 / 255.0f, 1.0f);
        Frames(1);
        renderer->ProcessNotifications(true);
    }
    void TearDown() override
    {
        RendererFixture::TearDown();
        std::filesystem::remove_all(base);
    }
    void NewFrame()
    {
        renderer->ResetStateCache(false);
        renderer->SetRenderTarget(Renderer::DefaultTarget(), 0, 0);
        renderer->SetDepthTarget(Renderer::DefaultTarget(), 0);
        renderer->ClearTarget(0);
        renderer->ClearDepthStencil(true, true);
    }
    void ReadBack(const char* png = nullptr)
    {
        ASSERT_TRUE(renderer->GetDevice()->ReadBackBuffer(pixels, width, height));
        ASSERT_EQ(width, 800u);
        ASSERT_EQ(height, 600u);
        if (png) {
            EXPECT_TRUE(platform::gpu::WritePngBgra(png, width, height, pixels));
        }
    }
    Bgra Pixel(uint32_t x, uint32_t y) const
    {
        const uint8_t* p = &pixels[(std::size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    static bool Near(const Bgra& a, const Bgra& b, int tolerance)
    {
        for (int i = 0; i < 3; ++i)
            if (std::abs(a[i] - b[i]) > tolerance)
                return false;
        return true;
    }
    // Pixels (of every pixel) whose colour is not within `tolerance` of `expected(x, y)`.
    template <typename Expected>
    long Mismatches(Expected expected, int tolerance) const
    {
        long count = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                count += !Near(Pixel(x, y), expected(x, y), tolerance);
        return count;
    }
    void Quad() { PostProcess::Instance()->SetupFullscreenPass(); }

    std::string base;
    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
};

Matrix4 Rows(const float (&rows)[4][4])
{
    Matrix4 m = Matrix4::Identity;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = rows[r][c];
    return m;
}

} // namespace

TEST_F(ShaderGl, TheBasicShadersDrawTheQuadOnceTheirVariantsAreBuilt)
{
    const float color[4] = {0.25f, 0.5f, 1.0f, 1.0f};
    const Bgra expected{255, 128, 64, 255};
    for (int frame = 0; frame < 2; ++frame) {
        NewFrame();
        ShaderManager::Instance()->SetBasicShaders(false, false, true);
        renderer->SetShaderConstantF(0, 45, color, 1);
        Quad();
        ReadBack(frame == 1 ? "basic.png" : nullptr);
        const Bgra want = frame == 0 ? kClear : expected;
        EXPECT_EQ(Mismatches([&](uint32_t, uint32_t) { return want; }, 1), 0) << "frame " << frame;
        ASSERT_TRUE(TestSupport::WaitForShaderWork());
    }
}

TEST_F(ShaderGl, WorldViewAndProjectionPutTheQuadExactlyIntoTheTopRightQuarter)
{
    const float world[4][4] = {{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.5f, 0, 0, 1}};
    const float projection[4][4] = {{1, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 1, 0}, {0, 0.5f, 0, 1}};
    const Bgra white{255, 255, 255, 255};
    for (int frame = 0; frame < 2; ++frame) {
        NewFrame();
        renderer->SetTransform(0, Rows(world));
        renderer->SetTransform(1, Matrix4::Identity);
        renderer->SetTransform(2, Rows(projection));
        ShaderManager::Instance()->SetBasicShaders(false, false, false);
        Quad();
        ASSERT_TRUE(TestSupport::WaitForShaderWork());
    }
    ReadBack("matrix.png");
    EXPECT_EQ(Mismatches([&](uint32_t x, uint32_t y) { return x >= 400 && y < 300 ? white : kClear; }, 0), 0);
}

TEST_F(ShaderGl, TheSampleFlatShaderDrawsItsColour)
{
    std::filesystem::create_directories(std::filesystem::path(base) / "shaders" / "sample");
    std::filesystem::copy_file(TESSALY_SOURCE_DIR "/data/data/shaders/sample/flat.cgfx",
                               std::filesystem::path(base) / "shaders" / "sample" / "flat.cgfx");
    ShaderManager* manager = ShaderManager::Instance();
    Shader* shaders[2] = {};
    const char* names[2] = {"sample/flatVS", "fx/sampleFlatPS"};
    for (uint32_t type = 0; type < 2; ++type) {
        shaders[type] = dynamic_cast<Shader*>(manager->GetOrCreate("Shader", names[type]));
        ASSERT_NE(shaders[type], nullptr);
        Scriptable::SetAttributeValue(SValue("sample/flat"), shaders[type], "File", 0);
        shaders[type]->Type = type;
    }
    const float color[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    for (int frame = 0; frame < 2; ++frame) {
        NewFrame();
        for (int32_t kind = 0; kind < 3; ++kind)
            renderer->SetTransform(kind, Matrix4::Identity);
        for (Shader* shader : shaders)
            shader->Bind(ShaderVariantKey(), nullptr);
        renderer->SetShaderConstantF(0, 45, color, 1);
        renderer->SetShaderConstantF(1, 45, color, 1);
        Quad();
        ASSERT_TRUE(TestSupport::WaitForShaderWork());
    }
    ReadBack("flat.png");
    const Bgra orange{0, 128, 255, 255};
    EXPECT_EQ(Mismatches([&](uint32_t, uint32_t) { return orange; }, 1), 0);
}
