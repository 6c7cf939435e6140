/*
 * Turns the path of a moving entity into fading ribbons. Once its master has loaded, an instance
 * sizes a ring of points from it; each update then ages the points and, while dropping is enabled,
 * either adds a point at the emitter or moves the newest one along with it. Rendering goes through
 * the master's material, which calls back for the geometry: three ribbons strung along the ring
 * from oldest to newest, coloured by the master from each point's remaining life. Updating and
 * drawing share the ring and its head, so both stop early while the ring is still empty.
 */
#include "game/render/QuorlTrails.h"

#include "engine/render/ImmediateRenderer.h"
#include "engine/render/Material.h"
#include "engine/render/Renderer.h"
#include "engine/resource/Entity.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/app/Profiler.h"
#include "engine/runtime/math/Matrix.h"
#include "game/render/ColorCurveText.h"

#include <algorithm>
#include <cmath>

using namespace Tessaly;

namespace {

constexpr int32_t kTrailTransformWorld = 0;
constexpr int32_t kTrailTriangleList = 3;
// A point is dropped once the emitter is further than this (squared) from the last drop.
constexpr float kDropDistanceSquared = 0.1f;
// The box starts inside out, so that the first point compared replaces both bounds.
constexpr float kEmptyBoxMin = 100000.0f;
constexpr float kEmptyBoxMax = -100000.0f;

// Takes one local axis from a row of the world matrix. Normalising first removes the entity's
// scale, so a scaled entity gets no wider ribbon: a Size.x of 2 gives vectors one unit long
// whatever the scale.
Vector3 UnitRow(const Matrix4& matrix, int row, float scale)
{
    Vector3 axis{matrix.m[row][0], matrix.m[row][1], matrix.m[row][2]};
    Vector3::Normalize(axis);
    return axis * scale;
}

float SquaredDistance(const Vector3& a, const Vector3& b)
{
    const Vector3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

float Distance(const Vector3& a, const Vector3& b)
{
    return std::sqrt(SquaredDistance(a, b));
}

void TrailVertex(ImmediateRenderer& immediate, const Vector3& p, const Vector4& color, float u, float v)
{
    immediate.ColorV(color);
    immediate.TexCoord(u, v);
    immediate.VertexV(p);
}

} // namespace

QuorlTrails::QuorlTrails()
{
    StartWhiteCurve(colorCurve_);
}

void QuorlTrails::RegisterMembers(const char* key)
{
    EntityResource::RegisterMembers(key);
    DeclareGroup(key, "Visual");
    Declare(key, "Material", Material, &QuorlTrails::SetMaterialCB);
    Declare(key, "MaxPoints", MaxPoints, &QuorlTrails::SetMaxPointsCB);
    Declare(key, "LifeTime", LifeTime);
    Declare(key, "MinEmitSpeed", MinEmitSpeed);
    Declare(key, "AnimSpeed", AnimSpeed);
    Declare(key, "Size", Size);
    DeclareGroup(key, "Colors");
    Declare(key, "StartColor", StartColor);
    Declare(key, "MidColor", MidColor);
    Declare(key, "EndColor", EndColor);
    Declare(key, "Colors", Colors, &QuorlTrails::IgnoreCB);
    Declare(key, "ColorsCurve", ColorsCurve, &QuorlTrails::SetColorsCurveCB);
    Declare(key, "Alpha", Alpha);
    DeclareGroup(key, "Render");
    Declare(key, "RenderMask", RenderMask);
}

void QuorlTrails::SetMaxPointsCB(const SValue& value, int)
{
    // Instances size their rings in onMasterLoaded, so a new count takes effect only through a
    // load. LifeTime is declared without a callback: a ring sized from it keeps its old size until
    // the next load.
    MaxPoints = std::clamp(value.ToInt(), -1, kMaxPoints);
    Reload();
}

void QuorlTrails::SetMaterialCB(const SValue& value, int index)
{
    ILoadable::SetInstance(this, &Material, Scriptable::FindAttribute(this, "Material"), index,
                           static_cast<PluginNode*>(value.GetObject()));
}

void QuorlTrails::SetColorsCurveCB(const SValue& value, int)
{
    SetCurveText(ColorsCurve, colorCurve_, value, *this);
}

bool QuorlTrails::onUnload()
{
    SetIdleTime(0.0f);
    return EntityResource::onUnload();
}

void QuorlTrails::GetBoundingBox(Vector3& min, Vector3& max) const
{
    min = {-0.1f, -0.1f, -0.1f};
    max = {0.1f, 0.1f, 0.1f};
}

int32_t QuorlTrails::RingSize() const
{
    if (MaxPoints >= 1)
        return MaxPoints;
    // Not-a-number and negative lives make one point; a huge one cannot overflow the count.
    if (!(LifeTime > 0.0f))
        return 1;
    // A life of 1.6 rounds to 2 seconds and gives 120 points. One of 0.4 rounds to 0, which the
    // clamp raises to a single point, too few for a ribbon; 100 gives 6000, cut to 3641.
    const float seconds = std::min(LifeTime, float(kMaxLifeTimePoints));
    return std::clamp(int32_t(std::lround(seconds)) * kPointsPerSecond, 1, kMaxLifeTimePoints);
}

Vector4 QuorlTrails::PointColor(float h)
{
    if (UsesCurve()) {
        Vector4 value = StartColor;
        // The curve is read by remaining life, not by age: its key at time 1 colours the fresh end
        // of the trail and the key at 0 the end that is dying.
        colorCurve_.Evaluate(std::clamp(h, 0.01f, 0.99f), value);
        return value;
    }
    // A fresh point has h near 1 and shows StartColor; it reaches EndColor as h falls to 0. The
    // weights always add up to 1: h = 0.5 gives 0.25 start, 0.5 middle and 0.25 end.
    const float g = 1.0f - h;
    return StartColor * (h * h) + MidColor * (2.0f * h * g) + EndColor * (g * g);
}

QuorlTrailsInstance::QuorlTrailsInstance()
{
    LightMask = 0;
}

QuorlTrailsInstance::~QuorlTrailsInstance()
{
    SetInRenderScene(false);
}

void QuorlTrailsInstance::RegisterMembers(const char* key)
{
    RenderableEntityResourceInstance::RegisterMembers(key);
    Declare(key, "Enabled", Enabled);
}

QuorlTrails* QuorlTrailsInstance::GetTrails() const
{
    return dynamic_cast<QuorlTrails*>(GetMaster());
}

bool QuorlTrailsInstance::onLoad()
{
    const QuorlTrails* trails = GetTrails();
    if (!trails) {
        TESSALY_LOG_ERROR_AT("QuorlTrailsInstance::onLoad(169)", "%s", "Invalid Master");
        return false;
    }
    return RenderableEntityResourceInstance::onLoad();
}

void QuorlTrailsInstance::onMasterLoaded()
{
    // The master is used unchecked because onLoad has already refused one of another type.
    points_.assign(std::size_t(GetTrails()->RingSize()), TrailPoint{});
    head_ = 0;
    ClearPoints();
}

bool QuorlTrailsInstance::onUnload()
{
    // lastPoint_ keeps its old index here. Update stops at an empty ring before using it, and
    // onMasterLoaded resets it through ClearPoints.
    points_ = {};
    head_ = 0;
    return RenderableEntityResourceInstance::onUnload();
}

bool QuorlTrailsInstance::onDelete()
{
    SetInRenderScene(false);
    return RenderableEntityResourceInstance::onDelete();
}

void QuorlTrailsInstance::SetEnabled(bool enabled)
{
    RenderableEntityResourceInstance::SetEnabled(enabled);
    SetInRenderScene(enabled);
}

void QuorlTrailsInstance::onDetach(Entity* entity)
{
    SetInRenderScene(false);
    // The points hold world positions, so keeping them would stretch a ribbon from the old place
    // to wherever the instance is attached next.
    if (GetTrails())
        ClearPoints();
    else
        TESSALY_LOG_ERROR_AT("QuorlTrailsInstance::onDetach(35)", "%s", "Invalid Master");
    RenderableEntityResourceInstance::onDetach(entity);
}

void QuorlTrailsInstance::ClearPoints()
{
    for (TrailPoint& point : points_)
        point.remaining = -1.0f;
    // A negative index makes the next enabled update drop a point at once, without the distance
    // test. The head need not move: with every point empty, the ring can start anywhere.
    lastPoint_ = -1;
}

uint32_t QuorlTrailsInstance::Push(const TrailPoint& point)
{
    // Needs a non-empty ring, which Update checks before it calls Drop. In a ring of 4 with the
    // head at 3, the point goes to index 3 and the head wraps to 0, now the oldest.
    const uint32_t written = head_;
    points_[written] = point;
    head_ = (head_ + 1) % uint32_t(points_.size());
    return written;
}

void QuorlTrailsInstance::GetBoundingBox(Vector3& min, Vector3& max) const
{
    min = {-reach_, -reach_, -reach_};
    max = {reach_, reach_, reach_};
}

void QuorlTrailsInstance::UpdateWorldCorners()
{
    const auto* entity = dynamic_cast<const Entity*>(GetOwner());
    if (!entity) {
        RenderableEntityResourceInstance::UpdateWorldCorners();
        return;
    }
    entity->GetCurrentWorldCorners(m_worldCorners);
}

void QuorlTrailsInstance::Update()
{
    TESSALY_PROFILE_SCOPE("QuorlTrailsInstance::Update");
    auto* owner = dynamic_cast<Entity*>(GetOwner());
    if (GetLoadingState() != LS_LOADED || !owner || points_.empty()) {
        RenderableEntityResourceInstance::Update();
        return;
    }
    owner->SetCalculateBoundingBox(true);
    QuorlTrails* trails = GetTrails();
    if (trails) {
        SortKey = trails->GetSerial();
        RenderMask = uint32_t(trails->RenderMask);
    }
    RenderableEntityResourceInstance::Update();
    if (!trails) {
        TESSALY_LOG_ERROR_AT("QuorlTrailsInstance::Update(229)", "%s", "Invalid Master");
        return;
    }
    const float dt = float(Resource::FrameSeconds());
    // When no time has passed, nothing is aged or dropped, even if the emitter has moved.
    if (dt == 0.0f)
        return;
    reach_ = 0.0f;
    const Vector3 emitter{m_worldMatrix.m[3][0], m_worldMatrix.m[3][1], m_worldMatrix.m[3][2]};
    // The distance counts from the place of the last drop, not from the newest point: that one
    // follows the emitter and would never be far enough away. The squared limit of 0.1 is about
    // 0.32 units.
    if (Enabled && (lastPoint_ < 0 || SquaredDistance(emitter, lastDrop_) > kDropDistanceSquared)) {
        Drop(*trails, emitter, dt);
        return;
    }
    // Reached only when no point was dropped. Drop ages the whole ring itself, so ageing after it
    // as well would count the frame twice.
    for (TrailPoint& point : points_)
        point.remaining -= dt;
    // The newest point follows the emitter so that the ribbon stays attached between drops. Its
    // index is valid here, since an enabled instance without a last point has just gone through
    // Drop.
    if (Enabled)
        points_[std::size_t(lastPoint_)].position = emitter;
}

void QuorlTrailsInstance::Drop(const QuorlTrails& trails, const Vector3& emitter, float dt)
{
    TrailPoint point;
    point.position = emitter;
    const float half = trails.Size.x * 0.5f;
    point.halfWidth[0] = UnitRow(m_worldMatrix, 2, half);
    point.halfWidth[1] = UnitRow(m_worldMatrix, 0, half);
    point.halfWidth[2] = UnitRow(m_worldMatrix, 1, half);
    point.remaining = trails.LifeTime;
    lastPoint_ = int32_t(Push(point));
    lastDrop_ = emitter;
    Vector3 low{kEmptyBoxMin, kEmptyBoxMin, kEmptyBoxMin};
    Vector3 high{kEmptyBoxMax, kEmptyBoxMax, kEmptyBoxMax};
    for (uint32_t i = 0; i < PointCount(); ++i) {
        TrailPoint& p = Point(i);
        low = {std::min(low.x, p.position.x), std::min(low.y, p.position.y), std::min(low.z, p.position.z)};
        high = {std::max(high.x, p.position.x), std::max(high.y, p.position.y), std::max(high.z, p.position.z)};
        // The point just pushed is aged too: with a LifeTime of 1 and a step of 0.02 it starts at
        // 0.98.
        p.remaining -= dt;
        if (p.remaining > 0.0f)
            reach_ = std::max(reach_, Distance(p.position, emitter));
    }
    pointsMin_ = low;
    pointsMax_ = high;
}

void QuorlTrailsInstance::Render()
{
    if (GetLoadingState() != LS_LOADED)
        return;
    const QuorlTrails* trails = GetTrails();
    if (!trails) {
        TESSALY_LOG_ERROR_AT("QuorlTrailsInstance::Render(70)", "%s", "Invalid Master");
        return;
    }
    Renderer* renderer = Renderer::Instance();
    auto* material = dynamic_cast<MaterialInstance*>(trails->Material);
    if (!renderer || !material)
        return;
    // Positions and half widths are already in world space, so the entity's own matrix must not be
    // applied again.
    renderer->SetTransform(kTrailTransformWorld, Matrix4::Identity);
    renderer->SetPrimitiveType(kTrailTriangleList);
    // The material binds its shaders and states, then calls RenderGeometry for the triangles.
    renderer->SetForceCullMode(SValue(0));
    material->Render(this, 0);
    // The forced mode is renderer state and would otherwise carry over to later draws. The early
    // returns above come before it is set, so none of them leaves it behind.
    renderer->SetForceCullMode(SValue(-1));
}

void QuorlTrailsInstance::RenderGeometry(int32_t)
{
    QuorlTrails* trails = GetTrails();
    ImmediateRenderer* immediate = ImmediateRenderer::Instance();
    // Ribbon reads Point(0), which divides by the ring size, so an empty ring has to stop here.
    if (!trails || !immediate || points_.empty())
        return;
    immediate->Begin(kTrailTriangleList);
    for (int axis = 0; axis < 3; ++axis)
        Ribbon(*trails, *immediate, axis);
    immediate->End();
}

void QuorlTrailsInstance::Ribbon(QuorlTrails& trails, ImmediateRenderer& immediate, int axis)
{
    const float k = 1.0f / trails.LifeTime;
    const TrailPoint* p0 = &Point(0);
    float t0 = 0.0f;
    for (uint32_t i = 1; i < PointCount(); ++i) {
        const TrailPoint* p1 = &Point(i);
        // A pair is drawn only while both ends live, which also skips slots never filled. If the
        // emitter rests longer than LifeTime, its newest point dies and the next movement starts a
        // separate ribbon instead of bridging the gap.
        if (p0->remaining > 0.0f && p1->remaining > 0.0f) {
            const Vector4 c0 = trails.PointColor(p0->remaining * k);
            const Vector4 c1 = trails.PointColor(p1->remaining * k);
            // The v coordinate is the length along the trail, so the texture does not stretch with
            // speed: live points 0.5 and then 0.7 apart get v of 0, 0.5 and 1.2.
            const float t1 = t0 + Distance(p1->position, p0->position);
            const Vector3& w0 = p0->halfWidth[axis];
            const Vector3& w1 = p1->halfWidth[axis];
            // Two triangles share the edge from p1 - w1 to p0 + w0. Their winding differs from
            // each other's, which does not matter because Render forces culling off.
            TrailVertex(immediate, p0->position - w0, c0, 0.0f, t0);
            TrailVertex(immediate, p0->position + w0, c0, 1.0f, t0);
            TrailVertex(immediate, p1->position - w1, c1, 0.0f, t1);
            TrailVertex(immediate, p1->position - w1, c1, 0.0f, t1);
            TrailVertex(immediate, p1->position + w1, c1, 1.0f, t1);
            TrailVertex(immediate, p0->position + w0, c0, 1.0f, t0);
            t0 = t1;
        }
        p0 = p1;
    }
}
