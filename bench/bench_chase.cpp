// The AI chase on the sample level: 200 creatures of AIType "Melee - Walking" follow paths toward
// four players in the program's own tree with the game session in play on "testlevel" (driven
// clock, 1/60 s frames). The main-thread time of the AI manager's Update per frame (its profiler
// samples) against the same 200 characters' walking frame with the AI switched off (the frame
// bench_characters times, without its attachments). Prints both times and the ratio last (goal: at most 0.3; exit code 1
// above it). Run from the build folder (it reads base/).
#include "bench/DrivenFrames.h"
#include "bench/ProgramTree.h"
#include "bench/RatioGoal.h"
#include "bench/WalkingCharacters.h"
#include "engine/resource/Entity.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Profiler.h"
#include "engine/script/ScriptManager.h"
#include "game/ai/AIController.h"
#include "game/ai/AIManager.h"
#include "game/ai/IBehavior.h"
#include "game/ai/PathRequest.h"
#include "game/characters/Character.h"
#include "game/players/Player.h"
#include "game/players/PlayerSlot.h"
#include "game/session/Game.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace Tessaly;

namespace {

constexpr int kCreatures = 200;
constexpr int kPlayers = 4;
const int kFrames = BenchShort::Count(120, 10);
const int kRounds = BenchShort::Count(5, 1);
constexpr double kFrameSeconds = 1.0 / 60.0;
constexpr double kGoal = 0.3;

using namespace DrivenFrames;

Vector3 GridPoint(int i)
{
    return {-28.0f + float(i % 20) * 1.5f, 0.0f, -28.0f + float(i / 20) * 1.5f};
}

// The players stand in a row 18 to 33 units north of the creatures' grid, out of harm's way.
Vector3 PlayerPlace(int slot)
{
    return {-26.0f + float(slot) * 8.0f, 0.0f, 4.0f};
}

// The creatures on their grid points, once every one has its AI controller; empty otherwise.
std::vector<Character*> MakeCreatures(Plugins* root)
{
    SceneManager* scenes = SceneManager::Instance();
    std::vector<Character*> creatures;
    for (int i = 0; i < kCreatures; ++i) {
        const std::string script =
            "Model = 'characters/walker'; AIType = 'Melee - Walking'; NetworkID = " + std::to_string(1000 + i);
        auto* creature = dynamic_cast<Character*>(scenes->CreateCharacter("bench/chaser", script.c_str()));
        if (!creature)
            return {};
        creature->SetPosition(GridPoint(i));
        creatures.push_back(creature);
    }
    const bool registered = FramesUntil(root, kFrameSeconds, [&] {
        return std::all_of(creatures.begin(), creatures.end(), [](Character* c) { return c->m_aiController; });
    });
    return registered ? creatures : std::vector<Character*>{};
}

// The walking frame: every creature asked to walk along +x, the whole tree updated; the fastest
// round's mean.
double WalkingFrame(Plugins* root, const std::vector<Character*>& creatures)
{
    double frame = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < kFrames; ++f) {
            WalkingCharacters::Drive(creatures);
            Frame(root, kFrameSeconds);
        }
        frame = std::min(frame, Seconds(start) / kFrames);
    }
    return frame;
}

int CountAttackingMelee(const std::vector<Character*>& creatures)
{
    int count = 0;
    for (Character* creature : creatures) {
        const IBehavior* top = creature->m_aiController ? creature->m_aiController->GetTopBehavior() : nullptr;
        count += top && top->GetName() == "AttackMelee" ? 1 : 0;
    }
    return count;
}

// Creatures whose path request holds a solved, usable path.
int CountWithPaths(const std::vector<Character*>& creatures)
{
    int count = 0;
    for (Character* creature : creatures) {
        const PathRequest* request = creature->m_aiController ? creature->m_aiController->GetPathRequest() : nullptr;
        count += request && request->solveTime > 0 && !request->unusable && request->stepCount > 0 ? 1 : 0;
    }
    return count;
}

// The AI manager's Update in seconds per frame over the last `frames` closed profiler frames.
double ManagerUpdateSeconds(uint32_t frames)
{
    const uint64_t key = uint64_t(uint32_t(Profiler::RegisterSampleName("AIManager::Update"))) << 32 |
                         uint32_t(Profiler::RegisterSampleName(""));
    int64_t total = 0;
    int32_t count = 0;
    for (const Profiler::Table& table : Profiler::Range(0, frames - 1)) {
        const auto found = table.find(key);
        if (found != table.end()) {
            total += found->second.total;
            count += found->second.count;
        }
    }
    return count > 0 ? double(total) / double(count) / double(Profiler::kTicksPerSecond) : 0.0;
}

void BackToTheGrid(const std::vector<Character*>& creatures)
{
    for (size_t i = 0; i < creatures.size(); ++i)
        creatures[i]->SetPosition(GridPoint(int(i)));
}

// The chase: rounds of two seconds, each from the creatures' grid points so that they spend it
// following paths; the fastest round's mean main-thread Update of the AI manager.
double ChaseUpdate(Plugins* root, const std::vector<Character*>& creatures)
{
    Profiler::Instance()->SetShown(true);
    double update = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        BackToTheGrid(creatures);
        for (int f = 0; f < kFrames; ++f)
            Frame(root, kFrameSeconds);
        update = std::min(update, ManagerUpdateSeconds(kFrames));
    }
    Profiler::Instance()->SetShown(false);
    return update;
}

} // namespace

int main()
{
    Plugins* root = ProgramTree::Start();
    Game* game = Game::Instance();
    ScriptManager* scripts = ScriptManager::Instance();
    AIManager* ai = AIManager::Instance();
    int status = 1;
    bool played = false;
    if (game && scripts && ai && Profiler::Instance() && ProgramTree::StartScriptRan(root)) {
        scripts->RunNow("gGame.GameMode = 0; gGame.Load('testlevel')", nullptr);
        std::vector<Player*> players;
        std::vector<Character*> creatures;
        if (FramesUntil(root, 0.02, [&] { return game->GetState() == GS_GAME; }))
            players = ProgramTree::FourPlayers(root, *game, &PlayerPlace);
        if (players.size() == size_t(kPlayers))
            creatures = MakeCreatures(root);
        if (creatures.size() == size_t(kCreatures)) {
            played = true;
            ai->Enabled = false;
            const double walking = WalkingFrame(root, creatures);
            ai->Enabled = true;
            // A second for every creature to find a player and take up the chase.
            BackToTheGrid(creatures);
            for (int f = 0; f < 60; ++f)
                Frame(root, kFrameSeconds);
            const int before = CountAttackingMelee(creatures);
            const double update = ChaseUpdate(root, creatures);
            const int after = CountAttackingMelee(creatures);
            std::printf("%d creatures chasing %d players (in \"AttackMelee\": %d before, %d after; %d with a "
                        "path): AI manager Update %.3f ms; their walking frame without AI %.3f ms\n",
                        kCreatures, kPlayers, before, after, CountWithPaths(creatures), update * 1e3,
                        walking * 1e3);
            status = ReportRatioGoal("AI manager Update / walking frame, 200 chasing creatures", update / walking,
                                     kGoal);
        }
    }
    if (!played)
        std::printf("the sample level did not reach play with four players and 200 creatures\n");
    ProgramTree::Stop(root);
    return status;
}
