// Shader particle systems ("ShaderParticle", "ShaderParticleBase"): particle effects simulated in
// the vertex shader, every particle a quad whose position, size and colour follow in closed form
// from these settings, the instance's time and a random word per quad. The engine classes hold the
// settings and place the instances; the device back end (dx9/ShaderParticleDX) draws them.
//
// A ShaderParticleInstance ("ShaderParticleInstance", "ShaderParticleInstanceBase") is listed in
// the renderer's main render scene while its entity is in its scene. Its box, around the
// instance's position, holds every place a particle can reach in its life L = LifeTime x: on each
// axis CreationRange + (|Speed| + SpeedRandom) L + 0.5 (|Acceleration| + AccelerationRandom) L^2
// plus the larger of the two sizes.
#pragma once
#include "engine/render/RenderableEntityResourceInstance.h"
#include "engine/resource/EntityResource.h"
#include "engine/runtime/math/Vector.h"

namespace Tessaly {

class ShaderParticleInstance;

class ShaderParticle : public EntityResource {
    TESSALY_CLASS(ShaderParticle)

public:
    static constexpr int32_t kMaxParticles = 131072;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "ShaderParticleBase"; }
    const char* GetInstanceTypeKey() const override { return "ShaderParticleInstance"; }
    void GetBoundingBox(Vector3& min, Vector3& max) const override;
    // Draws the instance; nothing in the engine base.
    virtual void Render(ShaderParticleInstance* instance) { (void)instance; }

    // Keeps the count in 0..131072.
    void SetNumParticlesCB(const SValue& value, int index);
    void SetTextureCB(const SValue& value, int index);

    ResourceInstance* Texture = nullptr;
    int32_t NumParticles = 0;
    uint32_t BlendMode = 0;
    bool AlphaTest = false;
    bool ZWrite = false;
    bool BillboardY = false;
    Vector2 UVOffset{0.0f, 0.0f};
    Vector2 UVScale{1.0f, 1.0f};
    Vector3 Speed{0.0f, 0.0f, 0.0f};
    Vector3 Acceleration{0.0f, 0.0f, 0.0f};
    // x: particle life in seconds.
    Vector2 LifeTime{1.0f, 1.0f};
    // x: start size, y: end size (half extents of the quad).
    Vector2 Size{1.0f, 1.0f};
    float RotSpeed = 0.0f;
    Vector4 StartColor{1.0f, 1.0f, 1.0f, 1.0f};
    Vector4 EndColor{1.0f, 1.0f, 1.0f, 1.0f};
    Vector3 CreationRange{0.0f, 0.0f, 0.0f};
    Vector3 SpeedRandom{0.0f, 0.0f, 0.0f};
    Vector3 AccelerationRandom{0.0f, 0.0f, 0.0f};
    Vector4 ColorRandom{0.0f, 0.0f, 0.0f, 0.0f};
    float RotSpeedRand = 0.0f;
    int32_t LightMask = 1;
    int32_t RenderMask = 1;
};

class ShaderParticleInstance : public RenderableEntityResourceInstance {
    TESSALY_CLASS(ShaderParticleInstance)

public:
    // Leaves the render scene that still lists it.
    ~ShaderParticleInstance() override;

    const char* GetTypeName() const override { return "ShaderParticleInstanceBase"; }
    // Enabled: listed in the renderer's main render scene; disabled: taken out.
    void SetEnabled(bool enabled) override;
    // Listed in the renderer's main render scene (sorted by the master's serial number), in it
    // for good while the entity is in its scene; the transform computed at once, the time not
    // stepped.
    void onAttach(Entity* entity) override;
    // Out of its render scene.
    void onDetach(Entity* entity) override;
    bool onDelete() override;
    // When loaded, its master's Render with this instance.
    void Render() override;
    // The master issues the whole draw; nothing here.
    void RenderGeometry(int32_t index) override { (void)index; }
    ShaderParticle* GetParticle() const;
    // Seconds since the instance started; the engine base keeps none.
    virtual float GetTime() const { return 0.0f; }
};

} // namespace Tessaly
