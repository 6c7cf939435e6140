// The in-game HUD's frames on the recording device, in the program's tree, CPU time of the
// benchmark thread: a four-player network game on the sample scene "test" in play (four client
// records, every player in the game, a kill objective over two Mars bosses selected), the screen
// holder's root holding the four player panels, the objectives panel with its two boss bars, the
// notice (a plain line) and the in-game overlay with 8 hit arrows (time stopped, so that they stay),
// run through the GUI's Update and Render for 600 frames; against a plain loop making the same
// immediate-renderer batches (texture, world transform, vertices, colours and texture coordinates
// as the HUD's frame drew them, taken once beforehand) and the same font draws (font, text, colour
// and pen). Prints the device draws per frame of both, then the ratio last against its goal (at most
// 1.5), and exits 1 above it. Run from the build folder (it reads base/).
#include "bench/DrivenFrames.h"
#include "bench/GuiBench.h"
#include "bench/ProgramTree.h"
#include "bench/RatioGoal.h"
#include "bench/RatioReporter.h"
#include "bench/RecordingRenderer.h"
#include "bench/TakenFrame.h"

#include "engine/gui/GUIRect.h"
#include "engine/runtime/app/Application.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "game/mapobjects/CreatureSpawner.h"
#include "game/mapobjects/Objective.h"
#include "game/mapobjects/ObjectiveSystem.h"
#include "game/online/NetworkManager.h"
#include "game/screens/GUIInGame.h"
#include "game/screens/GUINotice.h"
#include "game/screens/GameGUI.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const int kFrames = BenchShort::Count(600, 10);
constexpr int kIndicators = 8;
constexpr double kGoal = 1.5;

void BM_HudFrame(benchmark::State& state)
{
    GuiBench::Measure(state, &GuiBench::Frame);
}
BENCHMARK(BM_HudFrame)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

void BM_PlainHudFrame(benchmark::State& state)
{
    GuiBench::Measure(state, &TakenFrame::PlainFrame);
}
BENCHMARK(BM_PlainHudFrame)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

// Four players in a network game, each with a client record and in the game.
void MakeNetworkGame(Tessaly::Plugins* root, Game& game)
{
    const auto place = [](int slot) { return Tessaly::Vector3{float(slot) * 2.0f, 0.0f, 0.0f}; };
    if (ProgramTree::FourPlayers(root, game, place).size() != 4)
        ProgramTree::Fail("the four players did not spawn");
    NetworkManager* network = NetworkManager::Instance();
    if (!network)
        ProgramTree::Fail("no network manager");
    network->SetLocalSteamID(101);
    network->GetClients().clear();
    for (int slot = 0; slot < 4; ++slot) {
        PlayerSlot& player = game.GetSlot(slot);
        player.steamId = uint64_t(101 + slot);
        player.lives = 3;
        NetworkManager::ClientInfo record;
        record.steamId = player.steamId;
        record.heroId = int8_t(96 + slot);
        record.name = "Player " + std::to_string(slot + 1);
        record.inGame = true;
        network->GetClients().push_back(record);
    }
    game.GameType = GAME_NETWORK;
}

// A kill objective over two spawners of the Mars boss (type 28), selected and enabled: the
// objectives panel shows its title and two boss bars.
void SelectABossKill(Tessaly::Plugins* root, Game& game)
{
    auto* objective = ProgramTree::Enter<Objective>(root, "Kill", 700);
    Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue("Kill"), objective, "ObjectiveType", 0);
    game.StorePaused(false);
    for (int k = 0; k < 2; ++k) {
        const std::string name = "Boss" + std::to_string(k);
        auto* spawner = ProgramTree::Enter<CreatureSpawner>(root, name.c_str(), 950 + k);
        spawner->CreatureType = 28;
        spawner->MaxCreaturesToSpawn = 1;
        spawner->MaxCreaturesAtOnce = 1;
        Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(name.c_str()), objective, "Spawners", k);
    }
    ProgramTree::SelectObjective(*objective);
}

// The holder's root with the panels, the objectives panel, the notice and the overlay only; time stopped, so that the
// overlay's arrows and the notice stay.
void ShowTheHud(Tessaly::Plugins* root, Game& game)
{
    GameGUI* gui = game.GetGUI();
    if (!gui)
        ProgramTree::Fail("no screen holder");
    Tessaly::GUIRect* hudRoot = gui->GetRoot();
    hudRoot->RemoveAllChildren();
    for (int i = 0; i < GameGUI::kPlayerHuds; ++i)
        hudRoot->AddChild(gui->GetPlayerHud(i));
    hudRoot->AddChild(gui->GetObjectives());
    hudRoot->AddChild(gui->GetNoticeScreen());
    hudRoot->AddChild(gui->GetInGameOverlay());
    gui->ShowNotice("Reach the gate", 1e6f, false, 0);
    for (int i = 0; i < kIndicators; ++i)
        gui->GetInGameOverlay()->AddDamageIndicator(float(i) * 0.7f, 0.5f);
    Tessaly::Application::Instance()->SetTimeFactor(0.0f);
    for (int i = 0; i < 60; ++i)
        DrivenFrames::Frame(root, 1.0 / 60.0);
}

} // namespace

int main(int argc, char** argv)
{
    Tessaly::Plugins* root = TakenFrame::StartInPlay(TESSALY_BUILD_ROOT, "gGame.Load('test')");
    Game* game = Game::Instance();
    MakeNetworkGame(root, *game);
    SelectABossKill(root, *game);
    ShowTheHud(root, *game);
    TakenFrame::Take(root, "HUD");
    if (TakenFrame::g_texts.empty())
        ProgramTree::Fail("the HUD drew no text to take");
    if (game->GetGUI()->GetInGameOverlay()->GetIndicators().size() != std::size_t(kIndicators))
        ProgramTree::Fail("the hit arrows did not stay");
    const double ratio = TakenFrame::RunAgainstPlain(argc, argv, "BM_HudFrame", "BM_PlainHudFrame");
    const int status = ReportRatioGoal(
        "four player panels, two boss bars, a notice and 8 hit arrows / plain batches and texts (CPU time)", ratio,
        kGoal);
    ProgramTree::Stop(root);
    return status;
}
