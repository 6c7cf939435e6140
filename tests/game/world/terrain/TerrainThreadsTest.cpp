// The terrain across threads: height queries while it is rebuilt with another grid, the freeing of
// replaced grids, a build on the resource loader's thread with the texture manager's textures, and
// textures the manager deletes before the build loads them.
#include "TerrainTestSupport.h"

#include "engine/render/DynamicTexture.h"
#include "engine/resource/ResourceLoader.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/world/terrain/HeightReadMarks.h"
#include "tests/support/LogCapture.h"
#include "tests/support/WaitUntil.h"

#include <atomic>
#include <thread>

using namespace Tessaly;
using namespace TerrainTest;

class TerrainThreads : public TerrainFixture {
protected:
    void RegisterPlugins() override { loader = RegisterPlugin<ResourceLoader>(root); }

    ResourceLoader* loader = nullptr;
};

// With the texture manager, whose textures the started loader loads.
class TerrainThreadsTextures : public TerrainThreads {
protected:
    void RegisterPlugins() override
    {
        TerrainThreads::RegisterPlugins();
        RegisterTextureManager();
    }
};

TEST_F(TerrainThreads, QueriesDuringRebuildsSeeOneWholeGrid)
{
    // Two grids of different sizes: 16 x 16 cells at height 1 and 64 x 64 at height 2. A query at a
    // point inside both answers 1 or 2, never a mix or a read of freed memory.
    WriteHeightFile("size 17 17\nheight 1\n", "small");
    WriteHeightFile("size 65 65\nheight 2\n", "large");
    auto* terrain = new SwitchingTerrain(&level);
    level.size = {16, 16};
    terrain->Build();
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, queries{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const float h = terrain->GetHeight(3.5f, -2.25f);
            if (h != 1.0f && h != 2.0f)
                bad.fetch_add(1);
            if (terrain->GetNormal(3.5f, -2.25f).y != 1.0f)
                bad.fetch_add(1);
            queries.fetch_add(1);
        }
    });
    for (int i = 0; i < 20; ++i) {
        terrain->large = i % 2 == 0;
        level.size = terrain->large ? Vector2{64, 64} : Vector2{16, 16};
        terrain->Build();
    }
    while (queries.load() < 100)
        std::this_thread::yield();
    stop.store(true);
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    // A grid replaced while a query read it is freed at a later Update.
    terrain->Update();
    EXPECT_EQ(terrain->RetiredGridCount(), 0u);
    terrain->DestroyNow();
}

TEST_F(TerrainThreads, ARebuildFreesTheGridItReplacesOnceNoQueryIsUnderWay)
{
    WriteHeightFile("size 33 33\nheight 3\n");
    level.size = {32, 32};
    FixtureTerrain* terrain = BuildTerrain();
    terrain->Build();
    EXPECT_EQ(terrain->RetiredGridCount(), 0u) << "no query under way: freed by the rebuild";

    // A query under way on another thread keeps the grid it may read until it ends.
    std::atomic<int> stage{0};
    std::thread reader([&] {
        HeightReadScope reading;
        stage.store(1);
        TestSupport::WaitUntil([&] { return stage.load() == 2; });
    });
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return stage.load() == 1; }));
    terrain->Build();
    EXPECT_EQ(terrain->RetiredGridCount(), 1u);
    terrain->Update();
    EXPECT_EQ(terrain->RetiredGridCount(), 1u);
    stage.store(2);
    reader.join();
    terrain->Update();
    EXPECT_EQ(terrain->RetiredGridCount(), 0u);
    EXPECT_EQ(terrain->GetHeight(0, 0), 3.0f);
    terrain->DestroyNow();
}

TEST_F(TerrainThreadsTextures, BuildsOnALoaderThreadAndUnloadsOnTheMainThread)
{
    WriteHeightFile("size 33 33\nheight 3\n");
    loader->Start();
    Scriptable::SetAttributeValue(SValue(int32_t(2)), loader, "NumThreads", 0);
    struct RecordingTerrain : FixtureTerrain {
        using FixtureTerrain::FixtureTerrain;
        std::string HeightFileName() const override
        {
            builtOn.store(std::this_thread::get_id());
            return FixtureTerrain::HeightFileName();
        }
        mutable std::atomic<std::thread::id> builtOn{};
    };
    level.size = {32, 32};
    auto* terrain = new RecordingTerrain(&level);
    terrain->Load();
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        loader->Update();
        return terrain->GetLoadingState() == LS_LOADED && terrain->IsIdle();
    }));
    EXPECT_NE(terrain->builtOn.load(), std::this_thread::get_id());
    EXPECT_EQ(terrain->GetHeightIfLoaded(0, 0), 3.0f);
    // The level's size, which the main thread reads at any time, is written only there.
    level.size = {20, 20};
    terrain->Update();
    EXPECT_EQ(level.size.x, 32.0f);
    EXPECT_FALSE(level.sizeWrittenElsewhere.load());
    // The textures made on the loader thread are loaded by the loader too.
    DynamicTexture* weights = terrain->GetWeightTexture();
    ASSERT_NE(weights, nullptr);
    weights->AddRef();
    EXPECT_TRUE(TestSupport::WaitUntil([&] {
        loader->Update();
        return weights->GetLoadingState() == LS_LOADED;
    }));
    terrain->Unload();
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        loader->Update();
        return terrain->GetLoadingState() == LS_NONE && weights->GetLoadingState() == LS_NONE;
    }));
    EXPECT_EQ(terrain->GetHeight(0, 0), 3.0f);
    EXPECT_EQ(terrain->GetVertexBuffer(), nullptr);
    EXPECT_EQ(terrain->GetWeightTexture(), nullptr);
    weights->Release();
    terrain->DestroyNow();
    loader->Stop();
    loader->onAllPluginsUninit();
}

// A dynamic texture over which the texture manager stops as soon as the terrain has made it, as at
// shutdown the manager stops (and deletes its textures) while a loader thread builds the terrain.
class StoppedUnderTheBuild : public DynamicTexture {
    TESSALY_CLASS_AS(StoppedUnderTheBuild, "DynamicTexture")

public:
    void EnsureImage() override
    {
        DynamicTexture::EnsureImage();
        TextureManager::Instance()->Stop();
    }
};

class TerrainTexturesDeletedUnderTheBuild : public TerrainThreadsTextures {
protected:
    void RegisterPlugins() override
    {
        TerrainThreadsTextures::RegisterPlugins();
        // In place of the manager's dynamic-texture class.
        RegisterPlugin<StoppedUnderTheBuild>(textures);
    }
};

// The terrain keeps its reference to a texture deleted before its load, and the texture is left
// unloaded, with no error for a load of a deleted resource.
TEST_F(TerrainTexturesDeletedUnderTheBuild, ATextureDeletedBeforeItsLoadIsNotLoaded)
{
    TestSupport::LogCapture log;
    level.size = {32, 32};
    FixtureTerrain* terrain = BuildTerrain();
    DynamicTexture* weights = terrain->GetWeightTexture();
    ASSERT_NE(weights, nullptr);
    ASSERT_NE(dynamic_cast<StoppedUnderTheBuild*>(weights), nullptr);
    EXPECT_TRUE(weights->IsDeleted());
    EXPECT_EQ(weights->GetLoadingState(), LS_NONE);
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find("deleted resource"), std::string::npos) << line;
    terrain->DestroyNow();
}

TEST_F(TerrainThreads, QueriesRacingUnloadsAndReloadsReadTheBuiltHeights)
{
    WriteHeightFile("size 33 33\nheight 3\n");
    loader->Start();
    Scriptable::SetAttributeValue(SValue(int32_t(2)), loader, "NumThreads", 0);
    level.size = {32, 32};
    auto* terrain = new FixtureTerrain(&level);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, queries{0};
    // Before the first build a query answers 0; from then on every query reads the heights.
    std::thread reader([&] {
        while (!stop.load()) {
            const float h = terrain->GetHeight(1.5f, -4.25f);
            if (h != 0.0f && h != 3.0f)
                bad.fetch_add(1);
            if (terrain->GetNormal(1.5f, -4.25f).y != 1.0f)
                bad.fetch_add(1);
            queries.fetch_add(1);
        }
    });
    bool settled = true;
    for (int round = 0; round < 4 && settled; ++round) {
        terrain->Load();
        settled = TestSupport::WaitUntil([&] {
            loader->Update();
            return terrain->GetLoadingState() == LS_LOADED && terrain->IsIdle();
        });
        terrain->Unload();
        settled = settled && TestSupport::WaitUntil([&] {
            loader->Update();
            return terrain->GetLoadingState() == LS_NONE;
        });
    }
    EXPECT_TRUE(settled);
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return queries.load() >= 100; }));
    stop.store(true);
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(terrain->GetHeight(1.5f, -4.25f), 3.0f);
    terrain->DestroyNow();
    loader->Stop();
    loader->onAllPluginsUninit();
}
