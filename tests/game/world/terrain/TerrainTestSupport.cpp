/*
 * Sets up and tears down the surroundings of a terrain test: one level, one material and, on
 * request, a texture manager. Plug-ins are registered first, then the type table is built, and
 * only then is the material created by its key and given to the level, which becomes the current
 * terrain source. Tests write height files from text and build terrains that read them.
 */
#include "TerrainTestSupport.h"

#include "engine/render/DynamicTexture.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "tools/hmaptool/HeightMapDescription.h"

namespace TerrainTest {

void TerrainFixture::SetUp()
{
    FileSystemTest::SetUp();
    StartFileSystem();
    // The prototype registration declares the material's reflected attributes.
    Tessaly::RegisterPlugin<Tessaly::HeightmapMaterial>(root);
    RegisterPlugins();
    Tessaly::BuildTypeCompatibilityTable();
    material = dynamic_cast<Tessaly::HeightmapMaterial*>(Tessaly::Plugins::CreateByTypeKey("HeightmapMaterial"));
    level.material = material;
    Tessaly::ITerrainSource::SetCurrent(&level);
    Tessaly::QuorlHeightmap::SetTileSize(16);
}

void TerrainFixture::RegisterTextureManager()
{
    textures = Tessaly::RegisterPlugin<Tessaly::TextureManager>(root);
    Tessaly::RegisterTextureClass<Tessaly::DynamicTexture>(textures);
}

void TerrainFixture::TearDown()
{
    // Null unless the test's RegisterPlugins asked for the manager.
    if (textures) {
        textures->Stop();
        textures->Uninit();
    }
    // The level is a member of the fixture, so the global pointer to it must not outlive the test.
    Tessaly::ITerrainSource::SetCurrent(nullptr);
    material->Delete();
    FileSystemTest::TearDown();
}

void TerrainFixture::WriteHeightFile(const std::string& description, const std::string& name)
{
    HeightMapTool::HeightMapDescription parsed;
    std::string error;
    ASSERT_TRUE(HeightMapTool::ParseDescription(description, parsed, error)) << error;
    std::vector<uint8_t> file = HeightMapTool::BuildFile(parsed);
    tree.WriteLoose("scenes/" + name + ".hmap", std::string(file.begin(), file.end()));
}

FixtureTerrain* TerrainFixture::BuildTerrain()
{
    auto* terrain = new FixtureTerrain(&level);
    terrain->Build();
    return terrain;
}

float TerrainFixture::VertexHeight(const FixtureTerrain& terrain, uint32_t column, uint32_t row) const
{
    // Heights lie row by row, with one vertex more than cells in a row: at 32 cells, vertex (2, 1)
    // is at 1 x 33 + 2 = 35.
    return terrain.CopyHeights()[std::size_t(row) * (terrain.GetCellsX() + 1) + column];
}

} // namespace TerrainTest
