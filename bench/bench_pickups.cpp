// Pickups on the sample level, in the program's own tree on the recording device (driven clock):
// 500 enabled pickups and four players out of their reach, for 300 frames of PickupeableActor::Tick
// (the timer, the four distance tests, spin and bob), against a plain loop doing the same four
// distance tests, the same sine and the same rotation and position writes on the same pickups.
// Prints the ratio last (goal: at most 2, a guess); exit code 1 above it or when a frame after the
// first allocates. Run from the build folder (it reads base/).
#include "bench/AllocationCounter.h"
#include "bench/DrivenFrames.h"
#include "bench/ProgramTree.h"
#include "bench/RatioGoal.h"
#include "bench/RecordingRenderer.h"

#include "engine/resource/EntityResource.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/object/SValue.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/script/ScriptManager.h"
#include "game/mapobjects/PickupeableActor.h"
#include "game/players/Player.h"
#include "game/session/Game.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace Tessaly;
using namespace DrivenFrames;

namespace {

constexpr int kPickups = 500;
const int kFrames = BenchShort::Count(300, 10);
constexpr double kStep = 1.0 / 60.0;
constexpr double kGoal = 2.0;

Vector3 FarAway(int slot)
{
    return {float(slot) * 5.0f, 0.0f, 400.0f};
}

std::vector<PickupeableActor*> MakePickups(Scene& scene)
{
    std::vector<PickupeableActor*> made;
    for (int i = 0; i < kPickups; ++i) {
        auto* pickup = dynamic_cast<PickupeableActor*>(Plugins::CreateByTypeKey(PickupeableActor::StaticTypeKey()));
        if (!pickup)
            break;
        pickup->SetName(EngineString(("bench/pickup" + std::to_string(i)).c_str()));
        Scriptable::SetAttributeValue(SValue("Money"), pickup, "ItemType", 0);
        pickup->SetPosition({-30.0f + float(i % 25) * 2.5f, 0.0f, -30.0f + float(i / 25) * 2.5f});
        scene.AddObject(pickup);
        made.push_back(pickup);
    }
    return made;
}

// What the tick does for a pickup out of reach, written out: the four distance tests, the spin and
// the bob.
void PlainFrame(const std::vector<PickupeableActor*>& pickups, const std::vector<Player*>& players, float t,
                int& near)
{
    for (PickupeableActor* pickup : pickups) {
        for (const Player* player : players) {
            const float dx = player->Pos.x - pickup->Pos.x;
            const float dz = player->Pos.z - pickup->Pos.z;
            near += dx * dx + dz * dz < PickupeableActor::kTakeDistanceSquared ? 1 : 0;
        }
        Quaternion rotation;
        Quaternion::FromEuler(0.0f, 0.0f, t * 360.0f, rotation);
        pickup->SetRotation(rotation);
        if (auto* look = dynamic_cast<TransformableEntityResourceInstance*>(pickup->Resource[0])) {
            const Vector3 at = look->Pos;
            look->SetPosition({at.x, 0.5f + 0.125f * std::sin(5.0f * t), at.z});
        }
    }
}

} // namespace

int main()
{
    platform::gpu::SetRenderDeviceFactory(&RecordingRenderer::MakeDevice);
    Plugins* root = ProgramTree::Start();
    Game* game = Game::Instance();
    ScriptManager* scripts = ScriptManager::Instance();
    SceneManager* scenes = SceneManager::Instance();
    int status = 1;
    if (game && scripts && scenes && ProgramTree::StartScriptRan(root)) {
        scripts->RunNow("gGame.Load('testlevel')", nullptr);
        if (FramesUntil(root, 0.02, [&] { return game->GetState() == GS_GAME; })) {
            const std::vector<Player*> players = ProgramTree::FourPlayers(root, *game, &FarAway);
            std::vector<PickupeableActor*> pickups = MakePickups(*scenes->GetCurrentScene());
            FramesUntil(root, kStep, [&] {
                for (PickupeableActor* pickup : pickups)
                    if (!pickup->m_inScene || !pickup->Resource[0])
                        return false;
                return true;
            });
            for (int f = 0; f < 10; ++f)
                Frame(root, kStep);
            double pickupSeconds = 0.0, plainSeconds = 0.0;
            long allocations = 0;
            int near = 0;
            for (int frame = 0; frame < kFrames; ++frame) {
                g_allocations = 0;
                g_counting = frame > 0;
                auto start = std::chrono::steady_clock::now();
                for (PickupeableActor* pickup : pickups)
                    pickup->Tick();
                pickupSeconds += Seconds(start);
                start = std::chrono::steady_clock::now();
                PlainFrame(pickups, players, float(frame) * float(kStep), near);
                plainSeconds += Seconds(start);
                g_counting = false;
                allocations += g_allocations;
            }
            std::size_t enabled = 0;
            for (PickupeableActor* pickup : pickups)
                enabled += pickup->Enabled && !pickup->Taken ? 1 : 0;
            std::printf("%zu pickups (%zu still offered), %zu players, %d frames of Tick: %.3f ms a frame; the plain "
                        "loop: %.3f ms a frame; allocations after the first frame %ld\n",
                        pickups.size(), enabled, players.size(), kFrames, pickupSeconds * 1e3 / kFrames,
                        plainSeconds * 1e3 / kFrames, allocations);
            status = ReportRatioGoal("pickups / plain", pickupSeconds / plainSeconds, kGoal);
            if (allocations != 0 || pickups.size() != std::size_t(kPickups) || enabled != std::size_t(kPickups) ||
                players.size() != 4u || near != 0)
                status = 1;
        }
    }
    ProgramTree::Stop(root);
    return status;
}
