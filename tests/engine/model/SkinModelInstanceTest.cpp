// The cal3d skinned-model instance over the sample walker, without a renderer: loading its levels
// of detail and the channels it keeps, the callbacks it runs, the LOD switch, bone queries in the
// drawn axes, the segment test against the bone boxes, the script methods' argument rules and the
// instance's own material.
#include "SkinTestSupport.h"

#include "engine/model/SkinMixer.h"
#include "engine/model/SkinModelInstanceCal.h"
#include "engine/render/Material.h"
#include "engine/runtime/app/Application.h"

#include <string>
#include <vector>

using namespace Tessaly;
using SkinTest::SkinFiles;

namespace {

// Records the scripts run with their context.
class SkinScriptRecorder : public IScriptRunner {
public:
    void RunScriptFor(const char*, PluginNode*) override {}
    void RunTextFor(const char* text, PluginNode* context) override
    {
        texts.emplace_back(text);
        contexts.push_back(context);
    }
    std::vector<std::string> texts;
    std::vector<PluginNode*> contexts;
};

// Starts the walk (animation 2) on the instance a script runs for, as a callback's script may.
class SkinWalkStarter : public IScriptRunner {
public:
    void RunScriptFor(const char*, PluginNode*) override {}
    void RunTextFor(const char*, PluginNode* context) override
    {
        if (auto* instance = dynamic_cast<SkinModelInstanceCal*>(context))
            instance->PlayAnimation(2, 0.0f, true, 0.0f);
        ++runs;
    }
    int runs = 0;
};

class SkinInstances : public SkinFiles {
protected:
    void TearDown() override
    {
        SetScriptRunner(nullptr);
        for (SkinModelInstanceCal* instance : instances) {
            instance->onUnload();
            instance->Release();
        }
        SkinFiles::TearDown();
    }
    // An instance of the walker; `before` runs before it loads (on this thread).
    template <typename Before>
    SkinModelInstanceCal* Instance(SkinModelCal* model, Before before)
    {
        auto* instance = dynamic_cast<SkinModelInstanceCal*>(model->CreateInstance());
        EXPECT_NE(instance, nullptr);
        if (!instance)
            return nullptr;
        instances.push_back(instance);
        before(*instance);
        instance->onLoad();
        return instance;
    }
    SkinModelInstanceCal* Instance(SkinModelCal* model)
    {
        return Instance(model, [](SkinModelInstanceCal&) {});
    }
    std::vector<SkinModelInstanceCal*> instances;
};

} // namespace

TEST_F(SkinInstances, LoadsAModelPerLodAndAnswersTheMastersQueries)
{
    ResourceTest::LogRecorder log;
    SkinModelInstanceCal* instance = Instance(LoadWalker());
    ASSERT_EQ(instance->GetLoadingState(), LS_LOADED);
    EXPECT_NE(instance->GetModel(0), nullptr);
    EXPECT_NE(instance->GetModel(1), nullptr);
    EXPECT_EQ(instance->GetModel(2), nullptr);
    EXPECT_EQ(instance->GetAnimationCount(), 40);
    EXPECT_EQ(instance->GetAnimationId("raise"), 1);
    EXPECT_EQ(instance->GetAnimationId("nope"), -1);
    EXPECT_EQ(instance->GetAnimationName(1), "raise");
    EXPECT_FLOAT_EQ(instance->GetAnimationDuration(1), 1.0f);
    EXPECT_EQ(instance->GetBoneCount(), 4);
    EXPECT_EQ(instance->GetBoneId("arm_r"), 3);
    // One bone-row block per skinning piece of each LOD.
    EXPECT_NE(instance->GetBoneRows(0, 1), nullptr);
    EXPECT_EQ(instance->GetBoneRows(0, 2), nullptr);
    EXPECT_EQ(instance->GetBoneRows(1, 1), nullptr);
    EXPECT_EQ(log.CountContaining("ERROR"), 0);
}

TEST_F(SkinInstances, ChannelsStartedBeforeTheLoadKeepOnlyAnimationsTheLodHas)
{
    SkinModelInstanceCal* instance = Instance(LoadWalker(), [](SkinModelInstanceCal& each) {
        each.PlayAnimation(50, 0.0f, true, 0.0f);
        each.PlayAnimation(1, 0.0f, true, 0.0f);
        each.BlendAnimation(40, 0.5f, 0.0f, true, 0.0f);
    });
    ASSERT_EQ(instance->GetChannels().size(), 1u);
    EXPECT_EQ(instance->GetChannels()[0].AnimationId, 1);
    const SkinMixer::ManualAnimation* manual = instance->GetMixer(0)->Find(1);
    ASSERT_NE(manual, nullptr);
    EXPECT_TRUE(manual->on);
    EXPECT_EQ(instance->GetMixer(0)->Find(0), nullptr);
}

TEST_F(SkinInstances, ALoadedInstanceRefusesAnAnimationItsLodLacks)
{
    SkinModelInstanceCal* instance = Instance(LoadWalker());
    ResourceTest::LogRecorder log;
    struct Case {
        int32_t id;
        std::size_t channels;
    };
    for (const Case& c : {Case{40, 0}, Case{-1, 0}, Case{39, 1}}) {
        instance->PlayAnimation(c.id, 0.0f, false, 0.0f);
        EXPECT_EQ(instance->GetChannels().size(), c.channels) << c.id;
    }
    EXPECT_EQ(log.CountContaining("Animation not found: 40"), 1);
    EXPECT_EQ(log.CountContaining("Animation not found: -1"), 1);
}

TEST_F(SkinInstances, TheRaiseCallbackRunsOncePerLoopWithTheInstanceAsThis)
{
    SkinScriptRecorder scripts;
    SetScriptRunner(&scripts);
    SkinModelInstanceCal* instance = Instance(LoadWalker());
    instance->PlayAnimation(1, 0.0f, true, 0.0f);
    for (int frame = 0; frame < 120; ++frame)
        instance->Animate(1.0f / 60.0f);
    ASSERT_EQ(scripts.texts.size(), 2u);
    EXPECT_EQ(scripts.texts[0], "gSkinCallbacks = (gSkinCallbacks or 0) + 1");
    EXPECT_EQ(scripts.contexts[0], instance);
    EXPECT_EQ(scripts.contexts[1], instance);
}

TEST_F(SkinInstances, ACallbackStartingAnotherAnimationLeavesTheRunningChannelWhole)
{
    SkinWalkStarter scripts;
    SetScriptRunner(&scripts);
    SkinModelInstanceCal* instance = Instance(LoadWalker());
    instance->PlayAnimation(1, 0.0f, true, 0.0f);
    instance->Animate(0.1f);
    // The list is full, so the channel the callback starts moves the raise channel.
    ASSERT_EQ(instance->GetChannels().size(), instance->GetChannelCapacity());
    // The raise callback at 0.25 s runs in the step ending at 0.3 s; the raise channel's own update
    // goes on after it.
    instance->Animate(0.1f);
    instance->Animate(0.1f);
    instance->Animate(0.1f);
    EXPECT_EQ(scripts.runs, 1);
    ASSERT_EQ(instance->GetChannels().size(), 2u);
    const AnimationChannel raise = instance->GetChannels()[0];
    EXPECT_EQ(raise.AnimationId, 1);
    EXPECT_NEAR(raise.Time, 0.3f, 1e-6f);
    EXPECT_EQ(raise.CurrentWeight, 1.0f);
    EXPECT_EQ(instance->GetChannels()[1].AnimationId, 2);
    // Started in the same update, after the raise channel's turn.
    EXPECT_EQ(instance->GetChannels()[1].State, AnimationChannel::Playing);
    EXPECT_EQ(instance->GetChannels()[1].Time, 0.0f);
    EXPECT_NEAR(instance->GetMixer(0)->Find(1)->time, raise.Time, 1e-6f);
}

TEST_F(SkinInstances, TimeFactorZeroFreezesEveryChannel)
{
    SkinModelInstanceCal* instance = Instance(LoadWalker());
    instance->PlayAnimation(1, 0.0f, true, 0.0f);
    instance->Animate(0.1f);
    instance->Animate(0.1f);
    const float time = instance->GetAnimationTime(1);
    instance->SetTimeFactor(0.0f);
    instance->Animate(0.1f);
    EXPECT_EQ(instance->GetAnimationTime(1), time);
    instance->SetTimeFactor(2.0f);
    instance->Animate(0.1f);
    EXPECT_FLOAT_EQ(instance->GetAnimationTime(1), time + 0.2f);
}

TEST_F(SkinInstances, TheLodSwitchCarriesTheChannelsToTheOtherModel)
{
    SkinModelInstanceCal* instance = Instance(LoadWalker());
    instance->PlayAnimation(1, 0.0f, true, 0.0f);
    instance->Animate(0.1f);
    instance->Animate(0.1f);
    instance->SwitchLod(2);  // no model: nothing changes
    EXPECT_EQ(instance->GetLod(), 0);
    instance->SwitchLod(1);
    EXPECT_EQ(instance->GetLod(), 1);
    const SkinMixer::ManualAnimation* manual = instance->GetMixer(1)->Find(1);
    ASSERT_NE(manual, nullptr);
    EXPECT_TRUE(manual->on);
    EXPECT_FLOAT_EQ(manual->time, instance->GetAnimationTime(1));
    EXPECT_FLOAT_EQ(manual->weight, 1.0f);
    EXPECT_EQ(instance->GetChannels().size(), 1u);
}

TEST_F(SkinInstances, ADetachWhileTheModelsLoadLeavesTheirMixersWithoutItsChannels)
{
    auto* instance = dynamic_cast<SkinModelInstanceCal*>(LoadWalker()->CreateInstance());
    ASSERT_NE(instance, nullptr);
    instances.push_back(instance);
    // As on a loader thread: the models are built and handed the playing channel...
    instance->ExchangeLoadingState(LS_LOADING);
    instance->PlayAnimation(1, 0.0f, true, 0.0f);
    ASSERT_TRUE(instance->LoadLod(0));
    ASSERT_TRUE(instance->LoadLod(1));
    // ...when the main thread detaches the instance, before it sees the load finished.
    instance->onDetach(nullptr);
    instance->ExchangeLoadingState(LS_LOADED);
    EXPECT_TRUE(instance->GetChannels().empty());
    instance->Animate(0.1f);
    for (int lod : {0, 1}) {
        const SkinMixer::ManualAnimation* manual = instance->GetMixer(lod)->Find(1);
        EXPECT_TRUE(manual == nullptr || !manual->on) << lod;
    }
}

// Under the low-memory profile the manager keeps no rings and a model builds its full level only,
// though it names a second: each instance loads that level with its animations, without an error.
TEST_F(SkinInstances, UnderTheLowMemoryProfileAModelBuildsItsFullLevelOnly)
{
    auto* application = new Application();
    application->LowMemoryProfile = true;
    ResourceTest::LogRecorder log;
    manager->onAllPluginsInit();
    EXPECT_EQ(manager->GetVertexRing(), nullptr);
    EXPECT_EQ(manager->GetIndexRing(), nullptr);
    SkinModelCal* model = LoadWalker();
    EXPECT_EQ(model->GetLoadingState(), LS_LOADED);
    EXPECT_GT(model->GetLodFile(1).Length(), 0);
    EXPECT_TRUE(model->HasLod(0));
    for (int lod = 1; lod < 4; ++lod)
        EXPECT_FALSE(model->HasLod(lod)) << lod;
    for (int i = 0; i < 2; ++i) {
        SkinModelInstanceCal* instance = Instance(model);
        EXPECT_EQ(instance->GetLoadingState(), LS_LOADED);
        EXPECT_NE(instance->GetModel(0), nullptr);
        EXPECT_EQ(instance->GetModel(1), nullptr);
        EXPECT_EQ(instance->GetAnimationCount(), 40);
        EXPECT_NE(instance->GetMixer(0), nullptr);
        instance->Animate(0.1f);
    }
    EXPECT_EQ(log.CountContaining("ERROR"), 0);
    application->Delete();
}

TEST_F(SkinInstances, BoneTransformsAreInTheDrawnAxes)
{
    SkinModelInstanceCal* instance = Instance(LoadWalker());
    Vector3 position{9.0f, 9.0f, 9.0f};
    Quaternion rotation{0.5f, 0.5f, 0.5f, 0.5f};
    ASSERT_TRUE(instance->GetBoneTransform(instance->GetBoneId("arm_r"), position, rotation));
    EXPECT_NEAR(position.x, 0.35f, 1e-5f);
    EXPECT_NEAR(position.y, 1.4f, 1e-5f);
    EXPECT_NEAR(position.z, 0.0f, 1e-5f);
    // Bone -1: the origin and the identity; a bone past the skeleton, or below 0: untouched.
    EXPECT_FALSE(instance->GetBoneTransform(-1, position, rotation));
    EXPECT_EQ(position.x, 0.0f);
    EXPECT_EQ(rotation.w, 1.0f);
    for (int32_t bone : {4, -2}) {
        position = {9.0f, 9.0f, 9.0f};
        EXPECT_FALSE(instance->GetBoneTransform(bone, position, rotation)) << bone;
        EXPECT_EQ(position.x, 9.0f) << bone;
    }
    Vector3 points[8];
    EXPECT_TRUE(instance->GetBoneBoxPoints(3, points));
    EXPECT_FALSE(instance->GetBoneBoxPoints(4, points));
    EXPECT_FALSE(instance->GetBoneBoxPoints(-1, points));
}

TEST_F(SkinInstances, ASegmentHitsOnlyThroughABoneBox)
{
    SkinModelCal* model = LoadWalker();
    SkinModelInstanceCal* instance = Instance(model);
    struct Case {
        Vector3 from;
        Vector3 to;
        bool hit;
    };
    const Case cases[] = {
        {{0.35f, 0.9f, -1.0f}, {0.35f, 0.9f, 1.0f}, true},    // through the right arm
        {{0.0f, 0.2f, -1.0f}, {0.0f, 0.2f, 1.0f}, true},      // through the body
        {{0.35f, 0.2f, -1.0f}, {0.35f, 0.2f, 1.0f}, false},   // in the model's box, under the arm
        {{0.35f, 0.9f, -1.0f}, {0.35f, 0.9f, -0.5f}, false},  // ends before the arm
        {{-0.35f, 0.9f, -1.0f}, {-0.35f, 0.9f, 1.0f}, false}, // where a mirrored arm would be
    };
    for (const Case& c : cases)
        EXPECT_EQ(model->IntersectSegment(instance, c.from, c.to, nullptr), c.hit)
            << c.from.x << ", " << c.from.y;
}

TEST_F(SkinInstances, ScriptMethodsNeedTheirArguments)
{
    SkinModelInstanceCal* instance = Instance(LoadWalker());
    SValue args[2] = {SValue(int32_t(2)), SValue(3.0f)};
    struct Case {
        std::size_t factors;
        int argc;
        float expected;
    };
    for (const Case& c : {Case{5, 2, 3.0f}, Case{2, 2, 1.0f}, Case{5, 1, 1.0f}}) {
        instance->AnimationTimeFactors.assign(c.factors, 1.0f);
        instance->SetAnimationTimeFactor_f(c.argc, args);
        const float got = c.factors > 2 ? instance->AnimationTimeFactors[2] : 1.0f;
        EXPECT_EQ(got, c.expected) << c.factors << " " << c.argc;
    }
    SValue name[1] = {SValue("raise")};
    EXPECT_EQ(instance->GetAnim_f(1, name).ToInt(), 1);
    SValue none[1] = {SValue("nope")};
    EXPECT_EQ(instance->GetAnim_f(1, none).ToInt(), -1);
    EXPECT_EQ(instance->GetAnim_f(0, none).ToInt(), 0);
    instance->PlayAnimLoop_f(0, args);
    EXPECT_TRUE(instance->GetChannels().empty());
    SValue play[1] = {SValue(int32_t(1))};
    instance->PlayAnimLoop_f(1, play);
    ASSERT_EQ(instance->GetChannels().size(), 1u);
    EXPECT_EQ(instance->GetChannels()[0].Loop, 1);
    instance->StopAllAnims_f(0, args);
    EXPECT_EQ(instance->GetChannels()[0].State, AnimationChannel::Finished);
    instance->SetMeshRenderFlags_f(2, args);
    EXPECT_EQ(instance->MeshRenderFlags, -1);
    instance->SetMeshRenderFlags_f(1, args);
    EXPECT_EQ(instance->MeshRenderFlags, 2);
}

namespace {

// The engine's own skinned model and instance, with plain material instances to bind.
class SkinMaterials : public ResourceTest::FileSystemTest {
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        manager = RegisterPlugin<SkinModelManager>(root);
        RegisterPlugin<SkinModel>(manager);
        RegisterPlugin<SkinModelInstance>(manager);
        RegisterPlugin<MaterialInstance>(root);
        TypeCompatibilityTable::Build();
        StartFileSystem();
    }
    void TearDown() override
    {
        for (SkinModelInstance* instance : instances)
            instance->Delete();
        manager->Stop();
        FileSystemTest::TearDown();
    }
    SkinModelInstance* Instance(SkinModel* model)
    {
        auto* instance = dynamic_cast<SkinModelInstance*>(model->CreateInstance());
        EXPECT_NE(instance, nullptr);
        if (instance)
            instances.push_back(instance);
        return instance;
    }
    static MaterialInstance* Material(float alpha)
    {
        auto* material = GetPlugin<MaterialInstance>();
        material->Alpha = alpha;
        return material;
    }

    SkinModelManager* manager = nullptr;
    std::vector<SkinModelInstance*> instances;
};

} // namespace

TEST_F(SkinMaterials, TheMaterialInstanceIsTheInstancesOwnCopyOfTheModelsMaterial)
{
    auto* model = dynamic_cast<SkinModel*>(manager->GetOrCreate("SkinModel", "m"));
    ASSERT_NE(model, nullptr);
    SkinModelInstance* bare = Instance(model);
    ASSERT_NE(bare, nullptr);
    // Without a material on the model there is nothing to copy.
    EXPECT_EQ(bare->MakeMaterialInstance(), nullptr);
    EXPECT_EQ(bare->GetMaterialInstance(), nullptr);

    MaterialInstance* shared = Material(0.5f);
    model->SetMaterialCB(SValue(static_cast<Scriptable*>(shared)), 0);
    shared->Delete();
    auto* modelMaterial = dynamic_cast<MaterialInstance*>(model->Material);
    ASSERT_NE(modelMaterial, nullptr);

    // Made once, from the model's values, and the instance's alone.
    SkinModelInstance* instance = Instance(model);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetMaterialInstance(), nullptr);
    MaterialInstance* own = instance->MakeMaterialInstance();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, modelMaterial);
    EXPECT_EQ(own->Alpha, 0.5f);
    EXPECT_EQ(instance->GetMaterialInstance(), own);
    own->Alpha = 0.2f;
    EXPECT_EQ(instance->MakeMaterialInstance(), own);
    EXPECT_EQ(own->Alpha, 0.2f);
    EXPECT_EQ(modelMaterial->Alpha, 0.5f);

    // A material the instance was given is kept.
    SkinModelInstance* dressed = Instance(model);
    ASSERT_NE(dressed, nullptr);
    MaterialInstance* given = Material(0.3f);
    dressed->SetMaterialCB(SValue(static_cast<Scriptable*>(given)), 0);
    given->Delete();
    MaterialInstance* kept = dressed->GetMaterialInstance();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(dressed->MakeMaterialInstance(), kept);
    EXPECT_EQ(kept->Alpha, 0.3f);
}
