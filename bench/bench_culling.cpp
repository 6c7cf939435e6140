// Culling: Camera::BoxInFrustum over 100,000 boxes against a plain loop over packed planes and
// corners, and RenderScene::Render over 10,000 renderables (half outside the view) on the
// recording device against a plain loop making the same test, and for each renderable in view the
// same world transform and the same empty Render call. Prints both ratios (CPU time, the fastest of
// seven runs of each case in turns; goals 1.2 and 1.5) and exits 1 above either.
//
// BoxInFrustum and the plain loop run the same test (the camera's adds one bit test of the plane
// mask per plane); a profile of the two (perf record) has each one's samples on its dot products'
// chain and the branch that ends a plane's corners, and no other work. One run of each, one after
// the other, spread from 0.78 to 1.50 on the shared machine: a busy spell fell on one side only.
// The scene sets each drawn renderable's world transform, which its Render draws with; a plain loop
// without it left that work to the scene's side alone.
#include "engine/render/IRenderable.h"
#include "engine/render/RenderScene.h"
#include "engine/resource/Camera.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/math/BoundingBox.h"
#include "RatioReporter.h"
#include "RecordingRenderer.h"
#include "TreeStop.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kBoxes = 100000;
constexpr int kRenderables = 10000;
// The renderer's transform kind of a renderable's world matrix.
constexpr int32_t kWorldTransform = 0;
// Each case runs this many times, in turns with the others, and the fastest of each counts: a busy
// spell of the shared machine then falls on both sides of a ratio.
const int kRepetitions = BenchShort::Count(7, 1);

// Boxes of side 2 spread along x; odd ones lie far outside the view.
std::vector<Tessaly::Vector3> MakeCorners(int count)
{
    std::vector<Tessaly::Vector3> corners(std::size_t(count) * 8);
    for (int i = 0; i < count; ++i) {
        const float x = float(i % 40) - 20.0f;
        const float z = (i % 2) ? -500.0f : 10.0f + float(i % 50);
        Tessaly::BoundingBox::GetCorners({x - 1.0f, -1.0f, z - 1.0f}, {x + 1.0f, 1.0f, z + 1.0f}, &corners[std::size_t(i) * 8]);
    }
    return corners;
}

// True when no corner is on the inside of some plane: the plain form of the camera's test.
__attribute__((noinline)) bool PlainOutside(const float (*planes)[4], const float* corners)
{
    for (int p = 0; p < 6; ++p) {
        bool anyInside = false;
        for (int c = 0; c < 8 && !anyInside; ++c)
            anyInside = planes[p][0] * corners[c * 3] + planes[p][1] * corners[c * 3 + 1] +
                            planes[p][2] * corners[c * 3 + 2] + planes[p][3] > 0.0f;
        if (!anyInside)
            return true;
    }
    return false;
}

class EmptyRenderable : public Tessaly::IRenderable {
public:
    explicit EmptyRenderable(const Tessaly::Vector3* corners) : corners_(corners) {}
    Tessaly::Matrix4& GetWorldMatrix(Tessaly::Matrix4& out) const override { return out = Tessaly::Matrix4::Identity; }
    __attribute__((noinline)) void Render() override { benchmark::ClobberMemory(); }
    void RenderGeometry(int32_t) override {}
    const Tessaly::Vector3* GetBoundingCorners() const override { return corners_; }

private:
    const Tessaly::Vector3* corners_;
};

Tessaly::DX9::RendererDX* g_renderer = nullptr;
Tessaly::Camera* g_camera = nullptr;
std::vector<Tessaly::Vector3> g_boxCorners;
std::vector<Tessaly::Vector3> g_renderableCorners;
std::vector<std::unique_ptr<EmptyRenderable>> g_renderables;

// The renderer on the recording device with a scene manager whose current scene has a camera at
// (0, 0, -10) looking along +z, and the renderables listed in the main render scene.
void Boot()
{
    g_renderer = RecordingRenderer::Boot([](Tessaly::Plugins* root) {
        Tessaly::RegisterPlugin<Tessaly::SceneManager>(root);
        Tessaly::PluginNode* scenes = Tessaly::RegisterPlugin<Tessaly::Scene>(root);
        Tessaly::RegisterPlugin<Tessaly::Camera>(scenes);
    });
    g_camera = static_cast<Tessaly::Camera*>(Tessaly::Plugins::CreateByTypeKey("Camera"));
    g_camera->SetFovCB(Tessaly::SValue(90.0f), 0);
    g_camera->SetZNearCB(Tessaly::SValue(1.0f), 0);
    g_camera->SetPosition({0.0f, 0.0f, -10.0f});
    g_camera->Update();
    Tessaly::SceneManager::Instance()->GetCurrentScene()->SetCamera(g_camera);
    g_boxCorners = MakeCorners(kBoxes);
    g_renderableCorners = MakeCorners(kRenderables);
    Tessaly::RenderScene* main = g_renderer->GetMainScene();
    main->SetCamera(g_camera);
    for (int i = 0; i < kRenderables; ++i) {
        g_renderables.push_back(std::make_unique<EmptyRenderable>(&g_renderableCorners[std::size_t(i) * 8]));
        main->AddRenderable(g_renderables.back().get());
    }
}

// The renderables leave the scene, and the camera goes, before the tree is taken down.
void TearDown()
{
    Tessaly::RenderScene* main = g_renderer->GetMainScene();
    for (auto& renderable : g_renderables)
        main->RemoveRenderable(renderable.get());
    g_renderables.clear();
    main->SetCamera(nullptr);
    Tessaly::SceneManager::Instance()->GetCurrentScene()->SetCamera(nullptr);
    g_camera->Delete();
}

void BM_BoxInFrustum(benchmark::State& state)
{
    for (auto _ : state) {
        int inside = 0;
        for (int i = 0; i < kBoxes; ++i)
            inside += Tessaly::Camera::BoxInFrustum(g_camera, &g_boxCorners[std::size_t(i) * 8]);
        benchmark::DoNotOptimize(inside);
    }
}
BENCHMARK(BM_BoxInFrustum)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);

void BM_PlainFrustum(benchmark::State& state)
{
    float planes[6][4];
    for (int p = 0; p < 6; ++p) {
        const Tessaly::Vector4& plane = g_camera->Planes[p];
        planes[p][0] = plane.x, planes[p][1] = plane.y, planes[p][2] = plane.z, planes[p][3] = plane.w;
    }
    const float* corners = &g_boxCorners[0].x;
    for (auto _ : state) {
        int inside = 0;
        for (int i = 0; i < kBoxes; ++i)
            inside += !PlainOutside(planes, corners + std::size_t(i) * 24);
        benchmark::DoNotOptimize(inside);
    }
}
BENCHMARK(BM_PlainFrustum)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);

void BM_RenderSceneRender(benchmark::State& state)
{
    Tessaly::RenderScene* main = g_renderer->GetMainScene();
    for (auto _ : state)
        main->Render();
}
BENCHMARK(BM_RenderSceneRender)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);

void BM_PlainRenderLoop(benchmark::State& state)
{
    Tessaly::Matrix4 world;
    for (auto _ : state)
        for (auto& renderable : g_renderables)
            if (Tessaly::Camera::BoxInFrustum(g_camera, renderable->GetBoundingCorners())) {
                g_renderer->SetTransform(kWorldTransform, renderable->GetWorldMatrix(world));
                renderable->Render();
            }
}
BENCHMARK(BM_PlainRenderLoop)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);

} // namespace

int main(int argc, char** argv)
{
    Boot();
    BenchShort::Initialize(&argc, argv, true);
    RatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const int status = PrintRatios(
        reporter,
        {{"BoxInFrustum / plain planes and corners (100,000 boxes, CPU time)", "BM_BoxInFrustum", "BM_PlainFrustum",
          1.2},
         {"RenderScene::Render / plain test-and-render loop (10,000, half outside, CPU time)", "BM_RenderSceneRender",
          "BM_PlainRenderLoop", 1.5}});
    TearDown();
    return StopTree(Tessaly::Plugins::Root(), status);
}
