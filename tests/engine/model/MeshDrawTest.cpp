// Meshes, user meshes and models drawn on the recording device: one indexed draw per subset
// through the subset's material (which calls back RenderGeometry), the instance's material in
// every slot, the mesh matrices in the skinning registers, the instance's render-scene listing and
// masks, user meshes filled by their load callback, models' pieces and Reload, and mesh
// primitives (their bounds, clamps, reloads and draws).
#include "MeshTestSupport.h"
#include "RendererFixture.h"

#include "engine/model/MeshPrimitive.h"
#include "engine/model/Model.h"
#include "engine/model/UserMesh.h"
#include "engine/render/Material.h"
#include "engine/render/RenderScene.h"
#include "engine/resource/Actor.h"
#include "engine/resource/IXML.h"
#include "engine/resource/ResourceLoader.h"
#include "tests/support/LogCapture.h"
#include "tests/support/WaitUntil.h"

#include <cstring>

using namespace Tessaly;
using namespace MeshTest;

namespace {

// A material that counts the parts it draws.
class MeshTestMaterial : public Tessaly::Material {
    TESSALY_CLASS_AS(MeshTestMaterial, "Material")

public:
    void Render(MaterialInstance* instance, IRenderable* renderable, int32_t context) override
    {
        // The context tells which part was asked for: the subset index for a mesh, or three times
        // the triangle count for a user mesh. The tests compare the whole list, so order and
        // repeats count too.
        contexts.push_back(context);
        Tessaly::Material::Render(instance, renderable, context);
    }
    std::vector<int32_t> contexts;
};

std::string g_meshDrawBase;

// The base directory reaches this function through g_meshDrawBase, so SetUp has to assign it
// before Boot.
void WithMeshDrawClasses(PluginNode* root)
{
    RegisterPluginObject(new FileSystem(g_meshDrawBase.c_str()), root);
    RegisterPlugin<IXML>(root);
    RegisterPlugin<ResourceLoader>(root);
    RegisterPlugin<Actor>(root);
    PluginNode* materials = RegisterPlugin<MaterialManager>(root);
    // The plain class first: casts to Material need its class index.
    RegisterPlugin<Tessaly::Material>(materials);
    RegisterPlugin<MeshTestMaterial>(materials);
    RegisterPlugin<MeshResourceManager>(root);
    RegisterPlugin<ModelManager>(root);
}

// Three objects of one triangle each; the first two share red, the third is green. OBJ numbers
// vertices from 1 across the whole file, hence 4 5 6 and 7 8 9 in the later faces. Adjacent
// objects of one material merge into one subset: red covers indices 0 to 5, green 6 to 8.
const char* const kRunsText = "mtllib runs.mtl\n"
                              "o a\nusemtl red\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
                              "o b\nusemtl red\nv 2 0 0\nv 3 0 0\nv 2 2 0\nf 4 5 6\n"
                              "o c\nusemtl green\nv 4 0 0\nv 5 0 0\nv 4 1 0\nf 7 8 9\n";

class MeshDrawing : public TestSupport::RendererFixture {
protected:
    void SetUp() override
    {
        g_meshDrawBase = tree.Base();
        // The material library is written up front, since kRunsText names it in its mtllib line
        // and both variants of the mesh in LoadRuns use it.
        tree.WriteLoose("meshes/runs.mtl", "newmtl red\nKd 1 0 0\nnewmtl green\nKd 0 1 0\n");
        registerFirst = &WithMeshDrawClasses;
        Boot(true);
        device = TestSupport::g_recording;
        renderer->GetCaps()->ShaderModel = 3;
        meshes = MeshResourceManager::Instance();
        ASSERT_NE(meshes, nullptr);
    }
    // Loads through the loader, running the main thread's part (queued device work, the loader's
    // step) meanwhile, then the device work the load queued last.
    void Loaded(ILoadable* object)
    {
        object->Load();
        EXPECT_TRUE(TestSupport::WaitUntil([&] {
            renderer->ProcessNotifications(true);
            ResourceLoader::Instance()->Update();
            return object->GetLoadingState() == LS_LOADED;
        })) << object->GetName().c_str();
        renderer->ProcessNotifications(true);
    }
    MeshTestMaterial* MakeMaterial(const char* name)
    {
        // Asking for the key "Material" is expected to give a MeshTestMaterial, because that class
        // declares itself under this key; the static_cast would not notice another type.
        auto* material = static_cast<MeshTestMaterial*>(MaterialManager::Instance()->GetOrCreate("Material", name));
        Loaded(material);
        return material;
    }
    // The variant with matrices gets a file and resource name of its own, since GetOrCreate finds
    // resources by name and would otherwise hand back the same mesh for both. The attributes are
    // set before the load so that it already applies them.
    MeshResource* LoadRuns(bool matrices = false)
    {
        const std::string file = matrices ? "meshes/runs_m.obj" : "meshes/runs.obj";
        tree.WriteLoose(file, kRunsText);
        auto* mesh = static_cast<MeshResource*>(meshes->GetOrCreate("MeshResource", file.c_str()));
        Scriptable::SetAttributeValue(SValue(file.c_str()), mesh, "FileName", 0);
        Scriptable::SetAttributeValue(SValue(matrices), mesh, "MeshMatrices", 0);
        Loaded(mesh);
        return mesh;
    }
    MeshResourceInstance* LoadedInstance(MeshResource* mesh)
    {
        auto* instance = static_cast<MeshResourceInstance*>(mesh->CreateInstance());
        Loaded(instance);
        return instance;
    }
    // Resets the renderer's state cache and empties the recorded draws, so the indices into
    // device->draws start again at 0 for the next Render. The materials' context lists are not
    // touched; a test that reuses a material clears them itself.
    void NewFrame()
    {
        renderer->ResetStateCache(false);
        device->draws.clear();
    }

    ResourceTest::TempTree tree;
    platform::gpu::RecordingDevice* device = nullptr;
    MeshResourceManager* meshes = nullptr;
};

} // namespace

TEST_F(MeshDrawing, EachSubsetIsOneIndexedDrawThroughItsOwnMaterial)
{
    MeshResource* mesh = LoadRuns();
    MeshTestMaterial* red = MakeMaterial("red");
    MeshTestMaterial* green = MakeMaterial("green");
    // The attribute index is the material slot of the subset: 0 for red, 1 for green.
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(red)), mesh, "Material", 0);
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(green)), mesh, "Material", 1);
    MeshResourceInstance* instance = LoadedInstance(mesh);
    NewFrame();
    instance->Render();
    ASSERT_EQ(device->draws.size(), 2u);
    EXPECT_TRUE(device->draws[0].indexed);
    EXPECT_EQ(device->draws[0].start, 0u);
    EXPECT_EQ(device->draws[0].primitives, 2u);  // the merged run of parts 0 and 1
    // Start is counted in indices: the red subset holds two triangles, 2 * 3 = 6, so the green one
    // begins at 6.
    EXPECT_EQ(device->draws[1].start, 6u);
    EXPECT_EQ(device->draws[1].primitives, 1u);
    EXPECT_EQ(red->contexts, std::vector<int32_t>({0}));
    EXPECT_EQ(green->contexts, std::vector<int32_t>({1}));
    instance->Delete();
}

TEST_F(MeshDrawing, ASubsetWithoutMaterialIsSkippedAndTheInstanceMaterialDrawsEverySubset)
{
    MeshResource* mesh = LoadRuns();
    MeshTestMaterial* red = MakeMaterial("red");
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(red)), mesh, "Material", 0);
    MeshResourceInstance* instance = LoadedInstance(mesh);
    NewFrame();
    instance->Render();
    // Slot 1 was left without a material, so the green subset gives no draw, and the only draw is
    // the red run from index 0.
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_EQ(device->draws[0].start, 0u);

    MeshTestMaterial* own = MakeMaterial("own");
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(own)), instance, "Material", 0);
    NewFrame();
    red->contexts.clear();
    instance->Render();
    EXPECT_EQ(device->draws.size(), 2u);
    // One material set on the instance serves both subsets and is called once for each, with the
    // subset index as context; the mesh's red is bypassed entirely.
    EXPECT_EQ(own->contexts, std::vector<int32_t>({0, 1}));
    EXPECT_TRUE(red->contexts.empty());
    instance->Delete();
}

TEST_F(MeshDrawing, MeshMatricesReachTheSkinningRegistersAndOnlyAbsoluteOnesTakeNewValues)
{
    MeshResource* mesh = LoadRuns(true);
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(MakeMaterial("red"))), mesh, "Material", 0);
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(MakeMaterial("green"))), mesh, "Material", 1);
    MeshResourceInstance* instance = LoadedInstance(mesh);
    ASSERT_EQ(instance->GetMeshCount(), 3u);
    // Copies one part's matrix out of the recorded constants: three registers of four floats, 16
    // bytes per register, from register 111 on. Part 1 starts at register 114, which is byte 1824,
    // and takes 48 bytes.
    auto registers = [&](uint32_t part) {
        std::vector<float> values(12);
        std::memcpy(values.data(), device->constants[0].data() + (111 + 3 * part) * 16, 48);
        return values;
    };
    NewFrame();
    instance->Render();
    // Has to hold before registers() copies anything: three parts end at register 120, so fewer
    // than 1920 bytes would make the memcpy read past the end.
    ASSERT_GE(device->constants[0].size(), std::size_t(111 + 9) * 16);
    // Each part starts at the centre of its bounds: part 1 spans (2, 0, 0) - (3, 2, 0).
    EXPECT_EQ(registers(1), std::vector<float>({1, 0, 0, 2.5f, 0, 1, 0, 1, 0, 0, 1, 0}));

    // The translation sits in the fourth column of each row, so this matrix moves a part to (1,
    // 2.5, 0). The x of 1 differs from the file's 2.5, which lets m[0][3] alone tell the two
    // apart.
    const MeshResourceInstance::MeshMatrix moved = {{{1, 0, 0, 1}, {0, 1, 0, 2.5f}, {0, 0, 1, 0}}};
    instance->SetMeshMatrix(moved, 1);  // not absolute: nothing changes
    EXPECT_EQ(instance->GetMeshMatrix(1)->m[0][3], 2.5f);
    // Switches the instance to absolute matrices; only from here on does SetMeshMatrix take a
    // value.
    instance->ResetMeshMatrices(true);
    instance->SetMeshMatrix(moved, 1);
    NewFrame();
    instance->Render();
    EXPECT_EQ(registers(1), std::vector<float>({1, 0, 0, 1, 0, 1, 0, 2.5f, 0, 0, 1, 0}));
    // Absolute again: the matrices are left as they are; not absolute: back to the file.
    instance->ResetMeshMatrices(true);
    EXPECT_EQ(instance->GetMeshMatrix(1)->m[0][3], 1.0f);
    {
        TestSupport::LogCapture log;
        // Three parts have the ids 0 to 2, so 3 is the first id refused. The capture lives in this
        // small block so that its line count covers this one call.
        instance->SetMeshMatrix(moved, 3);
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_NE(log.Lines()[0].find("Tessaly::MeshResourceInstance::SetMeshMatrix(114)->ERROR: meshId > meshCount"),
                  std::string::npos)
            << log.Lines()[0];
    }
    // Leaving absolute mode drops the value set above and restores the part's centre, x = 2.5.
    instance->ResetMeshMatrices(false);
    EXPECT_EQ(instance->GetMeshMatrix(1)->m[0][3], 2.5f);
    EXPECT_FALSE(instance->HasAbsoluteMatrices());

    // Every load builds the matrices again from the parts.
    instance->ResetMeshMatrices(true);
    // Puts a moved matrix in place before unloading, so that the 2.5 found after the reload must
    // come from the parts and not from a kept value.
    instance->SetMeshMatrix(moved, 1);
    instance->Unload();
    // Unload finishes through the loader as well, so its step has to run before the state reaches
    // LS_NONE and the part count drops to 0.
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        ResourceLoader::Instance()->Update();
        return instance->GetLoadingState() == LS_NONE;
    }));
    EXPECT_EQ(instance->GetMeshCount(), 0u);
    Loaded(instance);
    EXPECT_EQ(instance->GetMeshMatrix(1)->m[0][3], 2.5f);
    instance->Delete();
}

TEST_F(MeshDrawing, AnAttachedInstanceIsListedWhileItsEntityIsInTheSceneAndTakesTheMastersMasks)
{
    MeshResource* mesh = LoadRuns();
    Scriptable::SetAttributeValue(SValue(int32_t(0x21)), mesh, "RenderMask", 0);
    Scriptable::SetAttributeValue(SValue(int32_t(6)), mesh, "LightMask", 0);
    auto* actor = static_cast<Actor*>(Plugins::CreateByTypeKey("Actor"));
    ASSERT_NE(actor, nullptr);
    actor->OnAddToScene();
    // The actor is in the scene before it gets the mesh, so the attachment itself must list the
    // new instance. The test does not wait for the instance to load: listing, sort key and masks
    // are expected without that.
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(mesh)), actor, "Resource", 0);
    auto* instance = dynamic_cast<MeshResourceInstance*>(actor->Resource[0]);
    ASSERT_NE(instance, nullptr);
    RenderScene* main = renderer->GetMainScene();
    EXPECT_EQ(instance->Scene.load(), main);
    EXPECT_TRUE(instance->IsRendered());
    // The sort key is the master's serial, so instances of the same mesh share one key.
    EXPECT_EQ(instance->SortKey, uint64_t(mesh->GetSerial()));
    instance->Update();
    EXPECT_EQ(instance->RenderMask, 0x21u);
    EXPECT_EQ(instance->LightMask, 6u);
    Scriptable::SetAttributeValue(SValue(int32_t(1)), mesh, "RenderMask", 0);
    // A mask changed on the master reaches the instance at its next Update, not at the moment it
    // is set.
    instance->Update();
    EXPECT_EQ(instance->RenderMask, 1u);
    actor->OnRemoveFromScene();
    EXPECT_EQ(instance->Scene.load(), nullptr);
    EXPECT_FALSE(instance->IsRendered());
    actor->Delete();
}

namespace {

// A vertex buffer of `vertices` of format 5 filled with zeros, and an index buffer of `indices`.
void FillUserMeshBuffers(Renderer* renderer, UserMesh* mesh, uint32_t vertices, uint32_t triangles)
{
    RenderBuffer* vertexBuffer = renderer->CreateVertexBuffer(vertices, 5, 0, nullptr);
    vertexBuffer->Map(0, 0, 0);
    vertexBuffer->Unmap();
    // The indices are all zero, so the triangles have no area. That is enough here, because the
    // recording device is asked for draw counts and not for pixels.
    std::vector<uint16_t> indices(3 * triangles, 0);
    mesh->SetGeometry(vertexBuffer, renderer->CreateIndexBuffer(3 * triangles, 0, indices.data()), triangles);
}

} // namespace

TEST_F(MeshDrawing, AUserMeshFilledByItsLoadCallbackDrawsOneTriangleListOfFormatFive)
{
    auto* mesh = static_cast<UserMesh*>(meshes->GetOrCreate("UserMesh", "user/fan"));
    ASSERT_NE(mesh, nullptr);
    int loads = 0, unloads = 0;
    // Both callbacks hold references to counters local to this test, so they must not run after it
    // returns; the Unload and its wait at the end come before that.
    mesh->SetLoadCallback([&](UserMesh* m) {
        ++loads;
        FillUserMeshBuffers(renderer, m, 4, 2);
    });
    mesh->SetUnloadCallback([&](UserMesh* m) {
        ++unloads;
        m->SetGeometry(nullptr, nullptr, 0);
    });
    MeshTestMaterial* material = MakeMaterial("user");
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(material)), mesh, "Material", 0);
    Loaded(mesh);
    auto* instance = static_cast<UserMeshInstance*>(mesh->CreateInstance());
    ASSERT_NE(instance, nullptr);
    Loaded(instance);
    NewFrame();
    instance->Render();
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_EQ(device->draws[0].primitives, 2u);
    EXPECT_EQ(device->draws[0].start, 0u);
    EXPECT_EQ(material->contexts, std::vector<int32_t>({6}));  // 3 x the triangle count

    // Owner text changes no geometry: no reload.
    Scriptable::SetAttributeValue(SValue("meshes/other.obj"), mesh, "FileName", 0);
    // The loader is run until idle before the counters are checked. Without that, a reload still
    // waiting in the queue would go unnoticed, as the state would read LS_LOADED either way.
    Scriptable::SetAttributeValue(SValue("decal"), mesh, "UserType", 0);
    EXPECT_EQ(mesh->GetLoadingState(), LS_LOADED);
    EXPECT_TRUE(TestSupport::WaitUntil([&] {
        ResourceLoader::Instance()->Update();
        return ResourceLoader::Instance()->IsLoaderIdle();
    }));
    EXPECT_EQ(mesh->GetLoadingState(), LS_LOADED);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(unloads, 0);
    // The instance goes first, then the master is unloaded, so no instance is left when the
    // callback clears the geometry.
    instance->Delete();
    mesh->Unload();
    EXPECT_TRUE(TestSupport::WaitUntil([&] {
        ResourceLoader::Instance()->Update();
        return mesh->GetLoadingState() == LS_NONE;
    }));
    EXPECT_EQ(unloads, 1);
    EXPECT_EQ(mesh->GetVertexBuffer(), nullptr);
}

TEST_F(MeshDrawing, AUserMeshWithoutCallbacksLoadsEmptyDrawsNothingAndKeepsTheUnitBox)
{
    auto* mesh = static_cast<UserMesh*>(meshes->GetOrCreate("UserMesh", "user/bare"));
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(MakeMaterial("bare"))), mesh, "Material", 0);
    Loaded(mesh);
    EXPECT_EQ(mesh->GetVertexBuffer(), nullptr);
    Vector3 min, max;
    mesh->GetBoundingBox(min, max);
    // With no geometry both corners are the same point (1, 1, 1), so the box has no extent.
    for (const Vector3& corner : {min, max}) {
        EXPECT_EQ(corner.x, 1.0f);
        EXPECT_EQ(corner.y, 1.0f);
        EXPECT_EQ(corner.z, 1.0f);
    }
    auto* instance = static_cast<UserMeshInstance*>(mesh->CreateInstance());
    Loaded(instance);
    NewFrame();
    instance->Render();
    // Called directly as well, past the material, to show that the geometry step itself copes with
    // having no buffers.
    instance->RenderGeometry(0);
    EXPECT_TRUE(device->draws.empty());
    instance->Delete();
}

TEST_F(MeshDrawing, AModelDrawsEachPieceOnlyThroughRenderGeometryAndReloadEmptiesIt)
{
    auto* model = static_cast<Model*>(ModelManager::Instance()->GetOrCreate("Model", "model/pieces"));
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->GetTypeName(), "MeshResourceBase");
    Loaded(model);
    // Pieces are added after the load, with one and two triangles so that the recorded draws can
    // be told apart by their primitive count.
    for (uint32_t triangles : {1u, 2u}) {
        RenderBuffer* vertices = renderer->CreateVertexBuffer(4, 5, 0, nullptr);
        vertices->Map(0, 0, 0);
        vertices->Unmap();
        std::vector<uint16_t> indices(3 * triangles, 0);
        model->AddPiece({vertices, renderer->CreateIndexBuffer(3 * triangles, 0, indices.data()), triangles});
    }
    renderer->ProcessNotifications(true);
    auto* instance = static_cast<ModelInstance*>(model->CreateInstance());
    Loaded(instance);
    NewFrame();
    instance->Render();
    EXPECT_TRUE(device->draws.empty());
    // A single call with context 0 draws both pieces, in the order they were added.
    instance->RenderGeometry(0);
    ASSERT_EQ(device->draws.size(), 2u);
    EXPECT_EQ(device->draws[0].primitives, 1u);
    EXPECT_EQ(device->draws[1].primitives, 2u);
    instance->Delete();

    // Setting the attribute only raises a flag. The next Update clears it and hands the work to
    // the loader, which is why both pieces are still there on the following line.
    Scriptable::SetAttributeValue(SValue(true), model, "Reload", 0);
    EXPECT_EQ(model->GetPieces().size(), 2u);  // nothing at once
    model->Update();
    EXPECT_FALSE(model->Reload);
    // The loader's main-thread step runs the unload, then the load.
    EXPECT_TRUE(TestSupport::WaitUntil([&] {
        ResourceLoader::Instance()->Update();
        // Both conditions are needed: the model is already LS_LOADED before the reload begins, so
        // the state alone would end the wait at once. The pieces stay gone afterwards because the
        // load does not add them again.
        return model->GetPieces().empty() && model->GetLoadingState() == LS_LOADED;
    }));
}

TEST_F(MeshDrawing, AModelInstancesCornersAreTheOnePointWhereItsOriginIs)
{
    auto* model = static_cast<Model*>(ModelManager::Instance()->GetOrCreate("Model", "model/point"));
    Loaded(model);
    auto* actor = static_cast<Actor*>(Plugins::CreateByTypeKey("Actor"));
    actor->SetPosition({3.0f, 4.0f, 5.0f});
    actor->UpdateTransform();
    actor->OnAddToScene();
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(model)), actor, "Resource", 0);
    auto* instance = dynamic_cast<ModelInstance*>(actor->Resource[0]);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->Scene.load(), renderer->GetMainScene());
    // The instance's own offset is added to the actor's position: (3, 4, 5) + (1, 0, 0) = (4, 4,
    // 5). All eight corners must land on that point.
    Scriptable::SetAttributeValue(SValue(Vector3{1.0f, 0.0f, 0.0f}), instance, "Pos", 0);
    instance->Update();
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(instance->GetBoundingCorners()[i].x, 4.0f) << i;
        EXPECT_FLOAT_EQ(instance->GetBoundingCorners()[i].y, 4.0f) << i;
        EXPECT_FLOAT_EQ(instance->GetBoundingCorners()[i].z, 5.0f) << i;
    }
    actor->OnRemoveFromScene();
    EXPECT_EQ(instance->Scene.load(), nullptr);
    actor->Delete();
}

namespace {
// Adds nothing to the set-up; it gives the threaded test a suite name of its own, so it can be
// selected apart from the others.
class MeshThreads : public MeshDrawing {};
} // namespace

TEST_F(MeshThreads, EightMeshesLoadOnLoaderThreadsWhileTheMainThreadRendersTheirInstances)
{
    MeshTestMaterial* material = MakeMaterial("threads");
    std::vector<MeshResource*> masters;
    std::vector<MeshResourceInstance*> instances;
    for (int i = 0; i < 8; ++i) {
        const std::string file = "meshes/thread" + std::to_string(i) + ".obj";
        // Three objects of 1 + i triangles each, so the meshes differ in size: 9 indices for i = 0
        // and 72 for i = 7. The count checked at the end would expose data mixed up between loads.
        tree.WriteLoose(file, ObjOfObjects(3, 1 + i));
        auto* mesh = static_cast<MeshResource*>(meshes->GetOrCreate("MeshResource", file.c_str()));
        Scriptable::SetAttributeValue(SValue(file.c_str()), mesh, "FileName", 0);
        // Odd meshes load with matrices and even ones without, so both ways of loading run side by
        // side.
        Scriptable::SetAttributeValue(SValue(i % 2 == 1), mesh, "MeshMatrices", 0);
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(material)), mesh, "Material", 0);
        masters.push_back(mesh);
        instances.push_back(static_cast<MeshResourceInstance*>(mesh->CreateInstance()));
    }
    // Only the instances are asked to load; the part counts checked below show that this loads
    // their masters too.
    for (MeshResourceInstance* instance : instances)
        instance->Load();
    std::size_t drawn = 0;
    EXPECT_TRUE(TestSupport::WaitUntil([&] {
        renderer->ProcessNotifications(true);
        ResourceLoader::Instance()->Update();
        // Every pass draws all the instances again from an empty list, and one that is not ready
        // simply adds no draw. The wait ends with the first pass in which all eight draw, so
        // rendering overlaps the loading until then.
        NewFrame();
        drawn = 0;
        for (MeshResourceInstance* instance : instances) {
            const std::size_t before = device->draws.size();
            instance->Render();
            // Counts instances that drew, not draws, since one instance may give several.
            drawn += device->draws.size() > before ? 1 : 0;
        }
        return drawn == instances.size();
    }));
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(masters[i]->GetPartCount(), 3u) << i << " master " << masters[i]->GetLoadingState() << " instance "
                                                  << instances[i]->GetLoadingState();
        EXPECT_EQ(masters[i]->GetIndices().count, uint32_t(3 * 3 * (1 + i))) << i;
        instances[i]->Delete();
    }
}

namespace {

// Resources are looked up by name, so each test picks a name of its own to get a primitive with
// untouched attributes.
MeshPrimitive* NewPrimitive(const char* name)
{
    return static_cast<MeshPrimitive*>(MeshResourceManager::Instance()->GetOrCreate("MeshPrimitive", name));
}

// Compares the corners exactly, without a tolerance, and adds the shape's name to the message
// because the callers run through several shapes.
void ExpectBounds(const MeshResource* mesh, const Vector3& min, const Vector3& max, const char* name)
{
    Vector3 low;
    Vector3 high;
    mesh->GetBoundingBox(low, high);
    EXPECT_TRUE(low.x == min.x && low.y == min.y && low.z == min.z)
        << name << ": min " << low.x << " " << low.y << " " << low.z;
    EXPECT_TRUE(high.x == max.x && high.y == max.y && high.z == max.z)
        << name << ": max " << high.x << " " << high.y << " " << high.z;
}

} // namespace

TEST_F(MeshDrawing, APrimitivesBoundsFollowItsShapeAndSizeOnceEitherIsSet)
{
    MeshPrimitive* untouched = NewPrimitive("prim/untouched");
    // Until shape or size is set the bounds stay an empty box at the origin, and loading does not
    // change that, although the load does build a box of 12 triangles, 36 indices.
    ExpectBounds(untouched, {0, 0, 0}, {0, 0, 0}, "never set");
    Loaded(untouched);
    ExpectBounds(untouched, {0, 0, 0}, {0, 0, 0}, "never set, loaded");
    ASSERT_NE(untouched->GetIndexBuffer(), nullptr);
    EXPECT_EQ(untouched->GetIndexBuffer()->GetCount(), 36u);  // a unit box all the same

    struct Case {
        const char* shape;
        Vector3 min;
        Vector3 max;
    };
    // Size (1, 2, 3).
    const Case cases[] = {
        {"Box", {-0.5f, -1, -1.5f}, {0.5f, 1, 1.5f}},
        {"Sphere", {-1, -2, -3}, {1, 2, 3}},
        {"HemiSphere", {-1, 0, -1}, {1, 2, 3}},
        {"Cylinder", {-1, 0, -1}, {1, 2, 3}},
        {"Pyramid", {-0.5f, 0, -1.5f}, {0.5f, 2, 1.5f}},
        {"Capsule", {-1, -1, -1}, {1, 3, 1}},
        {"Cone", {-1, 0, -1}, {1, 2, 3}},
        {"Plane", {-0.5f, -0.0001f, -1.5f}, {0.5f, 0.0001f, 1.5f}},
    };
    for (const Case& c : cases) {
        MeshPrimitive* primitive = NewPrimitive((std::string("prim/") + c.shape).c_str());
        Scriptable::SetAttributeValue(SValue(c.shape), primitive, "Shape", 0);
        Scriptable::SetAttributeValue(SValue(Vector3{1, 2, 3}), primitive, "Size", 0);
        // These primitives are not loaded at all, so the bounds must follow from setting the
        // attributes alone.
        ExpectBounds(primitive, c.min, c.max, c.shape);
        Scriptable::SetAttributeValue(SValue(true), primitive, "InvertNormals", 0);
        ExpectBounds(primitive, c.min, c.max, c.shape);
    }
}

TEST_F(MeshDrawing, APrimitivesTesselationIsClampedToTwoToSixteen)
{
    // Pairs of the value set and the value kept, with both limits, their neighbours and values far
    // outside. The field is read straight after the set, so the clamp belongs to the setter and
    // not to the load.
    const int cases[][2] = {{-3, 2}, {0, 2}, {1, 2}, {2, 2}, {3, 3}, {16, 16}, {17, 16}, {100, 16}};
    MeshPrimitive* primitive = NewPrimitive("prim/clamped");
    for (const auto& c : cases) {
        Scriptable::SetAttributeValue(SValue(c[0]), primitive, "Tesselation", 0);
        EXPECT_EQ(primitive->Tesselation, c[1]) << "set " << c[0];
    }
}

TEST_F(MeshDrawing, ALoadedPrimitiveIsOnePartOfMaterialZeroAndItsChangesReloadIt)
{
    MeshPrimitive* sphere = NewPrimitive("prim/sphere");
    Scriptable::SetAttributeValue(SValue("Sphere"), sphere, "Shape", 0);
    Scriptable::SetAttributeValue(SValue(16), sphere, "Tesselation", 0);
    Loaded(sphere);
    ASSERT_EQ(sphere->GetPartCount(), 1u);
    ASSERT_EQ(sphere->GetSubsetCount(), 1u);
    EXPECT_EQ(sphere->GetSubset(0)->materialIndex, 0u);
    // The counts fit eight triangles split in four at each level: five levels give 8 * 4^5 = 8192,
    // and a tesselation of 2 gives 8 * 4^2 = 128 further down.
    EXPECT_EQ(sphere->GetSubset(0)->indexCount, 8192u * 3);  // five levels at most
    EXPECT_EQ(sphere->GetVertexBuffer()->GetVertexFormat(), 8u);
    auto* instance = static_cast<MeshResourceInstance*>(sphere->CreateInstance());
    EXPECT_STREQ(instance->GetTypeKey(), "MeshPrimitiveInstance");
    Loaded(instance);
    EXPECT_EQ(instance->GetMeshCount(), 1u);
    // The segment runs through the sphere's centre and is still reported as no hit.
    EXPECT_FALSE(instance->IntersectSegment({0, 0, -5}, {0, 0, 5}, nullptr));

    // Each generating attribute regenerates; a mask does not.
    struct Change {
        const char* attribute;
        SValue value;
        uint32_t indices;
    };
    // The changes add up on one sphere, so their order matters: the count falls to 128 triangles
    // first, normals and size leave it there, and the switch to a box ends at 36 indices.
    const Change changes[] = {
        {"Tesselation", SValue(2), 128 * 3},
        {"InvertNormals", SValue(true), 128 * 3},
        {"Size", SValue(Vector3{2, 2, 2}), 128 * 3},
        {"Shape", SValue("Box"), 36},
    };
    for (const Change& change : changes) {
        const RenderBuffer* before = sphere->GetIndexBuffer();
        Scriptable::SetAttributeValue(change.value, sphere, change.attribute, 0);
        EXPECT_TRUE(TestSupport::WaitUntil([&] {
            renderer->ProcessNotifications(true);
            ResourceLoader::Instance()->Update();
            // The sphere is LS_LOADED before the change is picked up, so the wait also asks for a
            // new index buffer. The null test keeps it from ending while there is no buffer, as
            // null would differ from the old pointer too.
            return sphere->GetLoadingState() == LS_LOADED && sphere->GetIndexBuffer() &&
                   sphere->GetIndexBuffer() != before;
        })) << change.attribute;
        ASSERT_NE(sphere->GetIndexBuffer(), nullptr);
        EXPECT_EQ(sphere->GetIndexBuffer()->GetCount(), change.indices) << change.attribute;
    }
    const RenderBuffer* kept = sphere->GetIndexBuffer();
    // A light mask does not shape the geometry, so after a loader step the same buffer must still
    // be in place.
    Scriptable::SetAttributeValue(SValue(7), sphere, "LightMask", 0);
    ResourceLoader::Instance()->Update();
    EXPECT_EQ(sphere->GetIndexBuffer(), kept);
    instance->Delete();
}

TEST_F(MeshDrawing, APrimitiveInstanceDrawsTheWholeShapeThroughItsOwnMaterialFirst)
{
    MeshPrimitive* box = NewPrimitive("prim/box");
    MeshTestMaterial* crate = MakeMaterial("crate");
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(crate)), box, "Material", 0);
    Scriptable::SetAttributeValue(SValue(4), box, "RenderMask", 0);
    Loaded(box);
    auto* instance = static_cast<MeshResourceInstance*>(box->CreateInstance());
    Loaded(instance);
    instance->Update();
    EXPECT_EQ(instance->RenderMask, 4u);
    NewFrame();
    instance->Render();
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_TRUE(device->draws[0].indexed);
    // Six faces of two triangles, in one draw for the whole shape.
    EXPECT_EQ(device->draws[0].primitives, 12u);
    EXPECT_EQ(renderer->PrimitiveType, 3);
    EXPECT_EQ(renderer->VertexFormat, 8);
    // The shape is one subset, so its material is called once, with context 0.
    EXPECT_EQ(crate->contexts, std::vector<int32_t>({0}));

    MeshTestMaterial* own = MakeMaterial("own");
    // Set on the instance, this material replaces the primitive's own; there is still one draw,
    // and the cleared crate list stays empty.
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(own)), instance, "Material", 0);
    NewFrame();
    crate->contexts.clear();
    instance->Render();
    EXPECT_EQ(device->draws.size(), 1u);
    EXPECT_EQ(own->contexts, std::vector<int32_t>({0}));
    EXPECT_TRUE(crate->contexts.empty());
    instance->Delete();
}
