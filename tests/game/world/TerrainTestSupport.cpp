/*
 * Sets up the file system and level for terrain tests, writes described height files and builds
 * terrains to measure.
 */
#include "TerrainTestSupport.h"

#include "tools/hmaptool/HeightMapDescription.h"

namespace TerrainTest {

void TerrainFixture::SetUp()
{
    FileSystemTest::SetUp();
    StartFileSystem();
    level.material = &material;
    Tessaly::QuorlHeightmap::SetTileSize(16);
}

void TerrainFixture::WriteHeightFile(const std::string& description, const std::string& name)
{
    HeightMapTool::HeightMapDescription parsed;
    std::string error;
    // A bad description ends only this function: the test is marked failed, but the caller goes on
    // without the file.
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
    // A row has one vertex more than cells: at 32 cells, vertex (1, 1) is index 34.
    return terrain.CopyHeights()[std::size_t(row) * (terrain.GetCellsX() + 1) + column];
}

} // namespace TerrainTest
