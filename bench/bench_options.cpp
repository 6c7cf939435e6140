// The main menu's options page at rest on the recording device, in the program's tree, CPU time of
// the benchmark thread: one frame of the page's update (labelling, ten spinner rows, navigation,
// the language check) and its draw, against a plain loop drawing page object 7 through the sprite
// framework's manager and rendering its queue. Prints the device draws per frame of each, then the
// ratio against its goal last, and exits 1 above it. It reads base/ of the build folder.
#include "bench/DrivenFrames.h"
#include "bench/ProgramTree.h"
#include "bench/RatioGoal.h"
#include "bench/RatioReporter.h"
#include "bench/RecordingRenderer.h"

#include "game/pelta/FlashContainer.h"
#include "game/pelta/Manager.h"
#include "game/screens/GUIMainMenu.h"
#include "game/screens/GameGUI.h"
#include "game/screens/MenuInput.h"
#include "game/screens/OptionsPage.h"

#include "BenchShort.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

const int kFrames = BenchShort::Count(600, 10);
constexpr double kGoal = 1.5;

Tessaly::GUIMainMenu* g_menu = nullptr;

void OptionsFrame()
{
    Tessaly::OptionsPage& page = g_menu->GetOptionsPage();
    page.Update(*g_menu);
    page.Draw();
}

void PlainPageDraw()
{
    PeltaFramework::Manager* manager = PeltaFramework::Manager::GetInstance();
    g_menu->GetPageObject(Tessaly::OptionsPage::kObject)->Draw(manager, Tessaly::GUIMainMenu::Placement());
    manager->Render();
}

void BM_Frame(benchmark::State& state, void (*frame)())
{
    for (auto _ : state) {
        state.PauseTiming();
        RecordingRenderer::ClearDeviceLog();
        state.ResumeTiming();
        frame();
    }
}
BENCHMARK_CAPTURE(BM_Frame, OptionsPage, &OptionsFrame)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Frame, PlainPageDraw, &PlainPageDraw)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    Tessaly::Plugins* root = ProgramTree::StartInBuildFolder(TESSALY_BUILD_ROOT);
    Game* game = Game::Instance();
    GameGUI* gui = game ? game->GetGUI() : nullptr;
    g_menu = gui ? gui->GetMainMenu() : nullptr;
    if (!RecordingRenderer::g_device || !g_menu || !g_menu->GetPageObject(Tessaly::OptionsPage::kObject))
        ProgramTree::Fail("the program's tree did not start on the recording device with the main menu's options page");
    gui->ShowScreensForState(GS_MENU);
    if (!DrivenFrames::FramesUntil(root, 1.0 / 60.0, [] { return g_menu->GetState() == MMS_MENU; }))
        ProgramTree::Fail("the main menu did not reach its main page");
    g_menu->ShowPage(MMS_OPTIONS);
    if (!DrivenFrames::FramesUntil(root, 1.0 / 60.0, [] {
            return g_menu->GetState() == MMS_OPTIONS &&
                   !IsPlayingIntro(g_menu->GetPageObject(Tessaly::OptionsPage::kObject));
        }))
        ProgramTree::Fail("the options page did not appear");
    // From here only the benchmarks' own frames run the page; the loads have settled.
    RecordingRenderer::WarmUp(&OptionsFrame, Tessaly::ResourceLoader::Instance());
    RecordingRenderer::WarmUp(&PlainPageDraw, Tessaly::ResourceLoader::Instance());
    std::printf("draws per frame: options page %zu, plain page draw %zu\n", RecordingRenderer::DrawsOf(&OptionsFrame),
                RecordingRenderer::DrawsOf(&PlainPageDraw));
    BenchShort::Initialize(&argc, argv);
    RatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.Time("BM_Frame/OptionsPage");
    const double base = reporter.Time("BM_Frame/PlainPageDraw");
    const int status = ReportRatioGoal("options page update and draw / plain page object draw (CPU time)",
                                       base > 0 ? ours / base : 0.0, kGoal);
    ProgramTree::Stop(root);
    return status | reporter.Status();
}
