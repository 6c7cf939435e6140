// The renderer's draw path on the recording device against the device calls it ends in: 10,000
// draws with unchanged states through the renderer against 10,000 draw calls straight to the
// device, and 1,000 immediate batches of 60 vertices against copying the same bytes into a mapped
// range with one device draw each. Prints both ratios, in CPU time; the draws' is judged (goal 1.5,
// exit 1 above it) on the fastest of seven runs of each side taken in turns.
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/RenderBuffer.h"
#include "BenchShort.h"
#include "RatioGoal.h"
#include "RatioReporter.h"
#include "RecordingRenderer.h"
#include "TreeStop.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kDraws = 10000;
constexpr int kBatches = 1000;
constexpr uint32_t kBatchVertices = 60;
// The renderer's and the device's draws run this many times each, in turns, and the fastest of each
// counts: a busy spell of the shared machine then falls on both sides of the ratio.
const int kRepetitions = BenchShort::Count(7, 1);

using RecordingRenderer::ClearDeviceLog;

Tessaly::DX9::RendererDX* g_renderer = nullptr;

void BM_RendererDraws(benchmark::State& state)
{
    Tessaly::RenderBuffer* buffer = Tessaly::ImmediateRenderer::Instance()->GetVertexBuffer();
    g_renderer->ResetStateCache(false);
    // A window-sized viewport, as the program's frames have: the headless default target is 0 x 0,
    // and a viewport that cannot be set is tried again on every draw.
    g_renderer->ViewportExplicit = true;
    g_renderer->Viewport[0] = g_renderer->Viewport[1] = 0;
    g_renderer->Viewport[2] = 800;
    g_renderer->Viewport[3] = 600;
    g_renderer->SetVertexFormat(4, 0, 0);
    g_renderer->SetVertexBuffer(buffer, 0);
    g_renderer->Draw(3, 0);
    for (auto _ : state) {
        state.PauseTiming();
        ClearDeviceLog();
        state.ResumeTiming();
        for (int i = 0; i < kDraws; ++i)
            g_renderer->Draw(3, 0);
    }
}
BENCHMARK(BM_RendererDraws)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);

void BM_DeviceDraws(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        ClearDeviceLog();
        state.ResumeTiming();
        for (int i = 0; i < kDraws; ++i)
            RecordingRenderer::g_device->DrawPrimitive(platform::gpu::PrimitiveType::TriangleList, 0, 1);
    }
}
BENCHMARK(BM_DeviceDraws)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);

void BM_ImmediateBatches(benchmark::State& state)
{
    Tessaly::ImmediateRenderer* immediate = Tessaly::ImmediateRenderer::Instance();
    g_renderer->ResetStateCache(false);
    for (auto _ : state) {
        state.PauseTiming();
        ClearDeviceLog();
        state.ResumeTiming();
        for (int b = 0; b < kBatches; ++b) {
            immediate->Begin(3);
            immediate->Color(1, 0, 0, 1);
            for (uint32_t v = 0; v < kBatchVertices; ++v)
                immediate->Vertex(float(v), 1, 0);
            immediate->End();
        }
    }
}
BENCHMARK(BM_ImmediateBatches)->Unit(benchmark::kMicrosecond);

void BM_MappedCopies(benchmark::State& state)
{
    const uint32_t handle = Tessaly::ImmediateRenderer::Instance()->GetVertexBuffer()->GetDeviceHandle();
    Tessaly::ImmediateRenderer::BatchVertex batch[kBatchVertices] = {};
    const uint32_t bytes = sizeof(batch);
    for (auto _ : state) {
        state.PauseTiming();
        ClearDeviceLog();
        state.ResumeTiming();
        uint32_t offset = 0;
        for (int b = 0; b < kBatches; ++b) {
            void* target = RecordingRenderer::g_device->LockBuffer(handle, offset, bytes, platform::gpu::LOCK_NOOVERWRITE);
            std::memcpy(target, batch, bytes);
            RecordingRenderer::g_device->UnlockBuffer(handle);
            RecordingRenderer::g_device->DrawPrimitive(platform::gpu::PrimitiveType::TriangleList, offset / 32, kBatchVertices / 3);
            offset += bytes;
        }
    }
}
BENCHMARK(BM_MappedCopies)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    g_renderer = RecordingRenderer::Boot();
    BenchShort::Initialize(&argc, argv, true);
    RatioReporter reporter(true);  // CPU time: the ratio holds on a busy machine
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double batches = reporter.Time("BM_ImmediateBatches");
    const double copies = reporter.Time("BM_MappedCopies");
    if (batches > 0 && copies > 0)
        std::printf("immediate batches / mapped copies (%d of %u vertices): %.3f\n", kBatches, kBatchVertices,
                    batches / copies);
    const double renderer = reporter.Time("BM_RendererDraws");
    const double device = reporter.Time("BM_DeviceDraws");
    const int status = ReportRatioGoal("renderer draws / device draws (10,000, unchanged states, CPU time)",
                                       device > 0 ? renderer / device : 0.0, 1.5);
    return StopTree(Tessaly::Plugins::Root(), status | reporter.Status());
}
