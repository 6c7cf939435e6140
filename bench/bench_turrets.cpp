// Turrets on the sample level, in the program's own tree on the recording device (driven clock):
// 200 turrets of the local team, each turning toward a target that circles it, for 600 frames of
// their Tick (the character's tick included, their placement markers queued as ground quads and
// emptied every frame, the profiler's frame closed as the program's frame closes it, outside the
// timed work), against the same number of plain characters whose Tick is followed by the
// same turn arithmetic (the signed angle, the step limit and the 45-degree clamp) in a plain loop.
// Prints the ratio last (goal: at most 1.3, a guess); exit code 1 above it or when a frame after
// the first allocates. Run from the build folder (it reads base/).
#include "bench/AllocationCounter.h"
#include "bench/DrivenFrames.h"
#include "bench/ProgramTree.h"
#include "bench/RatioGoal.h"
#include "bench/RecordingRenderer.h"

#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Profiler.h"
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/script/ScriptManager.h"
#include "game/actions/ActionMotion.h"
#include "game/characters/Turret.h"
#include "game/players/PlayerSlot.h"
#include "game/session/Game.h"
#include "game/world/GroundMesh.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace Tessaly;
using namespace DrivenFrames;

namespace {

constexpr int kTurrets = 200;
const int kFrames = BenchShort::Count(600, 10);
constexpr double kStep = 1.0 / 60.0;
constexpr float kGoal = 1.3f;

// The heading toward the target circling `index` at frame `frame`, one turn every 10 s.
float TargetHeading(int index, int frame)
{
    return std::fmod(float(index) * 7.0f + float(frame) * 0.6f, 360.0f);
}

// The turn a turret makes in one step, computed in place: the signed angle to the facing, 0.4 of
// it within the step limit, and the result kept within 45 degrees of the placement.
float PlainTurn(float heading, float target, float turnRate, float dt)
{
    float angle = std::fmod(target - heading + 540.0f, 360.0f) - 180.0f;
    angle *= 0.4f;
    if (angle * angle <= 0.010000001f)
        return heading;
    const float limit = std::copysign(turnRate * dt, angle);
    float next = heading + (std::fabs(angle) < std::fabs(limit) ? angle : limit);
    const float diff = std::fmod(0.0f - next + 540.0f, 360.0f) - 180.0f;
    if (diff > 45.0f)
        next = -45.0f;
    else if (diff < -45.0f)
        next = 45.0f;
    return next;
}

template <typename T>
std::vector<T*> Make(SceneManager& scenes, const char* type, int32_t team)
{
    std::vector<T*> made;
    for (int i = 0; i < kTurrets; ++i) {
        Entity* entity = std::string(type) == "Turret" ? scenes.CreateTurret("bench/turret", "")
                                                       : scenes.CreateCharacter("bench/plain", "");
        auto* character = dynamic_cast<T*>(entity);
        if (!character)
            break;
        character->SetPosition({-28.0f + float(i % 20) * 3.0f, 0.0f, -28.0f + float(i / 20) * 3.0f});
        character->TeamID = team;
        made.push_back(character);
    }
    return made;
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
            const int32_t team = game->GetSlot(game->GetLocalSlotIndex()).team;
            std::vector<Turret*> turrets = Make<Turret>(*scenes, "Turret", team);
            std::vector<Character*> plain = Make<Character>(*scenes, "Character", team);
            for (int f = 0; f < 10; ++f)
                Frame(root, kStep);
            std::vector<float> headings(plain.size(), 0.0f);
            double turretSeconds = 0.0, plainSeconds = 0.0;
            long allocations = 0;
            for (int frame = 0; frame < kFrames; ++frame) {
                g_allocations = 0;
                g_counting = frame > 0;
                auto start = std::chrono::steady_clock::now();
                for (std::size_t i = 0; i < turrets.size(); ++i) {
                    turrets[i]->GetActionSet().m_facingDirection =
                        Actions::HeadingDirection(TargetHeading(int(i), frame));
                    turrets[i]->Tick();
                }
                GroundMesh::ClearBatches();
                turretSeconds += Seconds(start);
                start = std::chrono::steady_clock::now();
                for (Character* character : plain)
                    character->Tick();
                for (std::size_t i = 0; i < plain.size(); ++i) {
                    headings[i] = PlainTurn(headings[i], TargetHeading(int(i), frame), plain[i]->TurnRate, float(kStep));
                    Quaternion rotation;
                    Quaternion::FromEuler(headings[i], 0.0f, 0.0f, rotation);
                    plain[i]->SetRotation(rotation);
                }
                plainSeconds += Seconds(start);
                // The program's frame ends with the profiler's, which empties the samples the ticks
                // took; left open over the 600 frames they would pile up and grow its buffer.
                if (Profiler* profiler = Profiler::Instance())
                    profiler->Update();
                g_counting = false;
                allocations += g_allocations;
            }
            float farthest = 0.0f;
            for (Turret* turret : turrets) {
                float heading = turret->GetHeading();
                if (heading > 180.0f)
                    heading -= 360.0f;
                farthest = std::max(farthest, std::fabs(heading));
            }
            std::printf("%zu turrets, %d frames of Tick: %.3f ms a frame; plain characters with the turn in a "
                        "loop: %.3f ms a frame; widest turn %.1f degrees; allocations after the first frame %ld\n",
                        turrets.size(), kFrames, turretSeconds * 1e3 / kFrames, plainSeconds * 1e3 / kFrames,
                        double(farthest), allocations);
            status = ReportRatioGoal("turrets / plain", turretSeconds / plainSeconds, kGoal);
            if (allocations != 0 || turrets.size() != std::size_t(kTurrets) || farthest > 45.01f)
                status = 1;
        }
    }
    ProgramTree::Stop(root);
    return status;
}
