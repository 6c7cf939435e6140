// The main menu's frame on the recording device, in the program's tree, CPU time of the benchmark
// thread: 600 frames of the menu screen's Update and Draw on its main page at level 1 (the mode
// choice: the three main-page objects advanced, navigation and labelling, objects 1 and 2 drawn
// over the backdrop), against a plain loop that advances the same three page objects and draws
// the same two through the sprite framework's manager and renders its queue. Prints the device
// draws per frame of both, then the ratio last against its goal (1.5), and exits 1 above it. The
// sample packs are read from the build folder's base/.
#include "bench/DrivenFrames.h"
#include "bench/GuiBench.h"
#include "bench/ProgramTree.h"
#include "bench/RatioGoal.h"
#include "bench/RatioReporter.h"
#include "bench/RecordingRenderer.h"

#include "engine/runtime/app/Application.h"
#include "engine/runtime/input/Input.h"
#include "game/pelta/FlashContainer.h"
#include "game/pelta/Manager.h"
#include "game/screens/GUIMainMenu.h"
#include "game/screens/GameGUI.h"
#include "game/screens/MenuInput.h"
#include "game/session/Game.h"
#include "platform/KeyCodes.h"
#include "platform/Window.h"
#include "platform/WindowMessage.h"

#include "BenchShort.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

const int kFrames = BenchShort::Count(600, 10);
constexpr uint32_t kFrameMs = 16;

Tessaly::Plugins* g_root = nullptr;
Tessaly::GUIMainMenu* g_menu = nullptr;

void MenuFrame()
{
    g_menu->Update();
    g_menu->Draw();
}

void PlainFrame()
{
    PeltaFramework::Manager* manager = PeltaFramework::Manager::GetInstance();
    for (int index : {0, 1, 2})
        if (PeltaFramework::FlashContainer* page = g_menu->GetPageObject(index))
            page->Update(kFrameMs);
    for (int index : {1, 2})
        if (PeltaFramework::FlashContainer* page = g_menu->GetPageObject(index))
            page->Draw(manager, Tessaly::GUIMainMenu::Placement());
    manager->Render();
}

void BM_MainMenu(benchmark::State& state)
{
    GuiBench::Measure(state, &MenuFrame);
}
void BM_PlainPageObjects(benchmark::State& state)
{
    GuiBench::Measure(state, &PlainFrame);
}
BENCHMARK(BM_MainMenu)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainPageObjects)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

void Key(uint32_t key, bool down)
{
    platform::WindowMessage message;
    message.type = down ? platform::WindowMessageType::KeyDown : platform::WindowMessageType::KeyUp;
    message.key = key;
    Tessaly::Input::Instance()->HandleMessage(Tessaly::Application::Instance()->GetWindow(), message);
}

// The key goes down for one frame and comes up in the next.
void Press(uint32_t key)
{
    Key(key, true);
    DrivenFrames::Frame(g_root, 1.0 / 60.0);
    Key(key, false);
    DrivenFrames::Frame(g_root, 1.0 / 60.0);
}

} // namespace

int main(int argc, char** argv)
{
    g_root = ProgramTree::StartInBuildFolder(TESSALY_BUILD_ROOT);
    Game* game = Game::Instance();
    GameGUI* gui = game ? game->GetGUI() : nullptr;
    g_menu = gui ? gui->GetMainMenu() : nullptr;
    if (!RecordingRenderer::g_device || !g_menu || !ProgramTree::StartScriptRan(g_root))
        ProgramTree::Fail("the program's tree did not start on the recording device with the game's main menu");
    // The menu state, the pointer away from every element: the intro, then the main page once it
    // has appeared and no change is pending; Return on "PLAY_OFFLINE" opens level 1.
    Tessaly::Input::Instance()->SetMousePosition(-100.0f, -100.0f);
    gui->ShowScreensForState(GS_MENU);
    if (!ProgramTree::MenuSettled(g_root, *g_menu))
        ProgramTree::Fail("the main page did not open");
    Press(platform::KEY_RETURN);
    if (g_menu->GetMainLevel() != 1)
        ProgramTree::Fail("the main page did not reach level 1");
    DrivenFrames::FramesUntil(g_root, 1.0 / 60.0, [] { return !IsPlayingIntro(g_menu->GetPageObject(1)); });
    RecordingRenderer::WarmUp(&MenuFrame, Tessaly::ResourceLoader::Instance());
    RecordingRenderer::WarmUp(&PlainFrame, Tessaly::ResourceLoader::Instance());
    std::printf("draws per frame: main menu %zu, plain page objects %zu\n", RecordingRenderer::DrawsOf(&MenuFrame),
                RecordingRenderer::DrawsOf(&PlainFrame));
    BenchShort::Initialize(&argc, argv);
    RatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.Time("BM_MainMenu");
    const double base = reporter.Time("BM_PlainPageObjects");
    const int status = ReportRatioGoal("main menu at level 1 / plain page objects through the manager (CPU time)",
                                       base > 0 ? ours / base : 0.0, 1.5);
    ProgramTree::Stop(g_root);
    return status | reporter.Status();
}
