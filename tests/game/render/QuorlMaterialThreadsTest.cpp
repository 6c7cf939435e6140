// The game's surface materials and their albedo textures loaded by the resource loader's threads
// while the main thread draws frames and the materials' instances on the recording device: an
// instance draws only once its material is loaded, then with its own albedo once that texture is
// on the device, and only the main thread touches the device.
#include "RendererFixture.h"
#include "ResourceTestSupport.h"
#include "TextureTestSupport.h"

#include "engine/render/IRenderable.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureManager.h"
#include "engine/resource/FileSystem.h"
#include "engine/resource/ResourceLoader.h"
#include "game/render/QuorlMaterial.h"
#include "game/render/QuorlMaterialInstance.h"
#include "tests/support/WaitUntil.h"

#include <string>
#include <thread>
#include <vector>

using namespace Tessaly;

namespace {

std::string g_quorlThreadsBase;

void WithLoaderAndQuorl(PluginNode* root)
{
    RegisterPluginObject(new FileSystem(g_quorlThreadsBase.c_str()), root);
    RegisterPlugin<ResourceLoader>(root);
    TextureTest::RegisterTextureClasses(root);
    PluginNode* materials = RegisterPlugin<MaterialManager>(root);
    RegisterPlugin<Tessaly::Material>(materials);
    RegisterPlugin<QuorlMaterial>(materials);
}

// A shader whose every variant binds: the test has no shader files.
class ThreadedQuorlShader : public Shader {
    TESSALY_CLASS_AS(ThreadedQuorlShader, "Shader")

public:
    bool Bind(const DX9::ShaderVariantKey&, const char* const*) override { return true; }
};

void WithThreadedQuorlShader(PluginNode*)
{
    RegisterPlugin<ThreadedQuorlShader>(Plugins::FindRegistered("ShaderManager"));
}

// A renderable that notes, at each draw of its geometry, whether its material was loaded then and
// which texture the albedo unit held.
class ThreadedQuorlDrawn : public IRenderable {
public:
    Matrix4& GetWorldMatrix(Matrix4& out) const override { return out = Matrix4::Identity; }
    void Render() override {}
    void RenderGeometry(int32_t) override
    {
        ++draws;
        if (material->GetLoadingState() != LS_LOADED)
            ++drawsUnloaded;
        albedo = Renderer::Instance()->GetTexture(QuorlMaterial::UNIT_ALBEDO);
    }
    const Vector3* GetBoundingCorners() const override { return corners; }
    const QuorlMaterial* material = nullptr;
    int draws = 0;
    int drawsUnloaded = 0;
    BaseTexture* albedo = nullptr;
    Vector3 corners[8] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                          {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};
};

class QuorlMaterialThreads : public TestSupport::RendererFixture {
protected:
    void SetUp() override
    {
        g_quorlThreadsBase = tree.Base();
        registerFirst = &WithLoaderAndQuorl;
        registerMore = &WithThreadedQuorlShader;
        Boot(true);
    }
    void TearDown() override
    {
        for (QuorlMaterialInstance* instance : instances)
            instance->Delete();
        RendererFixture::TearDown();
    }
    ResourceTest::TempTree tree;
    std::vector<QuorlMaterialInstance*> instances;
};

} // namespace

TEST_F(QuorlMaterialThreads, MaterialsAndTheirTexturesLoadOnLoaderThreadsWhileFramesDrawTheirInstances)
{
    constexpr int kMaterials = 24;
    MaterialManager* materials = MaterialManager::Instance();
    TextureManager* textures = TextureManager::Instance();
    ASSERT_TRUE(materials && textures);
    // The shader pair the materials bind (the shader file lists them in the program).
    for (const char* shader : {"Quorl/VS", "Quorl/PS"})
        ASSERT_NE(ShaderManager::Instance()->GetOrCreate("Shader", shader), nullptr);
    std::vector<QuorlMaterial*> masters;
    std::vector<Texture*> albedos;
    std::vector<ThreadedQuorlDrawn> drawn(kMaterials);
    for (int i = 0; i < kMaterials; ++i) {
        const std::string name = "q" + std::to_string(i);
        const uint8_t rgba[4] = {uint8_t(i * 10), 80, 60, 255};
        tree.WriteLoose("textures/" + name + ".tga", TextureTest::Tga(4, 4, 4, rgba));
        auto* material = dynamic_cast<QuorlMaterial*>(materials->GetOrCreate("QuorlMaterial", name.c_str()));
        ASSERT_NE(material, nullptr);
        Texture* texture = textures->GetOrCreateTexture(name.c_str());
        texture->FileName = ("textures/" + name + ".tga").c_str();
        Scriptable::SetAttributeValue(SValue(static_cast<PluginNode*>(texture)), material, "Albedo", 0);
        auto* instance = dynamic_cast<QuorlMaterialInstance*>(material->CreateInstance());
        ASSERT_NE(instance, nullptr);
        masters.push_back(material);
        albedos.push_back(texture);
        instances.push_back(instance);
        drawn[std::size_t(i)].material = material;
    }
    TestSupport::g_recording->ClearLog();
    for (QuorlMaterial* material : masters)
        material->Load();

    // Every frame draws every instance, whatever its material's state, until all are drawn with
    // their own albedo.
    auto everyOneDrawnWithItsAlbedo = [&] {
        renderer->Update();
        ResourceLoader::Instance()->Update();
        bool done = true;
        for (std::size_t i = 0; i < instances.size(); ++i) {
            instances[i]->Render(&drawn[i], 0);
            done = done && drawn[i].draws > 0 && drawn[i].albedo == albedos[i];
        }
        return done;
    };
    ASSERT_TRUE(TestSupport::WaitUntil(everyOneDrawnWithItsAlbedo));
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_EQ(drawn[i].drawsUnloaded, 0) << i;
        EXPECT_EQ(masters[i]->GetLoadingState(), LS_LOADED) << i;
        EXPECT_TRUE(albedos[i]->IsDeviceReady()) << i;
    }
    EXPECT_EQ(TestSupport::g_recording->CallsOffThread(std::this_thread::get_id()), 0);
}
