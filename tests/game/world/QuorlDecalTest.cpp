// Projected decals in the program's tree over the sample packs: the fade and the opacity, the
// triangles selected on the sample crate (its faces, the strict radius, the caps), the target
// waited for while it loads and the decal's end with its target, and the draw on the recording
// device (mask, sort key, the redrawn indices, transform, depth bias, GfxQuality 0).
#include "tests/game/mapobjects/MapObjectsFixture.h"
#include "tests/game/world/SceneDecals.h"

#include "engine/model/MeshResource.h"
#include "engine/model/MeshResourceManager.h"
#include "engine/model/SkinModel.h"
#include "engine/model/SkinModelInstance.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/dx9/RendererDX.h"
#include "engine/render/dx9/TextureUpload.h"
#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/math/TriangleDistance.h"
#include "game/render/QuorlMaterialInstance.h"
#include "game/world/DecalTriangles.h"
#include "game/world/QuorlDecal.h"
#include "platform/gpu/RecordingDevice.h"

#include <array>
#include <cstring>
#include <set>
#include <string>

namespace {

class Decals : public MapObjects {
protected:
    // A map actor at `position` showing "props/crate" once its mesh has loaded.
    MapActor* Crate(const char* name, const Vector3& position) { return Showing(name, position, "props/crate"); }
    // A map actor at `position` showing the mesh once it has loaded.
    MapActor* Showing(const char* name, const Vector3& position, const char* meshName)
    {
        MapActor* actor = Enter(name);
        actor->SetPosition(position);
        Run((std::string("gSceneManager['") + name + "'].Resource[0] = gMeshResourceManager['" + meshName + "']").c_str());
        auto* mesh = dynamic_cast<MeshResourceInstance*>(actor->Resource[0]);
        EXPECT_NE(mesh, nullptr);
        EXPECT_TRUE(FramesUntil([&] { return mesh && mesh->GetLoadingState() == LS_LOADED; }));
        Frame(0.01);
        return actor;
    }
    // A decal made through the scene manager, placed, and taken in by one frame.
    QuorlDecal* Place(const char* name, const QuorlDecal::Placement& placement)
    {
        auto* decal = dynamic_cast<QuorlDecal*>(SceneManager::Instance()->CreateQuorlDecal(name, ""));
        EXPECT_NE(decal, nullptr);
        if (!decal)
            return nullptr;
        decal->Place(placement);
        Frame(0.01);
        return decal;
    }
    static QuorlDecal::Placement On(PluginNode* parent, const Vector3& position, float radius)
    {
        return TestDecal(parent, position, radius);
    }
    bool InScene(const QuorlDecal* decal)
    {
        for (QuorlDecal* listed : SceneDecals(MainScene()))
            if (listed == decal)
                return true;
        return false;
    }
    // The crate's local positions of the decal's selected vertices.
    static std::set<std::array<float, 3>> SelectedPositions(const QuorlDecal& decal, const MeshResource& mesh)
    {
        uint32_t count = 0, stride = 0;
        const float* positions = mesh.GetPositions(count, stride);
        std::set<std::array<float, 3>> out;
        for (uint16_t index : decal.GetIndices())
            out.insert({positions[index * 3], positions[index * 3 + 1], positions[index * 3 + 2]});
        return out;
    }
    static platform::gpu::RecordingDevice& Device()
    {
        return *dynamic_cast<platform::gpu::RecordingDevice*>(DX9::RendererDevice());
    }
};

// The triangle test over a list made here: a square of two triangles around the origin at y = 0,
// and vertices past the count given (one of them at the origin) that a triangle must not reach.
TEST(DecalTriangleTest, TakesTrianglesStrictlyWithinTheRadiusUpToTheCapAndSkipsIndicesPastThePositions)
{
    const float positions[] = {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const uint16_t indices[] = {0, 1, 2, 0, 1, 6, 2, 3, 0, 4, 5, 6};
    const DecalTriangles list{indices, 12, positions, 4};
    const struct {
        const char* what;
        Vector3 centre;
        float radius;
        uint32_t cap, before;
        std::vector<uint16_t> selected;
    } cases[] = {
        {"both halves, none past the count", {0, 0, 0}, 0.5f, 10, 0, {0, 1, 2, 2, 3, 0}},
        {"exactly at the radius", {0, 0.5f, 0}, 0.5f, 10, 0, {}},
        {"just inside it", {0, 0.5f, 0}, 0.5001f, 10, 0, {0, 1, 2, 2, 3, 0}},
        {"one corner's half only", {1.2f, 0, -1.2f}, 0.3f, 10, 0, {0, 1, 2}},
        {"up to the cap", {0, 0, 0}, 0.5f, 1, 0, {0, 1, 2}},
        {"the cap counts what came before", {0, 0, 0}, 0.5f, 3, 2, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        std::vector<uint16_t> out;
        uint32_t selected = c.before;
        list.Select(c.centre, c.radius, c.cap, selected, out);
        EXPECT_EQ(out, c.selected) << c.what;
        EXPECT_EQ(selected, c.before + c.selected.size() / 3) << c.what;
    }
}

using DecalLife = Decals;
using DecalSelection = Decals;
using DecalDrawing = Decals;

TEST_F(DecalLife, FadesInOverHalfASecondAndOutOverTheLastSecond)
{
    QuorlDecal* decal = Make<QuorlDecal>("fading");
    ASSERT_NE(decal, nullptr);
    const struct {
        float remaining, total, fade;
    } cases[] = {{5.0f, 5.0f, 0.0f},  {4.75f, 5.0f, 0.5f}, {4.5f, 5.0f, 1.0f}, {2.0f, 5.0f, 1.0f},
                 {1.0f, 5.0f, 1.0f},  {0.5f, 5.0f, 0.5f},  {0.0f, 5.0f, 0.0f}, {10.0f, 10.5f, 1.0f},
                 {10.3f, 10.5f, 0.4f}};
    for (const auto& c : cases) {
        decal->SetLife(c.remaining, c.total);
        EXPECT_NEAR(decal->GetFade(), c.fade, 1e-5f) << c.remaining << " of " << c.total;
    }
    decal->Delete();
}

TEST_F(DecalLife, AgesByTheFrameStepAndLeavesTheSceneWhenItsLifeRunsOut)
{
    MapActor* crate = Crate("aged", {3.0f, 0.0f, -3.0f});
    QuorlDecal::Placement placement = On(crate, {3.0f, 1.0f, -3.0f}, 0.3f);
    placement.remainingLife = 5.0f;
    placement.totalLife = 5.0f;
    QuorlDecal* decal = Place("ageing", placement);
    ASSERT_NE(decal, nullptr);
    // Once the frames are of a steady 0.25 s, each takes 0.25 s of life.
    Frame(0.25);
    Frame(0.25);
    const float before = decal->GetRemainingLife();
    Frame(0.25);
    EXPECT_NEAR(decal->GetRemainingLife(), before - 0.25f, 1e-5f);
    EXPECT_EQ(decal->GetFade(), 1.0f);
    decal->AddRef();
    EXPECT_TRUE(GameSecondsUntil([&] { return !InScene(decal); }, 6.0, 0.25));
    EXPECT_LT(decal->GetRemainingLife(), 0.0f);
    decal->Release();
}

TEST_F(DecalLife, ItsOpacityNeverExceedsTheAlphaOfItsTargetsOwnMaterial)
{
    MapActor* crate = Crate("corpse", {3.0f, 0.0f, -3.0f});
    QuorlDecal* decal = Place("on corpse", On(crate, {3.0f, 1.0f, -3.0f}, 0.3f));
    ASSERT_NE(decal, nullptr);
    Frame(1.0);
    EXPECT_EQ(decal->GetOpacity(), 1.0f);  // the mesh holds no material of its own yet
    MaterialInstance* own = dynamic_cast<MeshResourceInstance*>(crate->Resource[0])->MakeMaterialInstance();
    ASSERT_NE(own, nullptr);
    for (float alpha : {0.25f, 0.75f, 1.0f}) {
        own->Alpha = alpha;
        EXPECT_EQ(decal->GetOpacity(), alpha);
    }
}

TEST_F(DecalSelection, OnACrateItTakesTheTrianglesOfTheFaceItLiesOn)
{
    MapActor* crate = Crate("crate", {3.0f, 0.0f, -3.0f});
    auto* mesh = dynamic_cast<MeshResourceInstance*>(crate->Resource[0]);
    const MeshResource& resource = *mesh->GetMesh();
    using Positions = std::set<std::array<float, 3>>;
    const Positions top{{-0.5f, 1.0f, -0.5f}, {0.5f, 1.0f, -0.5f}, {0.5f, 1.0f, 0.5f}, {-0.5f, 1.0f, 0.5f}};
    const Positions front{{-0.5f, 0.0f, -0.5f}, {0.5f, 0.0f, -0.5f}, {0.5f, 1.0f, -0.5f}, {-0.5f, 1.0f, -0.5f}};
    const struct {
        const char* what;
        Vector3 position;
        float radius;
        uint32_t triangles;
        Positions positions;
    } cases[] = {{"top", {3.0f, 1.0f, -3.0f}, 0.3f, 2, top},
                 {"front", {3.0f, 0.5f, -3.5f}, 0.3f, 2, front},
                 {"above the top, short of it", {3.0f, 1.3f, -3.0f}, 0.28f, 0, {}},
                 {"above the top, reaching it", {3.0f, 1.3f, -3.0f}, 0.32f, 2, top}};
    for (const auto& c : cases) {
        QuorlDecal* decal = Place(c.what, On(crate, c.position, c.radius));
        ASSERT_NE(decal, nullptr);
        EXPECT_EQ(decal->GetTargetKind(), QuorlDecal::TargetKind::Mesh) << c.what;
        EXPECT_EQ(decal->GetTarget(), crate) << c.what;
        EXPECT_EQ(decal->GetTriangleCount(), c.triangles) << c.what;
        EXPECT_EQ(decal->GetIndices().size(), 3u * c.triangles) << c.what;
        EXPECT_EQ(SelectedPositions(*decal, resource), c.positions) << c.what;
    }
}

// On the build's grid meshes (test/grid: 2,000 triangles in one part; test/parts: two parts of
// 2,048 each), a decal wide enough to reach every triangle keeps the cap of its kind of target; the
// cap of a mesh of parts counts the parts together.
TEST_F(DecalSelection, ItKeepsAtMost512TrianglesOfAMeshAnd2048OfAMeshOfParts)
{
    const struct {
        const char* mesh;
        float radius;
        uint32_t triangles;
    } cases[] = {{"test/grid", 1.0f, 512},
                 {"test/grid", 0.05f, 6},  // the six triangles that hold the grid vertex under it
                 {"test/parts", 10.0f, 2048}};
    int made = 0;
    for (const auto& c : cases) {
        const std::string name = "grid " + std::to_string(made++);
        MapActor* actor = Showing(name.c_str(), {3.0f, 0.0f, -3.0f}, c.mesh);
        QuorlDecal* decal = Place(c.mesh, On(actor, {3.0f, 0.0f, -3.0f}, c.radius));
        ASSERT_NE(decal, nullptr);
        EXPECT_EQ(decal->GetTargetKind(), QuorlDecal::TargetKind::Mesh) << c.mesh;
        EXPECT_EQ(decal->GetTriangleCount(), c.triangles) << c.mesh << " " << c.radius;
        EXPECT_EQ(decal->GetIndices().size(), 3u * c.triangles) << c.mesh;
    }
}

// The parts of test/parts lie around x = -2 and x = 2 of the mesh. With relative matrices a part is
// placed by its matrix and then the actor; with absolute ones by its matrix alone, which is drawn
// with the identity world.
TEST_F(DecalSelection, OnAMeshOfPartsEachPartIsTestedWhereItsMatrixPlacesIt)
{
    MapActor* actor = Showing("parts", {3.0f, 0.0f, -3.0f}, "test/parts");
    auto* mesh = dynamic_cast<MeshResourceInstance*>(actor->Resource[0]);
    ASSERT_NE(mesh, nullptr);
    const MeshResource& resource = *mesh->GetMesh();
    ASSERT_EQ(resource.GetPartCount(), 2u);
    const uint32_t left = resource.GetPart(0)->boundsMax.x < 0.0f ? 0 : 1;
    // The parts that hold the decal's selected vertices.
    auto partsOf = [&](const QuorlDecal& decal) {
        std::set<uint32_t> parts;
        for (uint16_t index : decal.GetIndices())
            for (uint32_t p = 0; p < 2; ++p)
                if (index >= resource.GetPart(p)->firstVertex &&
                    index < resource.GetPart(p)->firstVertex + resource.GetPart(p)->vertexCount)
                    parts.insert(p == left ? 0 : 1);
        return parts;
    };
    auto* back = dynamic_cast<DX9::RendererDX*>(Renderer::Instance());
    ASSERT_NE(back, nullptr);
    Matrix4 world;
    mesh->GetWorldMatrix(world);
    const struct {
        const char* what;
        bool absolute;
        Vector3 position;
        std::set<uint32_t> parts;  // 0 the left part, 1 the right one
    } cases[] = {{"relative, left", false, {1.0f, 0.0f, -3.0f}, {0}},
                 {"relative, right", false, {5.0f, 0.0f, -3.0f}, {1}},
                 {"relative, between", false, {3.0f, 0.0f, -3.0f}, {}},
                 {"absolute, left", true, {-2.0f, 0.0f, 0.0f}, {0}},
                 {"absolute, right", true, {2.0f, 0.0f, 0.0f}, {1}},
                 {"absolute, where the actor puts the left", true, {1.0f, 0.0f, -3.0f}, {}}};
    for (const auto& c : cases) {
        mesh->ResetMeshMatrices(c.absolute);
        QuorlDecal* decal = Place(c.what, On(actor, c.position, 0.15f));
        ASSERT_NE(decal, nullptr);
        EXPECT_EQ(partsOf(*decal), c.parts) << c.what;
        EXPECT_EQ(decal->GetTriangleCount() > 0, !c.parts.empty()) << c.what;
        if (c.parts.empty())
            continue;
        decal->RenderGeometry(0);
        const Matrix4& drawn = c.absolute ? Matrix4::Identity : world;
        EXPECT_EQ(std::memcmp(&back->GetWorldTransform(), &drawn, sizeof(Matrix4)), 0) << c.what;
    }
    // An absolute matrix of its own moves the left part.
    MeshResourceInstance::MeshMatrix moved{{{1.0f, 0.0f, 0.0f, 10.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 10.0f}}};
    mesh->SetMeshMatrix(moved, left);
    QuorlDecal* decal = Place("moved", On(actor, {10.0f, 0.0f, 10.0f}, 0.15f));
    ASSERT_NE(decal, nullptr);
    EXPECT_EQ(partsOf(*decal), std::set<uint32_t>{0});
}

TEST_F(DecalSelection, AParentThatIsNeitherMapObjectNorCharacterEndsTheDecal)
{
    Tessaly::Entity* plain = Enter<Tessaly::Entity>("plain");
    QuorlDecal* decal = Place("on plain", On(plain, {0.0f, 0.0f, 0.0f}, 1.0f));
    ASSERT_NE(decal, nullptr);
    decal->AddRef();
    EXPECT_TRUE(FramesUntil([&] { return !InScene(decal); }));
    EXPECT_EQ(decal->GetTarget(), nullptr);
    decal->Release();
}

TEST_F(DecalSelection, ALoadedMeshWithoutCopiesOfItsGeometryEndsTheDecalsLife)
{
    MapActor* box = Enter("generated");
    box->SetPosition({3.0f, 0.0f, -3.0f});
    Run("gSceneManager['generated'].Resource[0] = gMeshResourceManager['prim/box']");
    auto* mesh = dynamic_cast<MeshResourceInstance*>(box->Resource[0]);
    ASSERT_NE(mesh, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return mesh->GetLoadingState() == LS_LOADED && mesh->GetMesh()->GetVertexBuffer(); }));
    QuorlDecal* decal = Place("on generated", On(box, {3.0f, 0.5f, -3.0f}, 0.3f));
    ASSERT_NE(decal, nullptr);
    decal->AddRef();
    EXPECT_FALSE(decal->IsGenerationPending());
    EXPECT_EQ(decal->GetTriangleCount(), 0u);
    EXPECT_LE(decal->GetRemainingLife(), 0.0f);
    EXPECT_TRUE(FramesUntil([&] { return !InScene(decal); }));
    decal->Release();
}

TEST_F(DecalSelection, ATargetStillLoadingIsWaitedForAndADeletedOneEndsTheDecal)
{
    MapActor* crate = Enter("late");
    crate->SetPosition({3.0f, 0.0f, -3.0f});
    // The decal joins in the frame the mesh is bound, before the mesh has loaded.
    Run("gSceneManager['late'].Resource[0] = gMeshResourceManager['props/crate']");
    auto* decal = dynamic_cast<QuorlDecal*>(SceneManager::Instance()->CreateQuorlDecal("waiting", ""));
    ASSERT_NE(decal, nullptr);
    decal->Place(On(crate, {3.0f, 1.0f, -3.0f}, 0.3f));
    Frame(0.001);
    auto* mesh = dynamic_cast<MeshResourceInstance*>(crate->Resource[0]);
    ASSERT_NE(mesh, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return mesh->GetLoadingState() == LS_LOADED && !decal->IsGenerationPending(); }));
    Frame(0.001);
    EXPECT_EQ(decal->GetTriangleCount(), 2u);
    EXPECT_GT(decal->GetRemainingLife(), 0.0f);
    decal->AddRef();
    MainScene().RemoveObject(crate);
    EXPECT_TRUE(FramesUntil([&] { return !InScene(decal); }));
    decal->Release();
}

TEST_F(DecalDrawing, EachFrameItTakesTheTransparentMaskAndSortsByMaterialAndTarget)
{
    MapActor* crate = Crate("sorted", {3.0f, 0.0f, -3.0f});
    QuorlDecal* decal = Place("sorting", On(crate, {3.0f, 1.0f, -3.0f}, 0.3f));
    ASSERT_NE(decal, nullptr);
    Frame(0.01);
    auto* mesh = dynamic_cast<MeshResourceInstance*>(crate->Resource[0]);
    EXPECT_EQ(decal->RenderMask, 2u);
    EXPECT_EQ(decal->SortKey, (uint64_t(mesh->GetSerial()) << 32) | decal->Material->GetSerial());
    EXPECT_EQ(decal->IRenderable::Scene.load(), Renderer::Instance()->GetMainScene());
}

TEST_F(DecalDrawing, ItRedrawsItsTrianglesOverTheCrateNearerTheCameraAndRestoresTheBias)
{
    MapActor* crate = Crate("drawn", {3.0f, 0.0f, -3.0f});
    QuorlDecal* decal = Place("drawing", On(crate, {3.0f, 1.0f, -3.0f}, 0.3f));
    ASSERT_NE(decal, nullptr);
    Frame(1.0);
    ASSERT_EQ(decal->GetTriangleCount(), 2u);
    auto* material = dynamic_cast<QuorlMaterialInstance*>(decal->Material);
    ASSERT_NE(material, nullptr);
    Renderer* renderer = Renderer::Instance();
    platform::gpu::RecordingDevice& device = Device();
    ShootManager* shots = ShootManager::Instance();
    ASSERT_NE(shots, nullptr);
    // Outside the transparent pass the material takes the centre, radius and strength; the
    // pass's call back is the draw below.
    decal->Render();
    EXPECT_EQ(material->decalSphere.x, 3.0f);
    EXPECT_EQ(material->decalSphere.y, 1.0f);
    EXPECT_EQ(material->decalSphere.z, -3.0f);
    EXPECT_EQ(material->decalSphere.w, 0.3f);
    EXPECT_FALSE(material->decalOnModel);
    EXPECT_EQ(material->Alpha, 1.0f);
    // The device draws it once its material's shaders are built, which frames do: a frame that
    // drew something else says nothing of them (a loaded machine builds them later).
    uint32_t fillBefore = 0;
    ASSERT_TRUE(FramesUntil([&] {
        device.draws.clear();
        fillBefore = shots->GetDecalFillPosition();
        decal->RenderGeometry(0);
        return !device.draws.empty();
    })) << "the decal's draw reaching the device";
    ASSERT_EQ(device.draws.size(), 1u);
    const auto& draw = device.draws[0];
    EXPECT_TRUE(draw.indexed);
    EXPECT_EQ(draw.primitives, 2u);
    EXPECT_EQ(draw.baseVertex, 0);
    EXPECT_EQ(shots->GetDecalFillPosition(), (fillBefore + 6 > 16384 ? 0 : fillBefore) + 6);
    EXPECT_EQ(draw.start, shots->GetDecalFillPosition() - 6);
    // The indices drawn are the decal's own.
    const auto buffer = device.buffers.find(device.indices);
    ASSERT_NE(buffer, device.buffers.end());
    std::vector<uint16_t> drawn(6);
    std::memcpy(drawn.data(), buffer->second.bytes.data() + draw.start * 2, 12);
    EXPECT_EQ(drawn, decal->GetIndices());
    // The crate's world transform, its vertex format, and the bias while drawing only.
    auto* mesh = dynamic_cast<MeshResourceInstance*>(crate->Resource[0]);
    Matrix4 world;
    mesh->GetWorldMatrix(world);
    auto* back = dynamic_cast<DX9::RendererDX*>(renderer);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::memcmp(&back->GetWorldTransform().m[0][0], &world.m[0][0], 64), 0);
    EXPECT_EQ(uint32_t(renderer->VertexFormat), mesh->GetMesh()->GetVertexBuffer()->GetVertexFormat());
    EXPECT_NE(device.renderStates[platform::gpu::RenderState::DepthBias], 0u);
    EXPECT_EQ(renderer->DepthBias, 0.0f);
    EXPECT_EQ(renderer->SlopeDepthBias, 0.0f);
}

TEST_F(DecalDrawing, AtGfxQualityZeroItAgesButIsNeverDrawn)
{
    MapActor* crate = Crate("plain look", {3.0f, 0.0f, -3.0f});
    QuorlDecal* decal = Place("undrawn", On(crate, {3.0f, 1.0f, -3.0f}, 0.3f));
    ASSERT_NE(decal, nullptr);
    Frame(1.0);
    auto* material = dynamic_cast<QuorlMaterialInstance*>(decal->Material);
    ASSERT_NE(material, nullptr);
    Config::Instance()->GfxQuality = 0;
    material->decalSphere = {0.0f, 0.0f, 0.0f, 0.0f};
    const float before = decal->GetRemainingLife();
    decal->Render();
    Frame(1.0);
    decal->Render();
    EXPECT_EQ(material->decalSphere.w, 0.0f);  // the material was never asked to draw it
    EXPECT_NEAR(decal->GetRemainingLife(), before - 1.0f, 1e-4f);
    Config::Instance()->GfxQuality = 1;
    decal->Render();
    EXPECT_EQ(material->decalSphere.w, 0.3f);
}

} // namespace

namespace {

using DecalTerrain = Decals;

// On the sample level's flat ground, a decal centred on a terrain vertex takes the triangles of
// the four cells around it that come nearer than its radius: the cells' diagonals there do not
// meet the vertex, so half of the eight triangles touch it and the other half lie 0.707 away.
TEST_F(DecalTerrain, OnOpenGroundItTakesTheTerrainTrianglesWithinItsRadius)
{
    PlayTheSampleLevel();
    ASSERT_FALSE(HasFatalFailure());
    QuorlHeightmap* terrain = Map::GetCurrentMap()->GetTerrain();
    ASSERT_NE(terrain, nullptr);
    const Vector3 vertex{-1.0f, 0.0f, -2.0f};
    const uint32_t stride = terrain->GetCellsX() + 1;
    const uint32_t column = uint32_t(vertex.x + float(stride / 2)), row = uint32_t(vertex.z + float(stride / 2));
    ASSERT_EQ((column + row) % 2, 1u);
    for (float dx : {-1.0f, 0.0f, 1.0f})
        for (float dz : {-1.0f, 0.0f, 1.0f})
            ASSERT_EQ(terrain->GetHeight(vertex.x + dx, vertex.z + dz), 0.0f) << "flat around the vertex";
    const struct {
        float radius;
        uint32_t triangles;
    } cases[] = {{0.5f, 4}, {0.75f, 8}, {1.0f, 8}};  // at 1 the next cells lie exactly at the radius
    for (const auto& c : cases) {
        QuorlDecal* decal = Place("ground", On(nullptr, vertex, c.radius));
        ASSERT_NE(decal, nullptr);
        EXPECT_EQ(decal->GetTargetKind(), QuorlDecal::TargetKind::Terrain) << c.radius;
        EXPECT_EQ(decal->GetTarget(), Map::GetCurrentMap()) << c.radius;
        ASSERT_EQ(decal->GetTriangleCount(), c.triangles) << c.radius;
        // The base vertex and the offsets give the terrain's own vertex indices: every selected
        // triangle is one of the four cells' (a vertex row and column within one of the centre's).
        std::set<uint32_t> touching;
        for (uint32_t t = 0; t < c.triangles; ++t) {
            bool hasCentre = false;
            for (int k = 0; k < 3; ++k) {
                const uint32_t index = decal->GetBaseVertex() + decal->GetIndices()[t * 3 + k];
                EXPECT_LE(std::abs(int32_t(index % stride) - int32_t(column)), 1) << c.radius;
                EXPECT_LE(std::abs(int32_t(index / stride) - int32_t(row)), 1) << c.radius;
                hasCentre = hasCentre || index == row * stride + column;
            }
            touching.insert(hasCentre ? t : ~0u);
        }
        EXPECT_EQ(touching.count(~0u) == 0, c.triangles == 4) << c.radius;
    }
}

TEST_F(DecalTerrain, TheLevelEntityAsParentPutsItOnTheTerrainWhichItDrawsFromItsBaseVertex)
{
    PlayTheSampleLevel();
    ASSERT_FALSE(HasFatalFailure());
    QuorlHeightmap* terrain = Map::GetCurrentMap()->GetTerrain();
    QuorlDecal* decal = Place("on level", On(Map::GetCurrentMap(), {-1.0f, 0.0f, -2.0f}, 0.75f));
    ASSERT_NE(decal, nullptr);
    ASSERT_EQ(decal->GetTargetKind(), QuorlDecal::TargetKind::Terrain);
    ASSERT_EQ(decal->GetTriangleCount(), 8u);
    Frame(0.01);
    EXPECT_EQ(decal->SortKey, (uint64_t(terrain->GetSerial()) << 32) | decal->Material->GetSerial());
    // The terrain's vertex format draws only under its material's shaders: outside the pass the
    // device sees no draw, so the draw is read from the renderer's states and the index stream.
    ShootManager* shots = ShootManager::Instance();
    const uint32_t fillBefore = shots->GetDecalFillPosition();
    decal->RenderGeometry(0);
    EXPECT_EQ(shots->GetDecalFillPosition(), (fillBefore + 24 > 16384 ? 0 : fillBefore) + 24);
    EXPECT_EQ(uint32_t(Renderer::Instance()->VertexFormat), QuorlHeightmap::VertexFormatId());
    auto* back = dynamic_cast<DX9::RendererDX*>(Renderer::Instance());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::memcmp(&back->GetWorldTransform(), &Matrix4::Identity, sizeof(Matrix4)), 0);
}

TEST_F(DecalTerrain, ATerrainRebuiltWithOtherCellCountsIsNotDrawnOn)
{
    PlayTheSampleLevel();
    ASSERT_FALSE(HasFatalFailure());
    Map* level = Map::GetCurrentMap();
    QuorlHeightmap* terrain = level->GetTerrain();
    QuorlDecal* decal = Place("before the rebuild", On(nullptr, {-1.0f, 0.0f, -2.0f}, 0.75f));
    ASSERT_NE(decal, nullptr);
    ASSERT_EQ(decal->GetTriangleCount(), 8u);
    auto* material = dynamic_cast<QuorlMaterialInstance*>(decal->Material);
    ASSERT_NE(material, nullptr);
    ShootManager* shots = ShootManager::Instance();
    const struct {
        const char* what;
        uint32_t cellsX, cellsZ;
        bool drawn;
    } cases[] = {{"the same size", terrain->GetCellsX(), terrain->GetCellsZ(), true},
                 {"half as wide", terrain->GetCellsX() / 2, terrain->GetCellsZ(), false},
                 {"half as deep", terrain->GetCellsX(), terrain->GetCellsZ() / 2, false}};
    for (const auto& c : cases) {
        level->Size = {float(c.cellsX), float(c.cellsZ)};
        ASSERT_TRUE(terrain->Build());
        ASSERT_EQ(terrain->GetCellsX(), c.cellsX) << c.what;
        material->decalSphere = {0.0f, 0.0f, 0.0f, 0.0f};
        decal->Render();
        EXPECT_EQ(material->decalSphere.w, c.drawn ? 0.75f : 0.0f) << c.what;
        const uint32_t fillBefore = shots->GetDecalFillPosition();
        decal->RenderGeometry(0);
        EXPECT_EQ(shots->GetDecalFillPosition() != fillBefore, c.drawn) << c.what;
    }
}

} // namespace

namespace {

using DecalCharacter = Decals;

// The drawn position of LOD 0's vertex `index` of a skinned model at rest: the vertex in the
// model space of the mirrored draw (the positions copy holds it negated) through the draw's
// transform.
Vector3 DrawnVertex(const SkinModelInstance& skin, const float* positions, uint32_t index)
{
    Matrix4 mirrored = Matrix4::Identity;
    mirrored.m[0][0] = -1.0f;
    Matrix4 world;
    Matrix4::Multiply(mirrored, skin.GetWorldMatrix(world), mirrored);
    const float* kept = positions + index * 3;
    Vector3 drawn;
    Matrix4::TransformPoint(mirrored, {-kept[0], -kept[1], -kept[2]}, drawn);
    return drawn;
}

TEST_F(DecalCharacter, AtTheWalkersHandBoneItTakesTheTrianglesDrawnWithinItsRadius)
{
    auto* walker = Make<Character>("walker");
    Set(walker, "Model", SValue("characters/walker"));
    walker->SetPosition({2.0f, 0.0f, 3.0f});
    Quaternion yaw;
    Quaternion::FromEuler(60.0f, 0.0f, 0.0f, yaw);
    walker->SetRotation(yaw);
    MainScene().AddObject(walker);
    SkinModelInstance* skin = walker->GetSkinModel();
    ASSERT_NE(skin, nullptr);
    ASSERT_TRUE(FramesUntil([&] {
        return skin->GetLoadingState() == LS_LOADED && skin->GetSkinModel()->GetLoadingState() == LS_LOADED;
    }));
    Frame(0.01);
    Vector3 hand;
    Quaternion rotation;
    ASSERT_TRUE(walker->GetBoneWorldTransform(skin->GetBoneId("arm_r"), {0.0f, 0.0f, 0.0f}, Quaternion::Identity,
                                              hand, rotation));
    uint32_t indexCount = 0, vertexCount = 0;
    bool is32Bit = false;
    const uint16_t* indices = skin->GetSkinModel()->GetIndexData(indexCount, is32Bit);
    const float* positions = skin->GetSkinModel()->GetVertexPositions(0, vertexCount);
    ASSERT_TRUE(indices && positions);
    // Beside the hand: points a little in front of and behind the arm's middle, in the drawn space.
    Matrix4 skinWorld = Matrix4::Identity;
    skinWorld.m[0][0] = -1.0f;
    Matrix4 plain;
    Matrix4::Multiply(skinWorld, skin->GetWorldMatrix(plain), skinWorld);
    Vector3 front, behind;
    Matrix4::TransformPoint(skinWorld, {-0.35f, 1.0f, 0.15f}, front);
    Matrix4::TransformPoint(skinWorld, {-0.35f, 1.0f, -0.15f}, behind);
    const struct {
        const char* what;
        Vector3 position;
        float radius;
    } cases[] = {{"hand", hand, 0.3f}, {"front", front, 0.1f}, {"behind", behind, 0.1f}};
    std::vector<std::vector<uint16_t>> selections;
    QuorlDecal* decal = nullptr;
    for (const auto& c : cases) {
        decal = Place(c.what, On(walker, c.position, c.radius));
        ASSERT_NE(decal, nullptr);
        ASSERT_EQ(decal->GetTargetKind(), QuorlDecal::TargetKind::Skin);
        // Every triangle of LOD 0 whose drawn position comes within the radius, and no other.
        std::vector<uint16_t> within;
        for (uint32_t i = 0; i + 2 < indexCount; i += 3) {
            const float d = SquaredDistanceToTriangle(c.position, DrawnVertex(*skin, positions, indices[i]),
                                                      DrawnVertex(*skin, positions, indices[i + 1]),
                                                      DrawnVertex(*skin, positions, indices[i + 2]));
            if (d < c.radius * c.radius)
                within.insert(within.end(), {indices[i], indices[i + 1], indices[i + 2]});
        }
        ASSERT_FALSE(within.empty()) << c.what;
        EXPECT_LT(within.size(), std::size_t(indexCount)) << c.what;
        EXPECT_EQ(decal->GetIndices(), within) << c.what;
        selections.push_back(within);
    }
    EXPECT_NE(selections[1], selections[2]);  // the two sides of the arm
    decal = Place("on the hand", On(walker, hand, 0.3f));
    ASSERT_NE(decal, nullptr);
    // The centre the material receives is the same point in the drawn model space.
    Matrix4 mirrored = Matrix4::Identity;
    mirrored.m[0][0] = -1.0f;
    Matrix4 world;
    Matrix4::Multiply(mirrored, skin->GetWorldMatrix(world), mirrored);
    Vector3 back;
    Matrix4::TransformPoint(mirrored, decal->GetDrawCentre(), back);
    EXPECT_NEAR(back.x, hand.x, 1e-4f);
    EXPECT_NEAR(back.y, hand.y, 1e-4f);
    EXPECT_NEAR(back.z, hand.z, 1e-4f);
    decal->Render();
    auto* material = dynamic_cast<QuorlMaterialInstance*>(decal->Material);
    ASSERT_NE(material, nullptr);
    EXPECT_TRUE(material->decalOnModel);
    EXPECT_EQ(material->decalSphere.x, decal->GetDrawCentre().x);
    EXPECT_EQ(material->decalSphere.y, decal->GetDrawCentre().y);
    EXPECT_EQ(material->decalSphere.z, decal->GetDrawCentre().z);
    // Drawn through the model's vertex buffer with the mirrored transform.
    Device().draws.clear();
    decal->RenderGeometry(0);
    auto* backEnd = dynamic_cast<DX9::RendererDX*>(Renderer::Instance());
    ASSERT_NE(backEnd, nullptr);
    EXPECT_EQ(std::memcmp(&backEnd->GetWorldTransform(), &mirrored, sizeof(Matrix4)), 0);
}

// On test/skin_grid (5,120 triangles on the walker's root bone, 3.2 wide and 2 high) a decal wide
// enough to reach every triangle keeps the cap of a skinned body.
TEST_F(DecalCharacter, ItKeepsAtMost4096TrianglesOfASkinnedBody)
{
    auto* grid = Make<Character>("skin grid");
    Set(grid, "Model", SValue("test/skin_grid"));
    grid->SetPosition({2.0f, 0.0f, 3.0f});
    MainScene().AddObject(grid);
    SkinModelInstance* skin = grid->GetSkinModel();
    ASSERT_NE(skin, nullptr);
    ASSERT_TRUE(FramesUntil([&] {
        return skin->GetLoadingState() == LS_LOADED && skin->GetSkinModel()->GetLoadingState() == LS_LOADED;
    }));
    Frame(0.01);
    uint32_t indexCount = 0;
    bool is32Bit = false;
    ASSERT_NE(skin->GetSkinModel()->GetIndexData(indexCount, is32Bit), nullptr);
    ASSERT_EQ(indexCount, 3u * 5120u);
    QuorlDecal* decal = Place("over the grid", On(grid, {2.0f, 1.0f, 3.0f}, 3.0f));
    ASSERT_NE(decal, nullptr);
    ASSERT_EQ(decal->GetTargetKind(), QuorlDecal::TargetKind::Skin);
    EXPECT_EQ(decal->GetTriangleCount(), 4096u);
    EXPECT_EQ(decal->GetIndices().size(), 3u * 4096u);
}

} // namespace
