/*
 * Checks a heightmap terrain against small text height descriptions whose results can be worked
 * out by hand. A typical test writes the description and sets the level size first, since the
 * build takes both in, then builds the terrain, compares its buffers, queries and textures with
 * literal numbers, and destroys it. The helpers copy vertices and indices out of the raw buffers
 * and read texels in one byte order, so expectations don't depend on the texture's format. World
 * coordinates are centred on the grid, with one unit per cell, so a column is x plus half the
 * width. The closing test sets up its own plugins and reads the sample level instead.
 */
#include "TerrainTestSupport.h"

#include "engine/asset/TextureImage.h"
#include "engine/render/DynamicTexture.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/VertexFormat.h"
#include "engine/resource/FileSystem.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/plugins/Plugins.h"

#include <array>
#include <cmath>
#include <cstring>

using namespace Tessaly;
using namespace TerrainTest;

namespace {

// The terrain with the texture manager and its dynamic-texture class, without a renderer.
class Terrain : public TerrainFixture {
protected:
    void RegisterPlugins() override { RegisterTextureManager(); }
};

// Texel (column, row) of a dynamic texture's staging image as the bytes B, G, R, A, whichever of
// the two four-byte orders the texture keeps.
std::array<uint8_t, 4> Texel(const DynamicTexture* texture, uint32_t column, uint32_t row)
{
    const TextureImage* image = texture->GetStagingImage();
    // A missing image and an outside texel both give four zeros, so a failed read shows up as a
    // mismatch only where the expected bytes aren't all zero.
    if (!image || column >= image->width || row >= image->height)
        return {0, 0, 0, 0};
    // Rows are taken as tightly packed, four bytes a texel. The widening to size_t comes before
    // the multiplication, so the offset isn't computed in 32 bits.
    const uint8_t* p = image->pixels + (std::size_t(row) * image->width + column) * 4;
    if (image->format == BGRA8)
        return {p[0], p[1], p[2], p[3]};
    // Here red comes first in memory, so bytes 0 and 2 change places to give B, G, R, A.
    return {p[2], p[1], p[0], p[3]};
}

using Bytes = std::array<uint8_t, 4>;

// Copies one vertex out of the raw buffer. Nothing is range-checked: the vertex buffer must exist,
// which it no longer does after onUnload, and column and row may run up to and including the cell
// counts.
TerrainVertex VertexAt(const QuorlHeightmap& terrain, uint32_t column, uint32_t row)
{
    TerrainVertex v;
    // A row holds one vertex more than it has cells. With 256 cells, vertex (5, 7) is number 7 *
    // 257 + 5 = 1804.
    const std::size_t index = std::size_t(row) * (terrain.GetCellsX() + 1) + column;
    std::memcpy(&v, terrain.GetVertexBuffer()->GetData() + index * sizeof(TerrainVertex), sizeof(v));
    return v;
}

// Both first and count are in indices, not bytes; an index takes 4 bytes, so index 1536 is read
// from byte 6144. The range must lie inside the buffer.
std::vector<uint32_t> Indices(const QuorlHeightmap& terrain, std::size_t first, std::size_t count)
{
    std::vector<uint32_t> out(count);
    std::memcpy(out.data(), terrain.GetIndexBuffer()->GetData() + first * 4, count * 4);
    return out;
}

} // namespace

// The result is the smallest power of two that holds n, but at least one tile: 17 gives 32 with
// tiles of 16, while 10 gives 64 with tiles of 64. Zero still gives a whole tile.
TEST_F(Terrain, FitTerrainSizeRoundsUpToAPowerOfTwoOrTheTile)
{
    const struct {
        uint32_t tileSize, n, fitted;
    } cases[] = {
        {16, 10, 16}, {16, 16, 16}, {16, 17, 32}, {16, 300, 512}, {16, 100, 128}, {16, 1024, 1024},
        {16, 1025, 2048}, {64, 10, 64}, {4, 3, 4}, {4, 5, 8}, {1, 0, 1},
    };
    for (const auto& c : cases) {
        // The tile size belongs to the class rather than to an instance, so it stays in force
        // until the next call.
        QuorlHeightmap::SetTileSize(c.tileSize);
        EXPECT_EQ(QuorlHeightmap::FitTerrainSize(c.n), c.fitted) << c.tileSize << " " << c.n;
    }
}

TEST_F(Terrain, BuildSizesTheGridFromTheLevel)
{
    // Each axis is fitted separately, 300 to 512 and 100 to 128. Fitting 4000 alone would give
    // 4096, so those rows show the upper limits: 1024 normally and 64 with the low-memory profile.
    const struct {
        Vector2 size;
        bool lowMemory;
        uint32_t cellsX, cellsZ;
    } cases[] = {
        {{300, 100}, false, 512, 128},
        {{4000, 4000}, false, 1024, 1024},
        {{4000, 4000}, true, 64, 64},
        {{10, 10}, false, 16, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size.x);
        // An application exists only for the low-memory row, so the other rows also cover a build
        // without one. The flag must be set before the build that depends on it.
        Application* application = c.lowMemory ? new Application() : nullptr;
        if (application)
            application->LowMemoryProfile = true;
        level.size = c.size;
        FixtureTerrain* terrain = BuildTerrain();
        EXPECT_EQ(terrain->GetCellsX(), c.cellsX);
        EXPECT_EQ(terrain->GetCellsZ(), c.cellsZ);
        EXPECT_EQ(terrain->GetTilesX(), c.cellsX / 16);
        EXPECT_EQ(terrain->GetTilesZ(), c.cellsZ / 16);
        // The build (a loader thread's work) leaves the level's size alone; the next Update, on
        // the main thread that reads it, writes the built size back.
        EXPECT_EQ(level.size.x, c.size.x);
        EXPECT_EQ(level.size.y, c.size.y);
        terrain->Update();
        EXPECT_EQ(level.size.x, float(c.cellsX));
        EXPECT_EQ(level.size.y, float(c.cellsZ));
        EXPECT_EQ(terrain->GetLoadingState(), int32_t(LS_LOADED));
        // One range per tile: 512 x 128 cells make 32 x 8 tiles, so 256 entries.
        EXPECT_EQ(terrain->GetTileHeightRanges().size(), std::size_t(c.cellsX / 16) * (c.cellsZ / 16));
        terrain->DestroyNow();
        if (application)
            application->Delete();
    }
}

TEST_F(Terrain, MeshLaysVerticesAndTileIndices)
{
    // 256 cells need 257 heights a side. The third point lies above the height limit on purpose.
    WriteHeightFile("size 257 257\npoint 0 0 2\npoint 256 256 -3\npoint 5 7 50\n");
    level.size = {256, 256};
    FixtureTerrain* terrain = BuildTerrain();
    const RenderBuffer* vb = terrain->GetVertexBuffer();
    const RenderBuffer* ib = terrain->GetIndexBuffer();
    ASSERT_TRUE(vb && ib);
    // That is 66049 vertices, more than a 16-bit index can address, hence the four-byte indices
    // checked below.
    EXPECT_EQ(vb->GetCount(), 257u * 257u);
    // The custom format of the 56-byte vertex, laid out position, normal, UV0, UV1, tangent.
    EXPECT_EQ(VertexFormat::GetElements(vb->GetVertexFormat()), 0x67u);
    EXPECT_EQ(vb->GetStride(), sizeof(TerrainVertex));
    EXPECT_EQ(ib->GetCount(), 256u * 256u * 6u);
    EXPECT_EQ(ib->GetElementSize(), 4u);

    TerrainVertex first = VertexAt(*terrain, 0, 0);
    // Column 0 of 256 cells lies at 0 - 128, and column 256 at +128.
    EXPECT_EQ(first.x, -128.0f);
    EXPECT_EQ(first.y, 2.0f);
    EXPECT_EQ(first.z, -128.0f);
    EXPECT_EQ(first.u0, 0.0f);
    EXPECT_EQ(first.v1, 0.0f);
    TerrainVertex last = VertexAt(*terrain, 256, 256);
    EXPECT_EQ(last.x, 128.0f);
    EXPECT_EQ(last.y, -3.0f);
    EXPECT_EQ(last.z, 128.0f);
    // The divisor is the number of vertices in a row, not of cells, so the last coordinate is
    // about 0.996 and stays short of 1.
    EXPECT_FLOAT_EQ(last.u0, 256.0f / 257.0f);
    EXPECT_FLOAT_EQ(last.v0, 256.0f / 257.0f);
    EXPECT_FLOAT_EQ(last.u1, 256.0f / 257.0f);
    // A height of 50 is clamped to 32 in the mesh and in the heights.
    EXPECT_EQ(VertexAt(*terrain, 5, 7).y, 32.0f);
    EXPECT_EQ(VertexHeight(*terrain, 5, 7), 32.0f);
    EXPECT_EQ(terrain->GetHeight(5 - 128, 7 - 128), 32.0f);
    // Normal and tangent of a flat vertex.
    TerrainVertex flat = VertexAt(*terrain, 100, 100);
    EXPECT_EQ(flat.ny, 1.0f);
    EXPECT_EQ(flat.tx, 1.0f);
    EXPECT_EQ(flat.tw, 1.0f);

    // Tile 0 starts with cell (0, 0) (even), then cell (1, 0) (odd); tile 1 with cell (16, 0).
    const uint32_t row = 257;
    // A cell is even when column + row is even. Even cells are cut from their first corner to the
    // opposite one (0 to 258), odd cells along the other diagonal (258 to 2), so the diagonals
    // alternate like a chessboard.
    EXPECT_EQ(Indices(*terrain, 0, 12),
              (std::vector<uint32_t>{0, row, row + 1, row + 1, 1, 0, 1, row + 1, 2, row + 1, row + 2, 2}));
    // Each tile's 1536 indices are contiguous, so tile t can be found at t * 1536.
    const std::size_t perTile = 16 * 16 * 6;
    EXPECT_EQ(Indices(*terrain, perTile, 6), (std::vector<uint32_t>{16, 16 + row, 16 + row + 1, 16 + row + 1, 17, 16}));
    // The last cell of tile 0 is (15, 15), even; (14, 15) before it is odd.
    const uint32_t a = 15 * row + 15;
    EXPECT_EQ(Indices(*terrain, perTile - 6, 6),
              (std::vector<uint32_t>{a, a + row, a + row + 1, a + row + 1, a + 1, a}));
    EXPECT_EQ(Indices(*terrain, perTile - 12, 6),
              (std::vector<uint32_t>{a - 1, a - 1 + row, a, a - 1 + row, a + row, a}));
    // Tile 16 (row 1, column 0) begins at cell (0, 16).
    EXPECT_EQ(Indices(*terrain, perTile * 16, 1), (std::vector<uint32_t>{16 * row}));
    terrain->DestroyNow();
}

TEST_F(Terrain, HeightAndNormalQueries)
{
    // 32 x 32 cells; vertex (c, r) at x = c - 16, z = r - 16. Cell (4, 5) has corners 1, 2, 3, 6.
    WriteHeightFile("size 33 33\npoint 4 5 1\npoint 5 5 2\npoint 4 6 3\npoint 5 6 6\nramp 20 0 24 32 0 8 x\n"
                    "point 0 16 7\n");
    // The level size has to match the file: 32 cells for its 33 heights a side.
    level.size = {32, 32};
    FixtureTerrain* terrain = BuildTerrain();
    // The first row tells averaging from reading a triangle: the corners average (1 + 2 + 3 + 6) /
    // 4 = 3, while the two diagonals would give 2.5 or 3.5. The area is half-open, with -16 inside
    // and 16 outside. 1e30 and NAN must be turned away before any conversion to a cell number,
    // because converting them to an integer is undefined; NAN also fails every ordered comparison,
    // so a test for "too small or too large" alone lets it through.
    const struct {
        float x, z, height;
    } heights[] = {
        {4.5f - 16, 5.5f - 16, 3.0f},   // the mean of the four corners
        {4 - 16, 5 - 16, 1.0f},         // a corner
        {5 - 16, 6 - 16, 6.0f},
        {22.5f - 16, 3.0f, 5.0f},       // on the ramp
        {-16.0f, 0.0f, 7.0f},           // x = -W/2: the first column, inside
        {16.0f, 0.0f, 0.0f},            // x = W/2: outside
        {0.0f, 16.0f, 0.0f},
        {-16.01f, 0.0f, 0.0f},
        {1e30f, 0.0f, 0.0f},
        {NAN, 0.0f, 0.0f},
    };
    for (const auto& h : heights)
        EXPECT_FLOAT_EQ(terrain->GetHeight(h.x, h.z), h.height) << h.x << "," << h.z;

    // Outside the terrain the normal points straight up.
    const Vector3 up = terrain->GetNormal(100.0f, 0.0f);
    EXPECT_EQ(up.x, 0.0f);
    EXPECT_EQ(up.y, 1.0f);
    EXPECT_EQ(up.z, 0.0f);
    // On the ramp (2 up per cell along x): normal (h(left) - h(right), 1, 0) normalised.
    Vector3 ramp = terrain->GetNormal(22.5f - 16, 3.0f);
    // The neighbours of a ramp vertex are two cells apart, so they differ by 4 and the
    // unnormalised normal is (-4, 1, 0), of length sqrt(17). Columns 22 and 23 share it, so
    // blending between them changes nothing.
    EXPECT_NEAR(ramp.x, -4.0f / std::sqrt(17.0f), 1e-5f);
    EXPECT_NEAR(ramp.y, 1.0f / std::sqrt(17.0f), 1e-5f);
    Vector3 normal;
    Vector4 tangent;
    terrain->GetVertexNormal(3, 22, normal, &tangent);
    // The tangent (n.y, -n.x) is the normal turned by a quarter in the xy plane, so their dot
    // product is zero.
    EXPECT_FLOAT_EQ(tangent.x, normal.y);
    EXPECT_FLOAT_EQ(tangent.y, -normal.x);
    // Vertices run from 0 to 32, so 33 is one past the end. The tangent argument may be left out.
    terrain->GetVertexNormal(33, 0, normal);
    EXPECT_EQ(normal.y, 1.0f);
    terrain->DestroyNow();
}

// Unequal sides expose a row length taken from the wrong axis: vertex (40, 10) is height 10 * 65 +
// 40 = 690, and a stride of 17 would land elsewhere.
TEST_F(Terrain, HeightsOfANonSquareGridReadBackAtTheirVertices)
{
    // 64 x 16 cells: vertex (c, r) at x = c - 32, z = r - 8, rows of 65 heights.
    WriteHeightFile("size 65 17\npoint 40 10 5\npoint 3 15 -2\npoint 64 1 4\n");
    level.size = {64, 16};
    FixtureTerrain* terrain = BuildTerrain();
    ASSERT_EQ(terrain->GetCellsX(), 64u);
    ASSERT_EQ(terrain->GetCellsZ(), 16u);
    // The third query, at column 63.5, lies halfway between 0 and the 4 in the last column, so
    // that column is still used for interpolation. The fourth lies on z = H/2 and is outside.
    const struct {
        float x, z, height;
    } heights[] = {{8.0f, 2.0f, 5.0f}, {-29.0f, 7.0f, -2.0f}, {31.5f, -7.0f, 2.0f}, {8.0f, 8.0f, 0.0f}};
    for (const auto& h : heights)
        EXPECT_FLOAT_EQ(terrain->GetHeight(h.x, h.z), h.height) << h.x << "," << h.z;
    terrain->DestroyNow();
}

TEST_F(Terrain, HeightQueriesFollowTheLoadingState)
{
    WriteHeightFile("size 33 33\nheight 2\n");
    level.size = {32, 32};
    FixtureTerrain* terrain = BuildTerrain();
    // Only the three states in transit hide the heights. LS_NONE still answers, because an unload
    // keeps them.
    const struct {
        LoadingState state;
        float ifLoaded;
    } cases[] = {{LS_LOADED, 2}, {LS_QUEUED, 0}, {LS_LOADING, 0}, {LS_UNLOADING, 0}, {LS_NONE, 2}};
    for (const auto& c : cases) {
        // Sets the state alone; nothing is loaded or unloaded, so GetHeight must go on returning
        // 2.
        terrain->ExchangeLoadingState(c.state);
        EXPECT_EQ(terrain->GetHeightIfLoaded(1, 1), c.ifLoaded) << c.state;
        EXPECT_EQ(terrain->GetHeight(1, 1), 2.0f);
    }
    // The loop ends on LS_NONE, so without this the state check after onUnload would pass even if
    // onUnload left the state alone.
    terrain->ExchangeLoadingState(LS_LOADED);
    terrain->onUnload();
    EXPECT_EQ(terrain->GetLoadingState(), int32_t(LS_NONE));
    EXPECT_EQ(terrain->GetHeight(1, 1), 2.0f);
    EXPECT_EQ(terrain->GetVertexBuffer(), nullptr);
    EXPECT_TRUE(terrain->GetTileLayerMasks().empty());
    // The unload drops the mesh and the layer masks but keeps the heights and the tile ranges.
    EXPECT_FALSE(terrain->GetTileHeightRanges().empty());
    terrain->DestroyNow();

    // A terrain that was never built has no heights and answers like a point outside: height 0,
    // normal up.
    auto* empty = new FixtureTerrain(&level);
    EXPECT_EQ(empty->GetHeight(0, 0), 0.0f);
    EXPECT_EQ(empty->GetNormal(0, 0).y, 1.0f);
    empty->DestroyNow();
}

TEST_F(Terrain, TileRangesIncludeZeroAndOwnVerticesOnly)
{
    // Tile (1, 0) owns columns and rows 16..31 / 0..15; column 32 belongs to the next tile.
    WriteHeightFile("size 65 65\nrect 16 0 31 15 3\npoint 20 4 5\nrect 32 0 32 15 9\nrect 0 40 15 50 -2\n");
    level.size = {64, 64};
    FixtureTerrain* terrain = BuildTerrain();
    const auto& ranges = terrain->GetTileHeightRanges();
    ASSERT_EQ(ranges.size(), 16u);
    // With four tiles to a row, tile 1 is (1, 0) and tile 8 is (0, 2). Tile 1 has a minimum of 0
    // although its own vertices are all 3 or higher, and tile 0 stays at 0 although its last cells
    // touch the raised column 16. Rows 40 to 50 cross from tile 8 into tile 12.
    const struct {
        uint32_t tile;
        float min, max;
    } cases[] = {{1, 0, 5}, {2, 0, 9}, {0, 0, 0}, {8, -2, 0}, {12, -2, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(ranges[c.tile].min, c.min) << c.tile;
        EXPECT_EQ(ranges[c.tile].max, c.max) << c.tile;
    }
    terrain->DestroyNow();
}

TEST_F(Terrain, TileQueries)
{
    level.size = {64, 64};
    FixtureTerrain* terrain = BuildTerrain();
    // Adding 32 and dividing by 16 gives the tile: -16.5 is at 15.5, still tile 0, while -16 is at
    // 16 and starts tile 1.
    const struct {
        float x, z;
        uint32_t tile;
    } cases[] = {{-32, -32, 0}, {-16.5f, -32, 0}, {-16, -32, 1}, {31.9f, -32, 3}, {-32, -16, 4}, {31.9f, 31.9f, 15}};
    for (const auto& c : cases)
        EXPECT_EQ(terrain->GetTileIndex(c.x, c.z), c.tile) << c.x << "," << c.z;
    // The 99 put in beforehand must be gone afterwards: the query replaces the set's contents.
    std::set<uint32_t> tiles{99};
    // The corners come with the larger one first, so their order must not matter. Along x, -17 and
    // 1 fall in tile columns 0 and 2; along z, -1 and 1 fall in rows 1 and 2.
    terrain->GetTilesInRect({1, 1}, {-17, -1}, tiles);
    EXPECT_EQ(tiles, (std::set<uint32_t>{4, 5, 6, 8, 9, 10}));
    terrain->DestroyNow();
}

TEST_F(Terrain, TexturesAndLayerMasks)
{
    // Layer 1 fully over tile 0's first vertex, layer 2 weak (0.04) over tile 1, layer 3 over tile 4.
    WriteHeightFile("size 33 33\nlayer 1 0 0 0 0 1\nlayer 0 0 0 0 0 0\nlayer 2 16 0 31 15 0.04\n"
                    "layer 3 0 16 15 31 1\nlayer 0 0 16 15 31 0\n");
    level.size = {32, 32};
    // Set before the build, which colours the texture from them.
    material->FixedColors[0] = {1, 0, 0, 1};
    material->FixedColors[1] = {0, 1, 0, 1};
    material->FixedColors[3] = {0, 0, 1, 1};
    FixtureTerrain* terrain = BuildTerrain();
    DynamicTexture* weights = terrain->GetWeightTexture();
    DynamicTexture* colors = terrain->GetColorTexture();
    ASSERT_TRUE(weights && colors);
    const std::string name = weights->GetName().c_str();
    EXPECT_EQ(name.rfind("QuorlHeightmap/tMat_", 0), 0u);
    EXPECT_EQ(std::string(colors->GetName().c_str()).rfind("QuorlHeightmap/tMatColors_", 0), 0u);
    EXPECT_EQ(textures->FindResource(name.c_str()), weights) << "a texture of the manager";
    EXPECT_TRUE(weights->IsKeepLoaded());
    EXPECT_EQ(weights->GetIdleTime(), 0.0f);
    // There is one texel per cell, so the 33rd row and column of vertices have none.
    EXPECT_EQ(weights->GetWidth(), 32u);
    EXPECT_EQ(weights->GetHeight(), 32u);
    EXPECT_EQ(colors->GetStagingImage()->format, colors->GetNativeFormat());
    // Weight bytes k = 0..3 are w0..w3.
    EXPECT_EQ(Texel(weights, 0, 0), (Bytes{0, 255, 0, 0}));
    EXPECT_EQ(Texel(weights, 1, 0), (Bytes{255, 0, 0, 0}));
    EXPECT_EQ(Texel(weights, 16, 0)[2], 10);  // 0.04 x 255 rounded
    // Vertex (0, 0) is green, (1, 0) red, (0, 16) blue; bytes B, G, R, A.
    EXPECT_EQ(Texel(colors, 0, 0), (Bytes{0, 255, 0, 255}));
    EXPECT_EQ(Texel(colors, 1, 0), (Bytes{0, 0, 255, 255}));
    EXPECT_EQ(Texel(colors, 0, 16), (Bytes{255, 0, 0, 255}));
    // Bit n stands for layer n. Tile 0 has layer 1 at one vertex and layer 0 on the rest. Layer 2
    // at 10 of 255 is too weak to set its bit in tile 1. The grid is two tiles wide, so the layer
    // 3 rectangle is entry 2, where layer 0 was cleared.
    EXPECT_EQ(terrain->GetTileLayerMasks(), (std::vector<uint32_t>{0b0011, 0b0001, 0b1000, 0b0001}));

    // A second terrain takes the next free number; unloading gives the textures up to the manager,
    // which forgets their names at once.
    auto* second = new FixtureTerrain(&level);
    second->Build();
    EXPECT_STRNE(second->GetWeightTexture()->GetName().c_str(), name.c_str());
    // This reference keeps the texture alive past the unload, so its flag can still be read.
    weights->AddRef();
    terrain->onUnload();
    EXPECT_EQ(textures->FindResource(name.c_str()), nullptr);
    EXPECT_FALSE(weights->IsKeepLoaded());
    EXPECT_EQ(terrain->GetWeightTexture(), nullptr);
    EXPECT_EQ(terrain->GetColorTexture(), nullptr);
    weights->Release();
    second->DestroyNow();
    terrain->DestroyNow();
}

TEST_F(Terrain, ARebuildHandsTheNewLayersToFreshTexturesOfTheNewSize)
{
    WriteHeightFile("size 17 17\nlayer 3 0 0 15 15 1\n", "small");
    WriteHeightFile("size 33 33\nlayer 1 8 8 9 9 1\nlayer 0 8 8 9 9 0\n", "large");
    auto* terrain = new SwitchingTerrain(&level);
    level.size = {16, 16};
    terrain->Build();
    DynamicTexture* first = terrain->GetWeightTexture();
    ASSERT_NE(first, nullptr);
    // Besides keeping the old texture readable, this stops the new one from being allocated at the
    // same address, which would defeat the comparison of the pointers.
    first->AddRef();
    // Layer 0 stays at full weight unless the file clears it; adding layer 3 doesn't reduce it.
    EXPECT_EQ(Texel(first, 4, 4), (Bytes{255, 0, 0, 255}));

    // The same object is built again with no unload in between; the flag and the level size change
    // together so that file and grid agree.
    terrain->large = true;
    level.size = {32, 32};
    terrain->Build();
    DynamicTexture* rebuilt = terrain->GetWeightTexture();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_NE(rebuilt, first);
    EXPECT_FALSE(first->IsKeepLoaded()) << "the old texture is given up";
    EXPECT_EQ(rebuilt->GetWidth(), 32u);
    EXPECT_EQ(rebuilt->GetStagingImage()->width, 32);
    // These texels show the new layer, the absence of the old layer 3 at (4, 4), and a corner
    // beyond the old 16 x 16 size.
    EXPECT_EQ(Texel(rebuilt, 8, 8), (Bytes{0, 255, 0, 0}));
    EXPECT_EQ(Texel(rebuilt, 4, 4), (Bytes{255, 0, 0, 0}));
    EXPECT_EQ(Texel(rebuilt, 31, 31), (Bytes{255, 0, 0, 0}));
    first->Release();
    terrain->DestroyNow();
}

TEST_F(Terrain, FixedColorsRebuildTheColourTextureAtTheNextUpdate)
{
    level.size = {32, 32};
    FixtureTerrain* terrain = BuildTerrain();
    DynamicTexture* colors = terrain->GetColorTexture();
    ASSERT_NE(colors, nullptr);
    auto* other = new HeightmapMaterial();
    other->SetFixedColor(0, {0, 0, 0, 1});
    EXPECT_EQ(terrain->colorsDirty.load(), 0);  // not this terrain's material
    other->Delete();
    // The change goes through the scripting attribute, with 0 as the element. The material takes
    // the value at once, but the terrain is only marked dirty.
    Scriptable::SetAttributeValue(SValue(Vector4{0, 0, 1, 1}), material, "FixedColors", 0);
    EXPECT_EQ(material->FixedColors[0].x, 0.0f);
    EXPECT_EQ(terrain->colorsDirty.load(), 1);
    EXPECT_EQ(Texel(colors, 0, 0), (Bytes{255, 255, 255, 255})) << "still white";
    terrain->Update();
    EXPECT_EQ(terrain->colorsDirty.load(), 0);
    // Read through the pointer taken before Update, so the texture is refilled in place. Blue is
    // the first byte in Texel's order.
    EXPECT_EQ(Texel(colors, 0, 0), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(Texel(colors, 31, 31), (Bytes{255, 0, 0, 255}));
    terrain->DestroyNow();
}

// The sample level's terrain as the build writes it.
TEST(SampleTerrain, TestLevelHasItsPlateauRampAndSpike)
{
    auto* root = new Plugins();
    auto* fileSystem = RegisterPluginObject(new FileSystem(TESSALY_SAMPLE_BASE), root);
    // The file system must be running before the build reads the sample file.
    fileSystem->Start();
    auto* textures = RegisterPlugin<TextureManager>(root);
    RegisterTextureClass<DynamicTexture>(textures);
    struct SampleTerrain : QuorlHeightmap {
        using QuorlHeightmap::QuorlHeightmap;
        std::string HeightFileName() const override { return "scenes\\testlevel.hmap"; }
    };
    TestLevel level;
    // Set explicitly because the size is shared by the class and an earlier test in the same
    // process may have left another one.
    QuorlHeightmap::SetTileSize(16);
    auto* terrain = new SampleTerrain(&level);
    terrain->Build();
    EXPECT_EQ(terrain->GetCellsX(), 64u);
    // The ramp climbs 0.25 per unit from x = -8 to the plateau of 4 at x = 8, so x = 0 gives 2 and
    // x = -7.5 gives 0.125. The spike at (-24, -24) reads 32, the height limit.
    const struct {
        float x, z, height;
    } cases[] = {
        {-20, -20, 0}, {16, 16, 4}, {8.5f, 20.5f, 4}, {0, 16, 2}, {-7.5f, 10.25f, 0.125f}, {-24, -24, 32},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(terrain->GetHeight(c.x, c.z), c.height) << c.x << "," << c.z;
    // Every ramp cell is planar: its centre is the mean of its corners and of either diagonal.
    EXPECT_FLOAT_EQ(terrain->GetHeight(-3.5f, 12.5f), (terrain->GetHeight(-4, 12) + terrain->GetHeight(-3, 13)) / 2);
    // The plateau's layer 2 patch (0.6) in the weight texture.
    ASSERT_NE(terrain->GetWeightTexture(), nullptr);
    // 0.6 x 255 = 153 in byte 2, with layer 0 still full. Texel 48 lies at world 48 - 32 = 16, on
    // the plateau.
    EXPECT_EQ(Texel(terrain->GetWeightTexture(), 48, 48), (Bytes{255, 0, 153, 0}));
    // The terrain goes first, since it hands its textures back to the manager, which is stopped
    // only afterwards.
    terrain->DestroyNow();
    textures->Stop();
    fileSystem->Uninit();
    root->Delete();
}
