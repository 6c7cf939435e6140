// Projected decals on the sample level, in the program's own tree on the recording device (driven
// clock), over a map actor showing the build's 2,000-triangle single-part grid mesh ("test/grid"):
//  (a) the generation of 500 decals of Radius 1 against a plain loop running the same closest-point
//      test over the same positions and indices, up to the same cap, into the same kind of lists
//      (goal: at most 1.3);
//  (b) one frame of the 500 decals (Render, then the draw of their selection) against a plain loop
//      making the same constant, transform, FillDecalIB and draw calls (goal: at most 1.5);
//  (c) the allocations of the frames of (b) after the first: none beyond those of the plain loop's
//      frames, which make the same device calls (the recording device allocates for its call log).
// Prints both ratios, (b) last; exit code 1 above either goal or when a frame allocated. Run from
// the build folder (it reads base/).
#include "bench/AllocationCounter.h"
#include "bench/DrivenFrames.h"
#include "bench/ProgramTree.h"
#include "bench/RatioGoal.h"
#include "bench/RecordingRenderer.h"

#include "engine/model/MeshResource.h"
#include "engine/render/Material.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/Renderer.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/math/TriangleDistance.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/script/ScriptManager.h"
#include "game/combat/ShootManager.h"
#include "game/mapobjects/MapActor.h"
#include "game/session/Game.h"
#include "game/world/QuorlDecal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace Tessaly;
using namespace DrivenFrames;

namespace {

constexpr int kDecals = 500;
constexpr float kRadius = 1.0f;
const int kRounds = BenchShort::Count(7, 1);
const int kFrames = BenchShort::Count(20, 5);
constexpr double kStep = 1.0 / 60.0;
const Vector3 kActorAt{-10.0f, 0.0f, -10.0f};

// The actor showing "test/grid" at kActorAt in the current scene, once its mesh has loaded; null
// when it never does.
MapActor* GridActor(Plugins* root)
{
    auto* actor = dynamic_cast<MapActor*>(Plugins::CreateByTypeKey("MapActor"));
    Scene* scene = SceneManager::Instance()->GetCurrentScene();
    if (!actor || !scene)
        return nullptr;
    actor->SetName(EngineString("bench_grid"));
    actor->SetPosition(kActorAt);
    scene->AddObject(actor);
    Frame(root, kStep);
    ScriptManager::Instance()->RunNow("gSceneManager['bench_grid'].Resource[0] = gMeshResourceManager['test/grid']",
                                      nullptr);
    auto* mesh = dynamic_cast<MeshResourceInstance*>(actor->Resource[0]);
    const bool loaded = mesh && FramesUntil(root, kStep, [&] {
        return mesh->GetLoadingState() == LS_LOADED && mesh->GetMesh()->GetVertexBuffer();
    });
    return loaded ? actor : nullptr;
}

// Decal i's position: spread over the grid (4 x 2.5 units around the actor).
Vector3 DecalPosition(int i)
{
    return {kActorAt.x - 1.9f + float(i % 25) * 0.158f, 0.0f, kActorAt.z - 1.2f + float(i / 25) * 0.12f};
}

// The decals, placed on the actor (not in a scene: the benchmark drives them itself).
std::vector<QuorlDecal*> MakeDecals(MapActor& actor)
{
    std::vector<QuorlDecal*> decals;
    QuorlDecal::Placement placement;
    placement.material = MaterialManager::Instance()->FindResource("FX/Decals/Test");
    placement.radius = kRadius;
    placement.remainingLife = 1000.0f;
    placement.totalLife = 1000.5f;
    placement.parent = &actor;
    for (int i = 0; i < kDecals; ++i) {
        auto* decal = dynamic_cast<QuorlDecal*>(Plugins::CreateByTypeKey("QuorlDecal"));
        if (!decal)
            break;
        placement.position = DecalPosition(i);
        decal->Place(placement);
        decals.push_back(decal);
    }
    return decals;
}

// The plain side: the mesh's positions and indices, the actor's inverse placement, one scratch list
// and a list per decal.
struct PlainMesh {
    const uint16_t* indices = nullptr;
    uint32_t indexCount = 0;
    const float* positions = nullptr;
    uint32_t vertexCount = 0;
    MeshResourceInstance* instance = nullptr;
    std::vector<uint16_t> scratch;
    std::vector<std::vector<uint16_t>> selections;
};

PlainMesh TakeMesh(MapActor& actor)
{
    PlainMesh plain;
    plain.instance = dynamic_cast<MeshResourceInstance*>(actor.Resource[0]);
    const MeshResource& mesh = *plain.instance->GetMesh();
    const MeshResource::Indices indices = mesh.GetIndices();
    plain.indices = static_cast<const uint16_t*>(indices.data);
    plain.indexCount = indices.count;
    uint32_t stride = 0;
    plain.positions = mesh.GetPositions(plain.vertexCount, stride);
    plain.scratch.reserve(std::size_t(QuorlDecal::kSkinTriangles) * 3);
    plain.selections.resize(kDecals);
    return plain;
}

// One decal's selection the plain way: the centre in the mesh's space, the triangles nearer than
// the radius up to the single-part cap, copied into the decal's list.
void PlainGenerate(PlainMesh& plain, int i)
{
    Matrix4 world, inverse;
    plain.instance->GetWorldMatrix(world);
    inverse.SetInverse(world);
    Vector3 centre;
    Matrix4::TransformPoint(inverse, DecalPosition(i), centre);
    plain.scratch.clear();
    uint32_t selected = 0;
    const float limit = kRadius * kRadius;
    for (uint32_t t = 0; t + 2 < plain.indexCount && selected < QuorlDecal::kMeshTriangles; t += 3) {
        const uint16_t a = plain.indices[t], b = plain.indices[t + 1], c = plain.indices[t + 2];
        if (a >= plain.vertexCount || b >= plain.vertexCount || c >= plain.vertexCount)
            continue;
        const float* p = plain.positions;
        if (SquaredDistanceToTriangle(centre, {p[a * 3], p[a * 3 + 1], p[a * 3 + 2]}, {p[b * 3], p[b * 3 + 1], p[b * 3 + 2]},
                                      {p[c * 3], p[c * 3 + 1], p[c * 3 + 2]}) >= limit)
            continue;
        plain.scratch.insert(plain.scratch.end(), {a, b, c});
        ++selected;
    }
    std::vector<uint16_t>& kept = plain.selections[std::size_t(i)];
    kept.clear();
    kept.shrink_to_fit();
    kept = plain.scratch;
}

// One frame of the plain draws: the mesh's constants and transform, the selection through the
// shared decal index buffer and one indexed draw nearer the camera, per decal.
void PlainFrame(PlainMesh& plain, Renderer& renderer, ShootManager& shots)
{
    RenderBuffer* vertices = plain.instance->GetMesh()->GetVertexBuffer();
    for (const std::vector<uint16_t>& selection : plain.selections) {
        plain.instance->BindConstants();
        Matrix4 world;
        renderer.SetTransform(0, plain.instance->GetWorldMatrix(world));
        uint16_t start = 0;
        const uint32_t count = uint32_t(selection.size());
        if (!shots.FillDecalIB(count, selection.data(), start))
            continue;
        const float bias = renderer.DepthBias, slope = renderer.SlopeDepthBias;
        renderer.SetDepthBias(QuorlDecal::kDepthBias, QuorlDecal::kSlopeDepthBias);
        renderer.SetPrimitiveType(3);
        renderer.SetVertexBuffer(vertices, 0);
        renderer.SetVertexFormat(vertices->GetVertexFormat(), 0, 0);
        renderer.DrawIndexed(count, start, 0);
        renderer.SetDepthBias(bias, slope);
    }
}

void DecalFrame(const std::vector<QuorlDecal*>& decals)
{
    for (QuorlDecal* decal : decals) {
        decal->Render();
        decal->RenderGeometry(0);
    }
}

struct Measured {
    double decals = 1e30;
    double plain = 1e30;
};

// (a): the best of the rounds of each side.
Measured Generation(const std::vector<QuorlDecal*>& decals, PlainMesh& plain)
{
    Measured best;
    for (int round = 0; round < kRounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (QuorlDecal* decal : decals)
            decal->Generate();
        best.decals = std::min(best.decals, Seconds(start));
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kDecals; ++i)
            PlainGenerate(plain, i);
        best.plain = std::min(best.plain, Seconds(start));
    }
    return best;
}

// (b): the best frame of the rounds of each side; the device's log is emptied before each frame.
Measured Frames(const std::vector<QuorlDecal*>& decals, PlainMesh& plain, Renderer& renderer, ShootManager& shots)
{
    Measured best;
    for (int round = 0; round < kRounds; ++round) {
        for (int f = 0; f < kFrames; ++f) {
            RecordingRenderer::ClearDeviceLog();
            auto start = std::chrono::steady_clock::now();
            DecalFrame(decals);
            best.decals = std::min(best.decals, Seconds(start));
            RecordingRenderer::ClearDeviceLog();
            start = std::chrono::steady_clock::now();
            PlainFrame(plain, renderer, shots);
            best.plain = std::min(best.plain, Seconds(start));
        }
    }
    return best;
}

// The decals' selections are the plain loop's, and a frame of either side draws each decal once
// with as many indices.
bool SameWork(const std::vector<QuorlDecal*>& decals, PlainMesh& plain, Renderer& renderer, ShootManager& shots)
{
    for (int i = 0; i < kDecals; ++i)
        if (decals[std::size_t(i)]->GetIndices() != plain.selections[std::size_t(i)])
            return false;
    std::vector<uint32_t> counts[2];
    for (int side = 0; side < 2; ++side) {
        RecordingRenderer::ClearDeviceLog();
        if (side == 0)
            DecalFrame(decals);
        else
            PlainFrame(plain, renderer, shots);
        for (const auto& draw : RecordingRenderer::g_device->draws)
            counts[side].push_back(draw.primitives);
    }
    return counts[0].size() == std::size_t(kDecals) && counts[0] == counts[1];
}

} // namespace

int main()
{
    platform::gpu::SetRenderDeviceFactory(&RecordingRenderer::MakeDevice);
    Plugins* root = ProgramTree::Start();
    Game* game = Game::Instance();
    ScriptManager* scripts = ScriptManager::Instance();
    ShootManager* shots = ShootManager::Instance();
    Renderer* renderer = Renderer::Instance();
    int status = 1;
    if (game && scripts && shots && renderer && ProgramTree::StartScriptRan(root)) {
        scripts->RunNow("gGame.Load('testlevel')", nullptr);
        MapActor* actor = nullptr;
        if (FramesUntil(root, 0.02, [&] { return game->GetState() == GS_GAME; }) && (actor = GridActor(root))) {
            std::vector<QuorlDecal*> decals = MakeDecals(*actor);
            PlainMesh plain = TakeMesh(*actor);
            const Measured generation = Generation(decals, plain);
            // The frames' shaders are ready once the level has drawn a few frames.
            for (int f = 0; f < 10; ++f)
                Frame(root, kStep);
            const bool same = decals.size() == std::size_t(kDecals) && SameWork(decals, plain, *renderer, *shots);
            const Measured frames = Frames(decals, plain, *renderer, *shots);
            RecordingRenderer::ClearDeviceLog();
            DecalFrame(decals);
            const long allocations = CountAllocations([&] {
                for (int f = 0; f < kFrames; ++f) {
                    RecordingRenderer::ClearDeviceLog();
                    DecalFrame(decals);
                }
            });
            const long deviceAllocations = CountAllocations([&] {
                for (int f = 0; f < kFrames; ++f) {
                    RecordingRenderer::ClearDeviceLog();
                    PlainFrame(plain, *renderer, *shots);
                }
            });
            uint32_t triangles = 0;
            for (const QuorlDecal* decal : decals)
                triangles += decal->GetTriangleCount();
            std::printf("%d decals of radius %.1f on %u triangles: %u triangles selected; same selections and "
                        "draws: %s\n",
                        kDecals, double(kRadius), plain.indexCount / 3, triangles, same ? "yes" : "no");
            std::printf("(a) generation %.3f ms, plain loop %.3f ms\n", generation.decals * 1e3, generation.plain * 1e3);
            std::printf("(b) frame %.3f ms, plain loop %.3f ms\n", frames.decals * 1e3, frames.plain * 1e3);
            std::printf("allocations in %d frames after the first: %ld (plain loop, the device's own: %ld)\n", kFrames,
                        allocations, deviceAllocations);
            const int generationStatus =
                ReportRatioGoal("(a) generation / plain loop", generation.decals / generation.plain, 1.3);
            const int frameStatus = ReportRatioGoal("(b) frame / plain loop", frames.decals / frames.plain, 1.5);
            status = generationStatus | frameStatus | (allocations <= deviceAllocations ? 0 : 1) | (same ? 0 : 1);
            for (QuorlDecal* decal : decals)
                decal->Delete();
        }
    }
    if (status != 0)
        std::printf("a goal was missed, a frame allocated, the work differed or the level did not reach play\n");
    ProgramTree::Stop(root);
    return status;
}
