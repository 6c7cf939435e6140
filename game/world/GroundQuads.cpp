/*
 * Gathers textured ground rectangles during a frame and turns them into triangles laid over the
 * terrain. Add files a quad in a table keyed by material. Render walks that table in key order,
 * lets WriteDraped or a quad's cached vertices fill one shared scratch block, and sends the block
 * whenever the next quad might not fit. Quads stay queued until Clear, so the transparent and the
 * additive pass can each pick their batches from the same table. One spin flag guards the table,
 * and a thread that queues waits while Render draws.
 */
#include "game/world/GroundQuads.h"

#include "engine/physics/PhysicManager.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/Material.h"
#include "engine/render/Renderer.h"
#include "engine/runtime/threads/SpinLock.h"
#include "game/render/ParticleMaterial.h"
#include "game/render/RendererTalvex.h"
#include "game/session/TalvexApp.h"
#include "game/world/Map.h"

#include <cmath>
#include <map>
#include <memory>

using namespace Tessaly;

namespace {

constexpr int32_t kTriangleList = 3;
constexpr int32_t kWorldTransform = 0;
constexpr int32_t kCullNone = 0;
// Cells are one unit per this many units of the quad's side, and one more.
constexpr int32_t kCellsPerSide = 20;
// The downward ray of a flat quad: from just above its height to this depth, and how far above
// the terrain a hit must lie to count, and the quad's height above the hit.
constexpr float kRayStart = 0.1f;
// An absolute world height, the same for every quad, not a distance below the ray's start.
constexpr float kRayEnd = -100.0f;
constexpr int kRayGroup = 255;
constexpr int kRayMask = 129;
constexpr float kAboveTerrain = 0.1f;
constexpr float kAboveHit = 0.01f;
constexpr float kDepthBias = -0.00001f;
constexpr float kSlopeDepthBias = -0.001f;

struct BatchTable {
    SpinFlag flag;
    // Ordered by key, so Render draws batches of a lower priority first; see BatchKey.
    std::map<uint64_t, GroundQuads::Batch> batches;
};

// A function-local static is built once even when several threads arrive together, so the first
// Add may come from any thread.
BatchTable& Table()
{
    static BatchTable table;
    return table;
}

// Holds the flag for its scope, which also frees it on early returns such as the full batch in
// Add. A copy would release the flag twice, hence the deleted copies.
struct TableHold {
    TableHold() { Table().flag.Acquire(); }
    ~TableHold() { Table().flag.Release(); }
    TableHold(const TableHold&) = delete;
    TableHold& operator=(const TableHold&) = delete;
};

// The four vertex streams of one draw, in one block.
struct Scratch {
    // At 44 bytes a vertex the four streams take 704 KiB, too much for a stack frame, so the block
    // lives on the heap.
    Vector3 positions[GroundQuads::kScratchVertices];
    Vector2 uvs[GroundQuads::kScratchVertices];
    Vector2 extras[GroundQuads::kScratchVertices];
    Vector4 colors[GroundQuads::kScratchVertices];
};

std::unique_ptr<Scratch>& ScratchBlock()
{
    static std::unique_ptr<Scratch> scratch;
    return scratch;
}

class ScratchRelease : public TalvexApp::IAtExit {
public:
    void Run() override { GroundQuads::ReleaseScratch(); }
};

// Builds the block when there is none, also after ReleaseScratch, and then adds a release to the
// exit list again. Releasing an absent block does nothing.
Scratch& TakeScratch()
{
    std::unique_ptr<Scratch>& scratch = ScratchBlock();
    if (!scratch) {
        scratch = std::make_unique<Scratch>();
        if (TalvexApp* app = TalvexApp::Instance())
            app->AddAtExit(new ScratchRelease());
    }
    return *scratch;
}

Vector4 Times(const Vector4& a, const Vector4& b)
{
    return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
}

bool Finite(const Vector2& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

// The height every corner of a flat quad takes: 0.01 above what the ray from just above its
// height hits, when that lies more than 0.1 above the terrain under the quad's centre.
bool FlatHeight(const Map* map, const GroundQuad& quad, float& height)
{
    // Without a height or running physics the quad is draped. Example: height 5 casts from 5.1 at
    // the centre; over terrain at 2.95 a hit at 3.2 gives 3.21, while a hit at 3.0 is not above
    // 3.05 and the quad is draped. WriteDraped still adds the grid's lift to the result.
    PhysicManager* physics = PhysicManager::Instance();
    if (!quad.hasHeight || !physics || !physics->IsEnabled())
        return false;
    const float cx = (quad.min.x + quad.max.x) * 0.5f;
    const float cz = (quad.min.y + quad.max.y) * 0.5f;
    PhysicManager::RaycastResult hit;
    physics->RaycastClosest({cx, quad.height + kRayStart, cz}, {cx, kRayEnd, cz}, kRayGroup, kRayMask, &hit, nullptr);
    if (!hit.hit || !(hit.point.y > Map::GetTerrainHeight(map, cx, cz) + kAboveTerrain))
        return false;
    height = hit.point.y + kAboveHit;
    return true;
}

// Sends the first `count` vertices of the scratch as one triangle list.
void Send(const Scratch& s, uint32_t count)
{
    // DrawBatch calls this at its end even with nothing gathered, hence the test for zero. Quads
    // arrive whole, six vertices a cell, so no triangle is split between two sends.
    ImmediateRenderer* immediate = ImmediateRenderer::Instance();
    if (count == 0 || !immediate)
        return;
    immediate->Begin(kTriangleList);
    for (uint32_t i = 0; i < count; ++i) {
        immediate->ColorV(s.colors[i]);
        immediate->TexCoordSet(s.uvs[i].x, s.uvs[i].y, 0);
        immediate->TexCoordSet(s.extras[i].x, s.extras[i].y, 1);
        immediate->VertexV(s.positions[i]);
    }
    immediate->End();
}

// Puts one quad's vertices into the scratch at `at`: its cache's, or freshly draped ones (kept in
// an empty cache); colours times the quad's, the extra pair (extra, 0). Answers the count.
uint32_t FillQuad(Scratch& s, uint32_t at, const GroundQuad& quad, const GroundGrid& grid)
{
    uint32_t count = 0;
    // The cache is used as it stands: position, size, rotation and the flat-or-draped choice are
    // those of the draw that filled it, so its owner must empty it when they change.
    if (quad.holder && !quad.holder->vertices.empty()) {
        const std::vector<GroundVertex>& cached = quad.holder->vertices;
        count = uint32_t(cached.size());
        for (uint32_t i = 0; i < count; ++i) {
            s.positions[at + i] = cached[i].position;
            s.uvs[at + i] = cached[i].uv;
            s.colors[at + i] = cached[i].color;
        }
    } else {
        count = GroundQuads::WriteDraped(Map::GetCurrentMap(), quad, grid, s.positions + at, s.uvs + at, s.colors + at);
        // Copied before the tint below, so the cache keeps white vertices and a changing colour,
        // such as a fade, needs no new draping.
        if (quad.holder) {
            std::vector<GroundVertex>& cached = quad.holder->vertices;
            cached.resize(count);
            for (uint32_t i = 0; i < count; ++i)
                cached[i] = {s.positions[at + i], s.uvs[at + i], s.colors[at + i]};
        }
    }
    for (uint32_t i = at; i < at + count; ++i) {
        s.colors[i] = Times(s.colors[i], quad.color);
        s.extras[i] = {quad.extra, 0.0f};
    }
    return count;
}

void DrawBatch(Scratch& s, const GroundQuads::Batch& batch)
{
    uint32_t total = 0;
    for (const GroundQuad& quad : batch) {
        const GroundGrid grid = GroundGrid::Of(quad);
        const bool cached = quad.holder && !quad.holder->vertices.empty();
        const uint32_t needed = cached ? uint32_t(quad.holder->vertices.size()) : grid.CapacityCount();
        // A grid cut by GroundGrid::Of has at most 20 cells a side, so it needs at most 20 * 20 *
        // 6 = 2400 vertices and stays under this limit.
        if (needed >= GroundQuads::kScratchVertices)
            continue;
        if (total + needed >= GroundQuads::kScratchVertices) {
            Send(s, total);
            total = 0;
        }
        // Advances by the vertices written, not by the room reserved. A 20 by 20 quad reserves 726
        // but writes 600, so 27 of them fit before the block is sent.
        total += FillQuad(s, total, quad, grid);
    }
    Send(s, total);
}

// Loads the material when needed and sets it up for the pass; false when it declines or when its
// blend mode belongs to the other pass (2 and 3 draw only in "Additive", the rest only in
// "Transparent").
bool SetUpBatch(Material& material, Renderer& renderer)
{
    if (material.GetLoadingState() == LS_NONE)
        material.Load();
    material.SetIdleTime(0.0f);
    if (!material.SetMaterial(nullptr))
        return false;
    // Odd and even cells in WriteDraped wind in opposite directions; with culling on, one kind
    // would vanish.
    renderer.SetCullMode(kCullNone);
    // Read after SetMaterial, so that the mode tested is the one in force once the material is set
    // up.
    const bool additive = renderer.BlendMode == 2 || renderer.BlendMode == 3;
    const uint32_t mask = RendererTalvex::RenderMask();
    return (mask & (additive ? RendererTalvex::kMaskAdditive : RendererTalvex::kMaskTransparent)) != 0;
}

} // namespace

// The y of the corners is the world's z. Example: x from -3.4 to 18.2 gives x0 = -4, width 23 and
// step 2, so 12 columns whose last ends at 20, past the rectangle.
GroundGrid GroundGrid::Of(const GroundQuad& quad)
{
    GroundGrid grid;
    grid.x0 = int32_t(std::floor(quad.min.x));
    grid.z0 = int32_t(std::floor(quad.min.y));
    grid.width = int32_t(std::ceil(quad.max.x)) - grid.x0;
    grid.depth = int32_t(std::ceil(quad.max.y)) - grid.z0;
    grid.sx = grid.width / kCellsPerSide + 1;
    grid.sz = grid.depth / kCellsPerSide + 1;
    return grid;
}

uint32_t GroundGrid::CapacityCount() const
{
    // The added one covers a last partial cell. When the step divides the side evenly it is spare:
    // 20 units at step 2 make 10 columns but count as 11.
    return uint32_t(depth / sz + 1) * uint32_t(width / sx + 1) * 6u;
}

uint64_t GroundQuads::BatchKey(const Material& material)
{
    uint64_t high = 0;
    // The offset makes signed priorities sort correctly as unsigned: -1 becomes 2147483646 and 0
    // becomes 2147483647. Adding in 64 bits avoids signed overflow.
    if (const auto* particle = dynamic_cast<const ParticleMaterial*>(&material))
        high = uint32_t(int64_t(particle->Priority) + 2147483647);
    return high << 32 | material.GetSerial();
}

bool GroundQuads::Add(uint32_t materialId, const GroundQuad& quad)
{
    // A rectangle of no extent would divide by zero in its texture coordinates.
    if (!Finite(quad.min) || !Finite(quad.max) || !(quad.max.x > quad.min.x) || !(quad.max.y > quad.min.y))
        return false;
    // The lookup is done before the flag is taken, which keeps the time other threads spin short.
    MaterialManager* materials = MaterialManager::Instance();
    const auto* material = dynamic_cast<const Material*>(materials ? materials->FindById(materialId) : nullptr);
    if (!material)
        return false;
    const uint64_t key = BatchKey(*material);
    TableHold hold;
    Batch& batch = Table().batches[key];
    if (batch.size() >= kBatchQuads)
        return false;
    // Room for the full batch is taken once and survives Clear, so later pushes allocate nothing
    // under the flag.
    if (batch.capacity() < kBatchQuads)
        batch.reserve(kBatchQuads);
    batch.push_back(quad);
    return true;
}

void GroundQuads::Render()
{
    Scratch& scratch = TakeScratch();
    Renderer* renderer = Renderer::Instance();
    MaterialManager* materials = MaterialManager::Instance();
    if (!renderer || !materials)
        return;
    renderer->SetDepthBias(kDepthBias, kSlopeDepthBias);
    renderer->SetTransform(kWorldTransform, Matrix4::Identity);
    {
        // Held through the drawing, so ForgetHolder cannot return while a cache is still being
        // read or filled here.
        TableHold hold;
        for (const auto& [key, batch] : Table().batches) {
            if (batch.empty())
                continue;
            // The cast keeps the low word, the material id. The lookup is repeated because the
            // material may have gone since the quad was queued.
            auto* material = dynamic_cast<Material*>(materials->FindById(uint32_t(key)));
            if (material && SetUpBatch(*material, *renderer))
                DrawBatch(scratch, batch);
        }
    }
    renderer->SetDepthBias(0.0f, 0.0f);
}

void GroundQuads::Clear()
{
    TableHold hold;
    for (auto& entry : Table().batches)
        entry.second.clear();
}

// Must run before the cache is destroyed. The quad stays queued and is draped afresh at each draw.
void GroundQuads::ForgetHolder(const GroundMeshCache* holder)
{
    if (!holder)
        return;
    TableHold hold;
    for (auto& entry : Table().batches)
        for (GroundQuad& quad : entry.second)
            if (quad.holder == holder)
                quad.holder = nullptr;
}

// The copied quads keep their holder pointers, which a later ForgetHolder does not reach.
std::vector<std::pair<uint64_t, GroundQuads::Batch>> GroundQuads::Batches()
{
    TableHold hold;
    return {Table().batches.begin(), Table().batches.end()};
}

// The arrays need room for grid.CapacityCount() vertices; nothing is checked here.
uint32_t GroundQuads::WriteDraped(const Map* map, const GroundQuad& quad, const GroundGrid& grid, Vector3* positions,
                                  Vector2* uvs, Vector4* colors)
{
    float flat = 0.0f;
    const bool isFlat = FlatHeight(map, quad, flat);
    const float lift = grid.Lift();
    const float c = std::cos(quad.rotation), s = std::sin(quad.rotation);
    const float spanX = quad.max.x - quad.min.x, spanZ = quad.max.y - quad.min.y;
    uint32_t n = 0;
    auto emit = [&](int32_t x, int32_t z) {
        const float fx = float(x), fz = float(z);
        const float h = isFlat ? flat : Map::GetTerrainHeight(map, fx, fz);
        positions[n] = {fx, h + lift, fz};
        // Measured from the rectangle, not the grid, so outer vertices can leave 0..1: with x from
        // 2.5 to 7.5 and no rotation, the vertex at 2 gets -0.1. The rotation turns the texture
        // about its centre; the geometry stays aligned to the axes.
        const float u = (fx - quad.min.x) / spanX - 0.5f;
        const float v = (fz - quad.min.y) / spanZ - 0.5f;
        uvs[n] = {c * u + s * v + 0.5f, c * v - s * u + 0.5f};
        colors[n] = {1.0f, 1.0f, 1.0f, 1.0f};
        ++n;
    };
    for (int32_t z = grid.z0; z < grid.z0 + grid.depth; z += grid.sz) {
        for (int32_t x = grid.x0; x < grid.x0 + grid.width; x += grid.sx) {
            const int32_t x1 = x + grid.sx, z1 = z + grid.sz;
            // The diagonals alternate like a checkerboard.
            if (((x + z) & 1) != 0) {
                // The parity is that of world coordinates, so with both steps even all cells of a
                // quad share one diagonal.
                emit(x, z), emit(x, z1), emit(x1, z);
                emit(x, z1), emit(x1, z1), emit(x1, z);
            } else {
                emit(x, z), emit(x1, z), emit(x1, z1);
                emit(x, z), emit(x1, z1), emit(x, z1);
            }
        }
    }
    return n;
}

bool GroundQuads::HasScratch()
{
    return ScratchBlock() != nullptr;
}

void GroundQuads::ReleaseScratch()
{
    ScratchBlock().reset();
}
