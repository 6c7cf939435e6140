// Weapons on the sample level: 200 characters holding the sample "Pulse_Rifle" (a skinned model with
// a weapon bone, the rifle's model given an "fx" bone, one weapon effect each; the skinned models are
// the tests' recording ones, which keep the bones they are given without animating), in the program's
// own tree with the game session in play on "testlevel" (driven clock), measured once every weapon
// instance and its shoot sound have loaded, as in play a few frames after arming. One frame of the 200
// weapon instances' Update against the work its update order requires, done plainly for each
// weapon: two plain TransformableEntityResourceInstance::Update calls (the holder's skinned model
// and the weapon model, each marked moved), one plain update of the nested shoot sound instance
// and one muzzle sample. Measured twice: with each holder marked moved (both sides do their whole
// work although nothing moved) and with holders that really move and turn every frame. Prints both
// times and their ratio for each (goal: at most 2) and the allocations of the weapon frames after
// the first (none expected); exit code 1 above either goal or when a weapon frame allocates. Run
// from the build folder (it reads base/).
#include "bench/DrivenFrames.h"
#include "bench/ProgramTree.h"
#include "bench/AllocationCounter.h"
#include "bench/RatioGoal.h"

#include "tests/support/RecordingSkinModel.h"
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
#include <string>
#include <thread>
#include <vector>

using namespace Tessaly;

namespace {

constexpr int kCharacters = 200;
const int kFrames = BenchShort::Count(120, 10);
const int kRounds = BenchShort::Count(5, 1);
constexpr double kGoal = 2.0;

using namespace DrivenFrames;

struct Armed {
    Character* holder;
    WeaponInstance* weapon;
    TestSupport::RecordingSkinModel* model;
    TransformableEntityResourceInstance* weaponModel;
    TransformableEntityResourceInstance* sound;
};

// The averaged muzzle's sums as the weapon keeps them: one sample is the muzzle point's offset from
// the holder along its side, up and forward axes.
struct MuzzleSums {
    float side = 0.0f, up = 0.0f, forward = 0.0f;
    uint32_t count = 0;

    void Add(const Vector3& holder, const Quaternion& turn, const Vector3& muzzle)
    {
        const float fx = 2.0f * (turn.x * turn.z + turn.w * turn.y);
        const float fz = 1.0f - 2.0f * (turn.x * turn.x + turn.y * turn.y);
        const float dx = muzzle.x - holder.x;
        const float dz = muzzle.z - holder.z;
        side += dx * fz - dz * fx;
        up += muzzle.y - holder.y;
        forward += dx * fx + dz * fz;
        ++count;
    }
};

// A plain transformable instance's update, marked moved first so that it does its whole work.
void PlainUpdate(TransformableEntityResourceInstance* instance)
{
    instance->SetPosition(instance->Pos);
    instance->TransformableEntityResourceInstance::Update();
}

// The recording skinned model in place of the program's, as the weapon tests use it: bones are
// given to it, and it reads them back without animating.
void RegisterRecordingSkinModel(Plugins* root)
{
    RegisterPlugin<TestSupport::RecordingSkinModel>(root);
}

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
        armed.push_back({character, nullptr, nullptr, nullptr, nullptr});
    }
    Frame(root, 1.0 / 60.0);
    for (Armed& each : armed) {
        each.model = TestSupport::Recorded(each.holder->GetSkinModel());
        if (each.model)
            each.model->SetBone("grip_r", {0.3f, 1.2f, 0.4f}, Quaternion::Identity);
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(&rifle)), each.holder, "Weapon", 0);
        each.weapon = dynamic_cast<WeaponInstance*>(each.holder->Weapon);
        if (auto* weaponModel = dynamic_cast<TestSupport::RecordingSkinModel*>(each.holder->WeaponModel))
            weaponModel->SetBone("fx", {0.0f, 0.0f, 0.6f}, Quaternion::Identity);
        each.weaponModel = dynamic_cast<TransformableEntityResourceInstance*>(each.holder->WeaponModel);
        if (each.weapon)
            each.sound = dynamic_cast<TransformableEntityResourceInstance*>(each.weapon->ShootSound);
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

// Holders marked moved: both sides do their whole work although nothing moved.
void MarkMoved(const std::vector<Armed>& armed, int)
{
    for (const Armed& each : armed)
        each.holder->m_pendingChanges = Entity::CHANGE_ALL;
}

// Holders that really move: a small step along x and a turn about the vertical axis every frame,
// back and forth, as walking characters do.
void MoveHolders(const std::vector<Armed>& armed, int frame)
{
    const float step = (frame & 1) ? -0.05f : 0.05f;
    Quaternion turn;
    Quaternion::FromEuler((frame & 1) ? 0.0f : 3.0f, 0.0f, 0.0f, turn);
    for (const Armed& each : armed) {
        Vector3 at = each.holder->Pos;
        at.x += step;
        each.holder->SetPosition(at);
        each.holder->SetRotation(turn);
    }
}

struct Measured {
    double weaponFrame = 1e30, plainFrame = 1e30;
    long allocations = 0, plainAllocations = 0;
};

// The best of kRounds rounds of kFrames frames of each side, `prepare` run before each frame of
// both; the allocations of the weapon frames after the very first and those of the plain frames.
Measured MeasureFrames(const std::vector<Armed>& armed, void (*prepare)(const std::vector<Armed>&, int))
{
    Measured best;
    static MuzzleSums muzzles;
    for (int round = 0; round < kRounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < kFrames; ++f) {
            prepare(armed, f);
#ifdef TESSALY_COUNT_ALLOCATIONS
            g_counting.store(round > 0 || f > 0);
            const long before = g_allocations.load();
#endif
            for (const Armed& each : armed)
                each.weapon->Update();
#ifdef TESSALY_COUNT_ALLOCATIONS
            g_counting.store(false);
            best.allocations += g_allocations.load() - before;
#endif
        }
        best.weaponFrame = std::min(best.weaponFrame, Seconds(start) / kFrames);
        start = std::chrono::steady_clock::now();
        for (int f = 0; f < kFrames; ++f) {
            prepare(armed, f);
            best.plainAllocations += CountAllocations([&] {
                for (const Armed& each : armed) {
                    PlainUpdate(each.model);
                    PlainUpdate(each.weaponModel);
                    each.sound->TransformableEntityResourceInstance::Update();
                    muzzles.Add(each.holder->Pos, each.holder->Rot, each.weapon->GetMuzzlePoint());
                }
            });
        }
        best.plainFrame = std::min(best.plainFrame, Seconds(start) / kFrames);
    }
    return best;
}

// Prints the times and the allocations, then the ratio against its goal; 0 within the goal.
int Print(const char* what, size_t count, const Measured& m)
{
    std::printf("%zu weapon instances, %s: frame %.3f ms, the required work done plainly %.3f ms, "
                "allocations after the first frame %ld (plain work %ld)\n",
                count, what, m.weaponFrame * 1e3, m.plainFrame * 1e3, m.allocations, m.plainAllocations);
    const std::string line = std::string("weapon frame / required work, ") + what;
    return ReportRatioGoal(line.c_str(), m.weaponFrame / m.plainFrame, kGoal);
}

} // namespace

int main()
{
    Plugins* root = ProgramTree::Start(&RegisterRecordingSkinModel);
    Game* game = Game::Instance();
    ScriptManager* scripts = ScriptManager::Instance();
    WeaponManager* weapons = WeaponManager::Instance();
    Weapon* rifle = weapons ? weapons->FindWeaponByName("Pulse_Rifle") : nullptr;
    int status = 1;
    if (game && scripts && rifle && ProgramTree::StartScriptRan(root)) {
        scripts->RunNow("gGame.Load('testlevel')", nullptr);
        if (FramesUntil(root, 0.02, [&] { return game->GetState() == GS_GAME; })) {
            const std::vector<Armed> armed = Arm(root, *rifle);
            const bool complete = armed.size() == size_t(kCharacters) &&
                                  std::all_of(armed.begin(), armed.end(),
                                              [](const Armed& each) {
                                                  return each.weapon && each.model && each.weaponModel && each.sound;
                                              }) &&
                                  FramesUntil(root, 0.001, [&] { return Loaded(armed); });
            Measured marked, moving;
            if (complete) {
                marked = MeasureFrames(armed, MarkMoved);
                moving = MeasureFrames(armed, MoveHolders);
            }
            // Unarmed, the weapon effects stop within 5 s and leave the scene before the tree ends.
            for (const Armed& each : armed)
                Scriptable::SetAttributeValue(SValue(), each.holder, "Weapon", 0);
            for (int f = 0; f < 6 * 60; ++f)
                Frame(root, 1.0 / 60.0);
            if (complete) {
                const int markedStatus = Print("holders marked moved", armed.size(), marked);
                const int movingStatus = Print("holders moving", armed.size(), moving);
                const bool allocated = marked.allocations != 0 || moving.allocations != 0;
                status = markedStatus == 0 && movingStatus == 0 && !allocated ? 0 : 1;
                if (allocated)
                    std::printf("the weapon frames allocated\n");
            }
        }
    }
    if (status != 0)
        std::printf("above the goal, the weapon frames allocated, or the sample level did not reach play armed\n");
    ProgramTree::Stop(root);
    return status;
}
