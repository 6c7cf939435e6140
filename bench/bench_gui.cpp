// The GUI's frame on the recording device: 1,000 untextured rectangles (a 40 x 25 grid under one
// parent) laid out by the GUI's Update and drawn by its Render, against a plain loop drawing the
// same rectangles through the immediate renderer (Begin, colour, four vertices, End each). Prints
// both draw counts per frame and the ratio of the benchmark thread's CPU times (goal at most 1.5;
// exits 1 above it). The resource loader runs as in the program, so that the shaders bound per
// draw are loaded ones.
#include "engine/gui/GUIRect.h"
#include "engine/gui/GUIScreen.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/ShaderManager.h"
#include "BenchShort.h"
#include "GuiBench.h"
#include "RatioGoal.h"
#include "RatioReporter.h"
#include "TreeStop.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kColumns = 40;
constexpr int kRows = 25;
constexpr float kCell = 20.0f;

// The GUI's tree started, with the grid under one parent in the GUI's root.
void Boot()
{
    GuiBench::Boot();
    auto* parent = new Tessaly::GUIBase("grid");
    for (int i = 0; i < kColumns * kRows; ++i) {
        auto* rect = new Tessaly::GUIRect("cell");
        rect->position = {float(i % kColumns) * kCell, float(i / kColumns) * kCell};
        rect->size = {kCell - 2.0f, kCell - 2.0f};
        rect->color = {0.2f, 0.4f, 0.8f, 1.0f};
        parent->AddChild(rect);
    }
    GuiBench::g_gui->GetRoot()->AddChild(parent);
}

void PlainFrame()
{
    Tessaly::ImmediateRenderer* immediate = Tessaly::ImmediateRenderer::Instance();
    Tessaly::ShaderManager::Instance()->SetBasicShaders(false, false, false);
    Tessaly::Renderer::Instance()->SetBlendMode(1);
    for (int i = 0; i < kColumns * kRows; ++i) {
        const float x = float(i % kColumns) * kCell;
        const float y = float(i / kColumns) * kCell;
        const float side = kCell - 2.0f;
        immediate->Begin(4);
        immediate->Color(0.2f, 0.4f, 0.8f, 1.0f);
        immediate->Vertex(x, y, 0.5f);
        immediate->Vertex(x + side, y, 0.5f);
        immediate->Vertex(x, y + side, 0.5f);
        immediate->Vertex(x + side, y + side, 0.5f);
        immediate->End();
    }
}

void BM_GuiFrame(benchmark::State& state)
{
    GuiBench::Measure(state, &GuiBench::Frame);
}
BENCHMARK(BM_GuiFrame)->Unit(benchmark::kMicrosecond);

void BM_PlainRectangles(benchmark::State& state)
{
    GuiBench::Measure(state, &PlainFrame);
}
BENCHMARK(BM_PlainRectangles)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    Boot();
    RecordingRenderer::WarmUp(&GuiBench::Frame, GuiBench::g_loader);
    std::printf("draws per frame: GUI %zu, plain loop %zu\n", RecordingRenderer::DrawsOf(&GuiBench::Frame), RecordingRenderer::DrawsOf(&PlainFrame));
    BenchShort::Initialize(&argc, argv);
    RatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double gui = reporter.Time("BM_GuiFrame");
    const double plain = reporter.Time("BM_PlainRectangles");
    const int status = ReportRatioGoal("GUI Update and Render / plain immediate rectangles (1000, CPU time)",
                                       plain > 0 ? gui / plain : 0.0, 1.5);
    return StopTree(Tessaly::Plugins::Root(), status | reporter.Status());
}
