/*
 * Checks how ReadHeightMap fills a grid of heights and weights from files that match it, differ in
 * size, are damaged or are not there. A test writes the file, starts a log recorder, calls Read,
 * then compares the result, single vertices and the warnings. H, W and Flat look at what the last
 * Read left, so Read has to come first. The last test builds a whole terrain instead.
 */
#include "TerrainTestSupport.h"

#include "engine/resource/File.h"
#include "tools/hmaptool/HeightMapDescription.h"

#include <cmath>

using namespace Tessaly;
using namespace TerrainTest;

namespace {

class HeightMapFile : public TerrainFixture {
protected:
    // Reads "scenes\fixture.hmap" into a grid of cells x cells.
    HeightMapResult Read(uint32_t cells)
    {
        const std::size_t vertices = std::size_t(cells + 1) * (cells + 1);
        // Both arrays start at -1, a value no test expects, so Flat passes only if the reader
        // itself wrote zeros everywhere, also for a refused or missing file.
        heights.assign(vertices, -1.0f);
        weights.assign(vertices * 4, -1.0f);
        // The result is used without a null check, so OpenCompressed has to give an object even
        // when no file exists.
        File* file = fileSystem->OpenCompressed("scenes\\fixture.hmap", 1);
        HeightMapResult result =
            QuorlHeightmap::ReadHeightMap(*file, cells, cells, heights.data(), weights.data(), "scenes\\fixture.hmap");
        file->Delete();
        columns = cells + 1;
        return result;
    }
    float H(uint32_t column, uint32_t row) const { return heights[std::size_t(row) * columns + column]; }
    float W(uint32_t column, uint32_t row, int k) const { return weights[(std::size_t(row) * columns + column) * 4 + k]; }
    bool Flat() const
    {
        for (float v : heights)
            if (v != 0.0f)
                return false;
        for (float v : weights)
            if (v != 0.0f)
                return false;
        return true;
    }

    std::vector<float> heights, weights;
    uint32_t columns = 0;
};

// Compared with the logged text as it stands, so its spelling has to change together with the
// message.
const char* kReescaling =
    "Tessaly::QuorlHeightmap::LoadHeightMap(1913)->Warning: (Reescaling)->Heightmap size if different from file";

} // namespace

TEST_F(HeightMapFile, MatchingFileIsReadDirectly)
{
    WriteHeightFile("size 257 257\nramp 0 0 256 256 0 256 z\nlayer 3 10 20 10 20 0.75\n");
    ResourceTest::LogRecorder log;
    EXPECT_EQ(Read(256), HeightMapResult::Direct);
    // The ramp runs along z, so a vertex's height equals its row. Swapped axes would give 5 at (5,
    // 100).
    EXPECT_EQ(H(5, 0), 0.0f);
    EXPECT_EQ(H(5, 100), 100.0f);
    EXPECT_EQ(H(256, 256), 256.0f);
    EXPECT_EQ(W(10, 20, 3), 0.75f);
    // Layer 0 keeps full weight where layer 3 is 0.75: the four weights are not scaled to add up
    // to 1.
    EXPECT_EQ(W(10, 20, 0), 1.0f);
    EXPECT_EQ(log.CountContaining("Warning"), 0);
}

TEST_F(HeightMapFile, SmallerFileLandsCentred)
{
    // File column k has height k + 1, so every copied vertex is told apart from the flat rest.
    WriteHeightFile("size 129 129\nramp 0 0 128 128 1 129 x\nlayer 2 0 0 128 128 0.5\n");
    ResourceTest::LogRecorder log;
    EXPECT_EQ(Read(256), HeightMapResult::Centred);
    EXPECT_EQ(log.Count(kReescaling), 1);
    // The border is (257 - 129) / 2 = 64 vertices, so the file covers columns and rows 64 to 192.
    // Column 100 is file column 36, with height 37; 63 and 193 lie just outside and get zero
    // height and weight.
    const struct {
        uint32_t column, row;
        float height, layer2;
    } cases[] = {
        {64, 64, 1, 0.5f},    {192, 192, 129, 0.5f}, {100, 64, 37, 0.5f}, {63, 100, 0, 0},
        {193, 100, 0, 0},     {100, 63, 0, 0},       {100, 193, 0, 0},    {0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(H(c.column, c.row), c.height) << c.column << "," << c.row;
        EXPECT_EQ(W(c.column, c.row, 2), c.layer2) << c.column << "," << c.row;
    }
}

TEST_F(HeightMapFile, LargerFileGivesItsCentre)
{
    WriteHeightFile("size 513 513\nramp 0 0 512 512 0 512 x\n");
    ResourceTest::LogRecorder log;
    EXPECT_EQ(Read(256), HeightMapResult::Centred);
    EXPECT_EQ(log.Count(kReescaling), 1);
    // (513 - 257) / 2 = 128 file columns are skipped on each side, so grid column 0 shows file
    // column 128 and column 256 shows 384.
    EXPECT_EQ(H(0, 0), 128.0f);
    EXPECT_EQ(H(256, 17), 384.0f);
    EXPECT_EQ(W(40, 40, 0), 1.0f);
}

TEST_F(HeightMapFile, ForeignOrDamagedFilesLeaveTheGridFlat)
{
    // A whole 5 x 5 file is 12 + 25 * 20 = 512 bytes, so a cut at 511 loses only the last byte.
    // Foreign files are turned down silently, damaged ones with exactly one warning.
    const struct {
        const char* description;
        HeightMapResult result;
        int warnings;
    } cases[] = {
        {"size 5 5\nheight 3\nmagic QH02\n", HeightMapResult::Foreign, 0},
        {"size 5 5\nheight 3\ncut 2\n", HeightMapResult::Foreign, 0},
        {"size 5 5\nheight 3\nheader 1 5\n", HeightMapResult::Damaged, 1},
        {"size 5 5\nheight 3\nheader 5 4098\n", HeightMapResult::Damaged, 1},
        {"size 5 5\nheight 3\nheader -5 5\n", HeightMapResult::Damaged, 1},
        {"size 5 5\nheight 3\nheader 4097 4097\n", HeightMapResult::Damaged, 1},
        {"size 5 5\nheight 3\ncut 10\n", HeightMapResult::Damaged, 1},
        // One byte short of the last weight record.
        {"size 5 5\nheight 3\ncut 511\n", HeightMapResult::Damaged, 1},
        // A shorter grid than the file claims, read centred: still refused whole.
        {"size 3 3\nheight 3\nheader 4 4\n", HeightMapResult::Damaged, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        WriteHeightFile(c.description);
        ResourceTest::LogRecorder log;
        EXPECT_EQ(Read(4), c.result);
        EXPECT_TRUE(Flat());
        EXPECT_EQ(log.CountContaining("Warning"), c.warnings);
        if (c.warnings) {
            EXPECT_EQ(log.CountContaining("scenes\\fixture.hmap"), 1);
        }
    }
}

TEST_F(HeightMapFile, AHeightThatIsNotANumberRefusesTheFile)
{
    // On the 5 x 5 grid a 9 x 9 file lands only its vertices 2 to 6, so the bad height at (0, 0)
    // would never be seen there, yet the file is refused.
    const struct {
        int32_t side, column, row;
    } cases[] = {
        {5, 2, 2},  // read directly
        {3, 1, 1},  // read centred
        {5, 4, 4},  // the last height of the file
        {9, 0, 0},  // read centred, outside the part that lands on the grid
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.side << " at " << c.column << "," << c.row);
        HeightMapTool::HeightMapDescription description;
        std::string error;
        ASSERT_TRUE(HeightMapTool::ParseDescription(
            "size " + std::to_string(c.side) + " " + std::to_string(c.side) + "\nheight 3\n", description, error));
        description.Height(c.column, c.row) = std::nanf("");
        const std::vector<uint8_t> file = HeightMapTool::BuildFile(description);
        tree.WriteLoose("scenes/fixture.hmap", std::string(file.begin(), file.end()));
        ResourceTest::LogRecorder log;
        EXPECT_EQ(Read(4), HeightMapResult::Damaged);
        EXPECT_TRUE(Flat());
        EXPECT_EQ(log.CountContaining("scenes\\fixture.hmap' holds a height that is not a number"), 1);
    }
}

TEST_F(HeightMapFile, MissingFileReadsAsNothing)
{
    ResourceTest::LogRecorder log;
    EXPECT_EQ(Read(4), HeightMapResult::Missing);
    EXPECT_TRUE(Flat());
    EXPECT_EQ(log.CountContaining("Warning"), 0);
}

// A height file whose compressed form claims more than any height file holds (here 1 GiB from a few
// bytes) is refused before anything of that size is allocated, with the damaged-file warning.
TEST_F(HeightMapFile, AnOversizedClaimIsRefusedBeforeAllocating)
{
    // Deflate shrinks data at most about 1032 times: 1 GiB needs some 1040500 packed bytes, so
    // 1100000 are plausible and only the size limit refuses them, while 16 bytes give about 16500
    // at most. The largest grid, 4097 x 4097, takes 12 + 16785409 * 20 = 335708192 bytes.
    const struct {
        uint32_t claim;
        std::size_t packed;
    } cases[] = {
        {1u << 30, 1100000},  // within deflate's best ratio, beyond any height file
        {335708193u, 400000},  // one byte more than the largest grid's file
        {1u << 20, 16},        // more than 16 packed bytes can hold
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.claim);
        std::string bytes(4 + c.packed, '\x5a');
        // The claim is stored lowest byte first: 1 << 20 becomes 00 00 10 00.
        for (int i = 0; i < 4; ++i)
            bytes[i] = char(c.claim >> (8 * i));
        tree.WriteLoose("scenes/fixture.hmap", bytes);
        level.size = {32, 32};
        ResourceTest::LogRecorder log;
        FixtureTerrain* terrain = BuildTerrain();
        EXPECT_EQ(log.CountContaining("the height file 'scenes\\fixture.hmap' has no usable size"), 1);
        EXPECT_EQ(log.CountContaining("Warning"), 1);
        EXPECT_EQ(VertexHeight(*terrain, 1, 1), 0.0f);
        terrain->DestroyNow();
    }
}
