// Roads: the strip a road builds over the terrain (rows, columns, lift, texture coordinates,
// fade), the row capacity of a very wide road, and the road pass on a renderer that records its
// draws: editing roads in the shared buffer and its flush flags, static roads in buffers of their
// own, the pass's states put back, and a road listed once and released once.
#include "DrawRecorder.h"
#include "MapFixture.h"

#include "engine/render/RenderBuffer.h"
#include "engine/render/Renderer.h"
#include "engine/resource/Camera.h"
#include "game/session/TalvexApp.h"
#include "game/world/MapRoadRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Tessaly;

namespace {

// A straight level road along +x of the given length, not in a scene.
struct RoadCase {
    // The length runs along x and the width across it. From endSize comes the distance over which
    // the start fades in.
    float length, width, tiling, endSize;
};

class RoadFixture : public MapFixture {
protected:
    void RegisterMore(PluginNode* sceneNode) override
    {
        MapFixture::RegisterMore(sceneNode);
        renderer = RegisterPlugin<DrawRecorder>(root);
    }
    void SetUp() override
    {
        MapFixture::SetUp();
        renderer->Ready();
        endHeldObjects = true;
    }
    void TearDown() override
    {
        // The list and the shared buffer are static and outlive a test. A listed road is held by a
        // reference, so the list is emptied first, and the buffer is released while the recording
        // renderer is still up.
        MapRoad::ClearMapRoads();
        MapRoadRenderer::Get().ReleaseSharedBuffer();
        Camera::SetPlaneMask(255);
        // The base fixture shuts down only a renderer started through StartRenderer, which the
        // road tests do not call, so the recorder is ended here.
        renderer->Uninit();
        MapFixture::TearDown();
    }

    MapRoad* Road(const RoadCase& c, bool edit = false)
    {
        MapRoad* road = Make<MapRoad>("road");
        road->SetPoints({{0, 0, 0}, {c.length, 0, 0}});
        road->Width = c.width;
        road->Tiling = c.tiling;
        road->EndSize = c.endSize;
        road->Edit = edit;
        return road;
    }
    std::vector<MapRoad::Vertex> Strip(MapRoad& road, uint32_t capacity = MapRoadRenderer::kSharedVertices)
    {
        // The vector is first as large as the capacity, so that WriteStrip has room to write, and
        // is then cut to the vertex count it returns.
        std::vector<MapRoad::Vertex> vertices(capacity);
        vertices.resize(road.WriteStrip(nullptr, vertices.data(), capacity));
        return vertices;
    }

    DrawRecorder* renderer = nullptr;
};

// With the game's application, whose exit list releases the shared buffer.
class RoadExit : public RoadFixture {
protected:
    void RegisterMore(PluginNode* sceneNode) override
    {
        RoadFixture::RegisterMore(sceneNode);
        app = RegisterPlugin<TalvexApp>(root);
    }
    TalvexApp* app = nullptr;
};

// The alpha lies in the top byte of the packed colour.
uint8_t Alpha(const MapRoad::Vertex& v)
{
    return uint8_t(v.color >> 24);
}

} // namespace

// Rows lie half a unit apart and the first and last stay inside the ends: length 10 gives 19 rows,
// length 3 gives 5, and 0.4 is too short for one. A row has two vertices per column and two more,
// so the 5 columns of width 2 make 12.
TEST_F(RoadFixture, AStraightRoadIsRowsOfColumnsLiftedAboveFlatGround)
{
    struct Case {
        RoadCase road;
        uint32_t rows, rowVertices;
        std::vector<float> across;  // u of the columns
    } cases[] = {
        {{10, 2, 1, 1}, 19, 12, {0, 0.25f, 0.5f, 0.75f, 1}},
        {{10, 0.5f, 1, 1}, 19, 8, {0, 0.5f, 1}},
        {{3, 3, 1, 1}, 5, 16, {0, 1 / 6.0f, 2 / 6.0f, 0.5f, 4 / 6.0f, 5 / 6.0f, 1}},
        {{0.4f, 2, 1, 1}, 0, 12, {}},
    };
    for (const Case& c : cases) {
        MapRoad* road = Road(c.road);
        const std::vector<MapRoad::Vertex> strip = Strip(*road);
        ASSERT_EQ(strip.size(), c.rows * c.rowVertices) << c.road.length << " x " << c.road.width;
        for (const MapRoad::Vertex& v : strip) {
            EXPECT_FLOAT_EQ(v.position[1], 0.05f);
            EXPECT_FLOAT_EQ(v.normal[1], 1.0f);
            EXPECT_FLOAT_EQ(v.tangent[3], -1.0f);
        }
        // A road without rows leaves an empty strip, so the indexed checks below must not run.
        if (c.rows == 0)
            continue;
        // Row 0: A, A, B, then A, B per further column, then B again.
        for (std::size_t column = 0; column < c.across.size(); ++column) {
            EXPECT_NEAR(strip[1 + 2 * column].uv[0], c.across[column], 1e-6f) << column;
            EXPECT_NEAR(strip[2 + 2 * column].uv[0], c.across[column], 1e-6f) << column;
        }
        // The first and last vertex of a row are doubled. The doubles give triangles without area,
        // which let one row follow another in a single strip.
        EXPECT_FLOAT_EQ(strip[0].position[0], strip[1].position[0]);
        EXPECT_FLOAT_EQ(strip[c.rowVertices - 1].position[0], strip[c.rowVertices - 2].position[0]);
        // Edge A of row 0 lies at distance 0.25 and edge B at 0.75. Both are compared with the
        // curve's own answer for that share of the length.
        EXPECT_NEAR(strip[1].position[0], road->GetPointAt(0.25f / c.road.length).x, 1e-5f);
        EXPECT_NEAR(strip[2].position[0], road->GetPointAt(0.75f / c.road.length).x, 1e-5f);
    }
}

TEST_F(RoadFixture, TexturesTileAlongTheRoadAndTheStartFadesIn)
{
    MapRoad* road = Road({10, 2, 2, 4});
    const std::vector<MapRoad::Vertex> strip = Strip(*road);
    ASSERT_EQ(strip.size(), 228u);
    struct Case {
        uint32_t row;
        float v;
        uint8_t alpha;
    } cases[] = {{0, 0.5f, 15}, {1, 1.5f, 47}, {7, 7.5f, 239}, {8, 8.5f, 255}, {18, 18.5f, 255}};
    for (const Case& c : cases) {
        const MapRoad::Vertex& a = strip[c.row * 12 + 1];
        EXPECT_FLOAT_EQ(a.uv[1], c.v) << c.row;
        EXPECT_FLOAT_EQ(strip[c.row * 12 + 2].uv[1], c.v + 1.0f) << c.row;
        EXPECT_EQ(Alpha(a), c.alpha) << c.row;
    }
}

TEST_F(RoadFixture, ARowIsWrittenOnlyWhenItFitsWhole)
{
    MapRoad* road = Road({10, 2, 1, 1});
    // Room for 47 vertices is one short of a fourth row of 12, so three whole rows, 36 vertices,
    // are written.
    EXPECT_EQ(Strip(*road, 12 * 3 + 11).size(), 36u);
    log.Clear();
    // Eleven vertices cannot hold even one row. The second try shows that a road reports this
    // once, not on every build.
    EXPECT_EQ(Strip(*road, 11).size(), 0u);
    EXPECT_EQ(Strip(*road, 11).size(), 0u);
    EXPECT_EQ(log.CountContaining("Road road is too wide"), 1);
    // A road whose one row is wider than the shared buffer builds nothing.
    MapRoad* wide = Road({10, 5000, 1, 1});
    // A width of 5000 makes 10001 columns, so one row needs 20004 vertices.
    EXPECT_EQ(wide->RowVertices(), 2u * 10001u + 2u);
    EXPECT_EQ(Strip(*wide).size(), 0u);
}

// Roads are laid behind one another at 0, 228 and 456, and the third ends at 4436. The fourth
// writes only 7980 vertices but is judged by its estimate of 12800, so it starts again at vertex
// 0. A write at vertex 0 is flushed with flag 4 and one behind earlier data with flag 8.
TEST_F(RoadFixture, EditingRoadsShareTheBufferAndFlushFromVertexZeroWithFlag4)
{
    AddMap("Level");
    MapRoad* first = Road({10, 2, 1, 1}, true);
    MapRoad* second = Road({10, 2, 1, 1}, true);
    MapRoad* long_ = Road({100, 4, 1, 1}, true);  // 6400 estimated: after two roads of 320 it still fits
    MapRoad* huge = Road({200, 4, 1, 1}, true);   // 12800 estimated: does not fit behind the others
    for (MapRoad* road : {first, second, long_, huge})
        road->Update();
    MapRoad::RenderMapRoads();
    // The cast holds because the recording renderer hands out buffers that record their flushes.
    auto* shared = static_cast<FlushRecorder*>(MapRoadRenderer::Get().GetSharedBuffer());
    ASSERT_NE(shared, nullptr);
    struct Expected {
        uint32_t first, count, flags;
    } expected[] = {{0, 228, 4}, {228, 228, 8}, {456, 199 * 20, 8}, {0, 399 * 20, 4}};
    ASSERT_EQ(renderer->draws.size(), 4u);
    ASSERT_EQ(shared->flushes.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(shared->flushes[i].first, expected[i].first) << i;
        EXPECT_EQ(shared->flushes[i].count, expected[i].count) << i;
        EXPECT_EQ(shared->flushes[i].flags, expected[i].flags) << i;
        EXPECT_EQ(renderer->draws[i].buffer, shared) << i;
        EXPECT_EQ(renderer->draws[i].first, expected[i].first) << i;
        EXPECT_EQ(renderer->draws[i].count, expected[i].count) << i;
    }
    // The next pass writes from vertex 0 again.
    first->Update();
    MapRoad::RenderMapRoads();
    EXPECT_EQ(shared->flushes.back().first, 0u);
    EXPECT_EQ(shared->flushes.back().flags, 4u);
}

// The first pass builds the mesh without drawing it, the second finds it ready but has no camera,
// and the third draws it. The buffer pointer stays the same throughout, which shows that the mesh
// is not rebuilt.
TEST_F(RoadFixture, AStaticRoadBuildsItsOwnMeshOnceAndDrawsItWhenItsBoxIsSeen)
{
    AddMap("Level");
    MapRoad* road = Road({10, 2, 1, 1});
    road->Update();
    MapRoad::RenderMapRoads();
    RenderBuffer* own = road->GetStaticBuffer();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(road->GetStaticCount(), 228u);
    // Corner 7 reaches the last row's edge B at distance 9.75, not the road's end at 10. Corner 0
    // lies half the width of 2 to the side.
    EXPECT_NEAR(road->GetCorners()[7].x, road->GetPointAt(9.75f / 10.0f).x, 1e-4f);
    EXPECT_NEAR(road->GetCorners()[0].z, -1.0f, 1e-4f);
    EXPECT_TRUE(renderer->draws.empty());  // not yet ready when it was built

    road->Update();  // ready now; no camera sees it
    MapRoad::RenderMapRoads();
    EXPECT_TRUE(renderer->draws.empty());

    Camera* camera = Make<Camera>("camera");
    scene->SetCamera(camera);
    Camera::SetPlaneMask(0);
    road->Update();
    MapRoad::RenderMapRoads();
    ASSERT_EQ(renderer->draws.size(), 1u);
    EXPECT_EQ(renderer->draws[0].buffer, own);
    EXPECT_EQ(renderer->draws[0].first, 0u);
    EXPECT_EQ(renderer->draws[0].count, 228u);
    EXPECT_EQ(road->GetStaticBuffer(), own);
    scene->SetCamera(nullptr);
}

// The recorder notes the states at the moment of the draw, so the values during the pass and after
// it can be checked apart. Cull mode 2 is forced beforehand to show that the pass restores what it
// found and not a default.
TEST_F(RoadFixture, ThePassDrawsUnderItsStatesAndPutsThemBack)
{
    Map* map = AddMap("Level");
    Scriptable::SetAttributeValue(SValue(int32_t(2)), renderer, "ForceCullMode", 0);
    MapRoad* road = Road({10, 2, 1, 1}, true);
    road->Update();
    MapRoad::RenderMapRoads();
    ASSERT_EQ(renderer->draws.size(), 1u);
    const DrawRecorder::Drawn& drawn = renderer->draws[0];
    EXPECT_EQ(drawn.forcedCull, 0);
    EXPECT_EQ(drawn.forcedDepthWrite, 0);
    EXPECT_EQ(drawn.primitive, 4);
    EXPECT_EQ(drawn.format, 10);
    EXPECT_FLOAT_EQ(drawn.bias, map->MapRoadBias);
    EXPECT_FLOAT_EQ(drawn.slopeBias, map->MapRoadBiasScale);
    EXPECT_EQ(renderer->ForcedCull(), 2);
    EXPECT_EQ(renderer->ForcedDepthWrite(), -1);
    EXPECT_FLOAT_EQ(renderer->DepthBias, 0.0f);
    EXPECT_FLOAT_EQ(renderer->SlopeDepthBias, 0.0f);
}

// Listing takes one reference, however many updates come before the pass. Both ways out of the
// list, the pass and ClearMapRoads, must give it back once, or the road would stay alive or be
// freed too early.
TEST_F(RoadFixture, ARoadIsListedOnceUntilThePassAndReleasedOnce)
{
    MapRoad* road = Road({10, 2, 1, 1}, true);
    const int32_t references = road->GetRefCount();
    for (int frame = 0; frame < 3; ++frame)
        road->Update();  // frames without a road pass
    EXPECT_EQ(MapRoad::ListedCount(), 1u);
    EXPECT_EQ(road->GetRefCount(), references + 1);

    MapRoad::RenderMapRoads();  // no current map: nothing drawn, the list emptied
    EXPECT_TRUE(renderer->draws.empty());
    EXPECT_EQ(MapRoad::ListedCount(), 0u);
    EXPECT_EQ(road->GetRefCount(), references);

    AddMap("Level");
    road->Update();
    road->Update();
    MapRoad::RenderMapRoads();
    EXPECT_EQ(renderer->draws.size(), 1u);
    EXPECT_EQ(road->GetRefCount(), references);

    road->Update();
    MapRoad::ClearMapRoads();
    EXPECT_EQ(MapRoad::ListedCount(), 0u);
    EXPECT_EQ(road->GetRefCount(), references);
}

// The pass makes the buffer even with no road listed and adds its release to the application's
// exit list at that moment. A second pass must find the buffer and add no second release.
TEST_F(RoadExit, TheSharedBufferIsMadeOnceAndReleasedOnceWhenTheProgramEnds)
{
    ASSERT_EQ(TalvexApp::Instance(), app);
    AddMap("Level");
    const std::size_t before = app->AtExitCount();
    MapRoad::RenderMapRoads();
    RenderBuffer* shared = MapRoadRenderer::Get().GetSharedBuffer();
    ASSERT_NE(shared, nullptr);
    MapRoad::RenderMapRoads();
    EXPECT_EQ(MapRoadRenderer::Get().GetSharedBuffer(), shared);
    EXPECT_EQ(app->AtExitCount(), before + 1);
    // Stopping the application runs the exit list. The fixture asks for the release again at its
    // end, by which time the buffer is gone.
    app->Stop();
    EXPECT_EQ(MapRoadRenderer::Get().GetSharedBuffer(), nullptr);
}
