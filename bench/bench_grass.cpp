// Terrain grass costs on the recording device: (a) BuildGrass of a 256 x 256 terrain (tiles of 16)
// at density 5, 1,638,400 records, against a plain loop doing the same work (the same generator pairs,
// a plain bilinear height and vertex normal over a copy of the heights, the records written per
// tile and the same instance buffers made); (b) one frame's grass draw over all 256 tiles against
// the same renderer calls made directly. Times are the thread's CPU time, the fastest of several
// runs. Prints both ratios, the draw's last; exits 1 above either goal.
#include "bench/ThreadSeconds.h"

#include "platform/Random15.h"
#include "engine/render/Material.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/Renderer.h"
#include "engine/resource/Camera.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "game/world/terrain/QuorlHeightmap.h"

#include "RatioGoal.h"
#include "RecordingRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

using namespace Tessaly;

namespace {

constexpr uint32_t kCells = 256;
constexpr uint32_t kTileSize = 16;
// Records per unit of length along each axis. A tile of 16 units thus has 16 * 5 = 80 records a
// side, or 6,400 in all.
constexpr int32_t kDensity = 5;
constexpr double kBuildGoal = 1.5;
constexpr double kDrawGoal = 1.3;

class BenchLevel : public ITerrainSource {
public:
    Vector2 GetTerrainSize() const override { return {float(kCells), float(kCells)}; }
    void SetTerrainSize(const Vector2&) override {}
    int32_t GetTerrainBlockSize() const override { return int32_t(kTileSize); }
    HeightmapMaterial* GetTerrainMaterial() const override { return nullptr; }
    int32_t GetGrassDensity() const override { return kDensity; }
    TerrainExtras GetTerrainExtras() const override { return extras; }
    // Returned by value on each call, so a change made here reaches the terrain only at its next
    // GetTerrainExtras call. It stays at its defaults through the timed builds, and main fills in
    // the grass fields before the draw.
    TerrainExtras extras;
};

// The fastest of `runs` timed calls.
double Fastest(int runs, const std::function<void()>& work)
{
    // Starts far above any real time, so the first run replaces it; with no runs at all 1e30 is
    // returned.
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const double start = ThreadSeconds();
        work();
        best = std::min(best, ThreadSeconds() - start);
    }
    return best;
}

// The plain loop of the build: the same records from a copy of the heights, one buffer a tile.
struct PlainGrass {
    std::vector<float> heights;
    std::vector<RenderBuffer*> buffers;

    // Bilinear height at a position measured from the terrain's centre. For x = -127.5, fx is 0.5,
    // so column 0 and tx = 0.5 average the two vertices on either side. Rows hold kCells + 1 = 257
    // heights, one more than there are cells.
    float Height(float x, float z) const
    {
        const float fx = x + float(kCells / 2), fz = z + float(kCells / 2);
        // Written as a negated range so that NaN also returns 0. Excluding 256 itself keeps the
        // cell at most 255, so c + 1 and the next row still exist.
        if (!(fx >= 0.0f && fx < float(kCells)) || !(fz >= 0.0f && fz < float(kCells)))
            return 0.0f;
        const auto c = uint32_t(fx), r = uint32_t(fz);
        const float tx = fx - float(c), tz = fz - float(r);
        const float* row0 = &heights[std::size_t(r) * (kCells + 1) + c];
        const float* row1 = row0 + kCells + 1;
        return (row0[0] * (1 - tx) + row0[1] * tx) * (1 - tz) + (row1[0] * (1 - tx) + row1[1] * tx) * tz;
    }
    // The vertical part of the normalised vertex normal (nx, 1, nz), taken at the cell's lower
    // corner without interpolation. Flat ground gives 1; a height difference of 1 along x alone
    // gives 1 / sqrt(2), about 0.71.
    float Up(float x, float z) const
    {
        // Floored before the range test, so -0.5 becomes -1 and is turned away; a plain conversion
        // to an integer would have cut it to 0 and accepted it.
        const float fx = std::floor(x + float(kCells / 2)), fz = std::floor(z + float(kCells / 2));
        if (fx < 0.0f || fz < 0.0f || fx >= float(kCells) || fz >= float(kCells))
            return 1.0f;
        const auto c = uint32_t(fx), r = uint32_t(fz);
        const auto at = [&](uint32_t cc, uint32_t rr) { return heights[std::size_t(rr) * (kCells + 1) + cc]; };
        // At column 0 the vertex stands in for its missing left neighbour, so the difference there
        // spans one cell instead of two. Rows do the same below.
        const float nx = at(c ? c - 1 : 0, r) - at(std::min(c + 1, kCells), r);
        const float nz = at(c, r ? r - 1 : 0) - at(c, std::min(r + 1, kCells));
        return 1.0f / std::sqrt(nx * nx + 1.0f + nz * nz);
    }
    // Destroys the buffers of the previous run first, so repeated timed runs do not pile them up
    // and each run pays for releasing one set.
    void Build()
    {
        for (RenderBuffer* buffer : buffers)
            buffer->Destroy();
        buffers.clear();
        const uint32_t perSide = uint32_t(kDensity) * kTileSize, tiles = kCells / kTileSize;
        const float spacing = 1.0f / float(kDensity);
        // One tile's worth of records, allocated once and overwritten for each tile.
        std::vector<GrassRecord> records(std::size_t(perSide) * perSide);
        for (uint32_t tileRow = 0; tileRow < tiles; ++tileRow)
            for (uint32_t tileColumn = 0; tileColumn < tiles; ++tileColumn) {
                GrassRecord* record = records.data();
                for (uint32_t i = 0; i < perSide; ++i)
                    for (uint32_t j = 0; j < perSide; ++j, ++record) {
                        // The remainder 0 to 99 becomes an offset from -1 to 0.98: 75 gives 25 *
                        // 0.02 = 0.5. The two draws are separate statements, which fixes their
                        // order as x first, then z.
                        const float dx = float(platform::Random15() % 100 - 50) * 0.02f;
                        const float dz = float(platform::Random15() % 100 - 50) * 0.02f;
                        // Column 7 of tile column 2 lands at 1.4 + 32 - 128 = -94.6 before the
                        // offset. On the outermost tiles the offset can carry a record past the
                        // border, where Height gives 0 and Up gives 1.
                        const float x = float(j) * spacing + float(tileColumn * kTileSize) - float(kCells / 2) + dx;
                        const float z = float(i) * spacing + float(tileRow * kTileSize) - float(kCells / 2) + dz;
                        *record = {x, Height(x, z), z, Up(x, z)};
                    }
                buffers.push_back(Renderer::Instance()->CreateInstanceBuffer(uint32_t(records.size()), 2,
                                                                             RenderBuffer::CF_KEEP_COPY, records.data()));
            }
    }
};

// Handed to Boot to extend the plugin tree. The types nest as main later needs them: the camera
// under the scene, materials and their instances under the material manager.
void AddScenes(Plugins* root)
{
    RegisterPlugin<SceneManager>(root);
    PluginNode* scene = RegisterPlugin<Scene>(root);
    RegisterPlugin<Camera>(scene);
    PluginNode* materials = RegisterPlugin<MaterialManager>(root);
    RegisterPlugin<Material>(materials);
    RegisterPlugin<MaterialInstance>(materials);
}

} // namespace

int main()
{
    Renderer* renderer = RecordingRenderer::Boot(&AddScenes);
    BenchLevel level;
    auto* terrain = new QuorlHeightmap(&level);
    terrain->Build();
    terrain->ExchangeLoadingState(LS_LOADED);
    renderer->ProcessNotifications(true);
    std::printf("grass records: %u tiles of %u\n", terrain->GetGrassBufferCount(),
                terrain->GetGrassBuffer(0) ? terrain->GetGrassBuffer(0)->GetCount() : 0u);

    // (a) The build against the plain loop.
    PlainGrass plain;
    // Copied once, outside the timing, so that both builds sample the same surface.
    plain.heights = terrain->CopyHeights();
    // Taken in turns, each with its device log emptied first.
    double build = 1e30, plainBuild = 1e30;
    for (int run = 0; run < 3; ++run) {
        RecordingRenderer::ClearDeviceLog();
        // Fastest(1, ...) just times a single call; the minimum over the three rounds is taken
        // here. ProcessNotifications runs inside both timed bodies, so its cost falls on both
        // sides of the ratio.
        build = std::min(build, Fastest(1, [&] {
            terrain->BuildGrass();
            renderer->ProcessNotifications(true);
        }));
        RecordingRenderer::ClearDeviceLog();
        plainBuild = std::min(plainBuild, Fastest(1, [&] {
            plain.Build();
            renderer->ProcessNotifications(true);
        }));
    }
    std::printf("BuildGrass: %.1f ms, plain loop: %.1f ms\n", build * 1e3, plainBuild * 1e3);

    // (b) A frame's grass draw over every tile, seen by a camera whose planes hold everything.
    auto* camera = dynamic_cast<Camera*>(Plugins::CreateByTypeKey("Camera"));
    // With a zero normal the plane expression is 1 at every point, so a tile's position cannot
    // change the outcome.
    for (Vector4& plane : camera->Planes)
        plane = {0.0f, 0.0f, 0.0f, 1.0f};
    SceneManager::Instance()->GetCurrentScene()->SetCamera(camera);
    auto* material = dynamic_cast<Material*>(MaterialManager::Instance()->GetOrCreate("Material", "bench"));
    auto* instance = dynamic_cast<MaterialInstance*>(material->CreateInstance());
    level.extras.grassEnabled = true;
    level.extras.grassMaterial = instance;
    level.extras.grassVisibility = 1e6f;
    // Culling needs the camera and the extras set above, and its result is copied over before the
    // first draw. Both happen once, so the timed loop holds only RenderGrass and the clearing of
    // the log.
    terrain->CullTilesForCamera();
    terrain->CopyPendingVisibility();
    const int kFrames = BenchShort::Count(1000, 10);
    const double draw = Fastest(9, [&] {
        for (int frame = 0; frame < kFrames; ++frame) {
            terrain->RenderGrass();
            RecordingRenderer::ClearDeviceLog();
        }
    });
    // One untimed frame on an empty log, so the number of draws printed is that of a single frame.
    RecordingRenderer::ClearDeviceLog();
    terrain->RenderGrass();
    std::printf("grass draw: %zu instanced draws a frame\n", RecordingRenderer::g_device->draws.size());
    const float size[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    const double direct = Fastest(9, [&] {
        for (int frame = 0; frame < kFrames; ++frame) {
            // State common to all tiles is set once a frame; the inner loop then changes only the
            // instance buffer on stream 1 and draws.
            renderer->SetTransform(0, Matrix4::Identity);
            material->SetMaterial(instance);
            renderer->SetShaderConstantF(0, QuorlHeightmap::kGrassSizeRegister, size, 1);
            renderer->SetVertexFormat(QuorlHeightmap::kGrassVertexFormat, QuorlHeightmap::kGrassInstanceKind, 0);
            renderer->SetVertexBuffer(terrain->GetGrassMeshVertexBuffer(), 0);
            renderer->SetIndexBuffer(terrain->GetGrassMeshIndexBuffer());
            renderer->SetPrimitiveType(3);
            for (uint32_t tile = 0; tile < terrain->GetGrassBufferCount(); ++tile) {
                RenderBuffer* buffer = terrain->GetGrassBuffer(tile);
                renderer->SetVertexBuffer(buffer, 1);
                renderer->DrawIndexedInstanced(buffer->GetCount(), QuorlHeightmap::kGrassIndices, 0, 0);
            }
            renderer->SetVertexBuffer(nullptr, 1);
            // Cleared every frame as in the loop above, which puts the same kind of cost on both
            // sides and keeps the log from growing over the run.
            RecordingRenderer::ClearDeviceLog();
        }
    });
    std::printf("grass draw: %.3f ms a frame, direct calls: %.3f ms a frame\n", draw * 1e3 / kFrames,
                direct * 1e3 / kFrames);
    const int buildResult = ReportRatioGoal("BuildGrass / plain loop", build / plainBuild, kBuildGoal);
    const int drawResult = ReportRatioGoal("grass draw / direct calls", draw / direct, kDrawGoal);
    // Both goals have been reported by now, so a miss on the first does not hide the second, and
    // either one makes the exit code nonzero.
    return buildResult | drawResult;
}
