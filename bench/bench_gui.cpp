// The GUI's frame on the recording device: 1,000 untextured rectangles (a 40 x 25 grid under one
// parent) laid out by the GUI's Update and drawn by its Render, against a plain loop drawing the
// same rectangles through the immediate renderer (Begin, colour, four vertices, End each). Prints
// both draw counts per frame and the time ratio (goal at most 1.5).
#include "engine/gui/GUI.h"
#include "engine/gui/GUIRect.h"
#include "engine/gui/GUIScreen.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/dx9/ShaderDX.h"
#include "RatioReporter.h"
#include "RecordingRenderer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kColumns = 40;
constexpr int kRows = 25;
constexpr float kCell = 20.0f;

Tessaly::GUI* g_gui = nullptr;

// The application, the renderer on the recording device and the GUI, started, with the grid under
// one parent in the GUI's root.
void Boot()
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    platform::gpu::SetRenderDeviceFactory(&RecordingRenderer::MakeDevice);
    auto* root = new Tessaly::Plugins();
    Tessaly::RegisterPlugin<Tessaly::Application>(root);
    auto* renderer = Tessaly::RegisterPlugin<Tessaly::DX9::RendererDX>(root);
    g_gui = Tessaly::RegisterPlugin<Tessaly::GUI>(root);
    Tessaly::BuildTypeCompatibilityTable();
    root->PreInit();
    root->Start();
    root->onAllPluginsInit();
    renderer->Update();
    renderer->ProcessNotifications(true);
    auto* parent = new Tessaly::GUIBase("grid");
    for (int i = 0; i < kColumns * kRows; ++i) {
        auto* rect = new Tessaly::GUIRect("cell");
        rect->position = {float(i % kColumns) * kCell, float(i / kColumns) * kCell};
        rect->size = {kCell - 2.0f, kCell - 2.0f};
        rect->color = {0.2f, 0.4f, 0.8f, 1.0f};
        parent->AddChild(rect);
    }
    g_gui->GetRoot()->AddChild(parent);
}

void GuiFrame()
{
    g_gui->Update();
    g_gui->Render();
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

std::size_t DrawsOf(void (*frame)())
{
    RecordingRenderer::ClearDeviceLog();
    frame();
    return RecordingRenderer::g_device->draws.size();
}

void BM_GuiFrame(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        RecordingRenderer::ClearDeviceLog();
        state.ResumeTiming();
        GuiFrame();
    }
}
BENCHMARK(BM_GuiFrame)->Unit(benchmark::kMicrosecond);

void BM_PlainRectangles(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        RecordingRenderer::ClearDeviceLog();
        state.ResumeTiming();
        PlainFrame();
    }
}
BENCHMARK(BM_PlainRectangles)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    Boot();
    // The first frames build the basic shader's variants; draws wait for them.
    for (int i = 0; i < 3; ++i) {
        GuiFrame();
        Tessaly::DX9::ShaderDX::WaitForOutstanding(10000);
        Tessaly::Renderer::Instance()->ProcessNotifications(true);
    }
    std::printf("draws per frame: GUI %zu, plain loop %zu\n", DrawsOf(&GuiFrame), DrawsOf(&PlainFrame));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("GUI Update and Render / plain immediate rectangles (1000, goal at most 1.5)", "BM_GuiFrame",
                        "BM_PlainRectangles");
    // The process ends here with the renderer still up, as a benchmark run may.
    std::fflush(stdout);
    std::_Exit(0);
}
