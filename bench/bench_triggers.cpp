// Area triggers in play on the sample level, in the program's own tree (driven clock): one frame of
// 200 enabled area triggers (half round, half square, turned and scaled) counting four players and
// 20 triggers each watching a spawner of 50 creatures, against a plain loop that inverts the same
// world matrices and runs the same point tests over arrays. Prints both times, the allocations of
// the frames after the first (none expected) and the ratio last (goal: at most 2; exit code 1 above
// it or when a frame after the first allocates). Run from the build folder (it reads base/).
#include "bench/AllocationCounter.h"
#include "bench/DrivenFrames.h"
#include "bench/ProgramTree.h"
#include "bench/RatioGoal.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/script/ScriptManager.h"
#include "game/characters/Character.h"
#include "game/mapobjects/AreaTrigger.h"
#include "game/mapobjects/CreatureSpawner.h"
#include "game/players/Player.h"
#include "game/players/PlayerSlot.h"
#include "game/session/Game.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace Tessaly;
using namespace DrivenFrames;

namespace {

constexpr int kPlayerTriggers = 200;
constexpr int kSpawnerTriggers = 20;
constexpr int kCreaturesPerSpawner = 50;
constexpr int kPlayers = 4;
const int kFrames = BenchShort::Count(200, 10);
const int kRounds = BenchShort::Count(5, 1);
constexpr double kGoal = 2.0;

// A point of a 20 x 20 grid 3 units apart around the origin.
Vector3 TriggerPoint(int i)
{
    return {-30.0f + float(i % 20) * 3.0f, 0.0f, -30.0f + float(i / 20) * 3.0f};
}

// The players stand among the triggers.
Vector3 PlayerPlace(int slot)
{
    return TriggerPoint(slot * 37 + 5);
}

AreaTrigger* NewTrigger(Scene& scene, int i, const Vector3& position)
{
    auto* trigger = dynamic_cast<AreaTrigger*>(Plugins::CreateByTypeKey("AreaTrigger"));
    if (!trigger)
        return nullptr;
    trigger->SetName(EngineString(("bench/trigger" + std::to_string(i)).c_str()));
    trigger->FormType = uint32_t(i % 2);
    trigger->Radius = 2.5f;
    trigger->AreaSize = 16.0f;
    trigger->ConditionToCheck = 0;
    trigger->SetPosition(position);
    trigger->SetScale({1.0f + float(i % 3) * 0.5f, 1.0f, 1.0f});
    Quaternion rotation;
    Quaternion::FromEuler(float(i * 7 % 360), 0.0f, 0.0f, rotation);
    trigger->SetRotation(rotation);
    Scriptable::SetAttributeValue(SValue(true), trigger, "Enabled", 0);
    scene.AddObject(trigger);
    return trigger;
}

// The triggers: 200 counting players, then 20 each watching its own spawner of 50 creatures
// standing around it; empty when any could not be made.
std::vector<AreaTrigger*> MakeTriggers(Plugins* root, Scene& scene)
{
    std::vector<AreaTrigger*> triggers;
    for (int i = 0; i < kPlayerTriggers; ++i)
        if (AreaTrigger* trigger = NewTrigger(scene, i, TriggerPoint(i)))
            triggers.push_back(trigger);
    for (int s = 0; s < kSpawnerTriggers; ++s) {
        auto* spawner = dynamic_cast<CreatureSpawner*>(Plugins::CreateByTypeKey("CreatureSpawner"));
        if (!spawner)
            return {};
        const Vector3 centre{-30.0f + float(s) * 3.0f, 0.0f, 40.0f};
        spawner->SetName(EngineString(("bench/spawner" + std::to_string(s)).c_str()));
        spawner->SetPosition(centre);
        scene.AddObject(spawner);
        Frame(root, 0.02);
        for (int c = 0; c < kCreaturesPerSpawner; ++c)
            if (Character* creature = spawner->SpawnCreatureAt(centre))
                creature->SetPosition({centre.x + float(c % 7) * 0.5f - 1.5f, 0.0f, centre.z + float(c / 7) * 0.5f - 1.5f});
        if (spawner->GetLiveCreatures().size() != size_t(kCreaturesPerSpawner))
            return {};
        AreaTrigger* trigger = NewTrigger(scene, kPlayerTriggers + s, centre);
        if (!trigger)
            return {};
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(spawner)), trigger, "Spawner", 0);
        triggers.push_back(trigger);
    }
    if (triggers.size() != size_t(kPlayerTriggers + kSpawnerTriggers))
        return {};
    for (int f = 0; f < 5; ++f)
        Frame(root, 0.02);
    return triggers;
}

// The arrays the plain loop reads: each trigger's world matrix, form and sizes, and the points.
struct PlainScene {
    std::vector<Matrix4> matrices;
    std::vector<uint32_t> forms;
    std::vector<float> radii, sizes;
    std::vector<std::vector<Vector3>> points;
};

PlainScene CopyScene(const std::vector<AreaTrigger*>& triggers, const std::vector<Player*>& players)
{
    PlainScene plain;
    std::vector<Vector3> playerPoints;
    for (const Player* player : players)
        playerPoints.push_back(player->Pos);
    for (AreaTrigger* trigger : triggers) {
        plain.matrices.push_back(trigger->m_worldMatrix);
        plain.forms.push_back(trigger->FormType);
        plain.radii.push_back(trigger->Radius);
        plain.sizes.push_back(trigger->AreaSize);
        std::vector<Vector3> points = playerPoints;
        if (auto* spawner = dynamic_cast<CreatureSpawner*>(trigger->GetBoundSpawner())) {
            points.clear();
            for (const Character* creature : spawner->GetLiveCreatures())
                points.push_back(creature->Pos);
        }
        plain.points.push_back(points);
    }
    return plain;
}

// The same inversions and point tests over arrays; the count inside, so that nothing is dropped.
long PlainFrame(const PlainScene& plain)
{
    long inside = 0;
    for (std::size_t t = 0; t < plain.matrices.size(); ++t) {
        Matrix4 inverse;
        inverse.SetInverse(plain.matrices[t]);
        const float radius2 = plain.radii[t] * plain.radii[t];
        for (const Vector3& point : plain.points[t]) {
            Vector3 local;
            Matrix4::TransformPoint(inverse, point, local);
            if (plain.forms[t] == 0)
                inside += radius2 > local.x * local.x + local.y * local.y + local.z * local.z;
            else
                inside += plain.sizes[t] > 4.0f * local.x * local.x && plain.sizes[t] > 4.0f * local.z * local.z;
        }
    }
    return inside;
}

void TriggerFrame(const std::vector<AreaTrigger*>& triggers)
{
    for (AreaTrigger* trigger : triggers)
        trigger->CheckCondition();
}

template <typename Work>
double FastestFrame(Work work)
{
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < kFrames; ++f)
            work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kFrames);
    }
    return best;
}

} // namespace

int main()
{
    Plugins* root = ProgramTree::Start();
    Game* game = Game::Instance();
    ScriptManager* scripts = ScriptManager::Instance();
    int status = 1;
    bool played = false;
    if (game && scripts &&
        FramesUntil(root, 0.001, [&] { return scripts->Evaluate("KILL_COMBO_TIME", nullptr).ToFloat() > 0.0f; })) {
        scripts->RunNow("gGame.GameMode = 0; gGame.Load('testlevel')", nullptr);
        std::vector<Player*> players;
        std::vector<AreaTrigger*> triggers;
        if (FramesUntil(root, 0.02, [&] { return game->GetState() == GS_GAME; }))
            players = ProgramTree::FourPlayers(root, *game, &PlayerPlace);
        if (players.size() == size_t(kPlayers) && SceneManager::Instance()->GetCurrentScene())
            triggers = MakeTriggers(root, *SceneManager::Instance()->GetCurrentScene());
        if (!triggers.empty()) {
            played = true;
            const PlainScene plain = CopyScene(triggers, players);
            TriggerFrame(triggers);  // the first frame may allocate
            long allocations = 0;
#ifdef TESSALY_COUNT_ALLOCATIONS
            g_allocations.store(0);
            g_counting.store(true);
#endif
            const double triggerFrame = FastestFrame([&] { TriggerFrame(triggers); });
#ifdef TESSALY_COUNT_ALLOCATIONS
            g_counting.store(false);
            allocations = g_allocations.load();
#endif
            volatile long sink = 0;
            const double plainFrame = FastestFrame([&] { sink = sink + PlainFrame(plain); });
            int activated = 0;
            for (const AreaTrigger* trigger : triggers)
                activated += trigger->IsActivated() ? 1 : 0;
            std::printf("%d player triggers over %d players and %d spawner triggers over %d creatures each (%d "
                        "activated): trigger frame %.1f us, plain loop %.1f us; allocations in the frames after the "
                        "first: %ld\n",
                        kPlayerTriggers, kPlayers, kSpawnerTriggers, kCreaturesPerSpawner, activated,
                        triggerFrame * 1e6, plainFrame * 1e6, allocations);
            status = ReportRatioGoal("Area trigger frame / plain inversions and point tests", triggerFrame / plainFrame,
                                     kGoal);
            if (allocations != 0)
                status = 1;
        }
    }
    if (!played)
        std::printf("the sample level did not reach play with four players, the triggers and their creatures\n");
    ProgramTree::Stop(root);
    return status;
}
