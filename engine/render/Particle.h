// The engine's CPU particles. A Particle ("Particle", "ParticleBase") describes an emitter: how many
// particles it keeps, how often it emits, their speed, acceleration, life, size, spin and colours,
// and the randomisers applied at birth. A ParticleInstance ("ParticleInstance",
// "ParticleInstanceBase") on an entity owns the particle records, emits at its world position and
// moves, ages and colours the live particles once a frame (main thread), and draws one
// camera-facing quad per record into the particle manager's shared vertex ring.
// Randomness is the engine's generator (platform::Random15), which tests can seed.
#pragma once
#include "engine/render/RenderableEntityResourceInstance.h"
#include "engine/resource/EntityResource.h"
#include "engine/runtime/math/Vector.h"

#include <cstdint>
#include <vector>

namespace Tessaly {

// One particle, 44 bytes: age, size, spin (radians per second) and angle as half floats; world
// position; velocity and acceleration as packed directions with their lengths; colour and the
// colour offset drawn at birth as colour bytes.
struct ParticleRecord {
    uint16_t age;
    uint16_t size;
    uint16_t spin;
    uint16_t angle;
    Vector3 position;
    uint32_t velocity;
    float speed;
    uint32_t acceleration;
    float accelerationLength;
    uint32_t color;
    uint32_t colorOffset;
};
static_assert(sizeof(ParticleRecord) == 44);

class ParticleInstance;

class Particle : public EntityResource {
    TESSALY_CLASS(Particle)

public:
    static constexpr int32_t kMaxParticles = 8192;
    // How quads turn: toward the camera about the vertical with spin, toward the camera along the
    // velocity, across the velocity, or across OrientationVector.
    enum Orientation : uint32_t { FACE_CAMERA = 0, ALONG_VELOCITY = 1, ACROSS_VELOCITY = 2, FIXED = 3 };

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "ParticleBase"; }
    const char* GetInstanceTypeKey() const override { return "ParticleInstance"; }
    // A sphere of radius 1 around the owning entity's world position; `t` the entry parameter.
    bool IntersectSegment(const EntityResourceInstance* instance, const Vector3& start, const Vector3& end,
                          float* t) const override;

    // Keeps the count in 0..8192 and reloads the resource.
    void SetMaxParticlesCB(const SValue& value, int index);
    void SetMaterialCB(const SValue& value, int index);

    ResourceInstance* Material = nullptr;
    int32_t MaxParticles = 0;
    // Seconds per particle; 0: one burst, then the instance disables itself; below 0: every free
    // record refilled each frame.
    float EmitRate = 0.5f;
    uint32_t Orientation = FACE_CAMERA;
    Vector3 Speed{0.0f, 0.0f, 0.0f};
    Vector3 Acceleration{0.0f, 0.0f, 0.0f};
    // Shortest and longest life in seconds.
    Vector2 LifeTime{1.0f, 1.0f};
    // At birth and at the end of life.
    Vector2 Size{1.0f, 1.0f};
    // Degrees per second.
    float RotSpeed = 0.0f;
    Vector3 OrientationVector{0.0f, 0.0f, -1.0f};
    Vector4 StartColor{1.0f, 1.0f, 1.0f, 1.0f};
    Vector4 EndColor{1.0f, 1.0f, 1.0f, 1.0f};
    // Alpha multiplier at birth and at the end of life.
    Vector2 Alpha{1.0f, 1.0f};
    // Half the side of the cube around the emitter where particles are born.
    float CreationRadius = 0.0f;
    Vector3 SpeedRandom{0.0f, 0.0f, 0.0f};
    Vector3 AccelerationRandom{0.0f, 0.0f, 0.0f};
    Vector4 ColorRandom{0.0f, 0.0f, 0.0f, 0.0f};
    float RotSpeedRand = 0.0f;
    int32_t LightMask = 1;
    int32_t RenderMask = 1;
};

class ParticleInstance : public RenderableEntityResourceInstance {
    TESSALY_CLASS(ParticleInstance)

public:
    // The emission clock starts at a random 0..9.9 s so that emitters started together differ.
    ParticleInstance();
    ~ParticleInstance() override;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "ParticleInstanceBase"; }
    // Refuses a master that is not a particle; the resource instance's load waits for it.
    bool onLoad() override;
    // The records (at least one), all free.
    void onMasterLoaded() override;
    bool onUnload() override;
    bool onDelete() override;
    // The transformable step, then emission and the particles' motion for the frame's time.
    void Update() override;
    // Listed in the renderer's main render scene while attached, also before its entity enters
    // its scene; the in-scene flag says whether the entity is in it. Placed at once; it emits from
    // its first frame.
    void onAttach(Entity* entity) override;
    void onDetach(Entity* entity) override;
    // The owning entity's box through its world matrix.
    void UpdateWorldCorners() override;
    // One quad per record below the live count in the shared ring, drawn by the master's material.
    void Render() override;
    // The indexed draw of the live count's quads from this instance's first vertex.
    void RenderGeometry(int32_t index) override;

    Particle* GetParticle() const;
    // The records and their alive flags (1: live), for the tools and tests that look inside.
    std::vector<ParticleRecord>& Records() { return records_; }
    std::vector<uint8_t>& AliveFlags() { return alive_; }
    uint32_t GetLiveCount() const { return liveCount_; }
    uint32_t GetFirstVertex() const { return firstVertex_; }
    float GetEmitClock() const { return emitClock_; }
    void SetEmitClock(float seconds) { emitClock_ = seconds; }

    bool Enabled = true;

private:
    // How many particles the frame emits; spends the clock and takes the emitter's rotation.
    int EmissionCount(const Particle& particle, float dt, Matrix4& rotation);
    void Advance(const Particle& particle, ParticleRecord& record, float dt) const;
    void Kill(std::size_t index);
    void Emit(const Particle& particle, std::size_t index, const Matrix4& rotation);
    void WriteQuad(const Particle& particle, const ParticleRecord& record, const Vector3& camera, uint8_t* out) const;

    std::vector<ParticleRecord> records_;
    std::vector<uint8_t> alive_;
    uint32_t firstVertex_ = 0;
    uint32_t liveCount_ = 0;
    float emitClock_ = 0.0f;
};

} // namespace Tessaly
