// The mesh resource's load of a generated 20,000-triangle OBJ file (import, CPU-only buffers,
// positions, parts and subsets) against the raw Assimp import of the same bytes with the same
// flags, and MeshResourceInstance::IntersectSegment over that mesh against a plain loop of the same
// triangle test over the same arrays; prints both ratios (goals 1.15 and 1.3) in the benchmark
// thread's CPU time. The loads are taken in pairs with the raw imports, one of each, and the
// median of the pairs' ratios counts; the segment tests are the fastest of 21 runs of 300 of each
// side, in turns with the other side's runs. Then the CPU time the mesh resource takes to refuse a
// 16 MB OBJ file of 2,000,000 faces (goal under a second). Exits 1 above any goal.
#include "bench/ThreadSeconds.h"

#include "BenchFolder.h"
#include "BenchShort.h"
#include "RatioGoal.h"
#include "RatioReporter.h"
#include "TreeStop.h"

#include "engine/model/MeshImport.h"
#include "engine/model/MeshResource.h"
#include "engine/model/MeshResourceManager.h"
#include "engine/model/SegmentTriangle.h"
#include "engine/resource/FileSystem.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

using namespace Tessaly;

namespace {

constexpr int kGrid = 100;  // 100 x 100 quads: 20,000 triangles
// Runs of each segment case, in turns with the other's, and the tests of each run (fixed: the
// library would take the count of every run from the first); one of each in the short form.
const int kRepetitions = BenchShort::Count(21, 1);
const int kSegmentTests = BenchShort::Count(300, 1);
// Pairs of a load and a raw import.
const int kLoadPairs = BenchShort::Count(201, 3);

std::string g_objText;
std::string g_folder;
MeshResource* g_mesh = nullptr;
MeshResourceInstance* g_instance = nullptr;

std::string GridObj()
{
    std::string text;
    for (int z = 0; z <= kGrid; ++z)
        for (int x = 0; x <= kGrid; ++x) {
            const double height = (x * 7 + z * 3) % 5 * 0.1;
            text += "v " + std::to_string(x) + " " + std::to_string(height) + " " + std::to_string(z) + "\n";
        }
    for (int z = 0; z < kGrid; ++z) {
        for (int x = 0; x < kGrid; ++x) {
            const int a = z * (kGrid + 1) + x + 1, b = a + 1, c = a + kGrid + 1, d = c + 1;
            text += "f " + std::to_string(a) + " " + std::to_string(c) + " " + std::to_string(b) + "\n";
            text += "f " + std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d) + "\n";
        }
    }
    return text;
}

// The grid written in a temporary folder and loaded with an instance; false (with a line saying what
// failed) when the folder or the file cannot be made or the grid does not load.
bool Boot()
{
    g_folder = MakeBenchFolder("tessaly-bench-meshes-");
    g_objText = GridObj();
    if (g_folder.empty() || !WriteBenchFile(g_folder + "/grid.obj", g_objText))
        return false;
    auto* root = new Plugins();
    RegisterPluginObject(new FileSystem(g_folder.c_str()), root);
    RegisterPlugin<MeshResourceManager>(root);
    TypeCompatibilityTable::Build();
    root->PreInit();
    root->Start();
    root->onAllPluginsInit();
    g_mesh = static_cast<MeshResource*>(MeshResourceManager::Instance()->GetOrCreate("MeshResource", "grid"));
    Scriptable::SetAttributeValue(SValue("grid.obj"), g_mesh, "FileName", 0);
    g_mesh->onLoad();
    g_instance = static_cast<MeshResourceInstance*>(g_mesh->CreateInstance());
    g_instance->onLoad();
    if (g_mesh->GetPartCount() == 0) {
        std::printf("the grid's OBJ file did not load\n");
        return false;
    }
    return true;
}

// The mesh's instance goes before the tree (its manager owns the meshes) is taken down.
void TearDown()
{
    if (g_instance)
        g_instance->Delete();
}

// The plain side: Assimp's import of the same bytes with the same flags.
void RawImport()
{
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFileFromMemory(g_objText.data(), g_objText.size(), MeshImport::kFlags, "obj");
    benchmark::DoNotOptimize(scene);
}

double Median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// The median ratio of the load's CPU time to the raw import's over pairs of one of each, the
// pair's order turned each time: both sides of a pair meet the same state of a shared machine (a
// busy sibling thread of the core, the caches), which spread each side's runs from 12 to 55 ms
// at load 15, and the fastest of 21 runs of each side in turns from 1.05 to 1.34 in ratio. Prints
// both sides' medians.
double PairedLoadRatio()
{
    std::vector<double> loads, imports, ratios;
    for (int i = 0; i < kLoadPairs; ++i) {
        double times[2] = {0.0, 0.0};  // the load's, the raw import's
        for (int turn = 0; turn < 2; ++turn) {
            const int side = (i + turn) % 2;
            const double start = ThreadSeconds();
            if (side == 0)
                g_mesh->onLoad();
            else
                RawImport();
            times[side] = ThreadSeconds() - start;
        }
        loads.push_back(times[0]);
        imports.push_back(times[1]);
        ratios.push_back(times[1] > 0.0 ? times[0] / times[1] : 0.0);
    }
    std::printf("load %.2f ms, raw import %.2f ms (medians of %d pairs, CPU time)\n", Median(loads) * 1e3,
                Median(imports) * 1e3, kLoadPairs);
    return g_mesh->GetPartCount() > 0 ? Median(ratios) : 0.0;
}

// A segment down through the middle of the grid, which every triangle is tested against.
const Vector3 kStart{50.3f, 5.0f, -50.3f};
const Vector3 kEnd{50.3f, -5.0f, -50.3f};

void BM_IntersectSegment(benchmark::State& state)
{
    for (auto _ : state) {
        float t = 0.0f;
        benchmark::DoNotOptimize(g_instance->IntersectSegment(kStart, kEnd, &t));
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_IntersectSegment)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions)->Iterations(kSegmentTests);

void BM_PlainTriangleLoop(benchmark::State& state)
{
    uint32_t count = 0, stride = 0;
    const auto* points = reinterpret_cast<const Vector3*>(g_mesh->GetPositions(count, stride));
    const MeshResource::Indices indices = g_mesh->GetIndices();
    const auto* index = static_cast<const uint16_t*>(indices.data);
    for (auto _ : state) {
        float best = 100000.0f;
        for (uint32_t i = 0; i + 2 < indices.count; i += 3) {
            float t = 0.0f;
            if (SegmentTriangle::IntersectTriangle(points[index[i]], points[index[i + 1]], points[index[i + 2]], kStart,
                                                   kEnd, t) &&
                t < best)
                best = t;
        }
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_PlainTriangleLoop)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions)->Iterations(kSegmentTests);

// A 16 MB OBJ file: one triangle's positions and 2,000,000 faces over them.
constexpr int kHugeFaces = 2000000;

// The least CPU time of three loads of the huge file, each refused; 0 when it could not be written.
double HugeObjRefusalSeconds()
{
    std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    text.reserve(text.size() + 8 * std::size_t(kHugeFaces));
    for (int i = 0; i < kHugeFaces; ++i)
        text += "f 1 2 3\n";
    if (!WriteBenchFile(g_folder + "/huge.obj", text))
        return 0.0;
    auto* huge = static_cast<MeshResource*>(MeshResourceManager::Instance()->GetOrCreate("MeshResource", "huge"));
    Scriptable::SetAttributeValue(SValue("huge.obj"), huge, "FileName", 0);
    const int threshold = GetLogThreshold();
    SetLogThreshold(LogLevel::FatalError + 1);  // the refusal's ERROR line, three times
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const double start = ThreadSeconds();
        huge->onLoad();
        best = std::min(best, ThreadSeconds() - start);
    }
    SetLogThreshold(threshold);
    return huge->GetPartCount() == 0 ? best : 0.0;
}

} // namespace

int main(int argc, char** argv)
{
    if (!Boot()) {
        std::printf("nothing measured\n");
        TearDown();
        RemoveBenchFolder(g_folder);
        return StopTree(Tessaly::Plugins::Root(), 1);
    }
    BenchShort::Initialize(&argc, argv, true);
    RatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    int ratios = ReportRatioGoal("MeshResource load / raw Assimp import (20,000 triangles, CPU time, paired)",
                                 PairedLoadRatio(), 1.15);
    ratios |= ReportRatioGoal("IntersectSegment / plain triangle loop (CPU time)",
                              reporter.Ratio("BM_IntersectSegment", "BM_PlainTriangleLoop"), 1.3);
    ratios |= reporter.Status();
    const int status = ReportRatioGoal("MeshResource refusal of a 16 MB OBJ (2,000,000 faces), CPU seconds",
                                       HugeObjRefusalSeconds(), 1.0);
    TearDown();
    RemoveBenchFolder(g_folder);
    return StopTree(Tessaly::Plugins::Root(), ratios | status);
}
