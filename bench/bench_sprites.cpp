// The sprite framework's frame on the recording device: the draw and Render of a timeline of
// 1,000 tiles of one sheet (1,000 layers of two linear keyframes each) against a plain loop that
// writes the same 1,000 moved quads into one immediate-renderer triangle-list batch. Prints the
// device draws of each frame, the alternating-texture case (tiles of two sheets in turn) and the
// ratio of the first two, with its goal last.
#include "BenchShort.h"
#include "RatioGoal.h"
#include "RatioReporter.h"
#include "TreeStop.h"
#include "RecordingRenderer.h"

#include "engine/render/ImmediateRenderer.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/dx9/ShaderDX.h"
#include "game/pelta/AnimFL2.h"
#include "game/pelta/Image.h"
#include "game/pelta/Manager.h"
#include "game/pelta/SpriteFL2.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kTiles = 1000;
constexpr uint32_t kLength = 1000;
constexpr uint32_t kShownAt = 500;

using PeltaFramework::AnimFL2;
using PeltaFramework::KeyframeFL2;
using PeltaFramework::LayerFL2;
using PeltaFramework::Manager;
using PeltaFramework::SpriteFL2;

// Two sheets whose images stand for two textures.
struct Sheets {
    Sheets()
    {
        a.SetImage("bench/a");
        b.SetImage("bench/b");
        a.GetImage()->textureId = 1;
        b.GetImage()->textureId = 2;
        a.AddTile(0, 0, 16, 16, 8, 8);
        b.AddTile(16, 0, 16, 16, 8, 8);
    }
    SpriteFL2 a, b;
};

KeyframeFL2 BenchKey(uint32_t time, PeltaFramework::TileFL2* tile, float x, float y)
{
    KeyframeFL2 key;
    key.time = time;
    key.reference = tile;
    key.transform.positionX = x;
    key.transform.positionY = y;
    return key;
}

// Layer i moves its tile from (i mod 40 x 20, i / 40 x 20) 100 pixels to the right; with
// `alternate` the odd layers show the second sheet's tile.
std::unique_ptr<AnimFL2> BuildTimeline(Sheets& sheets, bool alternate)
{
    auto animation = std::make_unique<AnimFL2>();
    animation->length = kLength;
    animation->layers.resize(kTiles);
    for (int i = 0; i < kTiles; ++i) {
        PeltaFramework::TileFL2* tile = alternate && i % 2 ? sheets.b.tiles[0].get() : sheets.a.tiles[0].get();
        const float x = float(i % 40) * 20.0f, y = float(i / 40) * 20.0f;
        LayerFL2& layer = animation->layers[i];
        layer.keyframes.push_back(BenchKey(0, tile, x, y));
        layer.keyframes.push_back(BenchKey(kLength, tile, x + 100.0f, y));
        layer.hasKeyframes = true;
    }
    animation->time = kShownAt;
    return animation;
}

Sheets* g_sheets = nullptr;
int g_draws[3] = {};

void Frame(AnimFL2& animation)
{
    Manager* manager = Manager::GetInstance();
    animation.Draw(manager, PeltaFramework::Transform{});
    manager->Render();
}

void TimelineBenchmark(benchmark::State& state, bool alternate, int* draws)
{
    std::unique_ptr<AnimFL2> animation = BuildTimeline(*g_sheets, alternate);
    for (auto _ : state) {
        state.PauseTiming();
        RecordingRenderer::ClearDeviceLog();
        state.ResumeTiming();
        Frame(*animation);
    }
    *draws = int(RecordingRenderer::g_device->draws.size());
}

void BM_SpriteTimeline(benchmark::State& state)
{
    TimelineBenchmark(state, false, &g_draws[0]);
}
BENCHMARK(BM_SpriteTimeline)->Unit(benchmark::kMicrosecond);

// The same quads moved by hand into one immediate triangle-list batch with the textured shader.
void ImmediateFrame()
{
    Tessaly::ImmediateRenderer* immediate = Tessaly::ImmediateRenderer::Instance();
    const PeltaFramework::QuadVertex* quad = g_sheets->a.tiles[0]->quad;
    static const int kCorners[6] = {0, 1, 2, 1, 2, 3};
    const float t = float(kShownAt) / float(kLength);
    Tessaly::ShaderManager::Instance()->SetBasicShaders(true, false, false);
    Tessaly::Renderer::Instance()->SetBlendMode(1);
    immediate->Begin(3);
    immediate->Color(1, 1, 1, 1);
    for (int i = 0; i < kTiles; ++i) {
        const float x = float(i % 40) * 20.0f + 100.0f * t, y = float(i / 40) * 20.0f;
        for (int corner : kCorners) {
            immediate->TexCoord(quad[corner].u, quad[corner].v);
            immediate->Vertex(quad[corner].x + x, quad[corner].y + y, 0.0f);
        }
    }
    immediate->End();
}

void BM_ImmediateQuads(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        RecordingRenderer::ClearDeviceLog();
        state.ResumeTiming();
        ImmediateFrame();
    }
    g_draws[1] = int(RecordingRenderer::g_device->draws.size());
}
BENCHMARK(BM_ImmediateQuads)->Unit(benchmark::kMicrosecond);

void BM_SpriteTimelineAlternating(benchmark::State& state)
{
    TimelineBenchmark(state, true, &g_draws[2]);
}
BENCHMARK(BM_SpriteTimelineAlternating)->Unit(benchmark::kMicrosecond);

// The benchmarks on the booted renderer; the sheets and the warm-up timeline end with it, before the
// renderer is taken down. Answers the exit status.
int RunOnRenderer(int argc, char** argv)
{
    Sheets sheets;
    g_sheets = &sheets;
    // The first frames build the textured basic shader's variants; draws wait for them.
    std::unique_ptr<AnimFL2> warmUp = BuildTimeline(sheets, false);
    for (int i = 0; i < 3; ++i) {
        Frame(*warmUp);
        ImmediateFrame();
        Tessaly::DX9::ShaderDX::WaitForOutstanding(10000);
        Tessaly::Renderer::Instance()->ProcessNotifications(true);
    }
    BenchShort::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("device draws per frame: timeline %d, immediate batch %d, alternating sheets %d\n", g_draws[0],
                g_draws[1], g_draws[2]);
    reporter.PrintRatio("alternating sheets / one sheet", "BM_SpriteTimelineAlternating", "BM_SpriteTimeline");
    const double timeline = reporter.Time("BM_SpriteTimeline");
    const double immediate = reporter.Time("BM_ImmediateQuads");
    const int status = ReportRatioGoal("timeline draw and Render / immediate batch (1,000 quads)",
                                       immediate > 0 ? timeline / immediate : 0.0, 2.0);
    return status | reporter.Status();
}

} // namespace

int main(int argc, char** argv)
{
    RecordingRenderer::Boot();
    Manager::GetInstance();
    Tessaly::Renderer::Instance()->ProcessNotifications(true);
    const int status = RunOnRenderer(argc, argv);
    return StopTree(Tessaly::Plugins::Root(), status);
}
