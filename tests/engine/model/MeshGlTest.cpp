// The sample pair of cubes drawn on OpenGL (headless, 800 x 600) through basic materials, from a
// camera at (0, 0.5, -5) looking along +z with a 90-degree field of view: the red and green cubes
// where the camera sees them, and the right cube moved by its own mesh matrix.
#include "SceneGlFixture.h"

#include "engine/model/MeshResource.h"
#include "engine/model/MeshResourceManager.h"
#include "engine/render/BasicMaterial.h"
#include "engine/render/Material.h"
#include "engine/render/RenderScene.h"
#include "engine/resource/Actor.h"
#include "engine/resource/Camera.h"
#include "engine/resource/IXML.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"

#include <filesystem>

using namespace Tessaly;

namespace {

// Handed to StartScene as the registration step. The types have to be registered here because the
// fixture later creates the materials, the mesh and the actor by type name.
void WithMeshesAndFiles(PluginNode* root)
{
    TestSupport::WithFilesAndJobs(root);
    RegisterPlugin<IXML>(root);
    PluginNode* materials = RegisterPlugin<MaterialManager>(root);
    // The plain class first: casts to Material need its class index.
    RegisterPlugin<Tessaly::Material>(materials);
    RegisterPlugin<BasicMaterial>(materials);
    RegisterPlugin<MeshResourceManager>(root);
    RegisterPlugin<Actor>(root);
}

class MeshGl : public TestSupport::SceneGlFixture {
protected:
    void SetUp() override
    {
        MakeShaderBase();
        const std::filesystem::path meshes = std::filesystem::path(base) / "meshes" / "sample";
        // The model and its material file go into the temporary base folder before the scene
        // starts, under the path that ShowPair later gives as FileName.
        std::filesystem::create_directories(meshes);
        for (const char* file : {"pair.obj", "pair.mtl"})
            std::filesystem::copy_file(std::filesystem::path(TESSALY_SOURCE_DIR "/data/data/meshes/sample") / file,
                                       meshes / file);
        StartScene(&WithMeshesAndFiles);
        camera->SetFovCB(SValue(90.0f), 0);
        camera->SetZNearCB(SValue(0.1f), 0);
        camera->SetPosition({0.0f, 0.5f, -5.0f});
    }
    void TearDown() override
    {
        // The actor leaves the scene and is deleted while the scene still exists, hence before the
        // base TearDown. It is null if the test ended before ShowPair created it.
        if (actor) {
            actor->OnRemoveFromScene();
            actor->Delete();
        }
        SceneGlFixture::TearDown();
    }
    BasicMaterial* Colour(const char* name, const Vector4& diffuse)
    {
        // Materials are found by name, and the diffuse colour is set before onLoad.
        auto* material = dynamic_cast<BasicMaterial*>(MaterialManager::Instance()->GetOrCreate("BasicMaterial", name));
        Scriptable::SetAttributeValue(SValue(diffuse), material, "Diffuse", 0);
        EXPECT_TRUE(material->onLoad());
        return material;
    }
    // The pair on an entity at the origin, in the scene.
    MeshResourceInstance* ShowPair(bool matrices)
    {
        auto* mesh =
            static_cast<MeshResource*>(MeshResourceManager::Instance()->GetOrCreate("MeshResource", "sample/pair"));
        // The file name, the matrix option and both material slots are set before onLoad. Slot 0
        // takes red and slot 1 green.
        Scriptable::SetAttributeValue(SValue("meshes/sample/pair.obj"), mesh, "FileName", 0);
        Scriptable::SetAttributeValue(SValue(matrices), mesh, "MeshMatrices", 0);
        Scriptable* red = Colour("sample/red", {1, 0, 0, 1});
        Scriptable* green = Colour("sample/green", {0, 1, 0, 1});
        Scriptable::SetAttributeValue(SValue(red), mesh, "Material", 0);
        Scriptable::SetAttributeValue(SValue(green), mesh, "Material", 1);
        EXPECT_TRUE(mesh->onLoad());
        actor = static_cast<Actor*>(Plugins::CreateByTypeKey("Actor"));
        actor->UpdateTransform();
        actor->OnAddToScene();
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(mesh)), actor, "Resource", 0);
        // Assigning the mesh to the actor's Resource leaves an instance in that slot, not the mesh
        // itself. Matrix changes go through this instance, and the function returns null if there
        // is none.
        auto* instance = dynamic_cast<MeshResourceInstance*>(actor->Resource[0]);
        EXPECT_NE(instance, nullptr);
        if (instance)
            instance->onLoad();
        return instance;
    }
    void BeforeFrame() override
    {
        // Null until the first Draw.
        if (stepped)
            stepped->Update();
    }
    void Draw(MeshResourceInstance* instance, const char* png)
    {
        // Stored before drawing so that BeforeFrame updates the instance for this very frame.
        stepped = instance;
        DrawScene(png);
    }

    MeshResourceInstance* stepped = nullptr;
    Actor* actor = nullptr;
    // Channels are in blue, green, red, alpha order, so red has its 255 in third place.
    const TestSupport::Bgra red{0, 0, 255, 255};
    const TestSupport::Bgra green{0, 255, 0, 255};
};

} // namespace

TEST_F(MeshGl, ThePairShowsItsRedAndGreenCubesWhereTheCameraSeesThem)
{
    MeshResourceInstance* instance = ShowPair(false);
    ASSERT_NE(instance, nullptr);
    Draw(instance, "mesh_pair.png");
    EXPECT_EQ(Pixel(333, 300), red);
    EXPECT_EQ(Pixel(467, 300), green);
    // The gap between the cubes shows the background, so they are drawn apart.
    EXPECT_EQ(Pixel(400, 300), clear);
}

TEST_F(MeshGl, APartsOwnMatrixMovesItAndResettingPutsItBack)
{
    MeshResourceInstance* instance = ShowPair(true);
    ASSERT_NE(instance, nullptr);
    Draw(instance, nullptr);
    // A copy, because the next Draw replaces the fixture's pixels.
    const std::vector<uint8_t> inPlace = pixels;
    EXPECT_EQ(Pixel(333, 300), red);
    EXPECT_EQ(Pixel(467, 300), green);

    instance->ResetMeshMatrices(true);
    // Translation sits in the fourth column, and 1 is the part's index. The matrix replaces the
    // part's placement instead of adding to it: x = 1 keeps the cube in its old column, 467.
    instance->SetMeshMatrix({{{1, 0, 0, 1}, {0, 1, 0, 2.5f}, {0, 0, 1, 0}}}, 1);
    Draw(instance, "mesh_matrices.png");
    EXPECT_EQ(Pixel(333, 300), red);
    EXPECT_EQ(Pixel(467, 300), clear);
    // One unit covers about 66.7 pixels here, as x = 1 lands 67 right of the centre. The cube at y
    // = 2.5 is 2 above the camera's 0.5, so its row is 300 - 133 = 167.
    EXPECT_EQ(Pixel(467, 167), green);

    instance->ResetMeshMatrices(false);
    Draw(instance, nullptr);
    // Compares the whole picture, not just the sampled points; EXPECT_TRUE keeps a failure from
    // printing both buffers.
    EXPECT_TRUE(pixels == inPlace);
}
