// 100 creatures and 4 player-type characters whose action sets get requests every frame (walk,
// now and then a shot), 600 frames of 1/60 s through ActionSet::Update, against the same handler
// calls on fixed records with no resolution. Prints the ratio, and the allocations the updates
// made after the first frame: there should be none, exit 1 otherwise. The characters' models only
// know their animations' lengths and keep no record of the calls, so that every allocation counted
// is the game's or the engine's.
#include "engine/model/SkinModelInstance.h"
#include "engine/runtime/app/Profiler.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/actions/ActionData.h"
#include "game/actions/ActionHandlers.h"
#include "game/actions/ActionSet.h"
#include "game/actions/ActionsManager.h"
#include "game/characters/Character.h"

#include "AllocationCounter.h"
#include "BenchShort.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

// A skinned-model instance registered in place of the engine's that knows its animations' lengths
// and plays nothing: what the action sets ask of a model costs nothing and allocates nothing here.
class QuietSkinModel : public Tessaly::SkinModelInstance {
    TESSALY_CLASS_AS(QuietSkinModel, "SkinModelInstance")

public:
    int32_t GetAnimationCount() const override { return int32_t(durations_.size()); }
    float GetAnimationDuration(int32_t id) const override
    {
        return id >= 0 && id < GetAnimationCount() ? durations_[std::size_t(id)] : 0.0f;
    }
    void PlayAnimation(int32_t, float, bool, float) override {}
    void BlendAnimation(int32_t, float, float, bool, float) override {}
    void StopAnimation(int32_t, float, float) override {}
    void StopAllAnimations(float, float) override {}
    // The lengths in seconds; the time factors sized to them.
    void SetAnimationDurations(std::vector<float> durations)
    {
        durations_ = std::move(durations);
        AnimationTimeFactors.assign(durations_.size(), 1.0f);
    }

private:
    std::vector<float> durations_;
};

namespace {

constexpr int kCreatures = 100;
constexpr int kPlayers = 4;
const int kFrames = BenchShort::Count(600, 10);
constexpr float kFrameSeconds = 1.0f / 60.0f;

struct World {
    Tessaly::Plugins* root = nullptr;
    Actions::ActionsManager* manager = nullptr;
    // Closes the profiler's frame, as the program does once a frame.
    Tessaly::Profiler* profiler = nullptr;
    std::vector<Character*> characters;
    // The baseline's records: an idle and a walk per character.
    std::vector<Actions::Action> fixed;
};

World& TheWorld()
{
    static World world;
    return world;
}

void RegisterType(Actions::ActionsManager& manager, int32_t type, std::vector<int32_t> walks)
{
    Actions::ActionData* idle = manager.RegisterAction(Actions::ACTION_IDLE, type);
    idle->AddAnimation(0);
    idle->SetParam(0, 30.0f);
    idle->Continuous = true;
    for (int32_t id : {int32_t(Actions::ACTION_MOVE), int32_t(Actions::ACTION_MOVE_ALT_1)}) {
        Actions::ActionData* walk = manager.RegisterAction(id, type);
        for (int32_t animation : walks)
            walk->AddAnimation(animation);
        walk->SetParam(0, 2.5f);
        walk->Priority = 1;
        walk->Continuous = true;
        walk->SetCouples(Actions::ActionMask::Bit(Actions::ACTION_SHOOT));
    }
    Actions::ActionData* shoot = manager.RegisterAction(Actions::ACTION_SHOOT, type);
    shoot->Priority = 5;
    shoot->Cooldown = 0.2f;
    shoot->SetCouples(Actions::ActionMask::Bit(Actions::ACTION_MOVE));
}

bool MakeWorld()
{
    World& world = TheWorld();
    world.root = new Tessaly::Plugins();
    world.manager = Tessaly::RegisterPlugin<Actions::ActionsManager>(world.root);
    world.profiler = Tessaly::RegisterPlugin<Tessaly::Profiler>(world.root);
    if (!world.manager || !world.profiler || !Tessaly::RegisterPlugin<Character>(world.root) ||
        !Tessaly::RegisterPlugin<QuietSkinModel>(world.root))
        return false;
    Tessaly::TypeCompatibilityTable::Build();
    world.root->PreInit();
    world.root->Start();
    RegisterType(*world.manager, 5, {1, 2, 3, 4});
    RegisterType(*world.manager, 96, {20, 24, 28, 32});
    world.manager->SortActions();
    world.manager->Initialize();
    for (int i = 0; i < kCreatures + kPlayers; ++i) {
        auto* character = Tessaly::GetPlugin<Character>();
        auto* model = Tessaly::GetPlugin<QuietSkinModel>();
        model->SetAnimationDurations(std::vector<float>(40, 1.0f));
        character->Model = model;
        character->CreatureType = i < kCreatures ? 5 : 96;
        character->SetYaw(float(i * 7 % 360));
        character->GetActionSet().SetOwner(character);
        world.characters.push_back(character);
        for (int32_t id : {int32_t(Actions::ACTION_IDLE), int32_t(Actions::ACTION_MOVE)}) {
            Actions::Action action;
            action.m_data = world.manager->GetActionData(character->CreatureType, id);
            action.m_state = Actions::STATE_ACTIVE;
            world.fixed.push_back(action);
        }
    }
    return true;
}

// Every character's requests of one frame: a walk that changes direction, a shot every 40 frames.
void Request(Character& character, int frame, int index)
{
    Actions::ActionSet& set = character.GetActionSet();
    const float turn = float((frame + index) % 90) * 0.0349f;
    set.m_moveDirection = {std::sin(turn), std::cos(turn)};
    set.m_facingDirection = set.m_moveDirection;
    set.Request(Actions::ACTION_MOVE);
    if ((frame + index) % 40 == 0)
        set.Request(Actions::ACTION_SHOOT);
}

void EndFrame()
{
    TheWorld().profiler->Update();
}

// 600 frames of requests and updates of every action set.
void RunFrames()
{
    World& world = TheWorld();
    for (int frame = 0; frame < kFrames; ++frame) {
        for (std::size_t i = 0; i < world.characters.size(); ++i) {
            Character& character = *world.characters[i];
            Request(character, frame, int(i));
            character.GetActionSet().Update(kFrameSeconds, character.CreatureType == 96);
        }
        EndFrame();
    }
}

void BM_ActionSetFrames(benchmark::State& state)
{
    for (auto _ : state)
        RunFrames();
}

void BM_FixedRecordFrames(benchmark::State& state)
{
    World& world = TheWorld();
    for (auto _ : state) {
        for (int frame = 0; frame < kFrames; ++frame) {
            for (std::size_t i = 0; i < world.characters.size(); ++i) {
                Character& character = *world.characters[i];
                Request(character, frame, int(i));
                for (int r = 0; r < 2; ++r) {
                    Actions::Action& action = world.fixed[i * 2 + std::size_t(r)];
                    action.m_elapsed += kFrameSeconds;
                    Actions::ActionHandler handler = Actions::HandlerFor(character.CreatureType, action.GetId());
                    benchmark::DoNotOptimize(handler(character.GetActionSet(), action));
                    action.m_state = Actions::STATE_ACTIVE;
                }
            }
            EndFrame();
        }
    }
}

BENCHMARK(BM_ActionSetFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedRecordFrames)->Unit(benchmark::kMillisecond);

// Allocations of 600 frames of updates once every set has run a frame.
long CountUpdateAllocations()
{
    World& world = TheWorld();
    for (Character* character : world.characters)
        character->GetActionSet().Update(kFrameSeconds, true);
    EndFrame();
    return CountAllocations(RunFrames);
}

} // namespace

int main(int argc, char** argv)
{
    if (!MakeWorld()) {
        std::fprintf(stderr, "the action classes could not be registered\n");
        return 1;
    }
    const long allocations = CountUpdateAllocations();
    std::printf("allocations in %d frames of %d action sets: %ld (none allowed)\n", kFrames, kCreatures + kPlayers,
                allocations);
    const int status = RunAndPrintRatios(
        argc, argv, {{"action sets / fixed handler calls", "BM_ActionSetFrames", "BM_FixedRecordFrames"}});
    return status | (allocations == 0 ? 0 : 1);
}
