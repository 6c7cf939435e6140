// Skinned models loaded on several threads at once over the recording device: cal3d's shared
// state (its last error, written by loads and failed lookups), the model lock against the
// resource loader's, and instances whose LOD models a loader thread builds while the main thread
// animates, detaches and queries them, as the ThreadSanitizer tree checks them.
#include "RendererFixture.h"
#include "SkinTestSupport.h"

#include "engine/resource/Entity.h"
#include "engine/resource/FileSystem.h"
#include "engine/resource/IXML.h"
#include "engine/resource/ResourceLoader.h"
#include "tests/support/WaitUntil.h"

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

using namespace Tessaly;

namespace {

std::string g_skinThreadsBase;

void WithSkinLoader(PluginNode* root)
{
    RegisterPluginObject(new FileSystem(g_skinThreadsBase.c_str()), root);
    RegisterPlugin<IXML>(root);
    RegisterPlugin<ResourceLoader>(root)->OverrideProcessorCount(2);
    RegisterPlugin<Entity>(root);
    PluginNode* manager = RegisterPlugin<SkinModelManager>(root);
    RegisterPlugin<SkinModelCal>(manager);
    RegisterPlugin<SkinModelInstanceCal>(manager);
}

class SkinModelThreads : public TestSupport::RendererFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SkinTest::WriteWalkerFiles(tree.Base()));
        g_skinThreadsBase = tree.Base();
        registerFirst = &WithSkinLoader;
        Boot(true);
    }
    SkinModelCal* Walker(const std::string& name)
    {
        auto* model = dynamic_cast<SkinModelCal*>(SkinModelManager::Instance()->GetOrCreate("SkinModel", name.c_str()));
        EXPECT_NE(model, nullptr);
        if (model) {
            model->File = "models/sample/walker.txt";
            model->Lod1File = "models/sample/walker_lod1.txt";
        }
        return model;
    }
    // Runs the main thread's part of loads and unloads until every object is in `state`.
    template <typename Loadable>
    bool Settle(const std::vector<Loadable*>& models, int32_t state)
    {
        return TestSupport::WaitUntil([&] {
            renderer->ProcessNotifications(true);
            ResourceLoader::Instance()->Update();
            for (Loadable* model : models)
                if (model->GetLoadingState() != state)
                    return false;
            return true;
        });
    }
    bool Settle(const std::vector<SkinModelCal*>& models, int32_t state) { return Settle<SkinModelCal>(models, state); }
    ResourceTest::TempTree tree;
};

} // namespace

TEST_F(SkinModelThreads, TwoModelsLoadOnTwoThreadsAtOnceAndUnloadThroughTheLoader)
{
    std::vector<SkinModelCal*> models{Walker("characters/a"), Walker("characters/b")};
    ASSERT_NE(models[0], nullptr);
    ASSERT_NE(models[1], nullptr);
    // As a loader thread finds them: loading, so that the finished load queues no second one.
    for (SkinModelCal* model : models)
        model->ExchangeLoadingState(LS_LOADING);
    std::latch start(2);
    std::vector<std::thread> threads;
    for (SkinModelCal* model : models)
        threads.emplace_back([&start, model] {
            start.arrive_and_wait();
            model->onLoad();
        });
    for (std::thread& thread : threads)
        thread.join();
    for (SkinModelCal* model : models) {
        ASSERT_TRUE(model->HasLod(0));
        EXPECT_EQ(model->GetBoneCount(0), 4);
        EXPECT_EQ(model->GetAnimationCount(1), 40);
        EXPECT_EQ(model->GetLod(0).HardwareMeshes.size(), 2u);
    }
    // The unloads run on the main thread under the loader's queue lock, the loads on its threads.
    for (SkinModelCal* model : models)
        model->Unload();
    ASSERT_TRUE(Settle(models, LS_NONE));
    EXPECT_FALSE(models[0]->HasLod(0));
    SkinModelCal* loaded = Walker("characters/c");
    loaded->ExchangeLoadingState(LS_LOADING);
    loaded->onLoad();
    for (SkinModelCal* model : models)
        model->Load();
    // A failed bone lookup writes cal3d's last error on this thread while the loads run.
    EXPECT_TRUE(TestSupport::WaitUntil([&] {
        EXPECT_EQ(loaded->GetBoneId(0, "nope"), -1);
        renderer->ProcessNotifications(true);
        ResourceLoader::Instance()->Update();
        return models[0]->GetLoadingState() == LS_LOADED && models[1]->GetLoadingState() == LS_LOADED;
    }));
    for (SkinModelCal* model : models)
        EXPECT_EQ(model->GetBoneId(0, "arm_r"), 3);
    for (SkinModelCal* model : {models[0], models[1], loaded})
        model->Unload();
    EXPECT_TRUE(Settle({models[0], models[1], loaded}, LS_NONE));
}

TEST_F(SkinModelThreads, InstancesLoadTheirLodsOnLoaderThreadsWhileTheMainThreadAnimatesAndReadsBones)
{
    SkinModelCal* master = Walker("characters/walker");
    ASSERT_NE(master, nullptr);
    master->Load();
    ASSERT_TRUE(Settle({master}, LS_LOADED));
    auto* entity = static_cast<Entity*>(Plugins::CreateByTypeKey("Entity"));
    ASSERT_NE(entity, nullptr);
    entity->Visible = true;
    std::vector<SkinModelInstanceCal*> instances;
    for (int i = 0; i < 4; ++i) {
        auto* instance = dynamic_cast<SkinModelInstanceCal*>(master->CreateInstance());
        ASSERT_NE(instance, nullptr);
        instance->SetOwnerFields(entity, nullptr, 0);
        instance->SetRendered(true);
        instances.push_back(instance);
    }
    const int32_t arm = master->GetBoneId(0, "arm_r");
    std::vector<int32_t> lastState(instances.size(), LS_NONE);
    int loads = 0;
    int loadedFrames = 0;
    int frame = 0;
    // 200 frames at least, and on until every instance has loaded twice: once, and again after an
    // unload.
    const int wantedLoads = 2 * int(instances.size());
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        renderer->ProcessNotifications(true);
        ResourceLoader::Instance()->Update();
        for (std::size_t i = 0; i < instances.size(); ++i) {
            SkinModelInstanceCal* instance = instances[i];
            const int32_t state = instance->GetLoadingState();
            loads += state == LS_LOADED && lastState[i] != LS_LOADED;
            lastState[i] = state;
            // Each instance is loaded again and again on the loader threads, out of step.
            if ((frame + int(i) * 3) % 10 == 0 && state == LS_LOADED)
                instance->Unload();
            else if (state == LS_NONE)
                instance->Load();
            // What a character does to its model every frame, and on a model change.
            if (state != LS_LOADED || frame % 7 == 0) {
                instance->onDetach(entity);
                instance->onAttach(entity);
            }
            instance->PlayAnimation(1, 0.1f, true, 0.0f);
            instance->BlendAnimation(2, 0.5f, 0.1f, true, 0.0f);
            instance->SwitchLod((frame / 20) % 2);
            instance->Animate(1.0f / 60.0f);
            Vector3 position{9.0f, 9.0f, 9.0f};
            Quaternion rotation;
            Vector3 points[8];
            // A load may finish on its loader thread during a call: the answer must then be the
            // state's before or after it, and it is exact whenever the state held still.
            const auto answersItsState = [&](const auto& call) {
                const bool before = instance->GetLoadingState() == LS_LOADED;
                const bool answer = call();
                const bool after = instance->GetLoadingState() == LS_LOADED;
                return answer == before || answer == after;
            };
            bool gotBone = false;
            EXPECT_TRUE(answersItsState([&] { return gotBone = instance->GetBoneTransform(arm, position, rotation); }))
                << frame;
            EXPECT_TRUE(answersItsState([&] { return instance->GetBoneBoxPoints(arm, points); })) << frame;
            if (gotBone) {
                // The arm turns about its pivot, so the bone stays there whatever the pose.
                EXPECT_NEAR(position.x, 0.35f, 1e-4f) << frame;
                EXPECT_NEAR(position.y, 1.4f, 1e-4f) << frame;
                ++loadedFrames;
            }
        }
        return ++frame >= 200 && loads >= wantedLoads;
    }));
    EXPECT_GT(loadedFrames, 0);
    for (SkinModelInstanceCal* instance : instances) {
        instance->SetOwnerFields(nullptr, nullptr, 0);
        instance->SetRendered(false);
        instance->Unload();
    }
    EXPECT_TRUE(Settle(instances, LS_NONE));
    // An instance unloaded while its load ran reads as unloaded at once, but that load still
    // finishes on its loader thread: the master is unloaded only once the loader is idle.
    EXPECT_TRUE(TestSupport::WaitUntil([] {
        ResourceLoader::Instance()->Update();
        return ResourceLoader::Instance()->IsLoaderIdle();
    }));
    for (SkinModelInstanceCal* instance : instances)
        instance->Delete();
    entity->Delete();
    master->Unload();
    EXPECT_TRUE(Settle({master}, LS_NONE));
}

// The channel list handed out is a copy taken under the channel lock, while another thread starts
// and stops channels (as a loader thread's LoadLod starts the first animation).
TEST_F(SkinModelThreads, TheChannelsAreReadUnderTheirLockWhileAnotherThreadChangesThem)
{
    SkinModelCal* master = Walker("characters/walker");
    ASSERT_NE(master, nullptr);
    master->Load();
    ASSERT_TRUE(Settle({master}, LS_LOADED));
    auto* instance = dynamic_cast<SkinModelInstanceCal*>(master->CreateInstance());
    ASSERT_NE(instance, nullptr);
    std::atomic<bool> done{false};
    std::thread changer([&] {
        for (int i = 0; i < 2000; ++i) {
            instance->PlayAnimation(1 + i % 2, 0.0f, true, 0.0f);
            if (i % 10 == 9)
                instance->StopAllAnimations(0.0f, 0.0f);
        }
        done.store(true);
    });
    int reads = 0;
    while (!done.load() || reads == 0) {
        for (const AnimationChannel& channel : instance->GetChannels())
            ASSERT_TRUE(channel.AnimationId == 1 || channel.AnimationId == 2) << channel.AnimationId;
        ++reads;
    }
    changer.join();
    instance->Delete();
    master->Unload();
    EXPECT_TRUE(Settle({master}, LS_NONE));
}
