// Materials loaded by the resource loader's threads while the main thread draws frames on the
// recording device: each one's preparation (constant buffer, shaders) runs on the main thread.
// A load waiting for its preparation is parked until the preparation has run.
#include "RendererFixture.h"
#include "ResourceTestSupport.h"
#include "TextureTestSupport.h"

#include "engine/render/BasicMaterial.h"
#include "engine/render/Material.h"
#include "engine/resource/FileSystem.h"
#include "engine/resource/ResourceLoader.h"
#include "tests/support/WaitUntil.h"

#include <string>
#include <thread>
#include <vector>

using namespace Tessaly;

namespace {

std::string g_materialBase;

void WithLoaderAndMaterials(PluginNode* root)
{
    RegisterPluginObject(new FileSystem(g_materialBase.c_str()), root);
    RegisterPlugin<ResourceLoader>(root);
    TextureTest::RegisterTextureClasses(root);
    PluginNode* materials = RegisterPlugin<MaterialManager>(root);
    RegisterPlugin<Tessaly::Material>(materials);
    RegisterPlugin<BasicMaterial>(materials);
}

class MaterialThreads : public TestSupport::RendererFixture {
protected:
    void SetUp() override
    {
        g_materialBase = tree.Base();
        registerFirst = &WithLoaderAndMaterials;
        Boot(true);
    }
    ResourceTest::TempTree tree;
};

} // namespace

TEST_F(MaterialThreads, FiftyMaterialsLoadOnLoaderThreadsWhileFramesDraw)
{
    MaterialManager* manager = MaterialManager::Instance();
    std::vector<BasicMaterial*> materials;
    for (int i = 0; i < 50; ++i) {
        auto* material = dynamic_cast<BasicMaterial*>(manager->GetOrCreate("BasicMaterial", ("m" + std::to_string(i)).c_str()));
        ASSERT_NE(material, nullptr);
        materials.push_back(material);
    }
    TestSupport::g_recording->ClearLog();
    for (BasicMaterial* material : materials)
        material->Load();
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        renderer->Update();
        ResourceLoader::Instance()->Update();
        for (BasicMaterial* material : materials)
            if (material->GetLoadingState() != LS_LOADED)
                return false;
        return true;
    }));
    for (BasicMaterial* material : materials) {
        EXPECT_NE(material->GetConstantBuffer(), nullptr) << material->GetName().c_str();
        EXPECT_NE(material->GetVertexShader(), nullptr) << material->GetName().c_str();
        EXPECT_NE(material->GetPixelShader(), nullptr) << material->GetName().c_str();
    }
    EXPECT_EQ(TestSupport::g_recording->CallsOffThread(std::this_thread::get_id()), 0);
}

// A material loading on a loader thread waits for its main-thread preparation parked, using no
// thread; the preparation itself resumes it, without a frame of the loader.
TEST_F(MaterialThreads, ALoadWaitingForItsPreparationIsParkedUntilThePreparationResumesIt)
{
    auto* material =
        dynamic_cast<BasicMaterial*>(MaterialManager::Instance()->GetOrCreate("BasicMaterial", "parked"));
    ASSERT_NE(material, nullptr);
    ResourceLoader* loader = ResourceLoader::Instance();
    material->Load();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return loader->ParkedCount() == 1; }));
    EXPECT_EQ(material->GetLoadingState(), LS_QUEUED);
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        renderer->ProcessNotifications(true);
        return material->GetLoadingState() == LS_LOADED;
    }));
    EXPECT_NE(material->GetConstantBuffer(), nullptr);
}
