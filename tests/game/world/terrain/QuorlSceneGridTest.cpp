// The terrain-tile scene grid: cells of 256 x 256 terrains at two tile sizes, points off the
// terrain, cell 0 and the cells past the tiles always visible, nothing before Begin or without a
// level, the scene's pass re-celling a moved entity in the same frame and deciding visibility by
// the grid, the queries in list order and under the scene's lock while frames re-cell entities on
// another thread, and the terrain's build switching the grid on.
#include "TerrainTestSupport.h"

#include "engine/resource/Camera.h"
#include "engine/resource/Entity.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/world/terrain/QuorlSceneGrid.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace Tessaly;
using namespace TerrainTest;

namespace {

class SceneGrid : public TerrainFixture {
protected:
    void RegisterPlugins() override
    {
        manager = RegisterPlugin<SceneManager>(root);
        PluginNode* sceneNode = RegisterPlugin<Scene>(root);
        RegisterPlugin<Entity>(sceneNode);
        RegisterPlugin<Camera>(sceneNode);
        RegisterPlugin<QuorlSceneGrid>(sceneNode);
    }
    void SetUp() override
    {
        TerrainFixture::SetUp();
        manager->onAllPluginsInit();
        scene = manager->GetMainScene();
        ASSERT_NE(scene, nullptr);
        grid = dynamic_cast<QuorlSceneGrid*>(scene->GetSceneTree());
        ASSERT_NE(grid, nullptr) << "the grid holds the key \"SceneTree\"";
    }
    void TearDown() override
    {
        scene->SetCamera(nullptr);
        manager->Stop();
        manager->Uninit();
        for (PluginNode* object : held_)
            object->Release();
        if (level.terrain)
            level.terrain->DestroyNow();
        TerrainFixture::TearDown();
    }
    // A 256 x 256 terrain in tiles of `blockSize`, the current level's.
    void BuildLevelTerrain(int32_t blockSize)
    {
        level.size = {256, 256};
        level.blockSize = blockSize;
        level.terrain = BuildTerrain();
    }
    // A camera that sees only x above 0, the current scene's.
    Camera* EastCamera()
    {
        auto* camera = static_cast<Camera*>(Hold(Plugins::CreateByTypeKey("Camera")));
        for (Vector4& open : camera->Planes)
            open = {0.0f, 0.0f, 0.0f, 1.0f};
        camera->Planes[Camera::PLANE_NEAR] = {1.0f, 0.0f, 0.0f, 0.0f};
        scene->SetCamera(camera);
        return camera;
    }
    // A point entity at `at`, added to the scene (it enters at the next update).
    Entity* Place(const char* name, const Vector3& at)
    {
        auto* entity = static_cast<Entity*>(Hold(Plugins::CreateByTypeKey("Entity")));
        entity->SetName(EngineString(name));
        Scriptable::SetAttributeValue(SValue(at), entity, "Pos", 0);
        scene->AddObject(entity);
        return entity;
    }
    // One frame as the game runs it: the terrain culls and copies, then the scene updates.
    void Frame()
    {
        level.terrain->CullTilesForCamera();
        level.terrain->CopyPendingVisibility();
        scene->Update();
    }
    static std::vector<std::string> NamesOf(const std::vector<Entity*>& entities)
    {
        std::vector<std::string> names;
        for (Entity* entity : entities)
            names.push_back(entity->GetName().c_str());
        return names;
    }

    SceneManager* manager = nullptr;
    Scene* scene = nullptr;
    QuorlSceneGrid* grid = nullptr;

private:
    PluginNode* Hold(PluginNode* object)
    {
        object->AddRef();
        held_.push_back(object);
        return object;
    }
    std::vector<PluginNode*> held_;
};

} // namespace

TEST_F(SceneGrid, CellsAreTheTilesOfTheCurrentTerrainAtBothTileSizes)
{
    struct Case {
        int32_t blockSize;
        uint32_t tiles;
        uint32_t northEastCell;
        uint32_t cellOfSouthEdgeMiddle;
    };
    const Case cases[] = {
        {16, 256, 255, 8},
        {8, 1024, 1023, 16},
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blockSize);
        BuildLevelTerrain(c.blockSize);
        EastCamera();
        grid->Begin();
        level.terrain->CullTilesForCamera();
        level.terrain->CopyPendingVisibility();
        grid->ClearVisibility();
        grid->UpdateVisibility(scene->GetCamera());
        EXPECT_EQ(level.terrain->GetTilesX() * level.terrain->GetTilesZ(), c.tiles);
        EXPECT_EQ(grid->GetCellCount(), 1024u);
        EXPECT_EQ(grid->CellOfPoint({-128.0f, 0.0f, -128.0f}), 0u);
        EXPECT_EQ(grid->CellOfBox({-128.0f, 5.0f, -128.0f}, {-127.0f, 9.0f, -127.0f}), 0u);
        EXPECT_EQ(grid->CellOfPoint({127.9f, 0.0f, 127.9f}), c.northEastCell);
        EXPECT_EQ(grid->CellOfPoint({0.0f, 0.0f, -128.0f}), c.cellOfSouthEdgeMiddle);
        // Off the terrain: past the east edge (not the next row's first tile), west of it (not a
        // wrapped value), past the north edge, and not a number.
        for (const Vector3& off : {Vector3{128.0f, 0.0f, 0.0f}, Vector3{-128.5f, 0.0f, 0.0f},
                                   Vector3{0.0f, 0.0f, 128.0f}, Vector3{nan, 0.0f, 0.0f}})
            EXPECT_EQ(grid->CellOfPoint(off), QuorlSceneGrid::kOffTerrain) << off.x << " " << off.z;
        EXPECT_EQ(grid->CellOfBox({120.0f, 0.0f, 0.0f}, {140.0f, 0.0f, 1.0f}), QuorlSceneGrid::kOffTerrain);

        const std::vector<bool>& near = level.terrain->GetNearTiles();
        ASSERT_EQ(near.size(), c.tiles);
        EXPECT_FALSE(near[0]) << "the culling hides tile 0";
        EXPECT_TRUE(near[c.northEastCell]);
        for (uint32_t cell = 0; cell < grid->GetCellCount(); ++cell) {
            const bool expected = cell == 0 || cell >= c.tiles || near[cell];
            ASSERT_EQ(grid->IsCellVisible(cell), expected) << cell;
        }
        level.terrain->DestroyNow();
        level.terrain = nullptr;
    }
}

TEST_F(SceneGrid, BeforeBeginOrWithoutALevelEveryQueryAnswersCellZeroOrNothing)
{
    BuildLevelTerrain(16);
    EastCamera();
    Entity* crate = Place("Crate", {100.0f, 0.0f, 100.0f});
    scene->Update();
    crate->m_sceneCell = 7;
    for (int frame = 0; frame < 2; ++frame)
        Frame();
    EXPECT_FALSE(grid->IsActive());
    EXPECT_EQ(grid->GetCellCount(), 0u);
    EXPECT_EQ(crate->m_sceneCell, 7u) << "no entity is celled before Begin";
    EXPECT_EQ(grid->CellOfPoint({100.0f, 0.0f, 100.0f}), 0u);
    EXPECT_EQ(grid->CellOfBox({100.0f, 0.0f, 100.0f}, {101.0f, 0.0f, 101.0f}), 0u);
    EXPECT_TRUE(grid->QueryCell(7).empty());
    EXPECT_TRUE(grid->QueryBox({-200.0f, 0.0f, -200.0f}, {200.0f, 0.0f, 200.0f}).empty());

    grid->Begin();
    Frame();
    ASSERT_EQ(grid->GetCellCount(), 1024u);
    EXPECT_EQ(crate->m_sceneCell, grid->CellOfPoint({100.0f, 0.0f, 100.0f}));

    // The level goes: no cell is known, every entity is in cell 0 and goes to the frustum test.
    ITerrainSource::SetCurrent(nullptr);
    grid->Begin();
    Frame();
    EXPECT_EQ(grid->GetCellCount(), 0u);
    EXPECT_EQ(crate->m_sceneCell, 0u);
    EXPECT_EQ(grid->CellOfPoint({100.0f, 0.0f, 100.0f}), 0u);
    EXPECT_TRUE(grid->QueryBox({-200.0f, 0.0f, -200.0f}, {200.0f, 0.0f, 200.0f}).empty());
    EXPECT_TRUE(crate->Visible);

    grid->Clear();
    EXPECT_FALSE(grid->IsActive());
    EXPECT_TRUE(grid->QueryCell(0).empty());
}

TEST_F(SceneGrid, TheScenePassDecidesByTheGridAndReCellsAMovedEntityInTheSameFrame)
{
    BuildLevelTerrain(16);
    EastCamera();
    grid->Begin();
    // Manual entities skip the frustum test: only their cell decides.
    struct Case {
        const char* name;
        Vector3 at;
        uint32_t activation;
        bool visible;
    };
    const uint32_t manual = Entity::ACTIVATION_MANUAL, frustum = Entity::ACTIVATION_VISIBILITY;
    const Case cases[] = {
        {"HiddenTile", {-100.0f, 0.0f, -100.0f}, manual, false},  // its tile is culled
        {"SeenTile", {100.0f, 0.0f, 100.0f}, manual, true},
        {"OffTerrain", {200.0f, 0.0f, 0.0f}, frustum, true},      // no cell: the frustum decides, inside
        {"OffTerrainWest", {-200.0f, 0.0f, 0.0f}, frustum, false}, // ... outside
        {"CellZero", {-127.0f, 0.0f, -127.0f}, manual, true},     // tile 0 is culled, cell 0 is not
        {"CellZeroFrustum", {-127.0f, 0.0f, -127.0f}, frustum, false},
    };
    std::vector<Entity*> entities;
    for (const Case& c : cases) {
        entities.push_back(Place(c.name, c.at));
        entities.back()->ActivationType = c.activation;
    }
    Frame();
    for (std::size_t i = 0; i < entities.size(); ++i)
        EXPECT_EQ(entities[i]->Visible, cases[i].visible) << cases[i].name;
    EXPECT_EQ(entities[0]->m_sceneCell, grid->CellOfPoint(cases[0].at));
    EXPECT_EQ(entities[2]->m_sceneCell, QuorlSceneGrid::kOffTerrain);
    EXPECT_EQ(entities[4]->m_sceneCell, 0u);
    EXPECT_FALSE(grid->IsDirty());

    Entity* moved = entities[0];
    Scriptable::SetAttributeValue(SValue(Vector3{100.0f, 0.0f, -100.0f}), moved, "Pos", 0);
    entities[1]->m_sceneCell = 3;  // not moved: not re-celled
    Frame();
    EXPECT_EQ(moved->m_sceneCell, grid->CellOfPoint({100.0f, 0.0f, -100.0f}));
    EXPECT_TRUE(moved->Visible) << "the new cell decides in the frame of the move";
    EXPECT_EQ(entities[1]->m_sceneCell, 3u);
}

TEST_F(SceneGrid, QueriesListTheLiveObjectsOfTheirCellsInListOrderAndClampBoxesToTheTerrain)
{
    BuildLevelTerrain(16);
    EastCamera();
    grid->Begin();
    // Tiles of 16: tile 5 is row 0, column 5 (x from -48 to -32, z from -128 to -112).
    Place("First", {-40.0f, 0.0f, -120.0f});
    Place("OtherTile", {-20.0f, 0.0f, -120.0f});
    Place("Second", {-34.0f, 3.0f, -114.0f});
    Place("EastRow8", {127.0f, 0.0f, 1.0f});     // row 8, column 15: tile 143
    Place("WestRow9", {-127.0f, 0.0f, 17.0f});   // row 9, column 0: tile 144
    Place("Outside", {300.0f, 0.0f, 1.0f});
    Frame();
    EXPECT_EQ(NamesOf(grid->QueryCell(5)), (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(NamesOf(grid->QueryCell(QuorlSceneGrid::kOffTerrain)), (std::vector<std::string>{"Outside"}));
    EXPECT_EQ(NamesOf(grid->QueryCell(6)), (std::vector<std::string>{"OtherTile"}));
    EXPECT_TRUE(grid->QueryCell(7).empty());
    struct Case {
        Vector3 min, max;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {{-48.0f, -9.0f, -128.0f}, {-32.5f, 9.0f, -112.5f}, {"First", "Second"}},
        {{-48.0f, 0.0f, -128.0f}, {-16.0f, 0.0f, -112.5f}, {"First", "OtherTile", "Second"}},
        // Straddling the east edge: column 15 only, not the next row's first column.
        {{120.0f, 0.0f, 0.0f}, {200.0f, 0.0f, 2.0f}, {"EastRow8"}},
        // Wholly east of the terrain: no tile.
        {{130.0f, 0.0f, 0.0f}, {400.0f, 0.0f, 2.0f}, {}},
        // Everything and more: every tile, rows and columns clamped.
        {{-1000.0f, 0.0f, -1000.0f}, {1000.0f, 0.0f, 1000.0f}, {"First", "OtherTile", "Second", "EastRow8", "WestRow9"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NamesOf(grid->QueryBox(c.min, c.max)), c.names) << c.min.x << " " << c.max.x;
}

TEST_F(SceneGrid, ATerrainBuildSwitchesOnTheCurrentScenesGridAtItsNextUpdate)
{
    BuildLevelTerrain(16);
    EXPECT_FALSE(grid->IsActive());
    level.terrain->Update();
    EXPECT_TRUE(grid->IsActive());
    EXPECT_TRUE(grid->IsDirty());
    grid->EndUpdate();
    level.terrain->Update();
    EXPECT_FALSE(grid->IsDirty()) << "once per build";
}

// Queries on another thread while frames on this one move entities between two tiles. The frame
// writes each moved entity's cell; a query reads the cells under the scene's lock, so the two never
// overlap (ThreadSanitizer reports a query that reads them without the lock, or a frame that writes
// them under a read hold only).
TEST_F(SceneGrid, ThreadsQueryCellsWhileFramesReCellMovingEntities)
{
    BuildLevelTerrain(16);
    EastCamera();
    grid->Begin();
    // Tile 5 (x -48 to -32) and tile 6 (x -32 to -16) of row 0.
    const Vector3 inFive{-40.0f, 0.0f, -120.0f}, inSix{-24.0f, 0.0f, -120.0f};
    std::vector<Entity*> walkers;
    for (int i = 0; i < 32; ++i)
        walkers.push_back(Place(("Walker" + std::to_string(i)).c_str(), inFive));
    Frame();
    ASSERT_EQ(grid->QueryCell(5).size(), walkers.size());

    std::atomic<bool> stop{false};
    std::atomic<int> queries{0}, bad{0};
    std::thread reader([&] {
        while (!stop.load()) {
            // Every walker is in one of the two tiles: the box over both finds all of them, and
            // the two cells split them between them.
            const std::size_t five = grid->QueryCell(5).size(), six = grid->QueryCell(6).size();
            const std::size_t both = grid->QueryBox({-48.0f, 0.0f, -128.0f}, {-16.5f, 0.0f, -112.5f}).size();
            if (five > walkers.size() || six > walkers.size() || both != walkers.size())
                bad.fetch_add(1);
            queries.fetch_add(1);
        }
    });
    int frames = 0;
    const bool done = TestSupport::WaitUntil([&] {
        for (Entity* walker : walkers)
            Scriptable::SetAttributeValue(SValue(frames % 2 == 0 ? inSix : inFive), walker, "Pos", 0);
        Frame();
        ++frames;
        return frames >= 20 && queries.load() >= 20;
    });
    stop.store(true);
    reader.join();
    EXPECT_TRUE(done) << frames << " frames, " << queries.load() << " queries";
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(grid->QueryCell(frames % 2 == 0 ? 5 : 6).size(), walkers.size()) << "the last frame's tile";
}
