// Lights: a Light ("Light") is the shared description in the resource file "Light"; a
// LightInstance ("LightInstance") is that light attached to an entity, listed with the light
// manager while attached. Each instance keeps the record the renderer reads (position, direction
// and spot cosine, colour and range, type), flickers by Perlin noise, and keeps six shadow cameras
// for its shadow maps and projected texture.
#pragma once
#include "engine/resource/EntityResource.h"
#include "engine/runtime/math/Vector.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Tessaly {

class Camera;
class LightInstance;

// What the renderer reads of one light. The first 48 bytes are the shader's three vectors; the type
// follows, then the back-pointer (at offset 56: pointers are 8 bytes here).
struct LightRecord {
    Vector3 position;
    float unused;
    Vector3 direction;
    float spotCosine;
    Vector3 color;
    float range;
    int32_t type;
    LightInstance* instance;
};
static_assert(offsetof(LightRecord, direction) == 16 && offsetof(LightRecord, color) == 32 &&
              offsetof(LightRecord, type) == 48);

class Light : public EntityResource {
    TESSALY_CLASS(Light)

public:
    enum Type : uint32_t { TYPE_DIRECTIONAL, TYPE_POINT, TYPE_SPOT, TYPE_POINT_FILL };
    static constexpr float kDirectionalExtent = 1000.0f;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "Light"; }
    const char* GetInstanceTypeKey() const override { return "LightInstance"; }
    // The cube of +-GetBoxExtent() around the light.
    void GetBoundingBox(Vector3& min, Vector3& max) const override;
    // The range an instance lights to (before noise): its own when not 0, else the light's.
    float RangeOf(float instanceRange) const { return instanceRange != 0.0f ? instanceRange : Range; }
    // The half size of the box around an instance with that range: RangeOf it, or 1000 for a
    // directional light.
    float GetBoxExtent(float instanceRange = 0.0f) const
    {
        return Type == TYPE_DIRECTIONAL ? kDirectionalExtent : RangeOf(instanceRange);
    }
    // The segment against the sphere of radius 1 around the instance's position; `t` gets the
    // nearer crossing. A segment of zero length never hits.
    bool IntersectSegment(const EntityResourceInstance* instance, const Vector3& start, const Vector3& end,
                          float* t) const override;

    void SetShadowTemplateCB(const SValue& value, int index);
    void SetProjectiveTextureCB(const SValue& value, int index);

    // A render texture as a shadow-map template: the object itself when its class is
    // "RenderTexture", the master of a texture instance whose master is one, else null.
    static Resource* AsShadowTemplate(PluginNode* object);

    uint32_t Type = TYPE_DIRECTIONAL;
    bool UpdateCamera = false;
    Vector3 Color{1.0f, 1.0f, 1.0f};
    float NoiseFreq = 0.0f;
    Vector3 ColorNoise{0.0f, 0.0f, 0.0f};
    float RangeNoise = 0.0f;
    ResourceInstance* ShadowTemplate = nullptr;
    ResourceInstance* ProjectiveTexture = nullptr;
    float Range = 20.0f;
    float SpotAngle = 45.0f;
    int32_t LightMask = 1;
    int32_t RenderMask = 4;
};

class LightInstance : public TransformableEntityResourceInstance {
    TESSALY_CLASS(LightInstance)

public:
    static constexpr int kShadowCameras = 6;

    // The record (zeroed, with its back-pointer) and the noise phase.
    LightInstance();
    // Deletes the shadow cameras and frees the record.
    ~LightInstance() override;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "LightInstance"; }
    // A real instance (not the class's prototype) makes its six shadow cameras here.
    void Start() override;
    // Active when the entity is in its scene; takes the light's shadow template and projected
    // texture when it has none of its own, then joins the light manager.
    void onAttach(Entity* entity) override;
    // Leaves the light manager, then inactive.
    void onDetach(Entity* entity) override;
    // The transform step (and the world box again when the box extent, from the light's Type and
    // Range and the instance's Range, changed since it was made); while active on an active entity, the record and (with a shadow map, a projected
    // texture or the light's UpdateCamera) the shadow cameras.
    void Update() override;
    // The cube of +-the light's box extent for this instance's range around it.
    void GetBoundingBox(Vector3& min, Vector3& max) const override;
    // The base's corners, then the world box around them that the light query tests.
    void UpdateWorldCorners() override;
    // Only stores the flag: it is the instance's active flag.
    void SetRendered(bool rendered) { SetEnabled(rendered); }

    void SetShadowmapCB(const SValue& value, int index);
    void SetProjectiveTextureCB(const SValue& value, int index);

    const Light* GetLight() const;
    const LightRecord& GetRecord() const { return *m_record; }
    LightRecord* GetRecordPointer() const { return m_record; }
    bool IsEnabledThisFrame() const { return m_enabledThisFrame.load(); }
    // Null for the prototype or without a registered camera class.
    Camera* GetShadowCamera(int index) const
    {
        return index >= 0 && index < kShadowCameras ? m_cameras[index] : nullptr;
    }
    float GetPhase() const { return m_phase; }
    // The owner entity's Active attribute (false without an entity).
    bool IsOwnerActive() const;
    // The axis-aligned box around the world corners, made with them.
    const Vector3& GetWorldMin() const { return m_worldMin; }
    const Vector3& GetWorldMax() const { return m_worldMax; }

    Vector3 Color{1.0f, 1.0f, 1.0f};
    float Range = 0.0f;
    ResourceInstance* Shadowmap = nullptr;
    ResourceInstance* ProjectiveTexture = nullptr;

private:
    void FillRecord(const Light& light);
    void UpdateShadowCameras(const Light& light);
    void MarkChanged();

    LightRecord* m_record = nullptr;
    std::atomic<bool> m_enabledThisFrame{false};
    Camera* m_cameras[kShadowCameras] = {};
    float m_phase = 0.0f;
    Vector3 m_worldMin{0.0f, 0.0f, 0.0f};
    Vector3 m_worldMax{0.0f, 0.0f, 0.0f};
    // The box extent the world corners were made with (negative before the first).
    float m_boxExtent = -1.0f;
};

} // namespace Tessaly
