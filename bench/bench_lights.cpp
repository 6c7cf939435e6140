// The light manager's query and the Blinn material's draw on the recording device:
// - QueryLights for 1,000 renderables over 64 lights (4 directional, 60 point lights on a grid)
//   against a plain loop of the same box tests over packed boxes and a std::sort by type and
//   distance;
// - BlinnMaterial::Render of 1,000 renderables lit by four lights each, against the same query,
//   uploads, binds and state calls made directly.
// Prints both ratios (CPU time, the fastest of seven runs of each case in turns; goals: at most 1.5
// each); exits 1 when one is above its goal, a case ended with an error or a case a ratio needs did
// not run.
#include "engine/render/BlinnMaterial.h"
#include "engine/render/IRenderable.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/LightManager.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/Shader.h"
#include "engine/render/ShaderConstantBuffer.h"
#include "engine/render/ShaderDefineNames.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/TextureManager.h"
#include "engine/resource/Actor.h"
#include "engine/runtime/math/BoundingBox.h"
#include "BenchShort.h"
#include "LitBoxes.h"
#include "RatioReporter.h"
#include "TreeStop.h"
#include "RecordingRenderer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace Tessaly;

constexpr int kRenderables = 1000;
constexpr int kPointLights = 60;
constexpr int kDirectionalLights = 4;
// Query renderables take LightMask 1 (every light); drawn ones LightMask 2 (the directional ones).
constexpr int32_t kQueryMask = 1;
constexpr int32_t kDrawMask = 2;
// Each case runs this many times, in turns with the others, and the fastest of each counts: a busy
// spell of the shared machine then falls on both sides of a ratio.
const int kRepetitions = BenchShort::Count(7, 1);

DX9::RendererDX* g_renderer = nullptr;
LightManager* g_lights = nullptr;
BlinnMaterial* g_material = nullptr;
MaterialInstance* g_instance = nullptr;

using LitBoxes::LitBox;

std::vector<LitBox*> g_queried;
std::vector<LitBox*> g_drawn;

// The lights' boxes and records packed for the plain loop.
struct PackedLight {
    Vector3 min, max;
    const LightRecord* record;
    int32_t mask;
};
std::vector<PackedLight> g_packed;

void WithLightClasses(Plugins* root)
{
    RegisterPlugin<TextureManager>(root);
    PluginNode* materials = RegisterPlugin<MaterialManager>(root);
    RegisterPlugin<Tessaly::Material>(materials);
    RegisterPlugin<BlinnMaterial>(materials);
    RegisterPlugin<LightManager>(root);
    RegisterPlugin<Actor>(root);
}

Tessaly::Light* MakeLight(const char* name, uint32_t type, int32_t mask)
{
    auto* light = dynamic_cast<Tessaly::Light*>(g_lights->GetOrCreate("Light", name));
    light->Type = type;
    light->Range = 12.0f;
    light->LightMask = mask;
    return light;
}

// 64 lights over a 100 x 100 square, 1,000 query boxes and 1,000 drawn boxes in it, and one loaded
// Blinn material.
void Boot()
{
    g_renderer = RecordingRenderer::Boot(&WithLightClasses);
    g_lights = LightManager::Instance();
    Tessaly::Light* sun = MakeLight("sun", Tessaly::Light::TYPE_DIRECTIONAL, kQueryMask | kDrawMask);
    Tessaly::Light* lamp = MakeLight("lamp", Tessaly::Light::TYPE_POINT, kQueryMask);
    std::srand(7);
    auto spot = [] { return float(std::rand() % 10000) / 100.0f; };
    for (int i = 0; i < kDirectionalLights; ++i)
        LitBoxes::PlaceLight(sun, {spot(), 50.0f, spot()});
    for (int i = 0; i < kPointLights; ++i)
        LitBoxes::PlaceLight(lamp, {spot(), 0.0f, spot()});
    g_lights->QueryLights(nullptr);
    for (std::size_t i = 0; i < g_lights->GetResultCount(); ++i) {
        const LightRecord* record = g_lights->GetLight(i);
        PackedLight packed{{}, {}, record, record->instance->GetLight()->LightMask};
        BoundingBox::FromPoints(8, record->instance->GetWorldCorners(), packed.min, packed.max);
        g_packed.push_back(packed);
    }
    for (int i = 0; i < kRenderables; ++i) {
        g_queried.push_back(new LitBox({spot(), 0.0f, spot()}, kQueryMask));
        g_drawn.push_back(new LitBox({spot(), 0.0f, spot()}, kDrawMask));
    }
    g_material = dynamic_cast<BlinnMaterial*>(MaterialManager::Instance()->GetOrCreate("BlinnMaterial", "bench"));
    g_material->Fog = false;
    g_material->onLoad();
    g_renderer->ProcessNotifications(true);
    g_instance = dynamic_cast<MaterialInstance*>(g_material->CreateInstance());
    g_renderer->ResetStateCache(false);
    g_renderer->SetColorWrite(1);
}

void BM_QueryLights(benchmark::State& state)
{
    std::size_t found = 0;
    for (auto _ : state)
        for (LitBox* box : g_queried)
            found += g_lights->QueryLights(box);
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_QueryLights)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);

// The same box tests over packed boxes, then a std::sort by type and distance.
void BM_PlainQuery(benchmark::State& state)
{
    struct Ranked {
        const LightRecord* record;
        float distance;
    };
    std::vector<Ranked> ranked;
    std::vector<const LightRecord*> result;
    ranked.reserve(g_packed.size());
    result.reserve(g_packed.size());
    std::size_t found = 0;
    for (auto _ : state)
        for (LitBox* box : g_queried) {
            ranked.clear();
            result.clear();
            Vector3 min, max;
            BoundingBox::FromPoints(8, box->corners, min, max);
            const Vector3 centre = (min + max) * 0.5f;
            for (const PackedLight& light : g_packed) {
                if (!(light.mask & box->LightMask) || !BoundingBox::Intersects(min, max, light.min, light.max))
                    continue;
                const Vector3 d = light.record->position - centre;
                ranked.push_back({light.record, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z)});
            }
            std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
                return a.record->type != b.record->type ? a.record->type < b.record->type : a.distance < b.distance;
            });
            for (const Ranked& r : ranked)
                result.push_back(r.record);
            found += result.size();
        }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_PlainQuery)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);

void BM_BlinnRender(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        RecordingRenderer::ClearDeviceLog();
        state.ResumeTiming();
        for (LitBox* box : g_drawn)
            g_material->Render(g_instance, box, 0);
    }
}
BENCHMARK(BM_BlinnRender)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);

// What Render does at shader model 3 with fixed registers and four directional lights, made
// directly: the material block's uploads, the unbind, the four state setters, the query, the light
// block's uploads, the two binds and the draw.
struct DirectDraws {
    DirectDraws()
    {
        ShaderManager* shaders = ShaderManager::Instance();
        vertex = dynamic_cast<Shader*>(shaders->FindResource("internal/blinnVS"));
        pixel = dynamic_cast<Shader*>(shaders->FindResource("internal/blinnPS"));
        for (uint32_t j = 0; j < 4; ++j) {
            vertexKey.features |= uint64_t(1) << (3 * j + Tessaly::Light::TYPE_DIRECTIONAL);
            pixelKey.features |= uint64_t(1) << (3 * j + Tessaly::Light::TYPE_DIRECTIONAL);
        }
        block = static_cast<const float*>(g_material->GetConstantBuffer()->GetData());
    }
    void Pass()
    {
        for (LitBox* box : g_drawn) {
            g_renderer->SetShaderConstantF(0, BlinnMaterial::kUVRegister, block + 16, 1);
            g_renderer->SetShaderConstantF(1, BlinnMaterial::kMaterialRegister, block, 5);
            g_renderer->ClearTextures(0, 0);
            g_renderer->SetBlendMode(0);
            g_renderer->SetDepthFunc(4);
            g_renderer->SetDepthWrite(true);
            g_renderer->SetCullMode(2);
            const std::size_t count = g_lights->QueryLights(box);
            std::memset(lightBlock, 0, sizeof(lightBlock));
            std::memcpy(lightBlock, &g_lights->Ambient, sizeof(Vector3));
            for (std::size_t i = 0; i < count && i < 4; ++i)
                std::memcpy(lightBlock + 4 + 12 * i, g_lights->GetLight(i), 48);
            g_renderer->SetShaderConstantI(0, 0, integers, 1);
            g_renderer->SetShaderConstantF(1, BlinnMaterial::kLightRegister, lightBlock, 13);
            g_renderer->SetShaderConstantF(0, BlinnMaterial::kLightRegister, lightBlock, 1);
            vertex->Bind(vertexKey, kBlinnVertexNames);
            pixel->Bind(pixelKey, kBlinnPixelNames);
            box->RenderGeometry(0);
        }
    }

    Shader* vertex = nullptr;
    Shader* pixel = nullptr;
    DX9::ShaderVariantKey vertexKey;
    DX9::ShaderVariantKey pixelKey;
    const float* block = nullptr;
    float lightBlock[4 * 13] = {};
    const int32_t integers[4] = {0, 0, 0, 0};
};

void BM_DirectRender(benchmark::State& state)
{
    DirectDraws direct;
    for (auto _ : state) {
        state.PauseTiming();
        RecordingRenderer::ClearDeviceLog();
        state.ResumeTiming();
        direct.Pass();
    }
}
BENCHMARK(BM_DirectRender)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);

// The device calls of one pass of each draw loop (they should be equal).
void PrintDeviceCalls()
{
    RecordingRenderer::ClearDeviceLog();
    for (LitBox* box : g_drawn)
        g_material->Render(g_instance, box, 0);
    const std::size_t material = RecordingRenderer::g_device->Calls().size();
    RecordingRenderer::ClearDeviceLog();
    DirectDraws direct;
    direct.Pass();
    std::printf("device calls of one pass: material %zu, direct %zu\n", material,
                RecordingRenderer::g_device->Calls().size());
}

} // namespace

int main(int argc, char** argv)
{
    Boot();
    PrintDeviceCalls();
    BenchShort::Initialize(&argc, argv, true);
    RatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const int status = PrintRatios(
        reporter,
        {{"QueryLights / plain box tests and sort (CPU time)", "BM_QueryLights", "BM_PlainQuery", 1.5},
         {"BlinnMaterial::Render / direct calls (CPU time)", "BM_BlinnRender", "BM_DirectRender", 1.5}});
    LitBoxes::RemoveLights();
    return StopTree(Tessaly::Plugins::Root(), status);
}
