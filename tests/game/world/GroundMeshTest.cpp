// Ground quads and ground meshes on a renderer that records its draws: the draped grid (cells,
// lift, checkerboard diagonals, turned texture coordinates), the flat quad on what the downward ray
// hits, the batches (key order, 256 a material, the blend mode's pass, emptied after "Additive",
// the scratch drawn in parts), and the ground mesh entity (its cache, life and fade, its material,
// the road pass it queues in).
#include "DrawRecorder.h"
#include "MapFixture.h"

#include "engine/physics/PhysicManager.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/Material.h"
#include "engine/runtime/app/Timer.h"
#include "game/render/ParticleMaterial.h"
#include "game/render/QuorlMaterialInstance.h"
#include "game/session/TalvexApp.h"
#include "game/world/GroundMesh.h"
#include "game/world/MapRoadRenderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

using namespace Tessaly;

namespace {

// A material that sets the blend mode it is given, or declines.
class QuadMaterial : public Tessaly::Material {
    TESSALY_CLASS_AS(QuadMaterial, "Material")

public:
    bool SetMaterial(MaterialInstance*) override
    {
        if (!accept)
            return false;
        Renderer::Instance()->SetBlendMode(blend);
        return true;
    }
    int32_t blend = 1;
    bool accept = true;
};

// A physics manager whose downward ray meets a box top at `top` over x, z in [-1, 1].
class CrateRay : public PhysicManager {
public:
    PluginNode* RaycastClosest(const Vector3& from, const Vector3& to, int group, int mask, RaycastResult* result,
                               PluginNode*) override
    {
        rays.push_back({from, to, group, mask});
        const bool over = std::fabs(from.x) <= 1.0f && std::fabs(from.z) <= 1.0f && from.y >= top;
        result->hit = over;
        result->point = {from.x, top, from.z};
        return nullptr;
    }
    struct Ray {
        Vector3 from, to;
        int group, mask;
    };
    std::vector<Ray> rays;
    float top = 1.0f;
};

std::atomic<uint64_t> g_clock{1000000};

uint64_t DrivenClock()
{
    return g_clock.load();
}

class GroundFixture : public MapFixture {
protected:
    void RegisterMore(PluginNode* sceneNode) override
    {
        MapFixture::RegisterMore(sceneNode);
        renderer = RegisterPlugin<DrawRecorder>(root);
        immediate = RegisterPlugin<ImmediateRenderer>(renderer);
        materials = RegisterPlugin<MaterialManager>(root);
        RegisterPlugin<Tessaly::Material>(materials);
        RegisterPlugin<QuadMaterial>(materials);
        RegisterPlugin<ParticleMaterial>(materials);
        RegisterPlugin<GroundMesh>(sceneNode);
    }
    void SetUp() override
    {
        Timer::SetCounterSource(&DrivenClock);
        withApplication = WithClock();
        MapFixture::SetUp();
        if (application)
            application->Start();  // its frame timer reads the driven clock
        renderer->Ready();
        renderer->onAllPluginsInit();  // the main render scene
        immediate->Start();
        immediate->onAllPluginsInit();
        materials->Start();
        endHeldObjects = true;
        scene->SetCamera(Make<Camera>("Eye"));  // the scene updates its objects only with a camera
        renderer->SetMask(int32_t(RendererTalvex::kMaskTransparent));
        RendererTalvex::Get().passMode = 1;
    }
    void TearDown() override
    {
        GroundMesh::ClearBatches();
        MapRoad::ClearMapRoads();
        MapRoadRenderer::Get().ReleaseSharedBuffer();
        immediate->Stop();
        renderer->Uninit();
        MapFixture::TearDown();
        Timer::SetCounterSource(nullptr);
    }

    QuadMaterial* NewMaterial(const char* name, int32_t blend = 1)
    {
        auto* material = static_cast<QuadMaterial*>(materials->GetOrCreate("Material", name));
        material->blend = blend;
        return material;
    }
    // The engine's application, whose frame step the ground meshes age by.
    virtual bool WithClock() const { return true; }
    // A quad of the material over x0..x1, z0..z1, draped, without a holder.
    static void Queue(const Tessaly::Material* material, float x0, float z0, float x1, float z1, float degrees = 0.0f)
    {
        GroundMesh::AddQuad({x0, z0}, {x1, z1}, material->GetSerial(), degrees, 0.0f, nullptr, nullptr);
    }
    // The vertices drawn since the last call, draw by draw.
    std::vector<std::vector<DrawRecorder::ImmediateVertex>> Drawn()
    {
        std::vector<std::vector<DrawRecorder::ImmediateVertex>> drawn;
        for (const DrawRecorder::Drawn& draw : renderer->draws)
            drawn.push_back(draw.vertices);
        renderer->draws.clear();
        return drawn;
    }
    std::vector<DrawRecorder::ImmediateVertex> DrawOnce()
    {
        GroundMesh::RenderGroundMeshes();
        std::vector<DrawRecorder::ImmediateVertex> all;
        for (const auto& draw : Drawn())
            all.insert(all.end(), draw.begin(), draw.end());
        return all;
    }
    // One frame of the application's clock and of the scene.
    void Frame(double seconds)
    {
        g_clock += uint64_t(seconds * 1000000.0 + 0.5);
        application->Update();
        manager->Update();
    }
    // Queues the ground mesh as the render scene does when the scene found it visible.
    static void RenderSeen(GroundMesh& mesh)
    {
        mesh.SetVisible(true);
        mesh.Render();
    }
    // Draws the ground mesh's quad as the colour pass does: queued in the Default mask, drawn in
    // the Transparent one.
    std::vector<DrawRecorder::ImmediateVertex> DrawMesh(GroundMesh& mesh)
    {
        GroundMesh::ClearBatches();
        RenderSeen(mesh);
        return DrawOnce();
    }

    DrawRecorder* renderer = nullptr;
    ImmediateRenderer* immediate = nullptr;
    MaterialManager* materials = nullptr;
};

// The quads queued with the material.
GroundQuads::Batch QuadsOf(const Tessaly::Material* material)
{
    for (const auto& [key, batch] : GroundQuads::Batches())
        if (uint32_t(key) == material->GetSerial())
            return batch;
    return {};
}

std::size_t BatchSize(const Tessaly::Material* material)
{
    return QuadsOf(material).size();
}

std::size_t QueuedCount()
{
    std::size_t count = 0;
    for (const auto& [key, batch] : GroundQuads::Batches())
        count += batch.size();
    return count;
}

} // namespace

TEST_F(GroundFixture, AQuadIsAGridOfCellsOfOneUnitPerTwentyLiftedByTheirArea)
{
    struct Case {
        Vector2 min, max;
        int32_t cell;
        float lift;
        uint32_t capacity, written;
    } cases[] = {
        {{0.5f, 0.5f}, {2.5f, 2.5f}, 1, 0.02f, 96, 54},
        {{0, 0}, {60, 60}, 4, 0.32f, 16 * 16 * 6, 15 * 15 * 6},
        {{-3.5f, 2}, {-1, 3}, 1, 0.02f, 4 * 2 * 6, 3 * 1 * 6},
        {{0, 0}, {19, 19}, 1, 0.02f, 20 * 20 * 6, 19 * 19 * 6},
    };
    for (const Case& c : cases) {
        GroundQuad quad;
        quad.min = c.min;
        quad.max = c.max;
        const GroundGrid grid = GroundGrid::Of(quad);
        EXPECT_EQ(grid.sx, c.cell) << c.max.x;
        EXPECT_EQ(grid.sz, c.cell) << c.max.x;
        EXPECT_FLOAT_EQ(grid.Lift(), c.lift) << c.max.x;
        EXPECT_EQ(grid.CapacityCount(), c.capacity) << c.max.x;
        std::vector<Vector3> positions(c.capacity);
        std::vector<Vector2> uvs(c.capacity);
        std::vector<Vector4> colors(c.capacity);
        ASSERT_EQ(GroundQuads::WriteDraped(nullptr, quad, grid, positions.data(), uvs.data(), colors.data()), c.written);
        for (uint32_t i = 0; i < c.written; ++i) {
            EXPECT_FLOAT_EQ(positions[i].y, c.lift) << i;
            EXPECT_EQ(colors[i].x, 1.0f);
            EXPECT_EQ(colors[i].w, 1.0f);
        }
    }
}

TEST_F(GroundFixture, CellDiagonalsAlternateAndTheTextureTurnsAboutItsCentre)
{
    GroundQuad quad;
    quad.min = {0, 0};
    quad.max = {2, 2};
    const GroundGrid grid = GroundGrid::Of(quad);
    Vector3 p[24];
    Vector2 uv[24];
    Vector4 colors[24];
    ASSERT_EQ(GroundQuads::WriteDraped(nullptr, quad, grid, p, uv, colors), 24u);
    // Cell (0, 0) even, (1, 0) odd, (0, 1) odd, (1, 1) even.
    const float corners[4][6][2] = {
        {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}},
        {{1, 0}, {1, 1}, {2, 0}, {1, 1}, {2, 1}, {2, 0}},
        {{0, 1}, {0, 2}, {1, 1}, {0, 2}, {1, 2}, {1, 1}},
        {{1, 1}, {2, 1}, {2, 2}, {1, 1}, {2, 2}, {1, 2}},
    };
    for (int cell = 0; cell < 4; ++cell)
        for (int k = 0; k < 6; ++k) {
            const Vector3& v = p[cell * 6 + k];
            EXPECT_EQ(v.x, corners[cell][k][0]) << cell << "/" << k;
            EXPECT_EQ(v.z, corners[cell][k][1]) << cell << "/" << k;
            EXPECT_FLOAT_EQ(uv[cell * 6 + k].x, v.x / 2) << cell << "/" << k;
            EXPECT_FLOAT_EQ(uv[cell * 6 + k].y, v.z / 2) << cell << "/" << k;
        }
    // Queued at 90 degrees: the rotation is stored as -pi/2, and (s, t) becomes (1 - t, s).
    QuadMaterial* material = NewMaterial("turned");
    Queue(material, 0, 0, 2, 2, 90.0f);
    const std::vector<DrawRecorder::ImmediateVertex> drawn = DrawOnce();
    ASSERT_EQ(drawn.size(), 24u);
    for (const DrawRecorder::ImmediateVertex& v : drawn) {
        EXPECT_NEAR(v.uv[0][0], 1.0f - v.z / 2, 1e-5f) << v.x << "," << v.z;
        EXPECT_NEAR(v.uv[0][1], v.x / 2, 1e-5f) << v.x << "," << v.z;
    }
}

TEST_F(GroundFixture, AFlatQuadLiesJustAboveWhatTheRayMeetsWhenThatStandsAboveTheGround)
{
    CrateRay physics;
    physics.SetEnabled(true);
    GroundQuad quad;
    quad.min = {-1, -1};
    quad.max = {1, 1};
    quad.hasHeight = true;
    quad.height = 2.0f;
    const GroundGrid grid = GroundGrid::Of(quad);
    struct Case {
        float top;
        bool enabled, hasHeight;
        float y;
    } cases[] = {
        {1.0f, true, true, 1.0f + 0.01f + 0.02f},
        {0.15f, true, true, 0.15f + 0.01f + 0.02f},
        {0.1f, true, true, 0.02f},  // not above the ground by more than 0.1
        {1.0f, false, true, 0.02f},
        {1.0f, true, false, 0.02f},
    };
    for (const Case& c : cases) {
        physics.top = c.top;
        physics.SetEnabled(c.enabled);
        physics.rays.clear();
        quad.hasHeight = c.hasHeight;
        Vector3 p[24];
        Vector2 uv[24];
        Vector4 colors[24];
        ASSERT_EQ(GroundQuads::WriteDraped(nullptr, quad, grid, p, uv, colors), 24u);
        for (const Vector3& v : p)
            EXPECT_FLOAT_EQ(v.y, c.y) << c.top << " " << c.enabled << c.hasHeight;
        if (c.enabled && c.hasHeight) {
            ASSERT_EQ(physics.rays.size(), 1u);
            EXPECT_FLOAT_EQ(physics.rays[0].from.y, 2.1f);
            EXPECT_FLOAT_EQ(physics.rays[0].to.y, -100.0f);
            EXPECT_EQ(physics.rays[0].from.x, 0.0f);
            EXPECT_EQ(physics.rays[0].group, 255);
            EXPECT_EQ(physics.rays[0].mask, 129);
        }
    }
}

TEST_F(GroundFixture, AQuadWithoutExtentOrAKnownMaterialIsNotQueued)
{
    QuadMaterial* material = NewMaterial("mark");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Vector2 rejected[][2] = {
        {{0, 0}, {0, 1}}, {{0, 0}, {1, 0}}, {{1, 1}, {0, 2}}, {{nan, 0}, {1, 1}}, {{0, 0}, {inf, 1}}, {{-inf, 0}, {1, 1}},
    };
    for (const auto& r : rejected)
        GroundMesh::AddQuad(r[0], r[1], material->GetSerial(), 0.0f, 0.0f, nullptr, nullptr);
    EXPECT_EQ(QueuedCount(), 0u);
    GroundMesh::AddQuad({0, 0}, {1, 1}, material->GetSerial() + 1000, 0.0f, 0.0f, nullptr, nullptr);
    EXPECT_EQ(QueuedCount(), 0u);
    Queue(material, 0, 0, 1, 1);
    EXPECT_EQ(BatchSize(material), 1u);
}

TEST_F(GroundFixture, BatchesRunInPriorityThenIdOrderAndHoldAtMostTwoHundredFiftySixQuads)
{
    QuadMaterial* plain = NewMaterial("plain");
    auto* low = static_cast<ParticleMaterial*>(materials->GetOrCreate("ParticleMaterial", "low"));
    auto* high = static_cast<ParticleMaterial*>(materials->GetOrCreate("ParticleMaterial", "high"));
    low->Priority = -1;
    high->Priority = 5;
    EXPECT_EQ(GroundQuads::BatchKey(*plain), uint64_t(plain->GetSerial()));
    EXPECT_EQ(GroundQuads::BatchKey(*low), uint64_t(0x7FFFFFFEu) << 32 | low->GetSerial());
    EXPECT_EQ(GroundQuads::BatchKey(*high), uint64_t(0x80000004u) << 32 | high->GetSerial());
    for (const Tessaly::Material* m : {static_cast<Tessaly::Material*>(high), static_cast<Tessaly::Material*>(low),
                                        static_cast<Tessaly::Material*>(plain)})
        Queue(m, 0, 0, 1, 1);
    std::vector<uint32_t> order;
    for (const auto& [key, batch] : GroundQuads::Batches())
        if (!batch.empty())
            order.push_back(uint32_t(key));
    EXPECT_EQ(order, std::vector<uint32_t>({plain->GetSerial(), low->GetSerial(), high->GetSerial()}));

    // The 257th quad of a material in a frame is dropped: 256 one-unit quads of 6 vertices drawn.
    GroundMesh::ClearBatches();
    for (int i = 0; i < 257; ++i)
        Queue(plain, float(i % 16), float(i / 16), float(i % 16) + 1, float(i / 16) + 1);
    EXPECT_EQ(BatchSize(plain), 256u);
    EXPECT_EQ(DrawOnce().size(), 256u * 6);
    // Emptied, the batch takes quads again.
    GroundMesh::ClearBatches();
    EXPECT_EQ(BatchSize(plain), 0u);
    Queue(plain, 0, 0, 1, 1);
    EXPECT_EQ(BatchSize(plain), 1u);
}

TEST_F(GroundFixture, BlendModesTwoAndThreeDrawOnlyInTheAdditivePassAndTheOthersOnlyInTheTransparentOne)
{
    QuadMaterial* material = NewMaterial("blend");
    for (int32_t blend = 0; blend < 4; ++blend) {
        for (uint32_t mask : {RendererTalvex::kMaskTransparent, RendererTalvex::kMaskAdditive}) {
            material->blend = blend;
            renderer->SetMask(int32_t(mask));
            GroundMesh::ClearBatches();
            Queue(material, 0, 0, 1, 1);
            const bool additive = blend >= 2;
            const bool drawn = additive == (mask == RendererTalvex::kMaskAdditive);
            GroundMesh::RenderGroundMeshes();
            ASSERT_EQ(renderer->draws.size(), drawn ? 1u : 0u) << blend << " in " << mask;
            if (drawn) {
                const DrawRecorder::Drawn& draw = renderer->draws[0];
                EXPECT_EQ(draw.primitive, 3);  // a triangle list
                EXPECT_EQ(draw.cullMode, 0);
                EXPECT_FLOAT_EQ(draw.bias, -0.00001f);
                EXPECT_FLOAT_EQ(draw.slopeBias, -0.001f);
            }
            EXPECT_FLOAT_EQ(renderer->DepthBias, 0.0f);
            EXPECT_FLOAT_EQ(renderer->SlopeDepthBias, 0.0f);
            renderer->draws.clear();
        }
    }
    // A material that declines its set-up draws nothing.
    material->blend = 1;
    material->accept = false;
    renderer->SetMask(int32_t(RendererTalvex::kMaskTransparent));
    EXPECT_TRUE(DrawOnce().empty());
}

TEST_F(GroundFixture, AFullScratchIsDrawnBeforeTheQuadThatWouldReachIt)
{
    QuadMaterial* material = NewMaterial("wide");
    // 19 x 19 cells of one unit: 2166 vertices written, 2400 counted. After seven quads
    // (15162) the eighth's count would pass 16384.
    for (int i = 0; i < 8; ++i)
        Queue(material, 0, 0, 19, 19);
    GroundMesh::RenderGroundMeshes();
    const auto drawn = Drawn();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].size(), 7u * 2166);
    EXPECT_EQ(drawn[1].size(), 2166u);
}

TEST_F(GroundFixture, TheMapsPassesDrawTheQuadsAndEmptyThemAfterTheAdditivePass)
{
    Map* map = AddMap("Level");
    QuadMaterial* see = NewMaterial("see", 1);
    QuadMaterial* glow = NewMaterial("glow", 2);
    struct Case {
        uint32_t mask;
        uint8_t passMode;
        std::size_t draws;
        bool emptied;
    } cases[] = {
        {RendererTalvex::kMaskDefault, 1, 0, false},
        {RendererTalvex::kMaskTransparent, 1, 1, false},
        {RendererTalvex::kMaskTransparent, 0, 0, false},
        {RendererTalvex::kMaskAdditive, 1, 1, true},
        {RendererTalvex::kMaskAdditive, 0, 0, false},
        {RendererTalvex::kMaskDefault | RendererTalvex::kMaskTransparent | RendererTalvex::kMaskAdditive, 1, 2, true},
        {RendererTalvex::kMaskOccluded, 1, 0, false},
    };
    for (const Case& c : cases) {
        GroundMesh::ClearBatches();
        Queue(see, 0, 0, 1, 1);
        Queue(glow, 0, 0, 1, 1);
        renderer->draws.clear();
        renderer->SetMask(int32_t(c.mask));
        RendererTalvex::Get().passMode = c.passMode;
        map->Render();
        EXPECT_EQ(renderer->draws.size(), c.draws) << c.mask << "/" << int(c.passMode);
        EXPECT_EQ(BatchSize(see), c.emptied ? 0u : 1u) << c.mask << "/" << int(c.passMode);
    }
}

TEST_F(GroundFixture, AGroundMeshQueuesItselfInTheRoadPassAndReusesItsVerticesUntilItMoves)
{
    AddMap("Level");
    QuadMaterial* material = NewMaterial("mark");
    GroundMesh* mesh = Make<GroundMesh>("mark");
    mesh->SetMaterial(material);
    Scriptable::SetAttributeValue(SValue(Vector2{2, 2}), mesh, "Size", 0);
    mesh->SetPosition({-4, 0, -4});
    EXPECT_EQ(Scriptable::FindAttribute(mesh, "Scale"), nullptr);
    scene->AddObject(mesh);
    manager->Update();
    EXPECT_TRUE(mesh->Attach);
    EXPECT_EQ(mesh->RenderMask, RendererTalvex::kMaskDefault);
    ASSERT_NE(mesh->IRenderable::Scene.load(), nullptr);

    // Only pass mode 1 queues it (the depth pre-pass draws the Default mask too).
    RendererTalvex::Get().passMode = 0;
    EXPECT_TRUE(DrawMesh(*mesh).empty());
    RendererTalvex::Get().passMode = 1;
    // Moved in this frame's update: drawn afresh, not cached.
    ASSERT_TRUE(mesh->TransformChanged());
    std::vector<DrawRecorder::ImmediateVertex> drawn = DrawMesh(*mesh);
    ASSERT_EQ(drawn.size(), 2u * 2 * 6);
    EXPECT_EQ(drawn[0].x, -5.0f);
    EXPECT_EQ(drawn[0].z, -5.0f);
    EXPECT_TRUE(mesh->GetCache().vertices.empty());
    // Still: the first draw fills the cache, later ones copy it.
    Frame(0.0);
    Frame(0.0);
    ASSERT_FALSE(mesh->TransformChanged());
    EXPECT_EQ(DrawMesh(*mesh).size(), 24u);
    ASSERT_EQ(mesh->GetCache().vertices.size(), 24u);
    const_cast<GroundMeshCache&>(mesh->GetCache()).vertices[0].position.y = 7.0f;
    drawn = DrawMesh(*mesh);
    ASSERT_EQ(drawn.size(), 24u);
    EXPECT_EQ(drawn[0].y, 7.0f);
    // Moved: the cache goes and the quad is built again.
    mesh->SetPosition({-3, 0, -4});
    Frame(0.0);
    drawn = DrawMesh(*mesh);
    EXPECT_TRUE(mesh->GetCache().vertices.empty());
    ASSERT_EQ(drawn.size(), 24u);
    EXPECT_FLOAT_EQ(drawn[0].y, 0.02f);
    EXPECT_EQ(drawn[0].x, -4.0f);

    // A mesh deleted while its quad waits leaves no holder behind in the batch.
    auto* doomed = static_cast<GroundMesh*>(Plugins::CreateByTypeKey(GroundMesh::StaticTypeKey()));
    doomed->SetName("doomed");
    doomed->SetMaterial(material);
    scene->AddObject(doomed);
    Frame(0.0);
    Frame(0.0);
    GroundMesh::ClearBatches();
    RenderSeen(*doomed);
    ASSERT_EQ(BatchSize(material), 1u);
    ASSERT_NE(QuadsOf(material)[0].holder, nullptr);
    doomed->Delete();
    manager->Update();
    ASSERT_EQ(scene->FindObject("doomed"), nullptr);
    ASSERT_EQ(BatchSize(material), 1u);
    EXPECT_EQ(QuadsOf(material)[0].holder, nullptr);
    EXPECT_EQ(DrawOnce().size(), 24u);
}

TEST_F(GroundFixture, ALimitedLifeFadesInFadesOutOverItsLastSecondAndLeavesTheScene)
{
    AddMap("Level");
    QuadMaterial* material = NewMaterial("splat");
    GroundMesh* lasting = Make<GroundMesh>("lasting");
    lasting->SetMaterial(material);
    GroundMesh* mesh = Make<GroundMesh>("splat");
    mesh->SetMaterial(material);
    Scriptable::SetAttributeValue(SValue(5.0f), mesh, "LifeTime", 0);
    Scriptable::SetAttributeValue(SValue(Vector4{1, 1, 1, 0}), mesh, "Color", 0);
    EXPECT_EQ(mesh->GetTotalLife(), 5.0f);
    scene->AddObject(lasting);
    scene->AddObject(mesh);
    manager->Update();
    // A tenth of the way to opaque each frame (the first one took no time), then the time left.
    EXPECT_NEAR(mesh->Color.w, 0.1f, 1e-4f);
    struct Step {
        double seconds;
        float life, alpha;
    } steps[] = {
        {1.0, 4.0f, 0.19f}, {1.0, 3.0f, 0.271f}, {2.5, 0.5f, 0.5f}, {0.25, 0.25f, 0.25f},
    };
    for (const Step& s : steps) {
        Frame(s.seconds);
        EXPECT_NEAR(mesh->LifeTime, s.life, 1e-4f) << s.life;
        EXPECT_NEAR(mesh->Color.w, s.alpha, 1e-4f) << s.life;
    }
    // The extra value is the part of the life spent: 1 - 0.25 / 5.
    DrawMesh(*mesh);
    GroundMesh::ClearBatches();
    RenderSeen(*mesh);
    ASSERT_EQ(BatchSize(material), 1u);
    EXPECT_FLOAT_EQ(QuadsOf(material)[0].extra, 0.95f);
    Frame(0.5);
    Frame(0.0);
    EXPECT_EQ(scene->FindObject("splat"), nullptr);
    // Without a positive life: lives on, unchanged.
    EXPECT_EQ(scene->FindObject("lasting"), lasting);
    EXPECT_EQ(lasting->LifeTime, -1.0f);
    EXPECT_EQ(lasting->Color.w, 1.0f);
}

TEST_F(GroundFixture, AMaterialThatIsNoMaterialInstanceIsAnError)
{
    AddMap("Level");
    GroundMesh* mesh = Make<GroundMesh>("odd");
    // A texture bound into the material slot gives a texture instance.
    PluginNode* texture = textures->GetOrCreate("Texture", "odd");
    ASSERT_NE(texture, nullptr);
    mesh->SetMaterial(texture);
    ASSERT_NE(mesh->Material, nullptr);
    scene->AddObject(mesh);
    manager->Update();
    RenderSeen(*mesh);
    EXPECT_EQ(log.CountContaining("GroundMesh::Render(593)->ERROR: Invalid material"), 1);
    EXPECT_EQ(QueuedCount(), 0u);
}

// With the game's application, whose exit list releases the drawing scratch.
class GroundExit : public GroundFixture {
protected:
    void RegisterMore(PluginNode* sceneNode) override
    {
        GroundFixture::RegisterMore(sceneNode);
        app = RegisterPlugin<TalvexApp>(root);
    }
    bool WithClock() const override { return false; }
    TalvexApp* app = nullptr;
};

TEST_F(GroundExit, TheScratchIsMadeOnceAndReleasedOnceWhenTheProgramEnds)
{
    ASSERT_EQ(TalvexApp::Instance(), app);
    GroundQuads::ReleaseScratch();
    const std::size_t before = app->AtExitCount();
    GroundMesh::RenderGroundMeshes();
    EXPECT_TRUE(GroundQuads::HasScratch());
    GroundMesh::RenderGroundMeshes();
    EXPECT_EQ(app->AtExitCount(), before + 1);
    app->Stop();
    EXPECT_FALSE(GroundQuads::HasScratch());
}
