// Terrain costs: GetHeight at random points of a 1024 x 1024 terrain against a plain bilinear sample
// of the same array; LoadHeightMap of a 1025 x 1025 height file against zlib's inflate of the same
// bytes; and one Build at 1024 x 1024, for tracking. Prints both ratios.
#include "engine/resource/FileSystem.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/world/terrain/QuorlHeightmap.h"
#include "tools/hmaptool/HeightMapDescription.h"

#include "BenchFolder.h"
#include "RatioGoal.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kCells = 1024;
constexpr int kPoints = 4096;

class BenchLevel : public Tessaly::ITerrainSource {
public:
    Tessaly::Vector2 GetTerrainSize() const override { return {float(kCells), float(kCells)}; }
    void SetTerrainSize(const Tessaly::Vector2&) override {}
    int32_t GetTerrainBlockSize() const override { return 16; }
    Tessaly::HeightmapMaterial* GetTerrainMaterial() const override { return nullptr; }
};

class BenchTerrain : public Tessaly::QuorlHeightmap {
public:
    using QuorlHeightmap::QuorlHeightmap;
    std::string HeightFileName() const override { return "scenes\\bench.hmap"; }
};

struct Fixture {
    std::string root;
    std::vector<uint8_t> file;
    BenchLevel level;
    BenchTerrain* terrain = nullptr;
    std::vector<float> heights;
    std::vector<float> xs, zs;
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

float PlainBilinear(const std::vector<float>& heights, float x, float z)
{
    const float fx = x + float(kCells / 2), fz = z + float(kCells / 2);
    if (!(fx >= 0 && fx < float(kCells) && fz >= 0 && fz < float(kCells)))
        return 0.0f;
    const auto c = uint32_t(fx), r = uint32_t(fz);
    const float tx = fx - float(c), tz = fz - float(r);
    const float* row0 = &heights[std::size_t(r) * (kCells + 1) + c];
    const float* row1 = row0 + kCells + 1;
    const float top = row0[0] * (1 - tx) + row0[1] * tx;
    const float bottom = row1[0] * (1 - tx) + row1[1] * tx;
    return top * (1 - tz) + bottom * tz;
}

void BM_TerrainGetHeight(benchmark::State& state)
{
    Fixture& f = TheFixture();
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < kPoints; ++i)
            sum += f.terrain->GetHeight(f.xs[i], f.zs[i]);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_TerrainGetHeight)->Unit(benchmark::kMicrosecond);

void BM_PlainBilinear(benchmark::State& state)
{
    Fixture& f = TheFixture();
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < kPoints; ++i)
            sum += PlainBilinear(f.heights, f.xs[i], f.zs[i]);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PlainBilinear)->Unit(benchmark::kMicrosecond);

void BM_LoadHeightMap(benchmark::State& state)
{
    Fixture& f = TheFixture();
    Tessaly::TerrainGrid grid;
    grid.cellsX = grid.cellsZ = kCells;
    grid.heights.AllocatePayload(std::size_t(kCells + 1) * (kCells + 1) * sizeof(float));
    grid.layerWeights.assign(std::size_t(kCells + 1) * (kCells + 1) * 4, 0.0f);
    for (auto _ : state) {
        f.terrain->LoadHeightMap(grid);
        benchmark::DoNotOptimize(grid.Heights());
    }
}
BENCHMARK(BM_LoadHeightMap)->Unit(benchmark::kMillisecond);

void BM_ZlibInflate(benchmark::State& state)
{
    Fixture& f = TheFixture();
    const uint32_t raw = uint32_t(f.file[0]) | uint32_t(f.file[1]) << 8 | uint32_t(f.file[2]) << 16 |
                         uint32_t(f.file[3]) << 24;
    std::vector<uint8_t> out(raw);
    for (auto _ : state) {
        uLongf size = raw;
        if (uncompress(out.data(), &size, f.file.data() + 4, uLong(f.file.size() - 4)) != Z_OK) {
            state.SkipWithError("zlib did not inflate the file");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

void BM_Build1024(benchmark::State& state)
{
    Fixture& f = TheFixture();
    for (auto _ : state)
        f.terrain->Build();
}
BENCHMARK(BM_Build1024)->Unit(benchmark::kMillisecond)->Iterations(3);

bool Prepare(Fixture& fixture)
{
    const std::string folder = MakeBenchFolder("tessaly-bench-terrain-");
    if (folder.empty())
        return false;
    fixture.root = folder + "/";
    // Rolling ground: ramps and plateaus enough that the deflated file is not trivially small.
    std::string description = "size 1025 1025\n";
    for (int i = 0; i < 32; ++i)
        description += "ramp " + std::to_string(i * 32) + " 0 " + std::to_string(i * 32 + 31) + " 1024 " +
                       std::to_string(i % 7) + " " + std::to_string((i * 5) % 11) + " x\n";
    for (int i = 0; i < 64; ++i)
        description += "layer " + std::to_string(i % 4) + " " + std::to_string(i * 16) + " " + std::to_string(i * 7) +
                       " " + std::to_string(i * 16 + 15) + " " + std::to_string(i * 7 + 300) + " 0.5\n";
    HeightMapTool::HeightMapDescription parsed;
    std::string error;
    if (!HeightMapTool::ParseDescription(description, parsed, error))
        return false;
    fixture.file = HeightMapTool::BuildFile(parsed);
    ::mkdir((fixture.root + "base").c_str(), 0755);
    ::mkdir((fixture.root + "base/scenes").c_str(), 0755);
    std::ofstream out(fixture.root + "base/scenes/bench.hmap", std::ios::binary);
    out.write(reinterpret_cast<const char*>(fixture.file.data()), std::streamsize(fixture.file.size()));
    uint32_t state = 99;
    for (int i = 0; i < kPoints; ++i) {
        state = state * 1664525u + 1013904223u;
        fixture.xs.push_back(float(state >> 8) / float(1 << 24) * float(kCells) - float(kCells / 2));
        state = state * 1664525u + 1013904223u;
        fixture.zs.push_back(float(state >> 8) / float(1 << 24) * float(kCells) - float(kCells / 2));
    }
    return bool(out);
}

} // namespace

// Tile culling over a 1024 x 1024 terrain in tiles of 32 against a camera that sees a quarter of
// it: the terrain's pass, and a plain loop of the same box and plane tests into two byte rows.
constexpr uint32_t kCullTileSize = 32;
constexpr uint32_t kCullTiles = kCells / kCullTileSize;

Tessaly::TileGrid CullGrid()
{
    Tessaly::TileGrid grid;
    grid.tileSize = kCullTileSize;
    grid.tilesX = grid.tilesZ = kCullTiles;
    grid.cellsX = grid.cellsZ = kCells;
    return grid;
}

// Inside when x > 0 and z > 0; the other four planes open.
const Tessaly::Vector4 kCullPlanes[6] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1},
                                         {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};

const std::vector<Tessaly::TileHeightRange>& CullRanges()
{
    static const std::vector<Tessaly::TileHeightRange> ranges(std::size_t(kCullTiles) * kCullTiles, {-2.0f, 6.0f});
    return ranges;
}

void BM_TestTilesAgainstFrustum(benchmark::State& state)
{
    const Tessaly::TileGrid grid = CullGrid();
    for (auto _ : state) {
        Tessaly::TestTilesAgainstFrustum(kCullPlanes, grid, CullRanges());
        Tessaly::ClearTileVisibilityPending();
    }
}
BENCHMARK(BM_TestTilesAgainstFrustum);

void BM_PlainTileLoop(benchmark::State& state)
{
    const Tessaly::TileGrid grid = CullGrid();
    std::vector<uint8_t> bytes(std::size_t(kCullTiles) * kCullTiles * 2);
    for (auto _ : state) {
        for (uint32_t row = 0; row < kCullTiles; ++row)
            for (uint32_t column = 0; column < kCullTiles; ++column) {
                Tessaly::Vector3 min, max;
                const std::size_t tile = std::size_t(row) * kCullTiles + column;
                Tessaly::GetTileBox(grid, row, column, CullRanges()[tile], min, max);
                const bool strict = Tessaly::TileBoxVisible(kCullPlanes, min, max);
                bytes[tile * 2] = strict;
                min.x -= float(kCullTileSize), min.z -= float(kCullTileSize);
                max.x += float(kCullTileSize), max.z += float(kCullTileSize), max.y += 8.0f;
                bytes[tile * 2 + 1] = strict || Tessaly::TileBoxVisible(kCullPlanes, min, max);
            }
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_PlainTileLoop);

int main(int argc, char** argv)
{
    Fixture& fixture = TheFixture();
    if (!Prepare(fixture)) {
        std::fprintf(stderr, "bench_terrain: cannot prepare the height file\n");
        return 1;
    }
    auto* root = new Tessaly::Plugins();
    auto* fileSystem = Tessaly::RegisterPluginObject(new Tessaly::FileSystem((fixture.root + "base").c_str()), root);
    fileSystem->Start();
    fixture.terrain = new BenchTerrain(&fixture.level);
    fixture.terrain->Build();
    fixture.heights = fixture.terrain->CopyHeights();

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("LoadHeightMap / zlib inflate, 1025 x 1025 file", "BM_LoadHeightMap", "BM_ZlibInflate");
    const double plain = reporter.times["BM_PlainBilinear"];
    int status = ReportRatioGoal("GetHeight / plain bilinear sample, 1024 x 1024, random points",
                                 plain > 0 ? reporter.times["BM_TerrainGetHeight"] / plain : 0.0, 1.5);
    const double plainCull = reporter.times["BM_PlainTileLoop"];
    status |= ReportRatioGoal("TestTilesAgainstFrustum / plain loop, 1024 x 1024 in tiles of 32",
                              plainCull > 0 ? reporter.times["BM_TestTilesAgainstFrustum"] / plainCull : 0.0, 1.3);

    fixture.terrain->DestroyNow();
    fileSystem->Uninit();
    root->Delete();
    RemoveBenchFolder(fixture.root);
    benchmark::Shutdown();
    return status;
}
