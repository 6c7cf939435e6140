/*
 * Gathers the roads that updated since the last pass, draws them together and turns a road's curve
 * into a triangle strip. Update puts a road on a shared list with a reference; RenderMapRoads sets
 * the renderer's states, draws and releases the listed roads and puts the states back, while
 * ClearMapRoads releases them undrawn. WriteStrip samples the path by arc length and takes heights
 * from the terrain. A finished mesh is handed over through SetStaticMesh, and Update then watches
 * for its buffer to become ready.
 */
#include "game/world/MapRoad.h"

#include "engine/render/RenderBuffer.h"
#include "engine/render/Renderer.h"
#include "engine/resource/ILoadable.h"
#include "engine/resource/ResourceInstance.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/math/BoundingBox.h"
#include "engine/runtime/threads/CriticalSection.h"
#include "game/world/Map.h"
#include "game/world/MapRoadRenderer.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

using namespace Tessaly;

namespace {

// The renderer's code of a triangle strip.
constexpr int32_t kTriangleStrip = 4;
// The lift of the ribbon above the ground, along its normal.
constexpr float kLift = 0.05f;
// Rows are half a unit apart along the road, columns half a unit apart across it.
constexpr float kStep = 0.5f;

// Each entry owns one reference, and its road's listed_ is true while it is here; both change
// under the lock.
struct RoadList {
    ICriticalSection lock;
    std::vector<MapRoad*> roads;
};

RoadList& Listed()
{
    static RoadList list;
    return list;
}

struct ListHold {
    ListHold() { Listed().lock.Lock(); }
    ~ListHold() { Listed().lock.Unlock(); }
};

// A zero vector comes back as zero instead of dividing by zero.
Vector3 Normalised(const Vector3& v)
{
    float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length == 0.0f)
        length = 1.0f;
    return {v.x / length, v.y / length, v.z / length};
}

uint32_t WhiteWithAlpha(uint8_t alpha)
{
    if (const Renderer* renderer = Renderer::Instance())
        return renderer->PackColor(255, 255, 255, alpha);
    return uint32_t(alpha) << 24 | 0xFFFFFFu;
}

// The road's centre, side direction and normal at t: one path step serves a whole edge of a row.
struct Across {
    Vector3 centre, side, normal;
};

// The side is the direction turned a quarter in the ground plane, and the normal is direction
// cross side. For a road along +z, d = (0,0,1) gives side (1,0,0) and normal (0,1,0). A vertical
// direction has no horizontal side: side and normal are then both zero.
Across AcrossAt(MapRoad& road, float t)
{
    const Vector3 d = Normalised(road.GetDirectionAt(t));
    const Vector3 side = Normalised({d.z, 0.0f, -d.x});
    const Vector3 n = Normalised({d.y * side.z - d.z * side.y, d.z * side.x - d.x * side.z, d.x * side.y - d.y * side.x});
    return {road.GetPointAt(t), side, n};
}

// The vertex `s` across the road on that edge, lifted along the normal above the terrain of `map`.
void WriteVertex(const Map* map, const Across& across, float s, float u, float v, uint32_t color, MapRoad::Vertex& out)
{
    const Vector3& side = across.side;
    const Vector3& n = across.normal;
    const float x = across.centre.x + side.x * s;
    const float z = across.centre.z + side.z * s;
    // The height is the terrain's at the shifted point, not the path's own y, so each vertex
    // across the road follows the ground.
    const float h = Map::GetTerrainHeight(map, x, z);
    out.position[0] = x + kLift * n.x;
    out.position[1] = h + kLift * n.y;
    out.position[2] = z + kLift * n.z;
    out.normal[0] = n.x;
    out.normal[1] = n.y;
    out.normal[2] = n.z;
    out.color = color;
    out.uv[0] = u;
    out.uv[1] = v;
    out.tangent[0] = side.x;
    out.tangent[1] = side.y;
    out.tangent[2] = side.z;
    out.tangent[3] = -1.0f;
}

// The renderer's forced states of the road pass, put back by Restore.
struct PassStates {
    int32_t cullMode = -1;

    void Set(Renderer& renderer, const Map* map)
    {
        // Read before it is overridden below, since Restore puts this value back. Depth write and
        // depth bias are not saved: Restore gives them fixed values.
        cullMode = Scriptable::GetAttributeValue(&renderer, "ForceCullMode", 0).ToInt();
        renderer.SetVertexFormat(MapRoad::kVertexFormat, 0, 0);
        renderer.SetPrimitiveType(kTriangleStrip);
        renderer.SetForceCullMode(SValue(int32_t(0)));
        if (map)
            renderer.SetDepthBias(map->MapRoadBias, map->MapRoadBiasScale);
        renderer.SetForceDepthWrite(SValue(int32_t(0)));
    }
    void Restore(Renderer& renderer) const
    {
        renderer.SetForceCullMode(SValue(cullMode));
        renderer.SetForceDepthWrite(SValue(int32_t(-1)));
        renderer.SetDepthBias(0.0f, 0.0f);
    }
};

} // namespace

MapRoad::~MapRoad()
{
    ReleaseStaticMesh();
}

void MapRoad::RegisterMembers(const char* key)
{
    MapPath::RegisterMembers(key);
    Declare(key, "Width", Width);
    Declare(key, "Tiling", Tiling);
    Declare(key, "EndSize", EndSize);
    Declare(key, "Material", Material, &MapRoad::SetMaterialCB);
}

void MapRoad::SetMaterialCB(const SValue& value, int index)
{
    ILoadable::SetInstance(this, &Material, Scriptable::FindAttribute(this, "Material"), index,
                           static_cast<PluginNode*>(value.GetObject()));
}

void MapRoad::onCreated()
{
    SetBoundingBoxType(BOX_MANUAL);
    MapPath::onCreated();
}

void MapRoad::Update()
{
    MapPath::Update();
    // Asked again on each update until the buffer reports ready, then kept until ReleaseStaticMesh
    // resets it.
    if (!meshReady_)
        meshReady_ = staticBuffer_ && staticBuffer_->IsReady();
    ListHold hold;
    if (listed_)
        return;
    // Keeps the road alive until the pass or ClearMapRoads releases it, even if its scene lets go
    // of it first.
    AddRef();
    listed_ = true;
    Listed().roads.push_back(this);
}

void MapRoad::RenderMapRoads()
{
    MapRoadRenderer& roads = MapRoadRenderer::Get();
    roads.BeginPass();
    Renderer* renderer = Renderer::Instance();
    PassStates states;
    if (renderer)
        states.Set(*renderer, Map::GetCurrentMap());
    {
        ListHold hold;
        std::vector<MapRoad*>& listed = Listed().roads;
        for (MapRoad* road : listed) {
            roads.Draw(*road);
            // Cleared before Release, which may drop the last reference; the road must not be
            // touched afterwards.
            road->listed_ = false;
            road->Release();
        }
        listed.clear();
    }
    if (renderer)
        states.Restore(*renderer);
}

void MapRoad::ClearMapRoads()
{
    ListHold hold;
    std::vector<MapRoad*> released;
    // Swapped out first, so the shared list is already empty while the releases run.
    released.swap(Listed().roads);
    for (MapRoad* road : released) {
        road->listed_ = false;
        road->Release();
    }
}

std::size_t MapRoad::ListedCount()
{
    ListHold hold;
    return Listed().roads.size();
}

float MapRoad::BuildWidth() const
{
    return Width > 1.0f ? Width : 1.0f;
}

// Must count the columns exactly as WriteStrip's inner loop does, because the room check relies on
// it. Width 2 has columns at -1, -0.5, 0, 0.5 and 1: 2 * 5 + 2 = 12 vertices.
uint32_t MapRoad::RowVertices() const
{
    const float w = BuildWidth();
    uint32_t columns = 0;
    while (-w / 2.0f + kStep * float(columns) <= w / 2.0f)
        ++columns;
    return 2 * columns + 2;
}

uint32_t MapRoad::WriteStrip(const Map* map, Vertex* out, uint32_t capacity)
{
    const float length = GetLength();
    if (length < 0.5f)
        return 0;
    const float w = BuildWidth();
    const uint32_t row = RowVertices();
    uint32_t n = 0;
    for (uint32_t k = 0;; ++k) {
        // Rows start a quarter unit in and stop a quarter unit before the end: length 2 gives rows
        // at 0.25, 0.75 and 1.25. Computing g from k keeps rounding errors from adding up.
        const float g = 0.25f + kStep * float(k);
        if (!(g < length - 0.25f))
            break;
        // The whole row must fit before any of it is written.
        if (capacity - n < row) {
            if (n == 0 && !warnedTooWide_)
                TESSALY_LOG_WARNING("Road %s is too wide to build: a row of %u vertices, room for %u",
                                    GetName().c_str(), row, capacity);
            // Only a failing first row counts as too wide; running out of room later just shortens
            // the ribbon.
            warnedTooWide_ = warnedTooWide_ || n == 0;
            break;
        }
        const float t0 = g / length, t1 = (g + kStep) / length;
        // Measured in units of length rather than in t, so the texture keeps its scale on roads of
        // different lengths. One row's vB is the next row's vA, so no seam shows between them.
        const float vA = g * Tiling, vB = (g + kStep) * Tiling;
        // With EndSize 1 the first rows get alpha 63, 191 and then 255. An EndSize of 0 divides to
        // infinity, which clamps to full alpha.
        const float fade = std::clamp(g / EndSize, 0.0f, 1.0f);
        const uint32_t color = WhiteWithAlpha(uint8_t(fade * 255.0f));
        const Across a = AcrossAt(*this, t0), b = AcrossAt(*this, t1);
        for (uint32_t c = 0;; ++c) {
            const float s = -w / 2.0f + kStep * float(c);
            if (!(s <= w / 2.0f))
                break;
            const float u = s / w + 0.5f;
            WriteVertex(map, a, s, u, vA, color, out[n++]);
            // The first vertex is doubled here and the last one after the loop. The repeats make
            // triangles without area that join this row to the next in a single strip, and an even
            // number of vertices per row keeps the winding the same in each.
            if (c == 0) {
                out[n] = out[n - 1];
                ++n;
            }
            WriteVertex(map, b, s, u, vB, color, out[n++]);
        }
        out[n] = out[n - 1];
        ++n;
    }
    return n;
}

// Takes over `buffer`, which must not be the one already held, as that is destroyed first. The
// vertices are read here for the box and not kept.
void MapRoad::SetStaticMesh(RenderBuffer* buffer, uint32_t count, const Vertex* vertices)
{
    ReleaseStaticMesh();
    Vector3 min{0.0f, 0.0f, 0.0f}, max{0.0f, 0.0f, 0.0f};
    BoundingBox::FromStridedPoints(int(sizeof(Vertex)), int(count), vertices, min, max);
    BoundingBox::GetCorners(min, max, corners_);
    staticBuffer_ = buffer;
    staticCount_ = count;
}

void MapRoad::ReleaseStaticMesh()
{
    if (staticBuffer_)
        staticBuffer_->Destroy();
    staticBuffer_ = nullptr;
    staticCount_ = 0;
    meshReady_ = false;
}
