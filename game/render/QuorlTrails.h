// Trails: fading ribbons behind moving objects (sword swings, projectiles, fast characters). A
// QuorlTrails ("QuorlTrails") describes a trail: its ring size, the life of a point, its width,
// its colours (three colours blended by age, or a colour curve) and its material. A
// QuorlTrailsInstance on an entity drops a point into a ring each time the entity has moved far
// enough, ages the points once a frame (main thread) and draws the live ones as three crossed
// ribbons of immediate-mode triangles through the master's material.
#pragma once
#include "engine/render/RenderableEntityResourceInstance.h"
#include "engine/resource/EntityResource.h"
#include "engine/resource/ValueCurve.h"
#include "engine/runtime/math/Vector.h"
#include "engine/runtime/text/EngineString.h"

#include <cstdint>
#include <vector>

namespace Tessaly {
class ImmediateRenderer;
} // namespace Tessaly

class QuorlTrails : public Tessaly::EntityResource {
    TESSALY_CLASS(QuorlTrails)

public:
    static constexpr int32_t kMaxPoints = 512;
    // Points dropped per second of "LifeTime" when "MaxPoints" is below 1.
    static constexpr int32_t kPointsPerSecond = 60;
    // The largest ring made from "LifeTime": the most points whose three ribbons (18 vertices a
    // pair of points) fit one immediate-renderer batch, so that a long life in a resource file
    // neither drops triangles nor asks for an outsized ring.
    static constexpr int32_t kMaxLifeTimePoints = 3641;

    // The colour curve: two white keys at times 0 and 1.
    QuorlTrails();
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "QuorlTrails"; }
    const char* GetInstanceTypeKey() const override { return "QuorlTrailsInstance"; }
    // Resets the idle time, then unloads.
    bool onUnload() override;
    // The cube of +-0.1 around the emitter.
    void GetBoundingBox(Tessaly::Vector3& min, Tessaly::Vector3& max) const override;

    // Keeps the count in -1..512 and reloads.
    void SetMaxPointsCB(const Tessaly::SValue& value, int index);
    void SetMaterialCB(const Tessaly::SValue& value, int index);
    // Writes to "Colors" are ignored: the curve is set through "ColorsCurve".
    void IgnoreCB(const Tessaly::SValue&, int) {}
    // Stores and parses the text; an object without a name keeps no text.
    void SetColorsCurveCB(const Tessaly::SValue& value, int index);

    // The ring size of an instance: "MaxPoints", or "LifeTime" rounded times 60 (at most
    // kMaxLifeTimePoints) when below 1; at least 1.
    int32_t RingSize() const;
    // The colour of a point at h (remaining life over "LifeTime"): the curve at h kept in
    // 0.01..0.99 when it has three keys or more, else StartColor h^2 + MidColor 2h(1-h) +
    // EndColor (1-h)^2.
    Tessaly::Vector4 PointColor(float h);
    bool UsesCurve() const { return colorCurve_.KeyCount() > 2; }
    Tessaly::ValueCurve& GetColorCurve() { return colorCurve_; }

    Tessaly::ResourceInstance* Material = nullptr;
    int32_t MaxPoints = 128;
    // Seconds a point lives.
    float LifeTime = 1.0f;
    // Stored, not used by the trail.
    float MinEmitSpeed = 0.0f;
    float AnimSpeed = 0.0f;
    // x: the ribbon width; y stored, not used.
    Tessaly::Vector2 Size{1.0f, 1.0f};
    Tessaly::Vector4 StartColor{1.0f, 1.0f, 1.0f, 1.0f};
    Tessaly::Vector4 MidColor{1.0f, 1.0f, 1.0f, 1.0f};
    Tessaly::Vector4 EndColor{1.0f, 1.0f, 1.0f, 1.0f};
    Tessaly::Vector4 Colors{1.0f, 1.0f, 1.0f, 1.0f};
    EngineString ColorsCurve;
    // Stored, not used by the trail.
    Tessaly::Vector2 Alpha{1.0f, 1.0f};
    // Copied to the instances.
    int32_t RenderMask = 1;

private:
    Tessaly::ValueCurve colorCurve_;
};

// One point of a trail: where it was dropped, the emitter's local z, x and y axes then, each scaled
// to half the ribbon width, and its remaining life (alive above 0; -1 marks an empty point).
struct TrailPoint {
    Tessaly::Vector3 position;
    Tessaly::Vector3 halfWidth[3];
    float remaining;
};
static_assert(sizeof(TrailPoint) == 52);

class QuorlTrailsInstance : public Tessaly::RenderableEntityResourceInstance {
    TESSALY_CLASS(QuorlTrailsInstance)

public:
    // Drawn in render mask 1, lit by no light.
    QuorlTrailsInstance();
    ~QuorlTrailsInstance() override;
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "QuorlTrailsInstance"; }
    // Refuses a master that is not a QuorlTrails; the resource instance's load waits for it.
    bool onLoad() override;
    // A ring of RingSize() empty points.
    void onMasterLoaded() override;
    bool onUnload() override;
    bool onDelete() override;
    // The owner's box and the masks, the transformable step, then the points dropped and aged.
    void Update() override;
    // Switched on, the instance is listed in the renderer's main render scene; off, it leaves it.
    void SetEnabled(bool enabled) override;
    // Out of the render scene; every point emptied at once.
    void onDetach(Tessaly::Entity* entity) override;
    // The cube of +-reach around the emitter.
    void GetBoundingBox(Tessaly::Vector3& min, Tessaly::Vector3& max) const override;
    // The owning entity's world corners, whose box holds the reach: the trail is culled with it.
    void UpdateWorldCorners() override;
    // Through the master's material without culling; nothing without a material.
    void Render() override;
    // The three ribbons as one immediate triangle list.
    void RenderGeometry(int32_t index) override;

    QuorlTrails* GetTrails() const;
    uint32_t PointCount() const { return uint32_t(points_.size()); }
    // Point i of the ring, 0 the oldest.
    TrailPoint& Point(uint32_t i) { return points_[(head_ + i) % points_.size()]; }
    int32_t GetLastPoint() const { return lastPoint_; }
    float GetReach() const { return reach_; }
    // The world box of the points in the last dropping update.
    const Tessaly::Vector3& GetPointsMin() const { return pointsMin_; }
    const Tessaly::Vector3& GetPointsMax() const { return pointsMax_; }

    // Whether new points are dropped.
    bool Enabled = true;

private:
    // Every point empty, no last point.
    void ClearPoints();
    // Writes at the head and advances it; answers the index written.
    uint32_t Push(const TrailPoint& point);
    void Drop(const QuorlTrails& trails, const Tessaly::Vector3& emitter, float dt);
    void Ribbon(QuorlTrails& trails, Tessaly::ImmediateRenderer& immediate, int axis);

    std::vector<TrailPoint> points_;
    // The oldest point, next to be overwritten.
    uint32_t head_ = 0;
    int32_t lastPoint_ = -1;
    Tessaly::Vector3 lastDrop_{0.0f, 0.0f, 0.0f};
    // The largest distance of a live point from the emitter in the last dropping update.
    float reach_ = 0.0f;
    Tessaly::Vector3 pointsMin_{0.0f, 0.0f, 0.0f};
    Tessaly::Vector3 pointsMax_{0.0f, 0.0f, 0.0f};
};
