// The minimap's frames on the recording device, in the program's tree, CPU time of the benchmark
// thread: the level "mission" in play with the local player at the origin, three team-mates 60
// units away (off screen: arrows), 64 pickups around the player, 32 survival enemies marked for the
// minimap (a survival source installed), and a destroy objective over four barrels off screen
// (arrows with health bars) selected; the screen holder's root holding the minimap alone, time
// stopped; run through the GUI's Update and Render for 600 frames, against a plain loop making the
// same immediate-renderer batches (texture, world transform, vertices with their positions, cells
// and colours as the minimap's frame drew them, taken once beforehand). Prints the device draws per
// frame of both, then the ratio last against its goal (at most 1.5), and exits 1 above it. Run from
// the build folder (it reads base/).
#include "bench/DrivenFrames.h"
#include "bench/GuiBench.h"
#include "bench/ProgramTree.h"
#include "bench/RatioGoal.h"
#include "bench/RatioReporter.h"
#include "bench/RecordingRenderer.h"
#include "bench/TakenFrame.h"

#include "engine/gui/GUIRect.h"
#include "engine/runtime/app/Application.h"
#include "game/characters/Character.h"
#include "game/mapobjects/MapActor.h"
#include "game/mapobjects/Objective.h"
#include "game/mapobjects/PickupeableActor.h"
#include "game/screens/GameGUI.h"
#include "game/session/SurvivalHUDSource.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

const int kFrames = BenchShort::Count(600, 10);
constexpr int kPickups = 64;
constexpr int kEnemies = 32;
constexpr int kTargets = 4;
// The pickup box and the pickup the sample mission places ("Box" and "Pickup", each 12 units from
// the player).
constexpr int kMissionPickupBoxes = 1;
constexpr int kMissionPickups = 1;
constexpr double kGoal = 1.5;

class BenchSurvival : public ISurvivalHUDSource {
public:
    std::string GetSurvivalText() const override { return "Survive"; }
    float GetTimeLimit() const override { return 0.0f; }
    float GetElapsedTime() const override { return 0.0f; }
    uint32_t GetWavesSurvived() const override { return 0; }
};

BenchSurvival g_survival;

void BM_MinimapFrame(benchmark::State& state)
{
    GuiBench::Measure(state, &GuiBench::Frame);
}
BENCHMARK(BM_MinimapFrame)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

void BM_PlainMinimapFrame(benchmark::State& state)
{
    GuiBench::Measure(state, &TakenFrame::PlainFrame);
}
BENCHMARK(BM_PlainMinimapFrame)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

// A point `radius` from the origin at the n-th of `count` even turns.
Tessaly::Vector3 OnCircle(int n, int count, float radius)
{
    const float angle = 6.2831853f * float(n) / float(count);
    return {radius * std::cos(angle), 0.0f, radius * std::sin(angle)};
}

// The local player at the origin and three team-mates 60 units away.
void PlaceThePlayers(Tessaly::Plugins* root, Game& game)
{
    const auto place = [](int slot) {
        return slot == 0 ? Tessaly::Vector3{0.0f, 0.0f, 0.0f} : OnCircle(slot, 3, 60.0f);
    };
    if (ProgramTree::FourPlayers(root, game, place).size() != 4)
        ProgramTree::Fail("the four players did not spawn");
}

// 64 pickups (every other one a weapon) on rings within 16 units.
void ScatterPickups(Tessaly::Plugins* root)
{
    for (int i = 0; i < kPickups; ++i) {
        const std::string name = "Pickup" + std::to_string(i);
        auto* pickup = ProgramTree::Enter<PickupeableActor>(root, name.c_str(), 2000 + i);
        pickup->ItemType = i % 2 == 0 ? 0 : 7;
        pickup->SetPosition(OnCircle(i, 16, 4.0f + 4.0f * float(i / 16)));
    }
}

// 32 creatures marked for the minimap, from 10 to 40 units away (the far ones on the frame's
// edge), and the survival source that has the minimap show them.
void MarkEnemies(Game& game)
{
    game.StorePaused(false);
    for (int i = 0; i < kEnemies; ++i) {
        const Tessaly::Vector3 at = OnCircle(i, 8, 10.0f + 10.0f * float(i / 8));
        Character* enemy = game.SpawnCreatureOrTurret(at.x, at.z, 0.0f, 5, 0, 0);
        if (!enemy)
            ProgramTree::Fail("an enemy could not be spawned");
        enemy->ShowOnMinimap = true;
    }
    game.SetSurvivalHUDSource(&g_survival);
}

// A destroy objective over four barrels at half health 50 units away, selected and enabled.
void SelectFourTargets(Tessaly::Plugins* root)
{
    auto* objective = ProgramTree::Enter<Objective>(root, "Destroy", 700);
    Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue("Destroy"), objective, "ObjectiveType", 0);
    for (int k = 0; k < kTargets; ++k) {
        const std::string name = "Barrel" + std::to_string(k);
        auto* barrel = ProgramTree::Enter<MapActor>(root, name.c_str(), 960 + k);
        barrel->SetPosition(OnCircle(2 * k + 1, 2 * kTargets, 50.0f));
        barrel->Health = 50.0f;
        Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(name.c_str()), objective, "MapActors", k);
    }
    ProgramTree::SelectObjective(*objective);
}

// The holder's root with the minimap alone; time stopped, so that nothing moves.
void ShowTheMinimap(Tessaly::Plugins* root, Game& game)
{
    GameGUI* gui = game.GetGUI();
    if (!gui || !gui->GetMinimap())
        ProgramTree::Fail("no screen holder or minimap");
    gui->GetRoot()->RemoveAllChildren();
    gui->GetRoot()->AddChild(gui->GetMinimap());
    Tessaly::Application::Instance()->SetTimeFactor(0.0f);
    for (int i = 0; i < 60; ++i)
        DrivenFrames::Frame(root, 1.0 / 60.0);
}

} // namespace

int main(int argc, char** argv)
{
    Tessaly::Plugins* root = TakenFrame::StartInPlay(TESSALY_BUILD_ROOT, "gGame.Load('mission')");
    Game* game = Game::Instance();
    PlaceThePlayers(root, *game);
    ScatterPickups(root);
    MarkEnemies(*game);
    SelectFourTargets(root);
    ShowTheMinimap(root, *game);
    TakenFrame::Take(root, "minimap");
    // The level image, an icon each for the pickups (the mission's own pickup box and pickup too),
    // enemies, targets, team-mates and the local player, the frame, and an icon, arrow and (for the
    // targets) three bar pieces per arrow.
    const std::size_t expected = 1 + kPickups + kMissionPickupBoxes + kMissionPickups + kEnemies + kTargets + 3 + 1 +
                                 1 + 7 * 2 + kTargets * 3;
    if (TakenFrame::g_batches.size() != expected) {
        std::printf("the minimap drew %zu batches, not %zu\n", TakenFrame::g_batches.size(), expected);
        ProgramTree::Fail("the minimap did not draw what the benchmark set up");
    }
    const double ratio = TakenFrame::RunAgainstPlain(argc, argv, "BM_MinimapFrame", "BM_PlainMinimapFrame");
    const int status = ReportRatioGoal("the minimap with 64 pickups, 32 enemies, 4 targets and 3 team-mates off "
                                       "screen / plain batches (CPU time)",
                                       ratio, kGoal);
    ProgramTree::Stop(root);
    return status;
}
