// Weapons on the sample level: 200 characters holding the sample "Pulse_Rifle" (a skinned model with
// a weapon bone, the rifle's model given an "fx" bone, one weapon effect each), in the program's
// own tree with the game session in play on "testlevel" (driven clock), measured once every weapon
// instance and its shoot sound have loaded, as in play a few frames after arming. One frame of the 200
// weapon instances' Update against 200 base updates of plain transformable instances attached to
// the same characters (their skinned models), each holder marked moved so both do their whole work.
// Prints both times and their ratio (goal: at most 3) and the allocations of the weapon frames
// after the first (none expected; exit code 1 otherwise). Run from the build folder (it reads base/).
#include "bench/DrivenFrames.h"
#include "bench/ProgramTree.h"
#include "bench/AllocationCounter.h"

#include "engine/asset/SkinModelInstance.h"
#include "engine/resource/Entity.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/EntryPoint.h"
#include "engine/runtime/app/Timer.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/StartupRegistration.h"
#include "engine/script/ScriptManager.h"
#include "game/characters/Character.h"
#include "game/combat/WeaponInstance.h"
#include "game/combat/WeaponManager.h"
#include "game/ProgramRegistrations.h"
#include "game/session/Game.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace Tessaly;

namespace {

constexpr int kCharacters = 200;
constexpr int kFrames = 120;
constexpr int kRounds = 5;

using namespace DrivenFrames;

struct Armed {
    Character* holder;
    WeaponInstance* weapon;
    SkinModelInstance* model;
};

// 200 characters with a weapon bone holding the rifle, whose model gets an "fx" bone.
std::vector<Armed> Arm(Plugins* root, Weapon& rifle)
{
    SceneManager* scenes = SceneManager::Instance();
    std::vector<Armed> armed;
    for (int i = 0; i < kCharacters; ++i) {
        Entity* entity = scenes->CreateCharacter("bench/soldier", "Model = 'characters/walker'");
        auto* character = dynamic_cast<Character*>(entity);
        if (!character)
            break;
        character->SetPosition({-28.0f + float(i % 20) * 1.5f, 0.0f, -28.0f + float(i / 20) * 1.5f});
        armed.push_back({character, nullptr, nullptr});
    }
    Frame(root, 1.0 / 60.0);
    for (Armed& each : armed) {
        each.model = each.holder->GetSkinModel();
        if (each.model)
            each.model->SetBone("grip_r", {0.3f, 1.2f, 0.4f}, Quaternion::Identity);
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(&rifle)), each.holder, "Weapon", 0);
        each.weapon = dynamic_cast<WeaponInstance*>(each.holder->Weapon);
        if (auto* weaponModel = dynamic_cast<SkinModelInstance*>(each.holder->WeaponModel))
            weaponModel->SetBone("fx", {0.0f, 0.0f, 0.6f}, Quaternion::Identity);
    }
    return armed;
}

// Every weapon instance and its looping shoot sound loaded, as a few frames of play leave them;
// until then each poll of a loading instance queues its load again.
bool Loaded(const std::vector<Armed>& armed)
{
    for (const Armed& each : armed) {
        const auto* sound = dynamic_cast<const ILoadable*>(each.weapon->ShootSound);
        if (each.weapon->GetLoadingState() != LS_LOADED || (sound && sound->GetLoadingState() != LS_LOADED))
            return false;
    }
    return true;
}

void MarkMoved(const std::vector<Armed>& armed)
{
    for (const Armed& each : armed)
        each.holder->m_pendingChanges = Entity::CHANGE_ALL;
}

} // namespace

int main()
{
    Plugins* root = ProgramTree::Start();
    Game* game = Game::Instance();
    ScriptManager* scripts = ScriptManager::Instance();
    WeaponManager* weapons = WeaponManager::Instance();
    Weapon* rifle = weapons ? weapons->FindWeaponByName("Pulse_Rifle") : nullptr;
    int status = 1;
    if (game && scripts && rifle &&
        FramesUntil(root, 0.001, [&] { return scripts->Evaluate("KILL_COMBO_TIME", nullptr).ToFloat() > 0.0f; })) {
        scripts->RunNow("gGame.Load('testlevel')", nullptr);
        if (FramesUntil(root, 0.02, [&] { return game->GetState() == GS_GAME; })) {
            const std::vector<Armed> armed = Arm(root, *rifle);
            const bool complete = armed.size() == size_t(kCharacters) &&
                                  std::all_of(armed.begin(), armed.end(),
                                              [](const Armed& each) { return each.weapon && each.model; }) &&
                                  FramesUntil(root, 0.001, [&] { return Loaded(armed); });
            double weaponFrame = 1e30, plainFrame = 1e30;
            long allocations = 0;
            long plainAllocations = 0;
            for (int round = 0; round < kRounds && complete; ++round) {
                auto start = std::chrono::steady_clock::now();
                for (int f = 0; f < kFrames; ++f) {
                    MarkMoved(armed);
#ifdef TESSALY_COUNT_ALLOCATIONS
                    g_counting.store(round > 0 || f > 0);
                    const long before = g_allocations.load();
#endif
                    for (const Armed& each : armed)
                        each.weapon->Update();
#ifdef TESSALY_COUNT_ALLOCATIONS
                    g_counting.store(false);
                    allocations += g_allocations.load() - before;
#endif
                }
                weaponFrame = std::min(weaponFrame, Seconds(start) / kFrames);
                start = std::chrono::steady_clock::now();
                for (int f = 0; f < kFrames; ++f) {
                    MarkMoved(armed);
#ifdef TESSALY_COUNT_ALLOCATIONS
                    g_counting.store(true);
#endif
                    for (const Armed& each : armed) {
                        each.model->SetPosition(each.model->Pos);
                        each.model->TransformableEntityResourceInstance::Update();
                    }
#ifdef TESSALY_COUNT_ALLOCATIONS
                    g_counting.store(false);
#endif
                }
                plainFrame = std::min(plainFrame, Seconds(start) / kFrames);
            }
#ifdef TESSALY_COUNT_ALLOCATIONS
            plainAllocations = g_allocations.load() - allocations;
#endif
            // Unarmed, the weapon effects stop within 5 s and leave the scene before the tree ends.
            for (const Armed& each : armed)
                Scriptable::SetAttributeValue(SValue(), each.holder, "Weapon", 0);
            for (int f = 0; f < 6 * 60; ++f)
                Frame(root, 1.0 / 60.0);
            if (complete) {
                std::printf("%zu weapon instances: frame %.3f ms, %zu plain instance updates %.3f ms, ratio %.2f "
                            "(goal 3), allocations after the first frame %ld (plain updates %ld)\n",
                            armed.size(), weaponFrame * 1e3, armed.size(), plainFrame * 1e3,
                            weaponFrame / plainFrame, allocations, plainAllocations);
                std::fflush(stdout);
                status = allocations == 0 ? 0 : 1;
            }
        }
    }
    if (status != 0)
        std::printf("the sample level did not reach play armed, or the weapon frames allocated\n");
    ProgramTree::Stop(root);
    return status;
}
