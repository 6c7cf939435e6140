// Skinned models loaded on several threads at once over the recording device: cal3d's shared
// state (its last error, written by loads and failed lookups) and the model lock against the
// resource loader's, as the ThreadSanitizer tree checks them.
#include "RendererFixture.h"
#include "SkinTestSupport.h"

#include "engine/resource/FileSystem.h"
#include "engine/resource/IXML.h"
#include "engine/resource/ResourceLoader.h"
#include "tests/support/WaitUntil.h"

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
    PluginNode* manager = RegisterPlugin<SkinModelManager>(root);
    RegisterPlugin<SkinModelCal>(manager);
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
    // Runs the main thread's part of loads and unloads until every model is in `state`.
    bool Settle(const std::vector<SkinModelCal*>& models, int32_t state)
    {
        return TestSupport::WaitUntil([&] {
            renderer->ProcessNotifications(true);
            ResourceLoader::Instance()->Update();
            for (SkinModelCal* model : models)
                if (model->GetLoadingState() != state)
                    return false;
            return true;
        });
    }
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
        EXPECT_EQ(model->GetAnimationCount(1), 34);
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
