// The screens' frame on the recording device, CPU time of the benchmark thread. The profiler's
// overlay holding 600 samples, shown under the GUI's root (pointer off the graph, no font) and run
// through the GUI's Update and Render, against a plain loop drawing one 600-point line strip
// through the immediate renderer. Prints the device draws per frame, then each ratio last against
// its goal of at most 1.5, and exits 1 when any ratio is above its goal. The resource loader runs
// as in the program, so that the shaders bound per draw are loaded ones.
#include "engine/gui/GUIProfiler.h"
#include "engine/gui/GUIScreen.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/ShaderManager.h"
#include "GuiBench.h"
#include "RatioGoal.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kSamples = 600;

// The GUI's tree started, with the overlay shown and its ring full of varied frame times.
void Boot()
{
    GuiBench::Boot();
    Tessaly::IProfilerOverlay* overlay = GuiBench::g_gui->MakeOverlay();
    overlay->SetShown(true);
    for (int i = 0; i < kSamples; ++i)
        overlay->AddSample(float(i % 40) * 0.5f);
}

void PlainLineStrip()
{
    Tessaly::ImmediateRenderer* immediate = Tessaly::ImmediateRenderer::Instance();
    Tessaly::ShaderManager::Instance()->SetBasicShaders(false, false, false);
    Tessaly::Renderer::Instance()->SetBlendMode(1);
    immediate->Begin(2);
    immediate->Color(0.0f, 1.0f, 0.0f, 0.75f);
    for (int i = 0; i < kSamples; ++i)
        immediate->Vertex(40.0f + float(i) * 1.2f, 560.0f - float(i % 40) * 5.0f, 0.5f);
    immediate->End();
}

void BM_OverlayFrame(benchmark::State& state)
{
    GuiBench::Measure(state, &GuiBench::Frame);
}
BENCHMARK(BM_OverlayFrame)->Unit(benchmark::kMicrosecond);

void BM_PlainLineStrip(benchmark::State& state)
{
    GuiBench::Measure(state, &PlainLineStrip);
}
BENCHMARK(BM_PlainLineStrip)->Unit(benchmark::kMicrosecond);

// One ratio the program ends with: its benchmarks and its goal.
struct Goal {
    const char* what;
    const char* ours;
    const char* base;
    double most;
};

const Goal kGoals[] = {
    {"profiler overlay of 600 samples / plain 600-point line strip (CPU time)", "BM_OverlayFrame",
     "BM_PlainLineStrip", 1.5},
};

} // namespace

int main(int argc, char** argv)
{
    Boot();
    RecordingRenderer::WarmUp(&GuiBench::Frame, GuiBench::g_loader);
    std::printf("draws per frame: overlay %zu, plain line strip %zu\n", RecordingRenderer::DrawsOf(&GuiBench::Frame), RecordingRenderer::DrawsOf(&PlainLineStrip));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    int status = 0;
    for (const Goal& goal : kGoals) {
        const double ours = reporter.times[goal.ours];
        const double base = reporter.times[goal.base];
        status |= ReportRatioGoal(goal.what, base > 0 ? ours / base : 0.0, goal.most);
    }
    // The process ends here with the renderer still up, as a benchmark run may.
    std::fflush(stdout);
    std::_Exit(status);
}
