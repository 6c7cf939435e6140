// The basic material's draw on the recording device against the renderer calls it makes: 10,000
// draws of one textured renderable through BasicMaterial::Render in a colour pass, against the
// same calls made directly (unbind, bind the texture, the two shader binds, the five state
// setters, the draw). Prints the ratio, and the ratio with the constants made dirty before every
// draw.
#include "engine/render/BasicMaterial.h"
#include "engine/render/ColorTexture.h"
#include "engine/render/IRenderable.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/Shader.h"
#include "engine/render/ShaderDefineNames.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/TextureManager.h"
#include "engine/render/dx9/RendererDX.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "platform/gpu/RecordingDevice.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kDraws = 10000;

platform::gpu::RecordingDevice* g_device = nullptr;
Tessaly::DX9::RendererDX* g_renderer = nullptr;
Tessaly::BasicMaterial* g_material = nullptr;
Tessaly::MaterialInstance* g_instance = nullptr;
Tessaly::ColorTexture* g_texture = nullptr;

std::unique_ptr<platform::gpu::RenderDevice> MakeDevice()
{
    auto device = std::make_unique<platform::gpu::RecordingDevice>();
    g_device = device.get();
    return device;
}

// Three vertices of the immediate renderer's buffer.
class BenchRenderable : public Tessaly::IRenderable {
public:
    Tessaly::Matrix4& GetWorldMatrix(Tessaly::Matrix4& out) const override { return out = Tessaly::Matrix4::Identity; }
    void Render() override {}
    void RenderGeometry(int32_t) override
    {
        g_renderer->SetVertexFormat(4, 0, 0);
        g_renderer->SetVertexBuffer(Tessaly::ImmediateRenderer::Instance()->GetVertexBuffer(), 0);
        g_renderer->Draw(3, 0);
    }
    const Tessaly::Vector3* GetBoundingCorners() const override { return corners; }
    Tessaly::Vector3 corners[8] = {};
};

BenchRenderable* g_renderable = nullptr;

// The application, the texture and material managers and the renderer on the recording device;
// one loaded white colour texture and one loaded basic material drawing it.
void Boot()
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    platform::gpu::SetRenderDeviceFactory(&MakeDevice);
    auto* root = new Tessaly::Plugins();
    Tessaly::RegisterPlugin<Tessaly::Application>(root);
    Tessaly::PluginNode* textures = Tessaly::RegisterPlugin<Tessaly::TextureManager>(root);
    Tessaly::RegisterTextureClass<Tessaly::ColorTexture>(textures);
    Tessaly::PluginNode* materials = Tessaly::RegisterPlugin<Tessaly::MaterialManager>(root);
    Tessaly::RegisterPlugin<Tessaly::Material>(materials);
    Tessaly::RegisterPlugin<Tessaly::BasicMaterial>(materials);
    g_renderer = Tessaly::RegisterPlugin<Tessaly::DX9::RendererDX>(root);
    Tessaly::BuildTypeCompatibilityTable();
    root->PreInit();
    root->Start();
    root->onAllPluginsInit();
    g_renderer->Update();
    g_renderer->ProcessNotifications(true);
    g_texture = dynamic_cast<Tessaly::ColorTexture*>(Tessaly::TextureManager::Instance()->GetOrCreate("ColorTexture", "white"));
    g_texture->onLoad();
    g_renderer->ProcessNotifications(true);
    g_material = dynamic_cast<Tessaly::BasicMaterial*>(Tessaly::MaterialManager::Instance()->GetOrCreate("BasicMaterial", "bench"));
    Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(static_cast<Tessaly::Scriptable*>(g_texture)), g_material,
                                           "Texture", 0);
    g_material->onLoad();
    g_instance = dynamic_cast<Tessaly::MaterialInstance*>(g_material->CreateInstance());
    g_renderable = new BenchRenderable();
    g_renderer->ResetStateCache(false);
    g_renderer->SetColorWrite(1);
}

void ClearDeviceLog()
{
    g_device->ClearLog();
    g_device->draws.clear();
}

void MaterialDraws(benchmark::State& state, bool dirty)
{
    for (auto _ : state) {
        state.PauseTiming();
        ClearDeviceLog();
        state.ResumeTiming();
        for (int i = 0; i < kDraws; ++i) {
            if (dirty)
                g_material->MarkConstantsDirty();
            g_material->Render(g_instance, g_renderable, 0);
        }
    }
}
void BM_MaterialDraws(benchmark::State& state)
{
    MaterialDraws(state, false);
}
BENCHMARK(BM_MaterialDraws)->Unit(benchmark::kMicrosecond);

void BM_MaterialDrawsDirty(benchmark::State& state)
{
    MaterialDraws(state, true);
}
BENCHMARK(BM_MaterialDrawsDirty)->Unit(benchmark::kMicrosecond);

void BM_DirectDraws(benchmark::State& state)
{
    Tessaly::Shader* vertex = Tessaly::Material::ShaderOf(g_material->GetVertexShader());
    Tessaly::Shader* pixel = Tessaly::Material::ShaderOf(g_material->GetPixelShader());
    Tessaly::DX9::ShaderVariantKey vertexKey;
    Tessaly::DX9::ShaderVariantKey pixelKey;
    pixelKey.features = 1;
    for (auto _ : state) {
        state.PauseTiming();
        ClearDeviceLog();
        state.ResumeTiming();
        for (int i = 0; i < kDraws; ++i) {
            g_renderer->ClearTextures(0, 0);
            g_renderer->SetTexture(0, g_texture);
            vertex->Bind(vertexKey, Tessaly::kBasicVertexNames);
            pixel->Bind(pixelKey, Tessaly::kBasicPixelNames);
            g_renderer->SetBlendMode(0);
            g_renderer->SetDepthFunc(4);
            g_renderer->SetDepthWrite(true);
            g_renderer->SetAlphaFunc(8);
            g_renderer->SetCullMode(2);
            g_renderable->RenderGeometry(0);
        }
    }
}
BENCHMARK(BM_DirectDraws)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    Boot();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double material = reporter.times["BM_MaterialDraws"];
    const double dirty = reporter.times["BM_MaterialDrawsDirty"];
    const double direct = reporter.times["BM_DirectDraws"];
    if (material > 0 && direct > 0)
        std::printf("basic material draws / direct calls (%d): %.3f\n", kDraws, material / direct);
    if (dirty > 0 && direct > 0)
        std::printf("basic material draws with constants dirty / direct calls (%d): %.3f\n", kDraws, dirty / direct);
    // The process ends here with the renderer still up, as a benchmark run may.
    std::fflush(stdout);
    std::_Exit(0);
}
