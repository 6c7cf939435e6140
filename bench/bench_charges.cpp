// Charges on the sample level: 1,000 invulnerable creatures with their planar bodies on a 32 x 32
// grid one unit apart, 50 of them charging (mode 2, two animations, 1.5 units wide: three rays a
// frame) for 600 frames, half through table A's handler and half through the bosses', in the
// program's own tree in play on "testlevel". Against a plain loop making the same three
// RaycastMulti2D calls per charger and frame, merging the serials and looking each up in a sorted
// array. Prints both frames and, last, their ratio (goal: at most 1.3, a guess; exit code 1 above
// it). Run from the build folder (it reads base/).
#include "bench/DrivenFrames.h"
#include "bench/ProgramTree.h"
#include "bench/RatioGoal.h"
#include "engine/physics/PhysicManager.h"
#include "engine/resource/SceneManager.h"
#include "engine/script/ScriptManager.h"
#include "game/actions/ActionData.h"
#include "game/actions/ActionHandlers.h"
#include "game/actions/ActionSet.h"
#include "game/actions/ActionsManager.h"
#include "game/characters/Character.h"
#include "game/session/Game.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace Tessaly;
using namespace DrivenFrames;

namespace {

constexpr int kGrid = 32;
constexpr int kCreatures = 1000;
constexpr int kChargers = 50;
const int kFrames = BenchShort::Count(600, 10);
const int kRounds = BenchShort::Count(3, 1);
constexpr float kWidth = 1.5f;
constexpr int kRayGroup = 32;
constexpr int kRayMask = 0xffff;
constexpr double kGoal = 1.3;

Vector3 GridPoint(int i)
{
    return {-28.0f + float(i % kGrid), 0.0f, -28.0f + float(i / kGrid)};
}

// The creatures on their grid points, invulnerable and without AI; empty unless every one has
// entered the scene.
std::vector<Character*> MakeCreatures(Plugins* root)
{
    SceneManager* scenes = SceneManager::Instance();
    std::vector<Character*> creatures;
    for (int i = 0; i < kCreatures; ++i) {
        const std::string script = "Model = 'characters/walker'; AIType = 'None'; Invulnerable = true; NetworkID = " +
                                   std::to_string(1000 + i);
        auto* creature = dynamic_cast<Character*>(scenes->CreateCharacter("bench/charger", script.c_str()));
        if (!creature)
            return {};
        creature->SetPosition(GridPoint(i));
        creatures.push_back(creature);
    }
    const bool entered = FramesUntil(root, 1.0 / 60.0, [&] {
        return std::all_of(creatures.begin(), creatures.end(), [](Character* c) { return c->m_inScene; });
    });
    // A few frames more for the bodies to settle where the creatures stand.
    for (int f = 0; f < 30; ++f)
        Frame(root, 1.0 / 60.0);
    return entered ? creatures : std::vector<Character*>{};
}

// The chargers' rushes through the two handlers, one update each.
void HandlerFrame(const std::vector<Character*>& chargers, std::vector<Actions::Action>& charges)
{
    for (std::size_t i = 0; i < chargers.size(); ++i) {
        Actions::ActionSet& set = chargers[i]->GetActionSet();
        if (i % 2 == 0)
            Actions::ChargeAction(set, charges[i]);
        else
            Actions::BossChargeAction(set, charges[i]);
    }
}

// The same rays per charger, the serials merged and each looked up in the sorted array; answers
// how many were found.
long PlainFrame(PhysicManager& physics, const std::vector<Character*>& chargers, const std::vector<uint32_t>& sorted)
{
    long found = 0;
    std::vector<uint32_t> merged;
    for (Character* charger : chargers) {
        const Vector2 f = charger->m_forward;
        const Vector2 from{charger->Pos.x, charger->Pos.z};
        const Vector2 to{from.x + f.x * kWidth, from.y + f.y * kWidth};
        const Vector2 side{f.y * kWidth * 0.5f, -f.x * kWidth * 0.5f};
        const Vector2 left{from.x + side.x, from.y + side.y};
        const Vector2 right{from.x - side.x, from.y - side.y};
        merged = physics.RaycastMulti2D(from, to, kRayGroup, kRayMask, charger);
        for (const Vector2& start : {left, right})
            for (uint32_t serial : physics.RaycastMulti2D(start, to, kRayGroup, kRayMask, charger))
                if (std::find(merged.begin(), merged.end(), serial) == merged.end())
                    merged.push_back(serial);
        for (uint32_t serial : merged)
            found += std::binary_search(sorted.begin(), sorted.end(), serial) ? 1 : 0;
    }
    return found;
}

int Measure(const std::vector<Character*>& creatures)
{
    PhysicManager* physics = PhysicManager::Instance();
    Actions::ActionsManager* actions = Actions::ActionsManager::Instance();
    Actions::ActionData* data = actions ? actions->GetActionData(5, Actions::ACTION_CHARGE) : nullptr;
    // The sample's charge of two animations, in mode 2: every charger goes on through what it meets.
    if (!physics || !data || data->GetAnimationCount() != 2)
        ProgramTree::Fail("no physics manager or no charge of two animations");
    data->SetParam(2, 2.0f);
    std::vector<Character*> chargers;
    std::vector<uint32_t> sorted;
    for (int i = 0; i < kCreatures; ++i) {
        sorted.push_back(creatures[std::size_t(i)]->GetSerial());
        if (i % (kCreatures / kChargers) == 7) {
            // Wide for the rays only: its body keeps its size.
            creatures[std::size_t(i)]->CharSize.x = kWidth;
            chargers.push_back(creatures[std::size_t(i)]);
        }
    }
    std::sort(sorted.begin(), sorted.end());
    // Rushes that never end: the handlers are called without the action set's clock.
    std::vector<Actions::Action> charges(chargers.size());
    for (Actions::Action& charge : charges) {
        charge.m_data = data;
        charge.m_state = Actions::STATE_ACTIVE;
        charge.m_duration = 1e9f;
    }
    double handler = 1e30, plain = 1e30;
    long found = 0;
    for (int round = 0; round < kRounds; ++round) {
        HandlerFrame(chargers, charges);  // the first frame makes the hit sets
        auto start = std::chrono::steady_clock::now();
        for (int f = 1; f < kFrames; ++f)
            HandlerFrame(chargers, charges);
        handler = std::min(handler, Seconds(start) / (kFrames - 1));
        start = std::chrono::steady_clock::now();
        for (int f = 1; f < kFrames; ++f)
            found = PlainFrame(*physics, chargers, sorted);
        plain = std::min(plain, Seconds(start) / (kFrames - 1));
    }
    for (Actions::Action& charge : charges)
        charge.m_owned.Release();
    std::printf("%d creatures, %d charging with three rays: handlers' frame %.3f ms, plain loop %.3f ms "
                "(%ld serials met a frame)\n",
                kCreatures, kChargers, handler * 1e3, plain * 1e3, found);
    if (found == 0)
        ProgramTree::Fail("the rays met no creature");
    return ReportRatioGoal("charge handlers' frame / plain loop", handler / plain, kGoal);
}

} // namespace

int main()
{
    Plugins* root = ProgramTree::Start();
    Game* game = Game::Instance();
    ScriptManager* scripts = ScriptManager::Instance();
    int status = 1;
    bool played = false;
    if (game && scripts && ProgramTree::StartScriptRan(root)) {
        scripts->RunNow("gGame.GameMode = 0; gGame.Load('testlevel')", nullptr);
        std::vector<Character*> creatures;
        if (FramesUntil(root, 0.02, [&] { return game->GetState() == GS_GAME; }))
            creatures = MakeCreatures(root);
        if (creatures.size() == std::size_t(kCreatures)) {
            played = true;
            status = Measure(creatures);
        }
    }
    if (!played)
        std::printf("the sample level did not reach play with 1,000 creatures\n");
    ProgramTree::Stop(root);
    return status;
}
