// The screens' frames on the recording device, in the program's tree, CPU time of the benchmark
// thread; the GUI's root holds only the widgets each frame measures:
// - the profiler's overlay holding 600 samples, shown under the GUI's root (pointer off the graph,
//   no font) and run through the GUI's Update and Render, against a plain loop drawing one
//   600-point line strip through the immediate renderer;
// - a page of 100 menu buttons made as the menus make them (CreateMenuButton: the menu font, the
//   width following the caption, "Item 00" ... "Item 99") under one root, run through the GUI's
//   Update and Render, against a plain loop drawing the same quads through the immediate renderer
//   and the same captions through the same font at the same places.
// CPU time, the fastest of seven runs of each case taken in turns with the others. Prints the
// device draws per frame of each, then each ratio last against its goal, and exits 1 when any
// ratio is above its goal. Each GUI case puts its widgets under the root at the start of each run. The menu font is read from the build folder's base/ (the
// program's file system, entered from the build folder as the game session tests do).
#include "bench/DrivenFrames.h"
#include "bench/GuiBench.h"
#include "bench/ProgramTree.h"
#include "bench/RatioGoal.h"
#include "bench/RatioReporter.h"
#include "bench/RecordingRenderer.h"

#include "engine/font/Font.h"
#include "engine/font/IFont.h"
#include "engine/gui/GUIDrawing.h"
#include "engine/gui/GUIProfiler.h"
#include "engine/gui/GUIRect.h"
#include "engine/gui/GUIScreen.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/ShaderManager.h"
#include "game/screens/GUIMenuButton.h"

#include "BenchShort.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kSamples = 600;
constexpr int kButtons = 100;
constexpr int kColumns = 10;
constexpr float kCaptionSize = 16.0f;
// Each case runs this many times, in turns with the others, and its fastest counts: a busy spell
// of the shared machine then falls on both sides of a ratio (single runs at load 34 gave overlay
// 1.03-1.53, menu buttons 0.68-1.49).
const int kRepetitions = BenchShort::Count(7, 1);

// What the plain loop draws for one button: its quad and its caption as the button drew them.
struct PlainButton {
    float x0, y0, width, height;
    Tessaly::Vector4 color;
    Tessaly::Font* font;
    std::string caption;
    Tessaly::Vector2 pen;
    Tessaly::Vector4 ink;
};

Tessaly::IProfilerOverlay* g_overlay = nullptr;
Tessaly::GUIBase* g_page = nullptr;
std::vector<Tessaly::GUIMenuButton*> g_buttons;
std::vector<PlainButton> g_plainButtons;

// The overlay alone under the GUI's root.
void ShowOverlay()
{
    Tessaly::GUIScreen* root = GuiBench::g_gui->GetRoot();
    root->RemoveChild(g_page);
    g_overlay->SetShown(true);
}

// The menu page alone under the GUI's root.
void ShowPage()
{
    g_overlay->SetShown(false);
    GuiBench::g_gui->GetRoot()->AddChild(g_page);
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

// Each button's quad as one triangle strip, then its caption, in the GUI's order.
void PlainQuadsAndCaptions()
{
    Tessaly::ImmediateRenderer* immediate = Tessaly::ImmediateRenderer::Instance();
    Tessaly::ShaderManager* shaders = Tessaly::ShaderManager::Instance();
    Tessaly::Renderer::Instance()->SetBlendMode(1);
    for (const PlainButton& button : g_plainButtons) {
        shaders->SetBasicShaders(false, false, false);
        immediate->Begin(4);
        immediate->ColorV(button.color);
        immediate->Vertex(button.x0, button.y0, 0.5f);
        immediate->Vertex(button.x0 + button.width, button.y0, 0.5f);
        immediate->Vertex(button.x0, button.y0 + button.height, 0.5f);
        immediate->Vertex(button.x0 + button.width, button.y0 + button.height, 0.5f);
        immediate->End();
        shaders->SetBasicShaders(true, false, false);
        button.font->DrawText(EngineString(button.caption.c_str()), button.ink, button.pen, false);
    }
}

// The GUI's frame with only what `show` puts under its root.
void BM_GuiFrame(benchmark::State& state, void (*show)())
{
    show();
    GuiBench::Measure(state, &GuiBench::Frame);
}
BENCHMARK_CAPTURE(BM_GuiFrame, Overlay, &ShowOverlay)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(BM_GuiFrame, MenuButtons, &ShowPage)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);

void BM_Plain(benchmark::State& state, void (*frame)())
{
    GuiBench::Measure(state, frame);
}
BENCHMARK_CAPTURE(BM_Plain, LineStrip, &PlainLineStrip)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(BM_Plain, QuadsAndCaptions, &PlainQuadsAndCaptions)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);

// One ratio the program ends with: its benchmarks and its goal.
struct Goal {
    const char* what;
    const char* ours;
    const char* base;
    double most;
};

const Goal kGoals[] = {
    {"profiler overlay of 600 samples / plain 600-point line strip (CPU time)", "BM_GuiFrame/Overlay",
     "BM_Plain/LineStrip", 1.5},
    {"100 menu buttons with captions / plain quads and captions through the font (CPU time)",
     "BM_GuiFrame/MenuButtons", "BM_Plain/QuadsAndCaptions", 1.5},
};

// The page as the screen holder places its root (transparent, centred, screen-sized), its buttons
// on a 10 x 10 grid of the screen, each centred in its cell.
void BuildPage()
{
    uint16_t width = 0;
    uint16_t height = 0;
    Tessaly::Renderer::Instance()->GetBackBufferSize(width, height);
    auto* page = new Tessaly::GUIRect("menu page");
    page->color = page->hoverColor = {0.0f, 0.0f, 0.0f, 0.0f};
    page->enabled = false;
    page->pivot = {0.5f, 0.5f};
    page->anchor = 0x22;
    page->position = {float(width) / 2, float(height) / 2};
    page->size = {float(width), float(height)};
    const float cellWidth = float(width) / kColumns;
    const float cellHeight = float(height) / (kButtons / kColumns);
    for (int i = 0; i < kButtons; ++i) {
        char caption[16];
        std::snprintf(caption, sizeof caption, "Item %02d", i);
        const float x = (float(i % kColumns) + 0.5f) * cellWidth;
        Tessaly::GUIMenuButton* button =
            Tessaly::CreateMenuButton(page, i, x, caption, cellWidth - 4.0f, cellHeight - 4.0f);
        button->position.y = (float(i / kColumns) + 0.5f) * cellHeight - float(height) / 2;
        button->fontSize = kCaptionSize;
        g_buttons.push_back(button);
    }
    g_page = page;
}

// Frames until every button's font is loaded with its pages on the device.
bool FontsReady(Tessaly::Plugins* root)
{
    return DrivenFrames::FramesUntil(root, 0.02, [] {
        for (Tessaly::GUIMenuButton* button : g_buttons) {
            Tessaly::Font* font = button->font;
            if (font && font->GetLoadingState() == Tessaly::LS_NONE)
                font->Load();
            Tessaly::IFont* backEnd = font ? font->GetBackEnd() : nullptr;
            if (!font || font->GetLoadingState() != Tessaly::LS_LOADED || font->IsReloadPending() || !backEnd ||
                !backEnd->IsReady())
                return false;
        }
        return true;
    });
}

// The plain loop's quads and captions taken from the laid-out buttons as their Draw places them;
// false when a button lies partly off the screen (it would be cut, and the loops would differ).
bool TakePlainButtons()
{
    uint16_t width = 0;
    uint16_t height = 0;
    Tessaly::Renderer::Instance()->GetBackBufferSize(width, height);
    const float half = Tessaly::GUIDrawing::HalfPixel();
    for (Tessaly::GUIMenuButton* button : g_buttons) {
        const Tessaly::Vector2 at = button->absolutePosition;
        const Tessaly::Vector2 size = button->absoluteSize;
        if (at.x < 0 || at.y < 0 || at.x + size.x > float(width) || at.y + size.y > float(height))
            return false;
        const Tessaly::Vector2 pen =
            Tessaly::GUIDrawing::PlaceText(button->font,
                                           float(button->font->MeasureText(EngineString(button->caption.c_str()))),
                                           button->captionAlignment, at, size);
        g_plainButtons.push_back({std::floor(at.x) - half, std::floor(at.y) - half, size.x, size.y, button->color,
                                  button->font,
                                  button->font->WrapText(EngineString(button->caption.c_str()), button->clipRect.width),
                                  Tessaly::Vector2{std::floor(pen.x), std::floor(pen.y)}, button->captionColor});
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Tessaly::Plugins* root = ProgramTree::StartInBuildFolder(TESSALY_BUILD_ROOT);
    GuiBench::g_gui = Tessaly::GUI::Instance();
    GuiBench::g_loader = Tessaly::ResourceLoader::Instance();
    if (!RecordingRenderer::g_device || !GuiBench::g_gui || !GuiBench::g_loader)
        ProgramTree::Fail("the program's tree did not start on the recording device with the GUI and the loader");
    // The GUI's root holds only what the benchmarks put there.
    Tessaly::GUIScreen* guiRoot = GuiBench::g_gui->GetRoot();
    guiRoot->RemoveAllChildren();
    g_overlay = GuiBench::g_gui->MakeOverlay();
    for (int i = 0; i < kSamples; ++i)
        g_overlay->AddSample(float(i % 40) * 0.5f);
    BuildPage();
    ShowPage();
    if (!FontsReady(root))
        ProgramTree::Fail("the menu font did not load from base/ of the build folder");
    RecordingRenderer::WarmUp(&GuiBench::Frame, GuiBench::g_loader);
    if (!TakePlainButtons())
        ProgramTree::Fail("a menu button lies partly off the screen");
    RecordingRenderer::WarmUp(&PlainQuadsAndCaptions, GuiBench::g_loader);
    const std::size_t pageDraws = RecordingRenderer::DrawsOf(&GuiBench::Frame);
    ShowOverlay();
    RecordingRenderer::WarmUp(&GuiBench::Frame, GuiBench::g_loader);
    std::printf("draws per frame: overlay %zu, plain line strip %zu, menu buttons %zu, plain quads and captions %zu\n",
                RecordingRenderer::DrawsOf(&GuiBench::Frame), RecordingRenderer::DrawsOf(&PlainLineStrip), pageDraws,
                RecordingRenderer::DrawsOf(&PlainQuadsAndCaptions));
    BenchShort::Initialize(&argc, argv, true);
    RatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    int status = 0;
    for (const Goal& goal : kGoals) {
        const double ours = reporter.Time(goal.ours);
        const double base = reporter.Time(goal.base);
        status |= ReportRatioGoal(goal.what, base > 0 ? ours / base : 0.0, goal.most);
    }
    ProgramTree::Stop(root);
    return status | reporter.Status();
}
