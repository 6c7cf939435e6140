// The terrain's grass as its build lays it out, without a renderer: the density rule, the grid of
// records in each tile with the engine generator's jitter, x's value first, the records' height and ground
// normal (flat 0 and up past the terrain's edge), the default mesh's tables, a tile without
// records, and when the grass is built again or released.
#include "platform/Random15.h"
#include "TerrainTestSupport.h"

#include "engine/render/RenderBuffer.h"
#include "engine/render/VertexFormat.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Tessaly;
using namespace TerrainTest;

namespace {

class TerrainGrass : public TerrainFixture {};

std::vector<GrassRecord> Records(const QuorlHeightmap& terrain, uint32_t tile)
{
    const RenderBuffer* buffer = terrain.GetGrassBuffer(tile);
    if (!buffer || !buffer->GetData())
        return {};
    std::vector<GrassRecord> records(buffer->GetCount());
    std::memcpy(records.data(), buffer->GetData(), records.size() * sizeof(GrassRecord));
    return records;
}

float Jitter(int value)
{
    return float(value % 100 - 50) * 0.02f;
}

} // namespace

TEST_F(TerrainGrass, TheDensityIsClampedToFiveEitherWayWithZeroTakenAsOne)
{
    const struct {
        int32_t given, used;
    } cases[] = {{7, 5}, {5, 5}, {0, 1}, {-9, -5}, {-2, -2}, {1, 1}, {-1, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(QuorlHeightmap::ClampGrassDensity(c.given), c.used) << c.given;
}

// Tiles of 16 on a 32 x 32 terrain (2 x 2 tiles); the jitter replayed from the same seed.
TEST_F(TerrainGrass, EachTileHoldsARegularGridJitteredByTwoRandValuesXFirst)
{
    level.size = {32, 32};
    const struct {
        int32_t density;
        uint32_t perSide;
        float spacing;
    } cases[] = {{2, 32, 0.5f}, {-4, 4, 4.0f}};
    for (const auto& c : cases) {
        level.grassDensity = c.density;
        platform::SeedRandom15(77);
        FixtureTerrain* terrain = BuildTerrain();
        ASSERT_EQ(terrain->GetGrassBufferCount(), 4u);
        platform::SeedRandom15(77);
        for (uint32_t tile = 0; tile < 4; ++tile) {
            const std::vector<GrassRecord> records = Records(*terrain, tile);
            ASSERT_EQ(records.size(), std::size_t(c.perSide) * c.perSide) << c.density;
            const float left = -16.0f + 16.0f * float(tile % 2), top = -16.0f + 16.0f * float(tile / 2);
            for (uint32_t i = 0; i < c.perSide; ++i)
                for (uint32_t j = 0; j < c.perSide; ++j) {
                    const float x = left + float(j) * c.spacing, z = top + float(i) * c.spacing;
                    // Before the jitter each record lies inside its own tile.
                    ASSERT_TRUE(x >= left && x < left + 16.0f && z >= top && z < top + 16.0f);
                    const float dx = Jitter(platform::Random15());
                    const float dz = Jitter(platform::Random15());
                    const GrassRecord& record = records[std::size_t(i) * c.perSide + j];
                    ASSERT_EQ(record.x, x + dx) << c.density << " tile " << tile << " " << i << ", " << j;
                    ASSERT_EQ(record.z, z + dz) << c.density << " tile " << tile << " " << i << ", " << j;
                }
        }
        terrain->DestroyNow();
    }
}

// A terrain at height 3 with a bump: the records rest on the ground and carry its normal's y; the
// records the jitter pushes past the far edges get height 0 and up 1.
TEST_F(TerrainGrass, RecordsRestOnTheGroundAndPastTheEdgeAreFlatAtZero)
{
    level.size = {32, 32};
    level.grassDensity = 2;
    WriteHeightFile("size 33 33\nheight 3\npoint 10 10 6\n");
    platform::SeedRandom15(5);
    FixtureTerrain* terrain = BuildTerrain();
    int outside = 0, sloped = 0;
    for (uint32_t tile = 0; tile < 4; ++tile)
        for (const GrassRecord& record : Records(*terrain, tile)) {
            if (record.x >= 16.0f || record.z >= 16.0f) {
                ++outside;
                EXPECT_EQ(record.height, 0.0f);
                EXPECT_EQ(record.up, 1.0f);
                continue;
            }
            EXPECT_EQ(record.height, terrain->GetHeight(record.x, record.z));
            EXPECT_EQ(record.up, terrain->GetNormal(record.x, record.z).y);
            if (record.up < 0.99f)
                ++sloped;
        }
    EXPECT_GT(outside, 0);
    EXPECT_GT(sloped, 0);
    terrain->DestroyNow();
}

TEST_F(TerrainGrass, TheDefaultMeshIsThreeCrossedQuadsOfFormatThree)
{
    level.size = {32, 32};
    FixtureTerrain* terrain = BuildTerrain();
    const RenderBuffer* vertices = terrain->GetGrassMeshVertexBuffer();
    const RenderBuffer* indices = terrain->GetGrassMeshIndexBuffer();
    ASSERT_TRUE(vertices && indices);
    ASSERT_EQ(vertices->GetCount(), 12u);
    EXPECT_EQ(vertices->GetVertexFormat(), 3u);
    EXPECT_EQ(vertices->GetStride(), 28u);
    ASSERT_EQ(indices->GetCount(), 18u);
    const float expected[12][5] = {
        {-0.5f, 1, 0, 0, 0},       {0.5f, 1, 0, 1, 0},       {-0.5f, 0, 0, 0, 1},       {0.5f, 0, 0, 1, 1},
        {-0.5f, 1, -0.5f, 0, 0},   {0.5f, 1, 0.5f, 1, 0},    {-0.5f, 0, -0.5f, 0, 1},   {0.5f, 0, 0.5f, 1, 1},
        {0.5f, 1, -0.5f, 0, 0},    {-0.5f, 1, 0.5f, 1, 0},   {0.5f, 0, -0.5f, 0, 1},    {-0.5f, 0, 0.5f, 1, 1},
    };
    for (uint32_t v = 0; v < 12; ++v) {
        GrassVertex vertex;
        std::memcpy(&vertex, vertices->GetData() + v * sizeof(GrassVertex), sizeof(vertex));
        const float found[5] = {vertex.x, vertex.y, vertex.z, vertex.s, vertex.t};
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(found[k], expected[v][k]) << "vertex " << v << " value " << k;
        EXPECT_EQ(vertex.color, 0xFFFFFFFFu);
        EXPECT_EQ(vertex.zero, 0.0f);
    }
    const uint16_t expectedIndices[18] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7, 8, 9, 10, 10, 9, 11};
    std::vector<uint16_t> found(18);
    std::memcpy(found.data(), indices->GetData(), 18 * sizeof(uint16_t));
    EXPECT_EQ(found, std::vector<uint16_t>(expectedIndices, expectedIndices + 18));
    terrain->DestroyNow();
}

// Tiles of 4 at one blade every 5 units: no record fits a side, and no tile gets a buffer.
TEST_F(TerrainGrass, ATileWithoutRecordsGetsNoBuffer)
{
    level.size = {32, 32};
    level.blockSize = 4;
    level.grassDensity = -5;
    FixtureTerrain* terrain = BuildTerrain();
    ASSERT_EQ(terrain->GetGrassBufferCount(), 64u);
    for (uint32_t tile = 0; tile < 64; ++tile)
        EXPECT_EQ(terrain->GetGrassBuffer(tile), nullptr) << tile;
    level.grassDensity = -4;
    terrain->ExchangeLoadingState(LS_LOADED);
    terrain->GrassDensityChanged();
    ASSERT_NE(terrain->GetGrassBuffer(0), nullptr);
    EXPECT_EQ(terrain->GetGrassBuffer(0)->GetCount(), 1u);
    terrain->DestroyNow();
}

// A density change rebuilds the grass of a loaded terrain only; an unload releases it all.
TEST_F(TerrainGrass, ADensityChangeRebuildsALoadedTerrainAndAnUnloadReleasesTheGrass)
{
    level.size = {32, 32};
    level.grassDensity = 1;
    FixtureTerrain* terrain = BuildTerrain();
    ASSERT_EQ(terrain->GetGrassBuffer(3)->GetCount(), 256u);
    level.grassDensity = 2;
    terrain->ExchangeLoadingState(LS_NONE);
    terrain->GrassDensityChanged();
    EXPECT_EQ(terrain->GetGrassBuffer(3)->GetCount(), 256u) << "not loaded: nothing is rebuilt";
    terrain->ExchangeLoadingState(LS_LOADED);
    terrain->GrassDensityChanged();
    EXPECT_EQ(terrain->GetGrassBuffer(3)->GetCount(), 1024u);
    terrain->onUnload();
    EXPECT_EQ(terrain->GetGrassBufferCount(), 0u);
    EXPECT_EQ(terrain->GetGrassMeshVertexBuffer(), nullptr);
    EXPECT_EQ(terrain->GetGrassMeshIndexBuffer(), nullptr);
    terrain->DestroyNow();
}
