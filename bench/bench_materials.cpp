// The materials' draws on the recording device against the renderer calls they make:
// - 10,000 draws of one textured renderable through BasicMaterial::Render in a colour pass, against
//   the same calls made directly (unbind, bind the texture, the two shader binds, the five state
//   setters, the draw); also with the constants made dirty before every draw;
// - QuorlMaterial::Render of 1,000 lit renderables with four lights each (the sun and three point
//   lights) in a colour pass, against the same calls made directly, the fastest of seven interleaved
//   runs of each (goal: at most 1.4);
// - the surface material's light order (QuorlMaterial::SortLights, the order of LightOrder) over
//   64 light records of the four kinds against std::stable_sort with the same comparison written
//   in place (goal: at most 1.2).
// Prints the ratios; exits 1 when one of the two goals is missed.
#include "engine/render/BasicMaterial.h"
#include "engine/render/ColorTexture.h"
#include "engine/render/IRenderable.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/Light.h"
#include "engine/render/LightManager.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/Shader.h"
#include "engine/render/ShaderDefineNames.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/TextureManager.h"
#include "engine/render/dx9/RendererDX.h"
#include "engine/render/dx9/ShaderDX.h"
#include "engine/resource/Actor.h"
#include "engine/runtime/math/BoundingBox.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/render/QuorlMaterial.h"
#include "game/render/QuorlMaterialInstance.h"
#include "game/render/RendererTalvex.h"
#include "platform/gpu/RecordingDevice.h"
#include "BenchShort.h"
#include "LitBoxes.h"
#include "RatioGoal.h"
#include "RatioReporter.h"
#include "TreeStop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// The application, the texture and material managers and the game's renderer on the recording device;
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
    Tessaly::RegisterPlugin<Tessaly::QuorlMaterial>(materials);
    Tessaly::RegisterPlugin<Tessaly::LightManager>(root);
    Tessaly::RegisterPlugin<Tessaly::Actor>(root);
    g_renderer = Tessaly::RegisterPlugin<RendererTalvex>(root);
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

// The surface material's draws: 1,000 unit boxes lit by the sun and three point lights each.
constexpr int kQuorlRenderables = 1000;
constexpr int kQuorlPointLights = 3;
// Each of the two passes runs this many times, interleaved with the other's runs, and the fastest
// counts: a loaded machine stretches single runs by half or more.
const int kQuorlRepetitions = BenchShort::Count(7, 1);
// The drawn boxes and the bench's lights share this light mask.
constexpr int32_t kQuorlLightMask = 2;

Tessaly::QuorlMaterial* g_quorl = nullptr;
Tessaly::QuorlMaterialInstance* g_quorlInstance = nullptr;

std::vector<LitBoxes::LitBox*> g_quorlBoxes;

Tessaly::Light* MakeBenchLight(const char* name, uint32_t type)
{
    auto* light = dynamic_cast<Tessaly::Light*>(Tessaly::LightManager::Instance()->GetOrCreate("Light", name));
    light->Type = type;
    // Every point light reaches every box of the 100 x 100 square.
    light->Range = 200.0f;
    light->LightMask = kQuorlLightMask;
    return light;
}

// One of the shader pair from the game's shader text in the source tree.
void MakeQuorlShader(const char* name, uint32_t type)
{
    std::ifstream file(TESSALY_BENCH_SHADER_DIR "/quorl/surface.cgfx");
    std::stringstream text;
    text << file.rdbuf();
    auto* shader = dynamic_cast<Tessaly::DX9::ShaderDX*>(Tessaly::ShaderManager::Instance()->GetOrCreate("Shader", name));
    shader->Type = type;
    shader->SetSource(text.str().c_str());
}

// The lights, the boxes, the shader pair and one loaded surface material with one instance; one
// pass drawn and the shader compiles waited for, so that the timed passes bind built variants.
void BootQuorl()
{
    Tessaly::Light* sun = MakeBenchLight("quorl/sun", Tessaly::Light::TYPE_DIRECTIONAL);
    Tessaly::Light* lamp = MakeBenchLight("quorl/lamp", Tessaly::Light::TYPE_POINT);
    std::srand(11);
    auto spot = [] { return float(std::rand() % 10000) / 100.0f; };
    LitBoxes::PlaceLight(sun, {50.0f, 100.0f, 50.0f});
    for (int i = 0; i < kQuorlPointLights; ++i)
        LitBoxes::PlaceLight(lamp, {spot(), 2.0f, spot()});
    Tessaly::LightManager::Instance()->QueryLights(nullptr);
    for (int i = 0; i < kQuorlRenderables; ++i)
        g_quorlBoxes.push_back(new LitBoxes::LitBox({spot(), 0.0f, spot()}, kQuorlLightMask));
    // The built-in textures loaded as the game's loader would have loaded them.
    for (Tessaly::BaseTexture* builtIn :
         {RendererTalvex::WhiteTexture(), RendererTalvex::NormalTexture(), RendererTalvex::BlackTexture()})
        if (builtIn->GetLoadingState() != Tessaly::LS_LOADED)
            builtIn->onLoad();
    g_renderer->ProcessNotifications(true);
    MakeQuorlShader("Quorl/VS", 0);
    MakeQuorlShader("Quorl/PS", 1);
    g_quorl = dynamic_cast<Tessaly::QuorlMaterial*>(
        Tessaly::MaterialManager::Instance()->GetOrCreate("QuorlMaterial", "bench/surface"));
    g_quorl->Fog = false;
    g_quorl->onLoad();
    g_renderer->ProcessNotifications(true);
    g_quorlInstance = dynamic_cast<Tessaly::QuorlMaterialInstance*>(g_quorl->CreateInstance());
    g_renderer->ResetStateCache(false);
    g_renderer->SetColorWrite(1);
    for (LitBoxes::LitBox* box : g_quorlBoxes)
        g_quorl->Render(g_quorlInstance, box, 0);
    Tessaly::DX9::ShaderDX::WaitForOutstanding(20000);
}

void BM_QuorlDraws(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        ClearDeviceLog();
        state.ResumeTiming();
        for (LitBoxes::LitBox* box : g_quorlBoxes)
            g_quorl->Render(g_quorlInstance, box, 0);
    }
}
BENCHMARK(BM_QuorlDraws)->Unit(benchmark::kMicrosecond)->Repetitions(kQuorlRepetitions);

// What QuorlMaterial::Render does for these boxes, made directly: the colour constants, the
// texture units with their stand-ins, the four state setters, the query, the sun and the point
// lights in the query's order, the movement constants, the two binds and the draw.
struct QuorlDirectDraws {
    QuorlDirectDraws()
    {
        Tessaly::ShaderManager* shaders = Tessaly::ShaderManager::Instance();
        vertex = dynamic_cast<Tessaly::Shader*>(shaders->FindResource("Quorl/VS"));
        pixel = dynamic_cast<Tessaly::Shader*>(shaders->FindResource("Quorl/PS"));
        white = RendererTalvex::WhiteTexture();
        black = RendererTalvex::BlackTexture();
        normal = RendererTalvex::NormalTexture();
        const Tessaly::QuorlMaterial& m = *g_quorl;
        const float block[7][4] = {{m.Diffuse.x, m.Diffuse.y, m.Diffuse.z, m.Diffuse.w},
                                   {m.Specular.x, m.Specular.y, m.Specular.z, m.Specular.w},
                                   {m.Ambient.x, m.Ambient.y, m.Ambient.z, m.Scatter},
                                   {m.Ambient2.x, m.Ambient2.y, m.Ambient2.z, m.Ambient2_Pad},
                                   {m.Emissive.x, m.Emissive.y, m.Emissive.z, m.BumpFactor},
                                   {m.ParallaxFactor, m.ReflectionFactor, m.HemiSphereFactor, m.RimPower},
                                   {m.RimColor.x, m.RimColor.y, m.RimColor.z, m.RimOffset}};
        std::memcpy(colors, block, sizeof(colors));
        hemi[3] = 1.0f;
        const float move[12] = {m.WaveFactor, m.WaveOffset, m.WaveFreq, 0.0f, m.UVScale0.x, m.UVScale0.y,
                                m.UVSpeed0.x, m.UVSpeed0.y, m.UVScale1.x, m.UVScale1.y, m.UVSpeed1.x, m.UVSpeed1.y};
        std::memcpy(movement, move, sizeof(movement));
        vertexKey.features = 1;
        pixelKey.features = 1;
    }
    void Pass()
    {
        Tessaly::LightManager* lights = Tessaly::LightManager::Instance();
        for (LitBoxes::LitBox* box : g_quorlBoxes) {
            g_renderer->SetShaderConstantF(0, 24, colors[5], 2);
            g_renderer->SetShaderConstantF(0, 26, hemi, 2);
            g_renderer->SetShaderConstantF(1, 6, colors[0], 7);
            g_renderer->SetShaderConstantF(1, 17, mask, 1);
            g_renderer->SetShaderConstantF(1, 18, hemi, 2);
            g_renderer->ClearTextures(0, 15);
            g_renderer->SetTexture(0, white);
            g_renderer->SetTexture(1, normal);
            g_renderer->SetTexture(2, white);
            g_renderer->SetTexture(3, white);
            g_renderer->SetTexture(4, black);
            g_renderer->SetTexture(5, black);
            g_renderer->SetTexture(9, black);
            g_renderer->SetTexture(7, black);
            g_renderer->SetAlphaFunc(8);
            g_renderer->SetBlendMode(0);
            g_renderer->SetDepthFunc(4);
            g_renderer->SetDepthWrite(true);
            g_renderer->SetCullMode(2);
            const std::size_t count = lights->QueryLights(box);
            const Tessaly::LightRecord* sun = nullptr;
            uint32_t pointCount = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const Tessaly::LightRecord* record = lights->GetLight(i);
                if (record->type == Tessaly::Light::TYPE_DIRECTIONAL)
                    sun = sun ? sun : record;
                else
                    std::memcpy(points + 12 * pointCount++, record, 12 * sizeof(float));
            }
            float lit[12] = {lights->Ambient.x, lights->Ambient.y, lights->Ambient.z, 0.0f};
            std::memcpy(lit + 4, &sun->direction.x, 4 * sizeof(float));
            std::memcpy(lit + 8, &sun->color.x, 3 * sizeof(float));
            g_renderer->SetShaderConstantF(0, 28, &sun->direction.x, 1);
            g_renderer->SetShaderConstantF(1, 13, lit, 3);
            const int32_t integers[4] = {int32_t(pointCount), 0, 0, 0};
            g_renderer->SetShaderConstantI(0, 0, integers, 1);
            g_renderer->SetShaderConstantF(0, 40, points, 3 * pointCount);
            g_renderer->SetShaderConstantF(0, 21, movement, 3);
            vertex->Bind(vertexKey, Tessaly::kQuorlVertexNames);
            pixel->Bind(pixelKey, Tessaly::kQuorlPixelNames);
            box->RenderGeometry(0);
        }
    }

    Tessaly::Shader* vertex = nullptr;
    Tessaly::Shader* pixel = nullptr;
    Tessaly::BaseTexture* white = nullptr;
    Tessaly::BaseTexture* black = nullptr;
    Tessaly::BaseTexture* normal = nullptr;
    Tessaly::DX9::ShaderVariantKey vertexKey;
    Tessaly::DX9::ShaderVariantKey pixelKey;
    float colors[7][4] = {};
    float hemi[8] = {};
    float mask[4] = {};
    float movement[12] = {};
    float points[16 * 12] = {};
};

void BM_QuorlDirectDraws(benchmark::State& state)
{
    QuorlDirectDraws direct;
    for (auto _ : state) {
        state.PauseTiming();
        ClearDeviceLog();
        state.ResumeTiming();
        direct.Pass();
    }
}
BENCHMARK(BM_QuorlDirectDraws)->Unit(benchmark::kMicrosecond)->Repetitions(kQuorlRepetitions);

// The device calls of one pass of each (they should be equal).
void PrintQuorlDeviceCalls()
{
    ClearDeviceLog();
    for (LitBoxes::LitBox* box : g_quorlBoxes)
        g_quorl->Render(g_quorlInstance, box, 0);
    const std::size_t material = g_device->Calls().size();
    const std::size_t draws = g_device->draws.size();
    ClearDeviceLog();
    QuorlDirectDraws direct;
    direct.Pass();
    std::printf("surface material: device calls of one pass: material %zu (%zu draws), direct %zu (%zu draws)\n",
                material, draws, g_device->Calls().size(), g_device->draws.size());
}

// 64 light records of the four kinds at scattered places, in a fixed shuffled order, and the
// reference point they are ordered around.
std::vector<const Tessaly::LightRecord*> g_orderRecords;
const Tessaly::Vector3 kOrderReference{40.0f, 0.0f, 60.0f};

void MakeOrderRecords()
{
    static Tessaly::LightRecord records[Tessaly::QuorlMaterial::kMaxSortedLights];
    std::srand(5);
    for (Tessaly::LightRecord& record : records) {
        record = Tessaly::LightRecord{};
        record.position = {float(std::rand() % 100), float(std::rand() % 10), float(std::rand() % 100)};
        record.type = std::rand() % 4;
        g_orderRecords.push_back(&record);
    }
}

void BM_LightOrder(benchmark::State& state)
{
    std::vector<const Tessaly::LightRecord*> sorted;
    sorted.reserve(g_orderRecords.size());
    for (auto _ : state) {
        sorted.assign(g_orderRecords.begin(), g_orderRecords.end());
        Tessaly::QuorlMaterial::SortLights(sorted, kOrderReference);
        benchmark::DoNotOptimize(sorted.data());
    }
}
BENCHMARK(BM_LightOrder);

// The same order written in place: kind rank (directional, spot, point, point fill), then the
// squared distance to the reference.
void BM_PlainStableSort(benchmark::State& state)
{
    std::vector<const Tessaly::LightRecord*> sorted;
    sorted.reserve(g_orderRecords.size());
    for (auto _ : state) {
        sorted.assign(g_orderRecords.begin(), g_orderRecords.end());
        const Tessaly::Vector3 reference = kOrderReference;
        std::stable_sort(sorted.begin(), sorted.end(), [&reference](const Tessaly::LightRecord* a,
                                                                    const Tessaly::LightRecord* b) {
            static constexpr int rank[4] = {0, 2, 1, 3};
            const int ra = rank[a->type], rb = rank[b->type];
            if (ra != rb)
                return ra < rb;
            const Tessaly::Vector3 da = a->position - reference, db = b->position - reference;
            return da.x * da.x + da.y * da.y + da.z * da.z < db.x * db.x + db.y * db.y + db.z * db.z;
        });
        benchmark::DoNotOptimize(sorted.data());
    }
}
BENCHMARK(BM_PlainStableSort);

} // namespace

int main(int argc, char** argv)
{
    Boot();
    BootQuorl();
    MakeOrderRecords();
    PrintQuorlDeviceCalls();
    // The repetitions of the benchmarks run interleaved.
    BenchShort::Initialize(&argc, argv, true);
    // CPU time: the machine may be busy with other work while it runs.
    RatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double material = reporter.Time("BM_MaterialDraws");
    const double dirty = reporter.Time("BM_MaterialDrawsDirty");
    const double direct = reporter.Time("BM_DirectDraws");
    if (material > 0 && direct > 0)
        std::printf("basic material draws / direct calls (%d): %.3f\n", kDraws, material / direct);
    if (dirty > 0 && direct > 0)
        std::printf("basic material draws with constants dirty / direct calls (%d): %.3f\n", kDraws, dirty / direct);
    const int status =
        PrintRatios(reporter, {{"QuorlMaterial::Render / direct calls (1,000 lit boxes)", "BM_QuorlDraws",
                                "BM_QuorlDirectDraws", 1.4},
                               {"QuorlMaterial light order / std::stable_sort (64 records)", "BM_LightOrder",
                                "BM_PlainStableSort", 1.2}});
    LitBoxes::RemoveLights();
    return StopTree(Tessaly::Plugins::Root(), status);
}
