// Run-time spawning on the sample level, in the program's own tree with the game session in play on
// "testlevel" (driven clock). (a) 200 creatures through Game::SpawnCreatureOrTurret against 200
// SceneManager::CreateCharacter calls with the same setup text; (b) "CharactersRunScript" over 500
// registered characters against a plain loop of IScriptRunner::RunTextFor over the same characters.
// Prints the best round's times and both ratios. Run from the build folder (it reads base/).
#include "bench/DrivenFrames.h"
#include "bench/ProgramTree.h"
#include "engine/resource/Entity.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/text/Format.h"
#include "engine/script/ScriptManager.h"
#include "game/characters/Character.h"
#include "game/session/Game.h"

#include "bench/BenchShort.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace Tessaly;

namespace {

constexpr int kSpawns = 200;
constexpr int kRunCharacters = 500;
const int kRounds = BenchShort::Count(5, 1);
constexpr const char* kRunText = "local n = this.NetworkID";

using namespace DrivenFrames;

float SpawnX(int i)
{
    return -28.0f + float(i % 20) * 1.5f;
}

float SpawnZ(int i)
{
    return -28.0f + float(i / 20 % 20) * 1.5f;
}

// Every entity of the list leaves the scene; frames until the scene has let them go.
void RemoveAll(Plugins* root, std::vector<Entity*>& made)
{
    SceneManager* scenes = SceneManager::Instance();
    for (Entity* entity : made)
        scenes->Remove(entity);
    made.clear();
    Frame(root, 1.0 / 60.0);
    Frame(root, 1.0 / 60.0);
}

} // namespace

int main()
{
    Plugins* root = ProgramTree::Start();
    Game* game = Game::Instance();
    ScriptManager* scripts = ScriptManager::Instance();
    int status = 1;
    if (game && scripts &&
        FramesUntil(root, 0.001, [&] { return scripts->Evaluate("KILL_COMBO_TIME", nullptr).ToFloat() > 0.0f; })) {
        scripts->RunNow("gGame.Load('testlevel')", nullptr);
        if (FramesUntil(root, 0.02, [&] { return game->GetState() == GS_GAME; })) {
            SceneManager* scenes = SceneManager::Instance();
            double spawn = 1e30, create = 1e30;
            std::vector<Entity*> made;
            for (int round = 0; round < kRounds; ++round) {
                auto start = std::chrono::steady_clock::now();
                for (int i = 0; i < kSpawns; ++i)
                    made.push_back(game->SpawnCreatureOrTurret(SpawnX(i), SpawnZ(i), 0.0f, 5, 0, 0));
                spawn = std::min(spawn, Seconds(start));
                RemoveAll(root, made);
                start = std::chrono::steady_clock::now();
                for (int i = 0; i < kSpawns; ++i) {
                    const std::string setup =
                        Format("Pos = Vector3(%g,%g,%g);CreatureType = %i;", SpawnX(i), 0.0f, SpawnZ(i), 5);
                    made.push_back(scenes->CreateCharacter(Format("ZTemp/creature_%i", i), setup.c_str()));
                }
                create = std::min(create, Seconds(start));
                RemoveAll(root, made);
            }
            std::vector<Character*> characters;
            for (int i = 0; i < kRunCharacters; ++i)
                characters.push_back(game->SpawnCreatureOrTurret(SpawnX(i), SpawnZ(i), 0.0f, 5, 0, 0));
            Frame(root, 1.0 / 60.0);
            double walk = 1e30, plain = 1e30;
            IScriptRunner* runner = GetScriptRunner();
            for (int round = 0; round < kRounds; ++round) {
                auto start = std::chrono::steady_clock::now();
                game->CharactersRunScript(kRunText);
                walk = std::min(walk, Seconds(start));
                start = std::chrono::steady_clock::now();
                for (Character* character : characters)
                    runner->RunTextFor(kRunText, character);
                plain = std::min(plain, Seconds(start));
            }
            std::printf("%d SpawnCreatureOrTurret %.3f ms, %d CreateCharacter %.3f ms, ratio %.2f\n", kSpawns,
                        spawn * 1e3, kSpawns, create * 1e3, spawn / create);
            std::printf("CharactersRunScript over %zu characters %.3f ms, plain RunTextFor loop %.3f ms, ratio %.2f\n",
                        game->GetCharacters().size(), walk * 1e3, plain * 1e3, walk / plain);
            status = 0;
        }
    }
    if (status != 0)
        std::printf("the sample level did not reach play\n");
    ProgramTree::Stop(root);
    return status;
}
