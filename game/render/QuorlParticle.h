// The game's CPU particles. A QuorlParticle ("QuorlParticle") describes an emitter: its rate, box,
// life, initial motion, colours (a three-point gradient or a colour curve), randomisers, noise,
// dynamics, path pull, collisions and an optional effect spawned per particle. A
// QuorlParticleInstance on an entity emits, moves and ages its particles once a frame (main thread)
// and draws them as quads written into the game renderer's dynamic vertex ring, one indexed draw
// through the particle manager's quad index buffer and the master's material.
// Randomness is the engine's generator (platform::Random15), which tests seed.
#pragma once
#include "engine/render/RenderableEntityResourceInstance.h"
#include "engine/resource/EntityResource.h"
#include "engine/resource/ValueCurve.h"
#include "engine/runtime/math/Vector.h"
#include "engine/runtime/text/EngineString.h"

#include <cstdint>
#include <vector>

class EffectEntity;
namespace Tessaly {
class Path;
class Renderer;
} // namespace Tessaly

// One particle. Life and remaining life are 32-bit floats (a half's step above 32 s is coarser
// than a frame); the other motion fields are half floats. Colours are four bytes, 254 meaning 1.
struct QuorlParticleRecord {
    Tessaly::Vector3 position;
    uint16_t velocity[3];
    uint16_t acceleration[3];
    uint16_t noise[3];
    uint16_t noiseTarget[3];
    float life;
    float remaining;
    uint16_t size;
    // Radians per second.
    uint16_t spin;
    uint16_t sizeOffset;
    // Radians.
    uint16_t angle;
    uint32_t color;
    // The colour offset drawn at birth, packed as a colour.
    uint32_t colorOffset;
};

class QuorlParticle : public Tessaly::EntityResource {
    TESSALY_CLASS(QuorlParticle)

public:
    static constexpr int32_t kMaxParticles = 2048;
    // The largest colour sample table: the curve's count is one byte.
    static constexpr int32_t kMaxColorSamples = 255;
    static constexpr int kPathCount = 4;
    // Where particles are born: in the box (1 also on the terrain, 2 on the water), or at the emitter.
    enum EmitterType : uint32_t { EMIT_BOX = 0, EMIT_TERRAIN = 1, EMIT_WATER = 2 };
    // Quads face the camera, lie along the velocity, face the velocity, or face OrientationVector.
    enum Orientation : uint32_t { FACE_CAMERA = 0, ALONG_VELOCITY = 1, FACE_VELOCITY = 2, FIXED = 3 };

    QuorlParticle();
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "QuorlParticle"; }
    const char* GetInstanceTypeKey() const override { return "QuorlParticleInstance"; }
    // Drops a colour curve of two keys or fewer, then loads as every resource does.
    bool onLoad() override;
    // A cube around the emitter holding every place a particle reaches in the longest life.
    void GetBoundingBox(Tessaly::Vector3& min, Tessaly::Vector3& max) const override;
    // The box test, then each live particle as a sphere of its size; `t` the nearest entry.
    bool IntersectSegment(const Tessaly::EntityResourceInstance* instance, const Tessaly::Vector3& start,
                          const Tessaly::Vector3& end, float* t) const override;

    // Keeps the count in 0..2048 and reloads.
    void SetMaxParticlesCB(const Tessaly::SValue& value, int index);
    void SetMaterialCB(const Tessaly::SValue& value, int index);
    void SetMeshEffectCB(const Tessaly::SValue& value, int index);
    void SetPathCB(const Tessaly::SValue& value, int index);
    // Writes to "Colors" are ignored: the curve is set through "ColorsCurve".
    void IgnoreCB(const Tessaly::SValue&, int) {}
    // Stores and parses the text; an object without a name keeps no text.
    void SetColorsCurveCB(const Tessaly::SValue& value, int index);
    // Clamps to 0..255 and rebuilds the sample table when the count changed.
    void SetColorSamplesCB(const Tessaly::SValue& value, int index);
    void SetEnableTrailsCB(const Tessaly::SValue& value, int index);

    // The colour at age m (0..1): the curve when it has three keys or more, else the gradient.
    Tessaly::Vector4 BaseColor(float m);
    bool UsesCurve() const { return colorCurve_.KeyCount() >= 3; }
    Tessaly::ValueCurve& GetColorCurve() { return colorCurve_; }
    // The first path's resource; null when none is set.
    Tessaly::PluginNode* GetPath() const;

    int32_t MaxParticles = 128;
    Tessaly::ResourceInstance* Material = nullptr;
    float AnimSpeed = 0.0f;
    Tessaly::ResourceInstance* MeshEffect = nullptr;
    // Pull toward the path point per frame; 0: off.
    float PathFactor = 0.0f;
    Tessaly::ResourceInstance* Path[kPathCount] = {};
    bool RelativePos = false;
    uint32_t EmitterType = EMIT_BOX;
    // Half extents of the emitter box.
    Tessaly::Vector3 EmitterSize{0.0f, 0.0f, 0.0f};
    // Particles per second; 0 or less: every free slot each update (0 also switches emission off).
    float EmitRate = 8.0f;
    Tessaly::Vector2 LifeTime{1.0f, 1.0f};
    uint32_t Orientation = FACE_CAMERA;
    Tessaly::Vector3 OrientationVector{0.0f, 0.0f, -1.0f};
    Tessaly::Vector3 InitialSpeed{0.0f, 0.0f, 0.0f};
    Tessaly::Vector3 InitialAcceleration{0.0f, 0.0f, 0.0f};
    // At birth and at death.
    Tessaly::Vector2 Size{1.0f, 1.0f};
    // Degrees per second.
    float InitialRotSpeed = 0.0f;
    Tessaly::Vector4 StartColor{1.0f, 1.0f, 1.0f, 1.0f};
    Tessaly::Vector4 MidColor{1.0f, 1.0f, 1.0f, 1.0f};
    Tessaly::Vector4 EndColor{1.0f, 1.0f, 1.0f, 1.0f};
    Tessaly::Vector4 Colors{1.0f, 1.0f, 1.0f, 1.0f};
    EngineString ColorsCurve;
    int32_t ColorSamples = 0;
    // Alpha factor at birth and at death.
    Tessaly::Vector2 Alpha{1.0f, 1.0f};
    Tessaly::Vector3 SpeedRandom{0.0f, 0.0f, 0.0f};
    Tessaly::Vector3 AccelerationRandom{0.0f, 0.0f, 0.0f};
    Tessaly::Vector2 SizeRandom{0.0f, 0.0f};
    float RotSpeedRandom = 0.0f;
    Tessaly::Vector4 ColorRandom{0.0f, 0.0f, 0.0f, 0.0f};
    // Noise adds to the velocity instead of the position.
    bool SpeedNoise = false;
    // Amplitude per axis; w the smoothing factor (0: no noise).
    Tessaly::Vector4 NoiseScale{0.0f, 0.0f, 0.0f, 0.0f};
    // Frequency per axis; w the persistence.
    Tessaly::Vector4 NoiseFreq{1.0f, 1.0f, 1.0f, 1.0f};
    // New particles take the emitter's displacement of the frame as extra velocity.
    bool SpeedInherit = false;
    // Per 1/60 s step.
    Tessaly::Vector3 EmitterAttraction{0.0f, 0.0f, 0.0f};
    Tessaly::Vector3 VelocityDamp{0.0f, 0.0f, 0.0f};
    // Read by the trail renderer.
    bool EnableTrails = false;
    float TrailLife = 0.25f;
    Tessaly::Vector3 TrailAcceleration{0.0f, 0.0f, 0.0f};
    Tessaly::Vector2 TrailSize{0.25f, 0.25f};
    Tessaly::Vector4 TrailStartColor{1.0f, 1.0f, 1.0f, 1.0f};
    Tessaly::Vector4 TrailEndColor{1.0f, 1.0f, 1.0f, 1.0f};
    int32_t LightMask = 1;
    int32_t RenderMask = 1;
    // One ray per new particle; the group and mask go to the ray crossed (ColMask as its group).
    bool Collision = false;
    int32_t ColGroup = 1;
    int32_t ColMask = 1;

private:
    Tessaly::ValueCurve colorCurve_;
};

class QuorlParticleInstance : public Tessaly::RenderableEntityResourceInstance {
    TESSALY_CLASS(QuorlParticleInstance)

public:
    // The running time starts at a random 0..9.9 s so that emitters started together differ.
    QuorlParticleInstance();
    ~QuorlParticleInstance() override;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "QuorlParticleInstance"; }
    // Refuses a master that is not a QuorlParticle; the resource instance's load waits for it.
    bool onLoad() override;
    // max(1, MaxParticles) free slots.
    void onMasterLoaded() override;
    // Stops the particles' effects and frees the slots.
    bool onUnload() override;
    bool onDelete() override;
    // The owner's corners and the masks, the transformable step, then emission and motion.
    void Update() override;
    // In the renderer's main scene and emitting from a fresh start (at the next Update, also for
    // an instance loaded before) when the entity is in a scene.
    void onAttach(Tessaly::Entity* entity) override;
    // Switched on, the instance is listed in the renderer's main render scene (an entity that
    // enters its scene after the attachment switches it on); switched off, it leaves it.
    void SetEnabled(bool enabled) override;
    // Out of the render scene; every particle and its effect cleared.
    void onDetach(Tessaly::Entity* entity) override;
    // The owning entity's world corners.
    void UpdateWorldCorners() override;
    // The quads of the slots below the high-water mark, drawn by the master's material.
    void Render() override;
    // The indexed draw of the high-water mark's quads from this instance's first vertex.
    void RenderGeometry(int32_t index) override;

    QuorlParticle* GetParticle() const;
    std::vector<QuorlParticleRecord>& Records() { return records_; }
    std::vector<uint8_t>& AliveFlags() { return alive_; }
    // The effect each slot spawned; null where none.
    const std::vector<EffectEntity*>& Effects() const { return effects_; }
    uint32_t GetHighWaterMark() const { return highWater_; }
    uint32_t GetFirstVertex() const { return firstVertex_; }
    float GetEmitAccumulator() const { return emitAccumulator_; }
    float GetRunningTime() const { return runningTime_; }
    void SetRunningTime(float seconds) { runningTime_ = seconds; }

    bool Enabled = true;
    int32_t Priority = 0;

private:
    // The frame's emitter: world position (0 with RelativePos), its rotation, the inherited speed,
    // and what every particle of the frame reads of the master: the path pulled toward (null when
    // none or PathFactor is 0) and whether EmitterAttraction is set.
    struct Emitter {
        Tessaly::Vector3 previous;
        Tessaly::Vector3 current;
        Tessaly::Matrix4 rotation;
        Tessaly::Vector3 inherited;
        Tessaly::Path* path;
        bool attracting;
    };
    void ClearParticles();
    // The owner's corners, the masks and the sort key, then the transformable step; no emission.
    void StepTransform();
    Emitter EmitterFrame(const QuorlParticle& particle);
    int EmissionCount(const QuorlParticle& particle, float dt);
    void Emit(QuorlParticle& particle, std::size_t slot, const Emitter& emitter, int n, int e);
    void Collide(const QuorlParticle& particle, QuorlParticleRecord& record) const;
    void Advance(QuorlParticle& particle, std::size_t slot, const Emitter& emitter, float dt, int steps);
    void StepNoise(const QuorlParticle& particle, QuorlParticleRecord& record, const Tessaly::Vector3& emitter) const;
    void Color(QuorlParticle& particle, QuorlParticleRecord& record, float m) const;
    void Kill(std::size_t slot);
    void WriteQuad(const QuorlParticle& particle, const QuorlParticleRecord& record, const Tessaly::Matrix4* relative,
                   const Tessaly::Vector3& camera, const Tessaly::Renderer& renderer, uint8_t* out) const;

    std::vector<uint8_t> alive_;
    std::vector<QuorlParticleRecord> records_;
    std::vector<EffectEntity*> effects_;
    float stepAccumulator_ = 0.0f;
    float runningTime_ = 0.0f;
    float emitAccumulator_ = 0.0f;
    uint32_t highWater_ = 0;
    uint32_t firstVertex_ = 0;
    Tessaly::Vector3 previousEmitter_{0.0f, 0.0f, 0.0f};
    bool hasPreviousEmitter_ = false;
};
