// Shared support of the terrain tests: a level that answers the terrain's questions, a terrain that
// reads its height file from a fixed name, and a fixture with a started file system over a
// temporary tree into which height files are written from their text description, and, when the
// test asks for it, a texture manager.
#pragma once
#include "tests/engine/resource/ResourceTestSupport.h"

#include "engine/render/TextureManager.h"
#include "game/world/terrain/QuorlHeightmap.h"
#include "game/world/terrain/HeightmapMaterial.h"

#include <atomic>
#include <string>
#include <thread>

namespace TerrainTest {

class TestLevel : public Tessaly::ITerrainSource {
public:
    Tessaly::Vector2 GetTerrainSize() const override { return size; }
    void SetTerrainSize(const Tessaly::Vector2& value) override
    {
        size = value;
        if (std::this_thread::get_id() != madeOn)
            sizeWrittenElsewhere.store(true);
    }
    int32_t GetTerrainBlockSize() const override { return blockSize; }
    Tessaly::HeightmapMaterial* GetTerrainMaterial() const override { return material; }
    Tessaly::QuorlHeightmap* GetTerrain() const override { return terrain; }
    int32_t GetGrassDensity() const override { return grassDensity; }

    Tessaly::Vector2 size{64.0f, 64.0f};
    // Whether the built size was ever written on another thread than the one that made the level.
    std::atomic<bool> sizeWrittenElsewhere{false};
    const std::thread::id madeOn = std::this_thread::get_id();
    int32_t grassDensity = 2;
    int32_t blockSize = 16;
    Tessaly::HeightmapMaterial* material = nullptr;
    Tessaly::QuorlHeightmap* terrain = nullptr;
};

// Reads "scenes\fixture.hmap".
class FixtureTerrain : public Tessaly::QuorlHeightmap {
public:
    explicit FixtureTerrain(Tessaly::ITerrainSource* level) : QuorlHeightmap(level) {}
    std::string HeightFileName() const override { return "scenes\\fixture.hmap"; }
};

// Reads "scenes\large.hmap" or "scenes\small.hmap", as `large` says: a rebuild with another grid.
class SwitchingTerrain : public FixtureTerrain {
public:
    using FixtureTerrain::FixtureTerrain;
    std::string HeightFileName() const override { return large ? "scenes\\large.hmap" : "scenes\\small.hmap"; }
    bool large = false;
};

class TerrainFixture : public ResourceTest::FileSystemTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Registers the fixture's further plug-ins; runs before registration closes.
    virtual void RegisterPlugins() {}
    // Registers the texture manager and its dynamic-texture class (no renderer); call from
    // RegisterPlugins. The manager is stopped after the test.
    void RegisterTextureManager();
    // Writes the height file the description gives to "scenes/<name>.hmap" (fails the test on a
    // bad description).
    void WriteHeightFile(const std::string& description, const std::string& name = "fixture");
    // A terrain over `level` built on the calling thread; delete it with DestroyNow.
    FixtureTerrain* BuildTerrain();
    // The stored height of vertex (column, row).
    float VertexHeight(const FixtureTerrain& terrain, uint32_t column, uint32_t row) const;

    TestLevel level;
    Tessaly::HeightmapMaterial* material = nullptr;
    Tessaly::TextureManager* textures = nullptr;
};

} // namespace TerrainTest
