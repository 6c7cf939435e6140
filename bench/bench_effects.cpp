// Effect spawning in the program's tree on the recording device: 1,000 spawns of a Version 1
// template with four occupied slots (its prototype built by a first spawn, untimed) against the
// same 1,000 effects made plainly (created through the registered node, the template's scalars
// set, SetResourceValue for the four slots, Reset) and added to the scene the same way. Prints
// both times, then the allocations of one tick of the 1,000 spawned effects after their first
// (none expected) and the ratio last (goal 1.5, a guess); exit code 1 above the goal or when that
// tick allocates. Run from the build folder (it reads base/).
#include "bench/AllocationCounter.h"
#include "bench/DrivenFrames.h"
#include "bench/ProgramTree.h"
#include "bench/RatioGoal.h"

#include "engine/model/MeshResourceManager.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/render/EffectEntity.h"
#include "game/render/EffectEntityTemplate.h"

#include <chrono>
#include <cstdio>
#include <vector>

using namespace Tessaly;

namespace {

constexpr int kEffects = 1000;
constexpr int kSlots = 4;
const int kRounds = BenchShort::Count(5, 1);

EffectEntityTemplate* MakeTemplate()
{
    auto* effectTemplate = CheckedCast<EffectEntityTemplate>(Plugins::CreateByTypeKey("EffectEntityTemplate"));
    MeshResourceManager* meshes = MeshResourceManager::Instance();
    PluginNode* crate = meshes ? meshes->FindResource("crate") : nullptr;
    if (!effectTemplate || !crate)
        return nullptr;
    effectTemplate->SetName(EngineString("bench/four_slots"));
    effectTemplate->LifeTime = 3.0f;
    for (int i = 0; i < kSlots; ++i) {
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(crate)), effectTemplate, "Resource", i);
        effectTemplate->StartTime[i] = 0.1f * float(i);
        effectTemplate->EndTime[i] = 1.0f + 0.1f * float(i);
    }
    return effectTemplate;
}

// The plain way to the same effect: the node's new object, the scalars, the slots, Reset.
EffectEntity* MakePlainly(const EffectEntityTemplate& effectTemplate, Scene& scene)
{
    auto* effect = CheckedCast<EffectEntity>(Plugins::CreateByTypeKey("EffectEntity"));
    if (!effect)
        return nullptr;
    effect->Saveable = effectTemplate.Saveable;
    effect->StartEnabled = effectTemplate.StartEnabled;
    for (int i = 0; i < kSlots; ++i) {
        auto* instance = dynamic_cast<ResourceInstance*>(effectTemplate.Resource[i]);
        effect->SetResourceValue(i, instance ? instance->GetMaster() : nullptr);
        effect->StartTime[i] = effectTemplate.StartTime[i];
        effect->EndTime[i] = effectTemplate.EndTime[i];
    }
    effect->Reset();
    scene.AddVolatileObject(effect);
    return effect;
}

double TimeSpawns(EffectEntityTemplate* effectTemplate, std::vector<EffectEntity*>& made)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kEffects; ++i)
        made.push_back(EffectEntity::Spawn(effectTemplate, "/Bench"));
    return DrivenFrames::Seconds(start);
}

double TimePlain(EffectEntityTemplate* effectTemplate, Scene& scene, std::vector<EffectEntity*>& made)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kEffects; ++i)
        made.push_back(MakePlainly(*effectTemplate, scene));
    return DrivenFrames::Seconds(start);
}

void Clear(Plugins* root, Scene& scene)
{
    scene.Clear();
    DrivenFrames::Frame(root, 1.0 / 60.0);
}

} // namespace

int main()
{
    Plugins* root = ProgramTree::StartInBuildFolder(TESSALY_BUILD_ROOT);
    DrivenFrames::Frame(root, 1.0 / 60.0);
    SceneManager* scenes = SceneManager::Instance();
    Scene* scene = scenes ? scenes->GetCurrentScene() : nullptr;
    EffectEntityTemplate* effectTemplate = MakeTemplate();
    if (!scene || !effectTemplate)
        ProgramTree::Fail("no scene or no crate mesh to fill the slots");
    std::vector<EffectEntity*> made;
    made.reserve(kEffects);
    if (!EffectEntity::Spawn(effectTemplate, "/Bench") || !EffectEntityTemplate::FindPrototype(effectTemplate))
        ProgramTree::Fail("the template's prototype was not built");
    double spawned = 1e30, plain = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        Clear(root, *scene);
        made.clear();
        spawned = std::min(spawned, TimeSpawns(effectTemplate, made));
        Clear(root, *scene);
        made.clear();
        plain = std::min(plain, TimePlain(effectTemplate, *scene, made));
    }
    Clear(root, *scene);
    made.clear();
    TimeSpawns(effectTemplate, made);
    DrivenFrames::Frame(root, 1.0 / 60.0);
    for (EffectEntity* effect : made)
        effect->Tick();
    long allocations = 0;
#ifdef TESSALY_COUNT_ALLOCATIONS
    g_allocations = 0;
    g_counting = true;
    for (EffectEntity* effect : made)
        effect->Tick();
    g_counting = false;
    allocations = g_allocations.load();
#endif
    std::printf("1,000 spawns of a four-slot template: %.3f ms\n", spawned * 1e3);
    std::printf("1,000 effects made plainly: %.3f ms\n", plain * 1e3);
    std::printf("allocations of a tick of the 1,000 effects: %ld\n", allocations);
    const int status = ReportRatioGoal("spawn / plain", spawned / plain, 1.5);
    Clear(root, *scene);
    effectTemplate->Delete();
    ProgramTree::Stop(root);
    return status != 0 || allocations != 0 ? 1 : 0;
}
