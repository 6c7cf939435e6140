// Characters on the sample level: 200 walking characters with two attached entities each, in the
// program's own tree with the game session in play on "testlevel" (driven clock, 1/60 s frames).
// One frame (the whole update: physics, the scene with every character's tick, movement and
// attachment pass) against a frame of 200 bare UpdateCharacterMovement calls on the same
// characters. Prints both times and their ratio. Run from the build folder (it reads base/).
#include "bench/DrivenFrames.h"
#include "bench/ProgramTree.h"
#include "bench/WalkingCharacters.h"
#include "engine/resource/Entity.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/EntryPoint.h"
#include "engine/runtime/app/Timer.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/StartupRegistration.h"
#include "engine/script/ScriptManager.h"
#include "game/characters/Character.h"
#include "game/ProgramRegistrations.h"
#include "game/session/Game.h"
#include "game/world/Map.h"

#include "bench/BenchShort.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Tessaly;

namespace {

constexpr int kCharacters = 200;
const int kFrames = BenchShort::Count(120, 10);
const int kRounds = BenchShort::Count(5, 1);

using namespace DrivenFrames;

} // namespace

int main()
{
    Plugins* root = ProgramTree::Start();
    Game* game = Game::Instance();
    ScriptManager* scripts = ScriptManager::Instance();
    int status = 1;
    if (game && scripts && ProgramTree::StartScriptRan(root)) {
        scripts->RunNow("gGame.Load('testlevel')", nullptr);
        if (FramesUntil(root, 0.02, [&] { return game->GetState() == GS_GAME; })) {
            SceneManager* scenes = SceneManager::Instance();
            std::vector<Character*> characters;
            for (int i = 0; i < kCharacters; ++i) {
                const float x = -28.0f + float(i % 20) * 1.5f;
                const float z = -28.0f + float(i / 20) * 1.5f;
                Entity* entity = scenes->CreateCharacter("bench/walker", "Model = 'characters/walker'");
                auto* character = dynamic_cast<Character*>(entity);
                if (!character)
                    break;
                character->SetPosition({x, 0.0f, z});
                characters.push_back(character);
            }
            Frame(root, 1.0 / 60.0);
            for (Character* character : characters) {
                for (int a = 0; a < 2; ++a) {
                    // In the scene, which deletes it; the attachment holds a reference of its own.
                    Entity* attached = scenes->CreateActor("bench/lamp", "");
                    character->AttachToBone({0.0f, 1.0f + float(a), 0.0f}, attached, character, "",
                                            Quaternion::Identity, false);
                }
            }
            double frame = 1e30, bare = 1e30;
            Map* map = Map::GetCurrentMap();
            for (int round = 0; round < kRounds; ++round) {
                auto start = std::chrono::steady_clock::now();
                for (int f = 0; f < kFrames; ++f) {
                    WalkingCharacters::Drive(characters);
                    Frame(root, 1.0 / 60.0);
                }
                frame = std::min(frame, Seconds(start) / kFrames);
                start = std::chrono::steady_clock::now();
                for (int f = 0; f < kFrames; ++f)
                    for (Character* character : characters)
                        character->SetPosition(Map::UpdateCharacterMovement(map, character, {1.0f, 0.0f},
                                                                            character->m_modelOffset.y));
                bare = std::min(bare, Seconds(start) / kFrames);
            }
            std::printf("%zu walking characters with 2 attachments each: frame %.3f ms, %zu bare "
                        "UpdateCharacterMovement calls %.3f ms, ratio %.2f\n",
                        characters.size(), frame * 1e3, characters.size(), bare * 1e3, frame / bare);
            status = characters.size() == size_t(kCharacters) ? 0 : 1;
        }
    }
    if (status != 0)
        std::printf("the sample level did not reach play\n");
    ProgramTree::Stop(root);
    return status;
}
