// How a map actor burns: fire effects at the points of its burn path, spreading from point to
// point and through the heat grid shared by every actor, and its meshes darkening toward its
// burned material. Lighting from worker jobs is handed to the main thread, which alone touches
// the lit flags, the fire list, the effects and the heat cells.
#include "game/mapobjects/MapActor.h"

#include "engine/model/MeshResource.h"
#include "engine/resource/Path.h"
#include "engine/runtime/math/MathScalar.h"
#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/object/SValue.h"
#include "engine/runtime/threads/IThreadJob.h"
#include "engine/runtime/threads/JobManager.h"
#include "game/render/EffectEntity.h"
#include "game/render/QuorlMaterialInstance.h"
#include "game/world/Map.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

using namespace Tessaly;

// Hands one burn point of an actor it holds a reference to over to that actor.
class BurnPointTask : public IThreadJob {
public:
    BurnPointTask(MapActor* actor, int32_t index) : m_actor(actor), m_index(index) { m_actor->AddRef(); }
    ~BurnPointTask() override { m_actor->Release(); }
    void Execute() override { m_actor->HandBurnPoint(m_index); }

private:
    MapActor* m_actor;
    int32_t m_index;
};

namespace {

// The squared distance from p to the segment a-b.
float SegmentDistanceSquared(const Vector3& p, const Vector3& a, const Vector3& b)
{
    const Vector3 ab = b - a;
    const Vector3 ap = p - a;
    const float length = ab.x * ab.x + ab.y * ab.y + ab.z * ab.z;
    float t = length > 0.0f ? (ap.x * ab.x + ap.y * ab.y + ap.z * ab.z) / length : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const Vector3 d = ap - ab * t;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

// The master of a resource instance, or the node itself.
const PluginNode* MasterOf(const PluginNode* node)
{
    const auto* instance = dynamic_cast<const ResourceInstance*>(node);
    return instance ? instance->GetMaster() : node;
}

// The footprint is sampled at both ends of each side and evenly between them, at most a cell
// apart, so that every cell it reaches is sampled (a 1-unit actor reaches up to four cells): the
// steps between the samples of a side, -1 (no sample) for a side of no length (no footprint). A
// side longer than the grid is sampled as the grid's side: no cell lies beyond.
int FootprintSteps(float extent)
{
    if (!(extent > 0.0f))
        return -1;
    return int(std::ceil(std::min(extent, float(MapActor::kBurnGridSide))));
}

// Sample `index` of `steps` (at least 1) from `low` to `high`.
float FootprintSample(float low, float high, int index, int steps)
{
    return low + (high - low) * float(index) / float(steps);
}

// The heat (bits 0-6) changed by `delta`, the covered bit cleared.
void ChangeHeat(uint8_t& cell, int delta)
{
    cell = uint8_t(((cell & MapActor::kBurnHeatMask) + delta) & MapActor::kBurnHeatMask);
}

} // namespace

// ---- The heat grid -------------------------------------------------------------------------------

uint8_t* MapActor::BurnGrid()
{
    static uint8_t* grid = new uint8_t[kBurnCellCount]();  // kept until the process ends
    return grid;
}

void MapActor::ZeroBurnGrid()
{
    std::fill(BurnGrid(), BurnGrid() + kBurnCellCount, uint8_t(0));
}

uint8_t* MapActor::GetBurnCell(float x, float z)
{
    const Map* map = Map::GetCurrentMap();
    if (!map)
        return nullptr;
    const float row = std::trunc((map->Size.y + 1.0f) * 0.5f + z);
    const float column = std::trunc((map->Size.x + 1.0f) * 0.5f + x);
    if (!(row >= 0.0f && row < float(kBurnGridSide) && column >= 0.0f && column < float(kBurnGridSide)))
        return nullptr;
    return BurnGrid() + (int32_t(row) << 10) + int32_t(column);
}

// ---- Points ----------------------------------------------------------------------------------------

const std::vector<Vector3>* MapActor::BurnPoints() const
{
    const Path* path = dynamic_cast<const Path*>(BurnPath);
    if (!path)
        if (const auto* instance = dynamic_cast<const ResourceInstance*>(BurnPath))
            path = dynamic_cast<const Path*>(instance->GetMaster());
    return path ? &path->GetPoints() : nullptr;
}

void MapActor::GrowBurnLists(std::size_t count)
{
    if (m_litPoints.size() < count)
        m_litPoints.resize(count, false);
    if (m_fireEffects.size() < count)
        m_fireEffects.resize(count, nullptr);
}

Vector3 MapActor::LocalPoint(float x, float z) const
{
    Matrix4 inverse;
    GetWorldMatrix(inverse);
    inverse.Invert();
    Vector3 local;
    Matrix4::TransformPoint(inverse, {x, 0.0f, z}, local);
    return local;
}

Vector3 MapActor::WorldPoint(const Vector3& local) const
{
    Matrix4 world;
    GetWorldMatrix(world);
    Vector3 out;
    Matrix4::TransformPoint(world, local, out);
    return out;
}

int32_t MapActor::GetLitCount() const
{
    return int32_t(std::count(m_litPoints.begin(), m_litPoints.end(), true));
}

// ---- Lighting --------------------------------------------------------------------------------------

void MapActor::LightBurnPoint(int32_t index)
{
    const std::vector<Vector3>* points = BurnPoints();
    if (!Map::GetCurrentMap() || !points || index < 0 || std::size_t(index) >= points->size())
        return;
    GrowBurnLists(points->size());
    if (m_litPoints[std::size_t(index)])
        return;
    EffectEntity* fire = EffectEntity::Spawn(EffectEntity::FindTemplate(kFireTemplate), "Fire");
    if (!fire)
        return;
    const Vector3 position = WorldPoint((*points)[std::size_t(index)]);
    fire->SetPosition(position);
    fire->UpdateTransform();
    // TestBurn always reads false, so every fire's life is limited.
    fire->MaxLifeTime = (Math::Random01() + 1.0f) * kFireLife;
    fire->AddRef();
    m_fireEffects[std::size_t(index)] = fire;
    m_litPoints[std::size_t(index)] = true;
    if (uint8_t* cell = GetBurnCell(position.x, position.z))
        *cell = 0xFF;
}

void MapActor::HandBurnPoint(int32_t index)
{
    std::lock_guard<std::mutex> hold(m_burnLock);
    m_handedPoints.push_back(index);
}

void MapActor::LightHandedPoints()
{
    std::vector<int32_t> handed;
    {
        std::lock_guard<std::mutex> hold(m_burnLock);
        if (m_handedPoints.empty())
            return;
        handed.swap(m_handedPoints);
    }
    for (int32_t index : handed)
        LightBurnPoint(index);
}

void MapActor::_BurnClosestPoints(float x, float z, float radius)
{
    const std::vector<Vector3>* points = BurnPoints();
    if (!Map::GetCurrentMap() || !points)
        return;
    const Vector3 local = LocalPoint(x, z);
    JobManager* jobs = JobManager::Instance();
    for (std::size_t i = 0; i < points->size(); ++i) {
        const float dx = local.x - (*points)[i].x;
        const float dz = local.z - (*points)[i].z;
        if (dx * dx + dz * dz >= radius * radius)
            continue;
        if (!jobs || !jobs->AddJob(new BurnPointTask(this, int32_t(i))))
            HandBurnPoint(int32_t(i));
    }
}

void MapActor::LightPointNearSegment(const Vector3& from, const Vector3& to)
{
    const std::vector<Vector3>* points = BurnPoints();
    if (!points)
        return;
    int32_t best = -1;
    float bestDistance = FLT_MAX;
    for (std::size_t i = 0; i < points->size(); ++i) {
        const float d = SegmentDistanceSquared(WorldPoint((*points)[i]), from, to);
        if (d < bestDistance) {
            bestDistance = d;
            best = int32_t(i);
        }
    }
    if (best >= 0)
        LightBurnPoint(best);
}

void MapActor::SpreadFireFrom(float x, float z)
{
    const std::vector<Vector3>* points = BurnPoints();
    if (!Map::GetCurrentMap() || !points)
        return;
    const Vector3 local = LocalPoint(x, z);
    GrowBurnLists(points->size());
    // The nearest unlit point catches fire; with every point lit, the nearest one's fire decides
    // the heat below. (A burnt-out fire spreads from its own point, which is lit and nearest.)
    int32_t nearest = -1, nearestUnlit = -1;
    float nearestDistance = FLT_MAX, unlitDistance = FLT_MAX;
    for (std::size_t i = 0; i < points->size(); ++i) {
        const float dx = local.x - (*points)[i].x;
        const float dz = local.z - (*points)[i].z;
        const float d = dx * dx + dz * dz;
        if (d < nearestDistance) {
            nearestDistance = d;
            nearest = int32_t(i);
        }
        if (!m_litPoints[i] && d < unlitDistance) {
            unlitDistance = d;
            nearestUnlit = int32_t(i);
        }
    }
    const int32_t best = nearestUnlit >= 0 ? nearestUnlit : nearest;
    if (best == -1)
        return;
    if (!m_litPoints[std::size_t(best)])
        LightBurnPoint(best);
    uint8_t* cell = GetBurnCell(x, z);
    if (!cell)
        return;
    const int heat = *cell & kBurnHeatMask;
    if (m_fireEffects[std::size_t(best)] && heat < kBurnHot)
        ChangeHeat(*cell, 1);
    else if (!m_fireEffects[std::size_t(best)] && heat >= 2)
        ChangeHeat(*cell, -1);
}

// ---- The frame -------------------------------------------------------------------------------------

void MapActor::StopFires(float seconds)
{
    for (EffectEntity*& fire : m_fireEffects) {
        if (!fire)
            continue;
        fire->Stop(seconds);
        fire->Release();
        fire = nullptr;
    }
    m_litPoints.clear();
    m_fireEffects.clear();
    std::lock_guard<std::mutex> hold(m_burnLock);
    m_handedPoints.clear();
}

void MapActor::HeatFootprint(const std::vector<Vector3>* points)
{
    const int columns = FootprintSteps(BoundingBox[1].x - BoundingBox[0].x);
    const int rows = FootprintSteps(BoundingBox[1].z - BoundingBox[0].z);
    for (int row = 0; row <= rows; ++row) {
        const float z = FootprintSample(BoundingBox[0].z, BoundingBox[1].z, row, rows);
        const uint8_t* previous = nullptr;
        for (int column = 0; column <= columns; ++column) {
            const Vector3 w = WorldPoint({FootprintSample(BoundingBox[0].x, BoundingBox[1].x, column, columns), 0.0f, z});
            uint8_t* cell = GetBurnCell(w.x, w.z);
            // Samples less than a cell apart may meet one cell twice in a row: it counts once.
            if (!cell || cell == previous)
                continue;
            previous = cell;
            *cell |= kBurnCovered;
            if ((*cell & kBurnHeatMask) < kBurnHot)
                continue;
            if (!points) {
                BurnProgress = 1.0f + 0.05f * BurnProgress;
                break;
            }
            for (int dz = -2; dz <= 2; ++dz)
                for (int dx = -2; dx <= 2; ++dx)
                    if (uint8_t* near = GetBurnCell(w.x + float(dx), w.z + float(dz));
                        near && (*near & kBurnHeatMask) < kBurnHot)
                        *near = uint8_t(((*near & kBurnHeatMask) + 1) | kBurnCovered);
            _BurnClosestPoints(w.x, w.z, 1.5f);
        }
    }
}

void MapActor::CollectBurntOut(const std::vector<Vector3>& points)
{
    int32_t lit = 0;
    for (std::size_t i = 0; i < m_litPoints.size(); ++i) {
        if (m_litPoints[i])
            ++lit;
        EffectEntity* fire = m_fireEffects[i];
        if (!fire)
            continue;
        FullyBurnt = false;
        if (!fire->HasEnded() && !fire->IsDeleted())
            continue;
        SpreadFireFrom(fire->Pos.x, fire->Pos.z);
        fire->Release();
        m_fireEffects[i] = nullptr;
        m_litPoints[i] = true;
    }
    FullyBurnt = lit >= int32_t(3 * points.size() / 4);
}

void MapActor::UpdateBurning()
{
    if (!Map::GetCurrentMap())
        return;
    const std::vector<Vector3>* points = BurnPoints();
    if (!points && !BurnedMaterial) {
        if (!m_litPoints.empty()) {
            StopFires(kFireStop);
            FullyBurnt = false;
            BurnProgress = 0.0f;
        }
        return;
    }
    // Every point a job found is lit, as its job would have lit it, even once the actor is fully
    // burnt: a job may hand its point over after the frame that judged it so.
    LightHandedPoints();
    if (FullyBurnt) {
        if (BurnProgress > kBurntProgress)
            return;
        BurnProgress += 1.0f / 60.0f;
        if (BurnProgress > kBurntProgress)
            ApplyBurnedLook(2.0f);
    } else {
        if (points)
            GrowBurnLists(points->size());
        HeatFootprint(points);
        if (points)
            CollectBurntOut(*points);
        else
            FullyBurnt = BurnProgress > kBurntProgress;
    }
    if (!points) {
        ApplyBurnedLook(std::clamp(BurnProgress, 0.0f, 1.0f));
        return;
    }
    const int32_t lit = GetLitCount();
    if (lit > 0)
        ApplyBurnedLook(float(lit) / float(m_litPoints.size()));
}

void MapActor::ApplyBurnedLook(float factor)
{
    auto apply = [&](PluginNode* slot) {
        auto* mesh = dynamic_cast<MeshResourceInstance*>(slot);
        if (!mesh)
            return;
        MaterialInstance* instance = factor == 0.0f ? mesh->GetMaterialInstance() : mesh->MakeMaterialInstance();
        auto* material = dynamic_cast<QuorlMaterialInstance*>(instance);
        if (!material)
            return;
        if (factor == 0.0f) {
            if (material->BlendMaterial)
                material->SetBlendMaterialCB(SValue(static_cast<Scriptable*>(nullptr)), 0);
            material->Factor = 0.0f;
            return;
        }
        if (!BurnedMaterial)
            return;
        if (!material->BlendMaterial || MasterOf(material->BlendMaterial) != MasterOf(BurnedMaterial))
            material->SetBlendMaterialCB(SValue(static_cast<Scriptable*>(BurnedMaterial)), 0);
        material->Factor = factor + kBurnEase * (material->Factor - factor);
    };
    for (PluginNode* slot : Resource)
        apply(slot);
    for (PluginNode* slot : DestroyableMesh)
        apply(slot);
}
