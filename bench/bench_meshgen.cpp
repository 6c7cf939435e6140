// The load of a sphere mesh primitive of five levels (8,192 triangles: build, tangent frames from
// the mender, buffers) on the recording device against the mesh resource's load of an OBJ file of
// the same triangles (positions and texture coordinates, written once here), whose import makes
// their normals and tangents. Prints the ratio last; exits 1 above the goal of 1.5, or with a line
// saying what failed when the file cannot be written or the two do not make the same triangles.
#include "BenchFolder.h"
#include "BenchShort.h"
#include "RatioGoal.h"
#include "RatioReporter.h"
#include "TreeStop.h"
#include "RecordingRenderer.h"

#include "engine/model/MeshPrimitive.h"
#include "engine/model/MeshResource.h"
#include "engine/model/MeshResourceManager.h"
#include "engine/model/MeshShapes.h"
#include "engine/resource/FileSystem.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace Tessaly;

namespace {

constexpr uint8_t kLevels = 5;
constexpr float kRadius = 0.5f;

std::string g_folder;
MeshPrimitive* g_sphere = nullptr;
MeshResource* g_imported = nullptr;

// Every triangle with its own three corners, as the builder lays them out.
std::string SphereObj()
{
    const MeshShapes::Geometry sphere = MeshShapes::BuildSphere(kRadius, kLevels, 0);
    std::string text;
    for (std::size_t i = 0; i < sphere.positions.size(); ++i) {
        const Vector3& p = sphere.positions[i];
        const Vector2& uv = sphere.uvs[i];
        text += "v " + std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z) + "\n";
        text += "vt " + std::to_string(uv.x) + " " + std::to_string(uv.y) + "\n";
    }
    for (std::size_t i = 0; i + 2 < sphere.indices.size(); i += 3) {
        text += "f";
        for (std::size_t corner = 0; corner < 3; ++corner) {
            const std::string index = std::to_string(sphere.indices[i + corner] + 1);
            text += " " + index + "/" + index;
        }
        text += "\n";
    }
    return text;
}

void AddMeshPlugins(Plugins* root)
{
    RegisterPluginObject(new FileSystem(g_folder.c_str()), root);
    RegisterPlugin<MeshResourceManager>(root);
}

// The sphere's OBJ file written in a temporary folder and both meshes made; false (with a line saying
// what failed) when the folder or the file cannot be made.
bool Boot()
{
    g_folder = MakeBenchFolder("tessaly-bench-meshgen-");
    if (g_folder.empty() || !WriteBenchFile(g_folder + "/sphere.obj", SphereObj()))
        return false;
    RecordingRenderer::Boot(&AddMeshPlugins);
    MeshResourceManager* meshes = MeshResourceManager::Instance();
    g_sphere = static_cast<MeshPrimitive*>(meshes->GetOrCreate("MeshPrimitive", "bench/sphere"));
    Scriptable::SetAttributeValue(SValue("Sphere"), g_sphere, "Shape", 0);
    Scriptable::SetAttributeValue(SValue(Vector3{kRadius, kRadius, kRadius}), g_sphere, "Size", 0);
    Scriptable::SetAttributeValue(SValue(int32_t(kLevels)), g_sphere, "Tesselation", 0);
    g_imported = static_cast<MeshResource*>(meshes->GetOrCreate("MeshResource", "bench/imported"));
    Scriptable::SetAttributeValue(SValue("sphere.obj"), g_imported, "FileName", 0);
    return true;
}

// The triangles of a loaded mesh; 0 when it did not load.
uint32_t Triangles(MeshResource* mesh)
{
    return mesh->GetIndices().count / 3;
}

// The triangles of one load of the mesh.
uint32_t LoadedTriangles(MeshResource* mesh)
{
    mesh->onLoad();
    const uint32_t triangles = Triangles(mesh);
    mesh->onUnload();
    return triangles;
}

void BM_PrimitiveLoad(benchmark::State& state)
{
    for (auto _ : state) {
        g_sphere->onLoad();
        g_sphere->onUnload();
    }
    g_sphere->onLoad();
    state.counters["triangles"] = Triangles(g_sphere);
    g_sphere->onUnload();
}
BENCHMARK(BM_PrimitiveLoad)->Unit(benchmark::kMillisecond);

void BM_ObjImport(benchmark::State& state)
{
    for (auto _ : state) {
        g_imported->onLoad();
        g_imported->onUnload();
    }
    g_imported->onLoad();
    state.counters["triangles"] = Triangles(g_imported);
    g_imported->onUnload();
}
BENCHMARK(BM_ObjImport)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!Boot()) {
        std::printf("nothing measured\n");
        RemoveBenchFolder(g_folder);
        return StopTree(Tessaly::Plugins::Root(), 1);
    }
    // Both sides make the same triangles, or the ratio compares a load with a failed import.
    const uint32_t built = LoadedTriangles(g_sphere), imported = LoadedTriangles(g_imported);
    if (built == 0 || imported != built) {
        std::printf("the sphere primitive made %u triangles and the OBJ import %u: nothing measured\n", built,
                    imported);
        RemoveBenchFolder(g_folder);
        return StopTree(Tessaly::Plugins::Root(), 1);
    }
    BenchShort::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.Time("BM_PrimitiveLoad");
    const double base = reporter.Time("BM_ObjImport");
    const int status = ReportRatioGoal("Sphere primitive load / OBJ import of its 8,192 triangles with normals and "
                                       "tangents",
                                       base > 0.0 ? ours / base : 0.0, 1.5);
    RemoveBenchFolder(g_folder);
    return StopTree(Tessaly::Plugins::Root(), status | reporter.Status());
}
