// 200 instances of the sample walker on actors in the scene, each playing "raise" (animation 1)
// looping with animation 2 blended in at weight 0.5, stepped 60 frames of 1/60 s through the
// instances' animation step (channels, the mixer, CalModel::update, the bone rows of every piece
// into their constant buffers) with the renderer skinning on the graphics card (recording device),
// against raw cal3d: 200 CalModels of the same core model with CalMixer::blendCycle on the same two
// animations, update(1/60) and every hardware-mesh bone's bone-space rotation and translation read.
// CPU time, the fastest of seven runs of each side taken in turns; prints the ratio last (goal 1.3;
// exit code 1 above it).
#include "BenchFolder.h"
#include "BenchShort.h"
#include "RatioGoal.h"
#include "RatioReporter.h"
#include "TreeStop.h"
#include "RecordingRenderer.h"
#include "SampleWalker.h"

#include "engine/model/SkinModelCal.h"
#include "engine/model/SkinModelInstanceCal.h"
#include "engine/model/SkinModelManager.h"
#include "engine/render/Material.h"
#include "engine/resource/Actor.h"
#include "engine/resource/FileSystem.h"
#include "engine/resource/IXML.h"

#include <benchmark/benchmark.h>
#include <cal3d/mixer.h>
#include <cal3d/model.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kInstances = 200;
constexpr int kFrames = 60;
constexpr float kStep = 1.0f / 60.0f;
constexpr int kPlayed = 1;
constexpr int kBlended = 2;
constexpr float kBlendWeight = 0.5f;
// Each side runs this many times, in turns with the other, and its fastest counts: a busy spell of
// the shared machine then falls on both sides of the ratio (single runs gave 1.14-2.11).
const int kRepetitions = BenchShort::Count(7, 1);

std::string g_base;
Tessaly::SkinModelCal* g_walker = nullptr;
std::vector<Tessaly::SkinModelInstanceCal*> g_instances;
// The actors showing the instances, deleted at the end as a scene's end deletes its actors.
std::vector<Tessaly::Actor*> g_actors;
std::vector<CalModel*> g_rawModels;

void AddSkinningPlugins(Tessaly::Plugins* root)
{
    Tessaly::RegisterPluginObject(new Tessaly::FileSystem(g_base.c_str()), root);
    Tessaly::RegisterPlugin<Tessaly::IXML>(root);
    Tessaly::RegisterPlugin<Tessaly::Actor>(root);
    Tessaly::PluginNode* materials = Tessaly::RegisterPlugin<Tessaly::MaterialManager>(root);
    Tessaly::RegisterPlugin<Tessaly::Material>(materials);
    Tessaly::PluginNode* skins = Tessaly::RegisterPlugin<Tessaly::SkinModelManager>(root);
    Tessaly::RegisterPlugin<Tessaly::SkinModelCal>(skins);
    Tessaly::RegisterPlugin<Tessaly::SkinModelInstanceCal>(skins);
}

// The walker's files and descriptions under the base folder's "models/sample".
bool WriteWalker()
{
    const std::string folder = g_base + "models/sample";
    std::filesystem::create_directories(folder);
    if (!SkinTool::WriteSampleWalker(folder))
        return false;
    std::error_code error;
    for (const char* name : {"walker.txt", "walker_lod1.txt", "walker_anims.txt"})
        std::filesystem::copy_file(std::string(TESSALY_SOURCE_DIR) + "/data/data/models/sample/" + name,
                                   folder + "/" + name, error);
    return !error;
}

Tessaly::SkinModelInstanceCal* ShowWalker()
{
    auto* actor = static_cast<Tessaly::Actor*>(Tessaly::Plugins::CreateByTypeKey("Actor"));
    g_actors.push_back(actor);
    actor->Visible = true;
    actor->UpdateTransform();
    actor->OnAddToScene();
    Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(static_cast<Tessaly::Scriptable*>(g_walker)), actor,
                                           "Resource", 0);
    auto* instance = dynamic_cast<Tessaly::SkinModelInstanceCal*>(actor->Resource[0]);
    if (!instance)
        return nullptr;
    instance->onLoad();
    if (instance->GetLoadingState() != Tessaly::LS_LOADED)
        return nullptr;
    instance->PlayAnimation(kPlayed, 0.0f, true, 0.0f);
    instance->BlendAnimation(kBlended, kBlendWeight, 0.0f, true, 0.0f);
    instance->Animate(0.0f);
    return instance;
}

// Prints what could not be set up; answers false.
bool NotSetUp(const char* what)
{
    std::printf("%s: nothing measured\n", what);
    return false;
}

// The walker written in a temporary folder, loaded, and shown on the instances of both sides;
// false, with a line saying what failed, when a step does not.
bool Prepare()
{
    g_base = MakeBenchFolder("tessaly-bench-skinning-");
    if (g_base.empty())
        return NotSetUp("no folder for the walker's files");
    g_base += "/";
    if (!WriteWalker())
        return NotSetUp("the walker's files could not be written");
    Tessaly::DX9::RendererDX* renderer = RecordingRenderer::Boot(&AddSkinningPlugins);
    // The recording adapter reports no shader support unless told: skin on the "graphics card".
    renderer->GetCaps()->ShaderModel = 3;
    auto* manager = Tessaly::SkinModelManager::Instance();
    g_walker = dynamic_cast<Tessaly::SkinModelCal*>(manager->GetOrCreate("SkinModel", "characters/walker"));
    if (!g_walker)
        return NotSetUp("the skin model manager made no walker");
    g_walker->File = "models/sample/walker.txt";
    if (!g_walker->onLoad() || !g_walker->HasLod(0))
        return NotSetUp("the walker did not load");
    renderer->ProcessNotifications(true);
    for (int i = 0; i < kInstances; ++i) {
        Tessaly::SkinModelInstanceCal* instance = ShowWalker();
        // Both channels playing and the bone rows made on the graphics card's path.
        if (!instance || instance->GetChannels().size() != 2 || !instance->IsSkinningReady() ||
            instance->GetDrawMask() != -1)
            return NotSetUp("an instance of the walker did not play both channels skinned on the graphics card");
        g_instances.push_back(instance);
    }
    CalCoreModel* core = g_walker->GetLod(0).CoreModel;
    for (int i = 0; i < kInstances; ++i) {
        auto* model = new CalModel(core);
        for (int mesh = 0; mesh < core->getCoreMeshCount(); ++mesh)
            model->attachMesh(mesh);
        model->getMixer()->blendCycle(kPlayed, 1.0f, 0.0f);
        model->getMixer()->blendCycle(kBlended, kBlendWeight, 0.0f);
        g_rawModels.push_back(model);
    }
    return true;
}

void BM_Instances(benchmark::State& state)
{
    for (auto _ : state) {
        for (int frame = 0; frame < kFrames; ++frame)
            for (Tessaly::SkinModelInstanceCal* instance : g_instances)
                instance->Animate(kStep);
    }
    benchmark::DoNotOptimize(g_instances[0]->GetBoneRows(0, 0)[12]);
}
BENCHMARK(BM_Instances)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);

void BM_RawCal3d(benchmark::State& state)
{
    CalHardwareModel* hardware = g_walker->GetLod(0).HardwareModel;
    float sink = 0.0f;
    for (auto _ : state) {
        for (int frame = 0; frame < kFrames; ++frame) {
            for (CalModel* model : g_rawModels) {
                model->update(kStep);
                CalSkeleton* skeleton = model->getSkeleton();
                for (int piece = 0; piece < hardware->getHardwareMeshCount(); ++piece) {
                    hardware->selectHardwareMesh(std::size_t(piece));
                    for (int bone = 0; bone < hardware->getBoneCount(); ++bone) {
                        const CalQuaternion& q = hardware->getRotationBoneSpace(bone, skeleton);
                        const CalVector& t = hardware->getTranslationBoneSpace(bone, skeleton);
                        sink += q.x + q.y + q.z + q.w + t.x + t.y + t.z;
                    }
                }
            }
        }
        benchmark::DoNotOptimize(sink);
    }
}
BENCHMARK(BM_RawCal3d)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);

} // namespace

int main(int argc, char** argv)
{
    if (!Prepare()) {
        RemoveBenchFolder(g_base);
        return 1;
    }
    BenchShort::Initialize(&argc, argv, true);
    RatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    RemoveBenchFolder(g_base);
    const double ours = reporter.Time("BM_Instances"), raw = reporter.Time("BM_RawCal3d");
    const int status = ReportRatioGoal("200 skinned instances, 60 frames / raw cal3d", raw > 0 ? ours / raw : 0.0, 1.3);
    for (Tessaly::Actor* actor : g_actors) {
        actor->OnRemoveFromScene();
        actor->Delete();
    }
    return StopTree(Tessaly::Plugins::Root(), status | reporter.Status());
}
