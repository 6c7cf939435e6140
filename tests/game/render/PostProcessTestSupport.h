// The game post-process on the recording device: a device that keeps, for every draw, the target,
// the first three texture units, the pixel registers 9 and 20 and the last pixel-shader key bound;
// a shader double that records its binds and fails the ones a test names; the post-process's render
// targets made on the device; the post-process, the settings and the texture classes registered.
#pragma once
#include "RendererFixture.h"
#include "TextureTestSupport.h"

#include "engine/render/ColorCorrection.h"
#include "engine/render/DynamicTexture.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Shader.h"
#include "engine/resource/FileSystem.h"
#include "engine/resource/ResourceLoader.h"
#include "game/render/QuorlPostProcess.h"
#include "game/settings/Config.h"
#include "tests/support/WaitUntil.h"

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace PostTest {

// One draw as the device saw it; names are the textures' (empty: the back buffer or nothing).
struct DrawRecord {
    std::string target;
    std::string units[3];
    float c9[4];
    float c20[4];
    std::string pixelShader;
    uint64_t pixelKey;
};

inline std::vector<DrawRecord> g_draws;
inline std::string g_lastPixelShader;
inline uint64_t g_lastPixelKey = 0;
// (shader name, features) pairs whose bind fails.
inline std::set<std::pair<std::string, uint64_t>> g_failingBinds;

inline std::string TextureName(Tessaly::BaseTexture* texture)
{
    return texture ? texture->GetName().c_str() : "";
}

class PostRecordingDevice : public platform::gpu::RecordingDevice {
public:
    void DrawPrimitive(platform::gpu::PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override
    {
        RecordingDevice::DrawPrimitive(type, startVertex, primitiveCount);
        Tessaly::Renderer* renderer = Tessaly::Renderer::Instance();
        DrawRecord record{};
        record.target = TextureName(renderer->Targets[0]);
        for (int i = 0; i < 3; ++i)
            record.units[i] = TextureName(renderer->Textures[i]);
        std::memcpy(record.c9, constants[1].data() + 9 * 16, 16);
        std::memcpy(record.c20, constants[1].data() + 20 * 16, 16);
        record.pixelShader = g_lastPixelShader;
        record.pixelKey = g_lastPixelKey;
        g_draws.push_back(record);
    }
};

inline std::unique_ptr<platform::gpu::RenderDevice> MakePostDevice()
{
    auto device = std::make_unique<PostRecordingDevice>();
    device->caps.depthTextures = true;
    device->caps.floatTargets = true;
    device->caps.maxVolumeSize = 256;
    TestSupport::g_recording = device.get();
    return device;
}

class PostTestShader : public Tessaly::Shader {
    TESSALY_CLASS_AS(PostTestShader, "Shader")

public:
    bool Bind(const Tessaly::DX9::ShaderVariantKey& key, const char* const* names) override
    {
        binds.push_back(key.features);
        lastNames = names;
        if (g_failingBinds.count({GetName().c_str(), key.features}))
            return false;
        if (Type == 1) {
            g_lastPixelShader = GetName().c_str();
            g_lastPixelKey = key.features;
        }
        return true;
    }
    std::vector<uint64_t> binds;
    const char* const* lastNames = nullptr;
};

inline std::string g_postBase;

inline void WithPostClasses(Tessaly::PluginNode* root)
{
    Tessaly::RegisterPluginObject(new Tessaly::FileSystem(g_postBase.c_str()), root);
    Tessaly::RegisterPlugin<Tessaly::ResourceLoader>(root);
    TextureTest::RegisterTextureClasses(root);
    // The engine's class first, as the program registers it, so that references typed by it resolve.
    Tessaly::RegisterTextureClass<Tessaly::RenderTexture>(Tessaly::Plugins::FindRegistered("TextureManager"));
    Tessaly::RegisterPlugin<Tessaly::Config>(root);
}

inline void WithPostProcess(Tessaly::PluginNode* root)
{
    Tessaly::RegisterPlugin<PostTestShader>(Tessaly::Plugins::FindRegistered("ShaderManager"));
    Tessaly::RegisterPlugin<QuorlPostProcess>(root);
    Tessaly::RegisterPlugin<Tessaly::ColorCorrection>(root);
}

// The render targets of the game's data, made small.
struct TargetRow {
    const char* name;
    const char* format;
};
constexpr TargetRow kPostTargets[] = {
    {"PP/RT", "Color"},          {"PP/CC", "Color"},           {"PP/Bloom", "Color"},
    {"PP/Comparison", "Color"},  {"PP/Blur0", "Color"},        {"PP/Blur1", "Color"},
    {"PP/Depth", "DepthStencil"}, {"PP/ColorDepth", "Float_32"}, {"PP/ColorDepth2", "Float_32"},
    {"PP/ColorDepth3", "Float_32"},
};

class PostFixture : public TestSupport::RendererFixture {
protected:
    // Boots the recording device with the post-process; targets named in `leaveOut` are not made.
    // `registerMore` registers a test's further classes while registration is open.
    void BootPost(std::set<std::string> leaveOut = {}, void (*registerMore)(Tessaly::PluginNode* root) = nullptr)
    {
        g_postBase = tree.Base();
        g_draws.clear();
        g_failingBinds.clear();
        g_lastPixelShader.clear();
        platform::gpu::SetRenderDeviceFactory(&MakePostDevice);
        root = new Tessaly::Plugins();
        WithPostClasses(root);
        app = Tessaly::RegisterPlugin<Tessaly::Application>(root);
        renderer = Tessaly::RegisterPlugin<Tessaly::DX9::RendererDX>(root);
        WithPostProcess(root);
        if (registerMore)
            registerMore(root);
        Tessaly::BuildTypeCompatibilityTable();
        root->PreInit();
        root->Start();
        root->onAllPluginsInit();
        renderer->ProcessNotifications(true);
        Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(false), renderer, "VSync", 0);
        renderer->GetCaps()->ShaderModel = 3;
        post = QuorlPostProcess::Instance();
        ASSERT_NE(post, nullptr);
        for (const TargetRow& row : kPostTargets)
            if (!leaveOut.count(row.name))
                MakeTarget(row.name, row.format);
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            Tessaly::DynamicTexture* volume = post->GetColorTexture();
            return volume && volume->GetLoadingState() == Tessaly::LS_LOADED;
        }));
        renderer->Update();
        g_draws.clear();
    }
    Tessaly::RenderTexture* MakeTarget(const char* name, const char* format)
    {
        auto* texture = dynamic_cast<Tessaly::RenderTexture*>(
            Tessaly::TextureManager::Instance()->GetOrCreate("RenderTexture", name));
        EXPECT_NE(texture, nullptr);
        if (!texture)
            return nullptr;
        Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(format), texture, "Format", 0);
        Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(int32_t(0)), texture, "SizeType", 0);
        Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(16.0f), texture, "Width", 0);
        Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(16.0f), texture, "Height", 0);
        texture->Load();
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return texture->GetLoadingState() == Tessaly::LS_LOADED; }));
        renderer->ProcessNotifications(true);
        return texture;
    }
    // The uploads the volume's hand-overs queued run before the tree goes (each holds the texture).
    void TearDown() override
    {
        if (renderer)
            renderer->ProcessNotifications(true);
        RendererFixture::TearDown();
    }
    void SetQuality(int32_t quality)
    {
        Tessaly::Config::Instance()->GfxQuality = quality;
    }
    // Begin, then Composite, with the draws of the two kept.
    std::vector<DrawRecord> Frame()
    {
        g_draws.clear();
        renderer->ResetStateCache(false);
        renderer->SetRenderTarget(Tessaly::Renderer::DefaultTarget(), 0, 0);
        post->Begin();
        post->Composite();
        return g_draws;
    }

    ResourceTest::TempTree tree;
    QuorlPostProcess* post = nullptr;
};

} // namespace PostTest
