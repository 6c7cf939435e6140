// The mesh resource's load of a generated 20,000-triangle OBJ file (import, CPU-only buffers,
// positions, parts and subsets) against the raw Assimp import of the same bytes with the same
// flags, and MeshResourceInstance::IntersectSegment over that mesh against a plain loop of the same
// triangle test over the same arrays; prints both ratios (goals 1.15 and 1.3) in the benchmark
// thread's CPU time, each side the fastest of seven runs taken in turns with the other cases' runs,
// so that a busy spell of a shared machine (caches, clock) falls on both sides. Then the CPU time
// the mesh resource takes to refuse a 16 MB OBJ file of 2,000,000 faces (goal under a second).
// Exits 1 above any goal.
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

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

using namespace Tessaly;

namespace {

constexpr int kGrid = 100;  // 100 x 100 quads: 20,000 triangles
// Runs of each case, in turns with the other cases' (one in the short form).
const int kRepetitions = BenchShort::Count(7, 1);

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

void Boot()
{
    g_folder = MakeBenchFolder("tessaly-bench-meshes-");
    g_objText = GridObj();
    std::ofstream(g_folder + "/grid.obj", std::ios::binary) << g_objText;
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
}

// The mesh's instance goes before the tree (its manager owns the meshes) is taken down.
void TearDown()
{
    g_instance->Delete();
}

void BM_MeshLoad(benchmark::State& state)
{
    for (auto _ : state) {
        g_mesh->onLoad();
        benchmark::DoNotOptimize(g_mesh->GetPartCount());
    }
}
BENCHMARK(BM_MeshLoad)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);

void BM_RawImport(benchmark::State& state)
{
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene =
            importer.ReadFileFromMemory(g_objText.data(), g_objText.size(), MeshImport::kFlags, "obj");
        benchmark::DoNotOptimize(scene);
    }
}
BENCHMARK(BM_RawImport)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);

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
BENCHMARK(BM_IntersectSegment)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);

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
BENCHMARK(BM_PlainTriangleLoop)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);

// A 16 MB OBJ file: one triangle's positions and 2,000,000 faces over them.
constexpr int kHugeFaces = 2000000;

// The least CPU time of three loads of the huge file, each refused.
double HugeObjRefusalSeconds()
{
    std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    text.reserve(text.size() + 8 * std::size_t(kHugeFaces));
    for (int i = 0; i < kHugeFaces; ++i)
        text += "f 1 2 3\n";
    std::ofstream(g_folder + "/huge.obj", std::ios::binary) << text;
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
    Boot();
    BenchShort::Initialize(&argc, argv, true);
    RatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    int ratios = ReportRatioGoal("MeshResource load / raw Assimp import (20,000 triangles, CPU time)",
                                 reporter.Ratio("BM_MeshLoad", "BM_RawImport"), 1.15);
    ratios |= ReportRatioGoal("IntersectSegment / plain triangle loop (CPU time)",
                              reporter.Ratio("BM_IntersectSegment", "BM_PlainTriangleLoop"), 1.3);
    ratios |= reporter.Status();
    const int status = ReportRatioGoal("MeshResource refusal of a 16 MB OBJ (2,000,000 faces), CPU seconds",
                                       HugeObjRefusalSeconds(), 1.0);
    TearDown();
    RemoveBenchFolder(g_folder);
    return StopTree(Tessaly::Plugins::Root(), ratios | status);
}
