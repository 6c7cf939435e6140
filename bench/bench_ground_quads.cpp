// Ground quads and an editing road on the sample level, in the program's own tree on the recording
// device (driven clock):
//  (a) one frame of ground quads (4 materials x 256 queued 2 x 2 quads and 200 cached 2 x 2 ground
//      meshes of a fifth material, queued, drawn through RenderGroundMeshes and emptied) against a
//      plain loop setting up the same materials, computing the same draped vertices (the same
//      terrain height calls) into arrays and sending the same immediate-renderer calls
//      (goal: at most 1.5);
//  (b) an editing road of length 100 and width 4 rebuilt against a plain loop making the same
//      GetPointAt, GetDirectionAt and terrain height calls and writing the same vertices
//      (goal: at most 1.3);
//  (c) the allocations of the frames of (a) after the first: none beyond those of the plain loop's
//      frames, which make the same device calls (the recording device allocates for its call log).
// Prints both ratios, the second last; exit code 1 above either goal or when a frame allocated.
// Run from the build folder (it reads base/).
#include "bench/AllocationCounter.h"
#include "bench/DrivenFrames.h"
#include "bench/ProgramTree.h"
#include "bench/RatioGoal.h"
#include "bench/RecordingRenderer.h"

#include "engine/render/ImmediateRenderer.h"
#include "engine/render/Material.h"
#include "engine/render/Renderer.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/script/ScriptManager.h"
#include "game/render/RendererTalvex.h"
#include "game/session/Game.h"
#include "game/world/GroundMesh.h"
#include "game/world/Map.h"
#include "game/world/MapRoad.h"
#include "game/world/MapRoadRenderer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace Tessaly;
using namespace DrivenFrames;

namespace {

// Runs two pairs of measurements, each an engine path beside a hand-written loop that must do the
// same work. QueueFrame and QuadFrame drive the engine's ground quads, PlainFrame imitates them,
// and SameQuadWork compares their draws before QuadFrames times them in turn. The road's
// WriteStrip is set against PlainRoad in the same way, down to the bytes written. The order in
// main matters: the level must be in play before terrain heights are asked for, and one engine
// frame must have filled the caches before their vertices are copied for the plain side.
constexpr int kMaterials = 4;
constexpr int kQuads = 256;
constexpr int kCached = 200;
// The full run takes 7 rounds of 20 frames, so the least of 140 samples counts; the short form
// takes 1 round of 5.
const int kRounds = BenchShort::Count(7, 1);
const int kFrames = BenchShort::Count(20, 5);
constexpr double kStep = 1.0 / 60.0;
// Four cells of one unit, each of two triangles with three unshared vertices, make 24. The plain
// arrays are sized and indexed by this, so it must change together with the quad size.
constexpr uint32_t kQuadVertices = 2 * 2 * 6;

// Quad i's smaller corner: on the level's terrain, whole units apart.
Vector2 QuadCorner(int i)
{
    // A grid of 30 columns that wraps after 900 quads: i = 31 gives (-28, -28), and i = 930 lands
    // on i = 30 again. Corners are even whole numbers, which lets PlainDrape turn them into ints
    // without loss.
    return {-30.0f + float(i % 30) * 2.0f, -30.0f + float(i / 30 % 30) * 2.0f};
}

// The last material belongs to the cached meshes, the ones before it to the queued quads. The
// scene does not delete the materials. The caches vector is never resized, so the pointers handed
// to AddQuad keep their targets from frame to frame.
struct Scene5 {
    std::array<Tessaly::Material*, kMaterials + 1> materials{};
    std::vector<GroundMeshCache> caches = std::vector<GroundMeshCache>(kCached);
};

// Five basic materials, loaded; false when one never loads.
bool MakeMaterials(Plugins* root, Scene5& scene)
{
    MaterialManager* materials = MaterialManager::Instance();
    // The bound is inclusive because there is one material more than kMaterials, the fifth being
    // for the cached meshes.
    for (int m = 0; m <= kMaterials; ++m) {
        char name[32];
        std::snprintf(name, sizeof name, "bench/ground%d", m);
        auto* material = dynamic_cast<Tessaly::Material*>(materials->GetOrCreate("BasicMaterial", name));
        if (!material)
            return false;
        Scriptable::SetAttributeValue(SValue(Vector4{0.2f * float(m), 0.5f, 0.5f, 1.0f}), material, "Diffuse", 0);
        Scriptable::SetAttributeValue(SValue(int32_t(1)), material, "BlendMode", 0);
        material->Load();
        scene.materials[std::size_t(m)] = material;
    }
    // Loading may finish some frames after Load, so the tree is run frame by frame until all five
    // are loaded. Timing before that could measure frames in which a batch is skipped.
    return FramesUntil(root, kStep, [&] {
        return std::all_of(scene.materials.begin(), scene.materials.end(),
                           [](const Tessaly::Material* m) { return m->GetLoadingState() == LS_LOADED; });
    });
}

void QueueFrame(Scene5& scene)
{
    for (int m = 0; m < kMaterials; ++m) {
        const uint32_t id = scene.materials[std::size_t(m)]->GetSerial();
        for (int i = 0; i < kQuads; ++i) {
            // The shift of 7 per material starts each batch at another place in the grid.
            // PlainFrame must use the same expression, or the two sides would ask for different
            // terrain heights.
            const Vector2 low = QuadCorner(i + m * 7);
            GroundMesh::AddQuad(low, {low.x + 2.0f, low.y + 2.0f}, id, 0.0f, 0.0f, nullptr, nullptr);
        }
    }
    const uint32_t cachedId = scene.materials[kMaterials]->GetSerial();
    for (int k = 0; k < kCached; ++k) {
        const Vector2 low = QuadCorner(k * 3);
        // The last argument is what sets these quads apart: each has a cache of its own that lives
        // across frames, whereas the loop above passes null.
        GroundMesh::AddQuad(low, {low.x + 2.0f, low.y + 2.0f}, cachedId, 0.0f, 0.0f, nullptr,
                            &scene.caches[std::size_t(k)]);
    }
}

void QuadFrame(Scene5& scene)
{
    QueueFrame(scene);
    GroundMesh::RenderGroundMeshes();
    // Emptying after the draw keeps every frame at the same load; quads left queued would add to
    // the next frame's work.
    GroundMesh::ClearBatches();
}

// The plain side: arrays for one batch, the cached vertices of the meshes as positions, texture
// coordinates and colours.
struct Plain {
    std::vector<Vector3> positions = std::vector<Vector3>(kQuads * kQuadVertices);
    std::vector<Vector2> uvs = std::vector<Vector2>(kQuads * kQuadVertices);
    std::vector<Vector3> cachedPositions = std::vector<Vector3>(kCached * kQuadVertices);
    std::vector<Vector2> cachedUvs = std::vector<Vector2>(kCached * kQuadVertices);
};

// The draped vertices of the 2 x 2 quad at `low` (cells of one unit, lifted 0.02).
void PlainDrape(const Map* map, const Vector2& low, Vector3* p, Vector2* uv)
{
    uint32_t n = 0;
    for (int z = int(low.y); z < int(low.y) + 2; ++z)
        for (int x = int(low.x); x < int(low.x) + 2; ++x) {
            // The first row splits a cell along the diagonal from (0, 0) to (1, 1), the second
            // along the one from (0, 1) to (1, 0).
            const int corners[2][6][2] = {{{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}},
                                          {{0, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 1}, {1, 0}}};
            // Neighbouring cells alternate between the two splits like a chessboard. The low bit
            // also works for negative sums: cell (-30, -29) has the sum -59, which is odd and
            // takes the second row.
            for (const auto& c : corners[(x + z) & 1]) {
                const float fx = float(x + c[0]), fz = float(z + c[1]);
                p[n] = {fx, Map::GetTerrainHeight(map, fx, fz) + 0.02f, fz};
                // Dividing by the quad's size runs the coordinates from 0 to 1 over the whole quad
                // and not per cell: with low.x = -30, the vertices at -30, -29 and -28 get 0, 0.5
                // and 1.
                uv[n] = {(fx - low.x) / 2.0f, (fz - low.y) / 2.0f};
                ++n;
            }
        }
}

void PlainSend(ImmediateRenderer& immediate, const Vector3* p, const Vector2* uv, uint32_t count, const Vector4& color)
{
    immediate.Begin(3);
    for (uint32_t i = 0; i < count; ++i) {
        // Colour and both texture coordinate sets go before the position, because the vertex call
        // completes the vertex with the values current at that moment. The second set is constant
        // but still sent, as its call is part of the cost being compared.
        immediate.ColorV(color);
        immediate.TexCoordSet(uv[i].x, uv[i].y, 0);
        immediate.TexCoordSet(0.0f, 0.0f, 1);
        immediate.VertexV(p[i]);
    }
    immediate.End();
}

// False means the material could not be set; the caller then leaves out that batch, and
// SameQuadWork would notice the lacking draw.
bool PlainSetUp(Tessaly::Material& material, Renderer& renderer)
{
    material.SetIdleTime(0.0f);
    if (!material.SetMaterial(nullptr))
        return false;
    renderer.SetCullMode(0);
    return true;
}

void PlainFrame(Scene5& scene, Plain& plain, Renderer& renderer, ImmediateRenderer& immediate)
{
    const Map* map = Map::GetCurrentMap();
    const Vector4 white{1.0f, 1.0f, 1.0f, 1.0f};
    // The bias applies to all the batches below and is put back to zero at the end, so that it
    // does not carry over into what is drawn next.
    renderer.SetDepthBias(-0.00001f, -0.001f);
    renderer.SetTransform(0, Matrix4::Identity);
    for (int m = 0; m < kMaterials; ++m) {
        if (!PlainSetUp(*scene.materials[std::size_t(m)], renderer))
            continue;
        // The whole batch is computed before any of it is sent, each quad into its own block of
        // 24, and the arrays are used again for the next material.
        for (int i = 0; i < kQuads; ++i)
            PlainDrape(map, QuadCorner(i + m * 7), &plain.positions[std::size_t(i) * kQuadVertices],
                       &plain.uvs[std::size_t(i) * kQuadVertices]);
        PlainSend(immediate, plain.positions.data(), plain.uvs.data(), kQuads * kQuadVertices, white);
    }
    if (PlainSetUp(*scene.materials[kMaterials], renderer))
        PlainSend(immediate, plain.cachedPositions.data(), plain.cachedUvs.data(), kCached * kQuadVertices, white);
    renderer.SetDepthBias(0.0f, 0.0f);
}

struct Measured {
    // Starting far above any real time lets the first sample replace it through std::min.
    double engine = 1e30;
    double plain = 1e30;
};

Measured QuadFrames(Scene5& scene, Plain& plain, Renderer& renderer, ImmediateRenderer& immediate)
{
    Measured best;
    for (int round = 0; round < kRounds; ++round)
        for (int f = 0; f < kFrames; ++f) {
            // The log is cleared before the clock starts, so dropping the previous frame's calls
            // is not timed. Taking both sides in turn exposes them to the same disturbances, and
            // keeping the least time discards most of those.
            RecordingRenderer::ClearDeviceLog();
            auto start = std::chrono::steady_clock::now();
            QuadFrame(scene);
            best.engine = std::min(best.engine, Seconds(start));
            RecordingRenderer::ClearDeviceLog();
            start = std::chrono::steady_clock::now();
            PlainFrame(scene, plain, renderer, immediate);
            best.plain = std::min(best.plain, Seconds(start));
        }
    return best;
}

// Both sides draw as many vertices in as many draws.
bool SameQuadWork(Scene5& scene, Plain& plain, Renderer& renderer, ImmediateRenderer& immediate)
{
    std::vector<uint32_t> counts[2];
    for (int side = 0; side < 2; ++side) {
        RecordingRenderer::ClearDeviceLog();
        if (side == 0)
            QuadFrame(scene);
        else
            PlainFrame(scene, plain, renderer, immediate);
        for (const auto& draw : RecordingRenderer::g_device->draws)
            counts[side].push_back(draw.vertexCount);
    }
    // The plain side sends four batches of 6144 vertices and then one of 4800. The comparison
    // includes the order of the draws but not the positions; the size check also catches both
    // sides skipping the same batch.
    return counts[0].size() == kMaterials + 1 && counts[0] == counts[1];
}

// The plain road: the rows and columns of the strip with the same path and height calls (the
// path's point and direction once for each edge of a row).
struct PlainAcross {
    Vector3 centre, side, up;
};

// Builds a frame of unit vectors at t, the share of the road's length from 0 to 1. Side is the
// direction turned level, and up is direction cross side: heading (1, 0, 0) gives side (0, 0, -1)
// and up (0, 1, 0). The direction needs a horizontal part, as side is divided by that part's
// length.
PlainAcross PlainAcrossAt(MapRoad& road, float t)
{
    Vector3 d = road.GetDirectionAt(t);
    const float dl = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    d = {d.x / dl, d.y / dl, d.z / dl};
    const float sl = std::sqrt(d.z * d.z + d.x * d.x);
    const Vector3 side{d.z / sl, 0.0f, -d.x / sl};
    Vector3 up{d.y * side.z - d.z * side.y, d.z * side.x - d.x * side.z, d.x * side.y - d.y * side.x};
    const float ul = std::sqrt(up.x * up.x + up.y * up.y + up.z * up.z);
    return {road.GetPointAt(t), side, {up.x / ul, up.y / ul, up.z / ul}};
}

// Returns the number of vertices written; out must hold them all, as nothing here checks its size.
// A length of exactly 100 and a width of 4 give 199 rows of 20 vertices, 3980 in all.
uint32_t PlainRoad(MapRoad& road, const Map* map, MapRoad::Vertex* out)
{
    const float length = road.GetLength(), w = road.BuildWidth();
    uint32_t n = 0;
    auto write = [&](const PlainAcross& a, float s, float v, uint32_t color) {
        const float x = a.centre.x + a.side.x * s, z = a.centre.z + a.side.z * s;
        // The height comes from the terrain under each vertex and not from the path's own y, so
        // the strip follows the ground across its width. The lift of 0.05 then goes along up,
        // after the height has been read.
        const float h = Map::GetTerrainHeight(map, x, z);
        out[n++] = {{x + 0.05f * a.up.x, h + 0.05f * a.up.y, z + 0.05f * a.up.z},
                    {a.up.x, a.up.y, a.up.z},
                    color,
                    {s / w + 0.5f, v},
                    {a.side.x, a.side.y, a.side.z, -1.0f}};
    };
    for (uint32_t k = 0;; ++k) {
        // Rows start at 0.25 and are 0.5 long; for length 100 the last starts at 99.25 and ends at
        // 99.75, leaving a quarter unit free at both ends.
        const float g = 0.25f + 0.5f * float(k);
        if (!(g < length - 0.25f))
            break;
        const PlainAcross a = PlainAcrossAt(road, g / length), b = PlainAcrossAt(road, (g + 0.5f) / length);
        // Alpha grows with the distance from the start and stays full from EndSize on. With an
        // EndSize of 1, the first row at g = 0.25 gets 63. Both edges of a row share the value.
        const float fade = std::clamp(g / road.EndSize, 0.0f, 1.0f);
        const uint32_t color = Renderer::Instance()->PackColor(255, 255, 255, uint8_t(fade * 255.0f));
        for (uint32_t c = 0;; ++c) {
            // Columns run from edge to edge with both included: width 4 gives s from -2 to 2, nine
            // columns.
            const float s = -w / 2.0f + 0.5f * float(c);
            if (!(s <= w / 2.0f))
                break;
            write(a, s, g * road.Tiling, color);
            // The first vertex of a row and, below, its last are doubled. The repeats form
            // triangles without area that join the rows into one strip, and the row's count stays
            // even, so every row starts with the same winding.
            if (c == 0) {
                out[n] = out[n - 1];
                ++n;
            }
            write(b, s, (g + 0.5f) * road.Tiling, color);
        }
        out[n] = out[n - 1];
        ++n;
    }
    return n;
}

} // namespace

int main()
{
    // The factory has to be in place before the tree starts, so that the renderer is built on the
    // recording device.
    platform::gpu::SetRenderDeviceFactory(&RecordingRenderer::MakeDevice);
    Plugins* root = ProgramTree::Start();
    Game* game = Game::Instance();
    ScriptManager* scripts = ScriptManager::Instance();
    Renderer* renderer = Renderer::Instance();
    ImmediateRenderer* immediate = ImmediateRenderer::Instance();
    // Failure is the starting value, so a level, tree or material that never gets ready ends in
    // exit code 1 without any measurement.
    int status = 1;
    Scene5 scene;
    if (game && scripts && renderer && immediate && ProgramTree::StartScriptRan(root)) {
        scripts->RunNow("gGame.Load('testlevel')", nullptr);
        if (FramesUntil(root, 0.02, [&] { return game->GetState() == GS_GAME; }) && MakeMaterials(root, scene)) {
            for (int f = 0; f < 10; ++f)
                Frame(root, kStep);
            renderer->SetMask(int32_t(RendererTalvex::kMaskTransparent));
            Plain plain;
            // The first frame fills the meshes' caches; the plain side takes the same vertices.
            QuadFrame(scene);
            for (int k = 0; k < kCached; ++k)
                for (uint32_t v = 0; v < kQuadVertices; ++v) {
                    // The checked access throws if a cache holds fewer than 24 vertices, instead
                    // of copying from beyond its end.
                    const GroundVertex& cached = scene.caches[std::size_t(k)].vertices.at(v);
                    plain.cachedPositions[std::size_t(k) * kQuadVertices + v] = cached.position;
                    plain.cachedUvs[std::size_t(k) * kQuadVertices + v] = cached.uv;
                }
            const bool same = SameQuadWork(scene, plain, *renderer, *immediate);
            const Measured quads = QuadFrames(scene, plain, *renderer, *immediate);
            const long allocations = CountAllocations([&] {
                for (int f = 0; f < kFrames; ++f) {
                    RecordingRenderer::ClearDeviceLog();
                    QuadFrame(scene);
                }
            });
            // The plain frames give the baseline for the device's log. Both counts clear the log
            // inside the counted code and run the same number of frames, so they can be compared
            // directly.
            const long deviceAllocations = CountAllocations([&] {
                for (int f = 0; f < kFrames; ++f) {
                    RecordingRenderer::ClearDeviceLog();
                    PlainFrame(scene, plain, *renderer, *immediate);
                }
            });

            auto* road = dynamic_cast<MapRoad*>(Plugins::CreateByTypeKey("MapRoad"));
            Measured roads;
            bool sameRoad = false;
            if (road) {
                // Two straight legs of 60 and 40 units with a right-angled turn, so the strip is
                // also compared where the direction changes.
                road->SetPoints({{-30, 0, -30}, {30, 0, -30}, {30, 0, 10}});
                road->Width = 4.0f;
                road->Edit = true;
                const Map* map = Map::GetCurrentMap();
                std::vector<MapRoad::Vertex> built(MapRoadRenderer::kSharedVertices), written(MapRoadRenderer::kSharedVertices);
                const uint32_t count = road->WriteStrip(map, built.data(), MapRoadRenderer::kSharedVertices);
                sameRoad = count > 0 && count == PlainRoad(*road, map, written.data()) &&
                           std::memcmp(built.data(), written.data(), count * sizeof(MapRoad::Vertex)) == 0;
                for (int round = 0; round < kRounds; ++round)
                    for (int f = 0; f < kFrames; ++f) {
                        auto start = std::chrono::steady_clock::now();
                        road->WriteStrip(map, built.data(), MapRoadRenderer::kSharedVertices);
                        roads.engine = std::min(roads.engine, Seconds(start));
                        start = std::chrono::steady_clock::now();
                        PlainRoad(*road, map, written.data());
                        roads.plain = std::min(roads.plain, Seconds(start));
                    }
                std::printf("road of length %.1f and width 4: %u vertices; same vertices: %s\n",
                            double(road->GetLength()), count, sameRoad ? "yes" : "no");
                road->Delete();
            }
            std::printf("%d materials x %d quads and %d cached meshes: same draws: %s\n", kMaterials, kQuads, kCached,
                        same ? "yes" : "no");
            std::printf("(a) frame %.3f ms, plain loop %.3f ms\n", quads.engine * 1e3, quads.plain * 1e3);
            std::printf("(b) road %.3f ms, plain loop %.3f ms\n", roads.engine * 1e3, roads.plain * 1e3);
            std::printf("allocations in %d frames after the first: %ld (plain loop, the device's own: %ld)\n", kFrames,
                        allocations, deviceAllocations);
            const int quadStatus = ReportRatioGoal("(a) ground quads / plain loop", quads.engine / quads.plain, 1.5);
            const int roadStatus = ReportRatioGoal("(b) editing road / plain loop", roads.engine / roads.plain, 1.3);
            // Without a road both times stay at 1e30 and their ratio of 1 meets the goal, but
            // sameRoad is still false and fails the run. The results are joined with a bitwise or,
            // so any one failure gives a nonzero status.
            status = quadStatus | roadStatus | (allocations <= deviceAllocations ? 0 : 1) | (same && sameRoad ? 0 : 1);
        }
    }
    if (status != 0)
        std::printf("a goal was missed, a frame allocated, the work differed or the level did not reach play\n");
    ProgramTree::Stop(root);
    return status;
}
