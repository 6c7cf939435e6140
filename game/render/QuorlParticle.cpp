/*
 * Simulates particles on the CPU and draws them as quads, with the shared settings in
 * QuorlParticle and the live particles in each QuorlParticleInstance. Once a frame Update works
 * out the emitter and the number of particles owed, then walks the slots, where Advance moves live
 * particles and Emit fills free slots. Render writes the slots as quads into the renderer's
 * dynamic buffer and RenderGeometry draws them; with a MeshEffect, spawned effect entities are
 * moved instead. Records, alive flags and effects share one slot index, highWater_ bounds the
 * slots in use, and onMasterLoaded must size the arrays before anything can be emitted.
 */
#include "game/render/QuorlParticle.h"

#include "engine/physics/PhysicManager.h"
#include "engine/render/HalfFloat.h"
#include "engine/render/Material.h"
#include "engine/render/Noise.h"
#include "engine/render/ParticleManager.h"
#include "engine/render/ParticlePacking.h"
#include "engine/render/RenderBuffer.h"
#include "engine/resource/Entity.h"
#include "engine/resource/Path.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/app/Profiler.h"
#include "engine/runtime/math/MathScalar.h"
#include "engine/runtime/math/Quaternion.h"
#include "game/render/ColorCurveText.h"
#include "game/render/EffectEntity.h"
#include "game/render/EffectEntityTemplate.h"
#include "game/render/RendererTalvex.h"
#include "game/world/Map.h"
#include "platform/Random15.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Tessaly;

namespace {

// Attraction and damping in Advance are applied once per step of this length, a sixtieth of a
// second, so their strength does not depend on the frame rate. Movement itself uses the frame
// time.
constexpr float kStep = 0.016666668f;
constexpr int32_t kTransformWorld = 0;
constexpr int32_t kTriangleListPrimitive = 3;
constexpr uint32_t kVertexStride = 32;
constexpr float kPi = 3.1415927f;

// Written into `v` rather than returned: a returned Vector3 of separately converted fields is
// gathered through the stack, a store-to-load stall per call where the call is not inlined (-O1).
void ReadHalves(const uint16_t (&h)[3], Vector3& v)
{
    v.x = HalfToFloat(h[0]);
    v.y = HalfToFloat(h[1]);
    v.z = HalfToFloat(h[2]);
}

void WriteHalves(uint16_t (&h)[3], const Vector3& v)
{
    h[0] = FloatToHalf(v.x);
    h[1] = FloatToHalf(v.y);
    h[2] = FloatToHalf(v.z);
}

Vector4 Mix(const Vector4& a, const Vector4& b, float t)
{
    return a + (b - a) * t;
}

// Writes 12 bytes of position, 4 of packed colour and 16 of u, v, anim and a constant 1, which
// together fill the 32 bytes of kVertexStride. A change here must be matched in the stride and in
// the renderer's dynamic vertex format.
inline void WriteVertex(uint8_t* out, const Vector3& p, uint32_t color, float u, float v, float anim)
{
    const float position[3] = {p.x, p.y, p.z};
    const float tail[4] = {u, v, anim, 1.0f};
    std::memcpy(out, position, 12);
    std::memcpy(out + 12, &color, 4);
    std::memcpy(out + 16, tail, 16);
}

// Ends the effect at once and lets it go (the record held a reference).
void StopEffect(EffectEntity*& effect)
{
    if (effect) {
        effect->Stop(0.0f);
        effect->Release();
    }
    effect = nullptr;
}

} // namespace

QuorlParticle::QuorlParticle()
{
    StartWhiteCurve(colorCurve_);
}

void QuorlParticle::RegisterMembers(const char* key)
{
    EntityResource::RegisterMembers(key);
    DeclareGroup(key, "Visual");
    Declare(key, "MaxParticles", MaxParticles, &QuorlParticle::SetMaxParticlesCB);
    Declare(key, "Material", Material, &QuorlParticle::SetMaterialCB);
    Declare(key, "AnimSpeed", AnimSpeed);
    Declare(key, "MeshEffect", MeshEffect, &QuorlParticle::SetMeshEffectCB);
    DeclareGroup(key, "Paths");
    Declare(key, "PathFactor", PathFactor);
    Declare(key, "Path", Path, &QuorlParticle::SetPathCB);
    DeclareGroup(key, "Emitter");
    Declare(key, "RelativePos", RelativePos);
    DeclareEnum(key, "EmitterType", EmitterType);
    Declare(key, "EmitterSize", EmitterSize);
    Declare(key, "EmitRate", EmitRate);
    Declare(key, "LifeTime", LifeTime);
    DeclareEnum(key, "Orientation", Orientation);
    Declare(key, "OrientationVector", OrientationVector);
    DeclareGroup(key, "Initial Properties");
    Declare(key, "InitialSpeed", InitialSpeed);
    Declare(key, "InitialAcceleration", InitialAcceleration);
    Declare(key, "Size", Size);
    Declare(key, "InitialRotSpeed", InitialRotSpeed);
    DeclareGroup(key, "Colors");
    Declare(key, "StartColor", StartColor);
    Declare(key, "MidColor", MidColor);
    Declare(key, "EndColor", EndColor);
    Declare(key, "Colors", Colors, &QuorlParticle::IgnoreCB);
    Declare(key, "ColorsCurve", ColorsCurve, &QuorlParticle::SetColorsCurveCB);
    Declare(key, "ColorSamples", ColorSamples, &QuorlParticle::SetColorSamplesCB);
    Declare(key, "Alpha", Alpha);
    DeclareGroup(key, "Randomizers");
    Declare(key, "SpeedRandom", SpeedRandom);
    Declare(key, "AccelerationRandom", AccelerationRandom);
    Declare(key, "SizeRandom", SizeRandom);
    Declare(key, "RotSpeedRandom", RotSpeedRandom);
    Declare(key, "ColorRandom", ColorRandom);
    DeclareGroup(key, "Noise");
    Declare(key, "SpeedNoise", SpeedNoise);
    Declare(key, "NoiseScale", NoiseScale);
    Declare(key, "NoiseFreq", NoiseFreq);
    DeclareGroup(key, "Dynamics");
    Declare(key, "SpeedInherit", SpeedInherit);
    Declare(key, "EmitterAttraction", EmitterAttraction);
    Declare(key, "VelocityDamp", VelocityDamp);
    DeclareGroup(key, "Trails");
    Declare(key, "EnableTrails", EnableTrails, &QuorlParticle::SetEnableTrailsCB);
    Declare(key, "TrailLife", TrailLife);
    Declare(key, "TrailAcceleration", TrailAcceleration);
    Declare(key, "TrailSize", TrailSize);
    Declare(key, "TrailStartColor", TrailStartColor);
    Declare(key, "TrailEndColor", TrailEndColor);
    DeclareGroup(key, "Render");
    Declare(key, "LightMask", LightMask);
    Declare(key, "RenderMask", RenderMask);
    DeclareGroup(key, "Collisions");
    Declare(key, "Collision", Collision);
    Declare(key, "ColGroup", ColGroup);
    Declare(key, "ColMask", ColMask);
}

void QuorlParticle::SetMaxParticlesCB(const SValue& value, int)
{
    // Instances size their slot arrays from this count in onMasterLoaded, so a new value needs the
    // reload below and not just the assignment.
    MaxParticles = std::clamp(value.ToInt(), 0, kMaxParticles);
    Reload();
}

void QuorlParticle::SetMaterialCB(const SValue& value, int index)
{
    ILoadable::SetInstance(this, &Material, Scriptable::FindAttribute(this, "Material"), index,
                           static_cast<PluginNode*>(value.GetObject()));
}

void QuorlParticle::SetMeshEffectCB(const SValue& value, int index)
{
    ILoadable::SetInstance(this, &MeshEffect, Scriptable::FindAttribute(this, "MeshEffect"), index,
                           static_cast<PluginNode*>(value.GetObject()));
}

void QuorlParticle::SetPathCB(const SValue& value, int index)
{
    if (index < 0 || index >= kPathCount)
        return;
    ILoadable::SetInstance(this, &Path[index], Scriptable::FindAttribute(this, "Path"), index,
                           static_cast<PluginNode*>(value.GetObject()));
}

void QuorlParticle::SetColorsCurveCB(const SValue& value, int)
{
    SetCurveText(ColorsCurve, colorCurve_, value, *this);
}

void QuorlParticle::SetColorSamplesCB(const SValue& value, int)
{
    ColorSamples = std::clamp(value.ToInt(), 0, kMaxColorSamples);
    if (colorCurve_.sampleCount != uint8_t(ColorSamples)) {
        colorCurve_.sampleCount = uint8_t(ColorSamples);
        colorCurve_.Prepare();
    }
}

void QuorlParticle::SetEnableTrailsCB(const SValue& value, int)
{
    EnableTrails = value.ToBool();
    Reload();
}

bool QuorlParticle::onLoad()
{
    if (colorCurve_.KeyCount() <= 2)
        colorCurve_.Clear();
    return EntityResource::onLoad();
}

PluginNode* QuorlParticle::GetPath() const
{
    return Path[0];
}

// m is the share of life already gone. Without a curve, each half of the life runs a full blend:
// 0.25 gives t = 0.5, halfway from StartColor to MidColor, and 0.75 gives halfway from MidColor to
// EndColor. Both branches yield MidColor at 0.5, so the colour does not jump there.
Vector4 QuorlParticle::BaseColor(float m)
{
    if (UsesCurve()) {
        Vector4 value = StartColor;
        colorCurve_.EvaluateSampled(m, value);
        return value;
    }
    return m < 0.5f ? Mix(StartColor, MidColor, 2.0f * m) : Mix(MidColor, EndColor, (m - 0.5f) * 2.0f);
}

// Takes the longest lifetime, LifeTime.y, and counts the acceleration as a full a*t*t, twice the
// distance it really adds. Speed 2 with random 1, acceleration 0.5, 4 seconds and size 1 give 12 +
// 8 + 1 = 21 for an axis. The largest axis is used for all three, which makes the box a cube
// around the origin.
void QuorlParticle::GetBoundingBox(Vector3& min, Vector3& max) const
{
    const float t = LifeTime.y;
    auto extent = [t](float speed, float speedRandom, float acceleration, float accelerationRandom, float size) {
        return (speed + speedRandom) * t + (acceleration + accelerationRandom) * t * t + size;
    };
    const float x = extent(InitialSpeed.x, SpeedRandom.x, InitialAcceleration.x, AccelerationRandom.x, EmitterSize.x);
    const float y = extent(InitialSpeed.y, SpeedRandom.y, InitialAcceleration.y, AccelerationRandom.y, EmitterSize.y);
    const float z = extent(InitialSpeed.z, SpeedRandom.z, InitialAcceleration.z, AccelerationRandom.z, EmitterSize.z);
    const float b = std::max({x, y, z});
    min = {-b, -b, -b};
    max = {b, b, b};
}

bool QuorlParticle::IntersectSegment(const EntityResourceInstance* instance, const Vector3& start, const Vector3& end,
                                     float* t) const
{
    float boxHit = 0.0f;
    if (!EntityResource::IntersectSegment(instance, start, end, &boxHit))
        return false;
    auto* particles = dynamic_cast<const QuorlParticleInstance*>(instance);
    if (!particles) {
        if (t)
            *t = boxHit;
        return true;
    }
    auto* self = const_cast<QuorlParticleInstance*>(particles);
    // Each live particle is tested as a sphere with its current size as radius. The value 100000
    // stands for no hit so far, so a hit at or beyond it does not count, and negative results are
    // misses.
    float nearest = 100000.0f;
    for (std::size_t i = 0; i < self->Records().size(); ++i) {
        if (!self->AliveFlags()[i])
            continue;
        const QuorlParticleRecord& record = self->Records()[i];
        const float hit = SegmentSphere(start, end, record.position, HalfToFloat(record.size));
        if (hit >= 0.0f && hit < nearest)
            nearest = hit;
    }
    if (nearest >= 100000.0f)
        return false;
    if (t)
        *t = nearest;
    return true;
}

QuorlParticleInstance::QuorlParticleInstance()
{
    // Starts the clock at a random 0 to 9.9 seconds, in tenths: a draw of 1234 leaves 34 and so
    // 3.4. WriteQuad animates by this clock when AnimSpeed is set, so instances created together
    // need not animate in step.
    runningTime_ = float(platform::Random15() % 100) * 0.1f;
}

QuorlParticleInstance::~QuorlParticleInstance()
{
    SetInRenderScene(false);
}

void QuorlParticleInstance::RegisterMembers(const char* key)
{
    RenderableEntityResourceInstance::RegisterMembers(key);
    Scriptable::RemoveAttribute(key, "Scale");
    Declare(key, "Enabled", Enabled);
    Declare(key, "Priority", Priority);
}

QuorlParticle* QuorlParticleInstance::GetParticle() const
{
    return dynamic_cast<QuorlParticle*>(GetMaster());
}

bool QuorlParticleInstance::onLoad()
{
    const QuorlParticle* particle = GetParticle();
    if (!particle) {
        TESSALY_LOG_ERROR_AT("QuorlParticleInstance::onLoad(332)", "%s", "Invalid Master");
        return false;
    }
    return RenderableEntityResourceInstance::onLoad();
}

void QuorlParticleInstance::onMasterLoaded()
{
    // At least one slot is made even for a MaxParticles of 0, because Update takes empty records
    // as a sign that nothing is loaded. The limit computed in Update keeps that slot unused.
    const std::size_t count = std::size_t(std::max(GetParticle()->MaxParticles, 1));
    records_.assign(count, QuorlParticleRecord{});
    alive_.assign(count, 0);
    effects_.assign(count, nullptr);
    highWater_ = 0;
}

bool QuorlParticleInstance::onUnload()
{
    // The array holds the references taken in Emit, so the effects are stopped before it is
    // emptied; otherwise nothing here could release them any more.
    for (EffectEntity*& effect : effects_)
        StopEffect(effect);
    records_ = {};
    alive_ = {};
    effects_ = {};
    highWater_ = 0;
    return RenderableEntityResourceInstance::onUnload();
}

bool QuorlParticleInstance::onDelete()
{
    SetInRenderScene(false);
    return RenderableEntityResourceInstance::onDelete();
}

void QuorlParticleInstance::SetEnabled(bool enabled)
{
    RenderableEntityResourceInstance::SetEnabled(enabled);
    SetInRenderScene(enabled);
}

void QuorlParticleInstance::onAttach(Entity* entity)
{
    EntityResourceInstance::onAttach(entity);
    m_transformDirty.store(DIRTY_ALL);
    // The transform's step only: an instance loaded before it is attached emits at its first
    // frame, not here, where the counters it would leave behind start afresh.
    StepTransform();
    emitAccumulator_ = 0.0f;
    highWater_ = 0;
    stepAccumulator_ = 0.0f;
    hasPreviousEmitter_ = false;
}

void QuorlParticleInstance::onDetach(Entity* entity)
{
    SetEnabled(false);
    if (!records_.empty()) {
        if (!GetParticle())
            TESSALY_LOG_ERROR_AT("QuorlParticleInstance::onDetach(86)", "%s", "Invalid Master");
        else
            ClearParticles();
    }
    RenderableEntityResourceInstance::onDetach(entity);
}

// Empties every slot but keeps the arrays at their size, unlike onUnload, so that Update can emit
// again without a new load.
void QuorlParticleInstance::ClearParticles()
{
    for (EffectEntity*& effect : effects_)
        StopEffect(effect);
    std::fill(records_.begin(), records_.end(), QuorlParticleRecord{});
    std::fill(alive_.begin(), alive_.end(), uint8_t(0));
    emitAccumulator_ = 0.0f;
    highWater_ = 0;
    stepAccumulator_ = 0.0f;
}

void QuorlParticleInstance::UpdateWorldCorners()
{
    const auto* entity = dynamic_cast<const Entity*>(GetOwner());
    if (!entity) {
        RenderableEntityResourceInstance::UpdateWorldCorners();
        return;
    }
    entity->GetCurrentWorldCorners(m_worldCorners);
}

void QuorlParticleInstance::StepTransform()
{
    if (const auto* owner = dynamic_cast<const Entity*>(GetOwner()))
        owner->GetCurrentWorldCorners(m_worldCorners);
    if (const QuorlParticle* particle = GetParticle()) {
        RenderMask = uint32_t(particle->RenderMask);
        LightMask = uint32_t(particle->LightMask);
        SortKey = particle->GetSerial();
    }
    RenderableEntityResourceInstance::Update();
}

void QuorlParticleInstance::Update()
{
    TESSALY_PROFILE_SCOPE("QuorlParticleInstance::Update");
    StepTransform();
    const auto* owner = dynamic_cast<const Entity*>(GetOwner());
    QuorlParticle* particle = GetParticle();
    if (GetLoadingState() != LS_LOADED || !owner || records_.empty())
        return;
    if (!particle) {
        TESSALY_LOG_ERROR_AT("QuorlParticleInstance::Update(407)", "%s", "Invalid Master");
        return;
    }
    const float dt = float(Resource::FrameSeconds());
    runningTime_ += dt;
    stepAccumulator_ += dt;
    const Emitter emitter = EmitterFrame(*particle);
    int owed = EmissionCount(*particle, dt);
    int steps = 0;
    // Counts the steps held in the accumulator without spending them; the loop near the end of the
    // method takes off the same number. With 0.04 seconds gathered this gives 2 steps and leaves
    // about 0.0067 for the next frame. The two conditions must stay alike, or time would be lost
    // or applied twice.
    for (float left = stepAccumulator_; left > kStep; left -= kStep)
        ++steps;

    const std::size_t limit = std::min(records_.size(), std::size_t(std::max(particle->MaxParticles, 0)));
    const int total = owed;
    const uint32_t previous = highWater_;
    uint32_t high = 0;
    int liveMet = 0;
    // Covers the slots used last frame and goes past them only while particles are owed. Free
    // slots are refilled from the front: with slots 0, 1 and 4 live and one particle owed, slot 2
    // is filled and high ends at 5. Particles still owed at the limit are dropped, since
    // EmissionCount has already taken them off its accumulator.
    for (std::size_t i = 0; (i < previous || owed > 0) && i < limit; ++i) {
        if (alive_[i]) {
            ++liveMet;
            Advance(*particle, i, emitter, dt, steps);
            high = uint32_t(i + 1);
        } else if (owed >= 1 && liveMet < particle->MaxParticles) {
            Emit(*particle, i, emitter, owed, total);
            --owed;
            ++liveMet;
            high = uint32_t(i + 1);
        }
    }
    highWater_ = high;
    // A rate of 0 means a single burst: EmissionCount has handed out a full load, and clearing
    // Enabled stops the next one. The field is written directly, as SetEnabled would also take the
    // instance out of the render scene while its particles are still alive.
    if (particle->EmitRate == 0.0f)
        Enabled = false;
    while (stepAccumulator_ > kStep)
        stepAccumulator_ -= kStep;
    previousEmitter_ = emitter.current;
}

QuorlParticleInstance::Emitter QuorlParticleInstance::EmitterFrame(const QuorlParticle& particle)
{
    Emitter emitter{};
    emitter.current = MatrixTranslation(m_worldMatrix);
    // The first frame after attaching has no earlier position, so the current one stands in.
    // Particles are then not strung out from some old place and inherit no motion.
    if (!hasPreviousEmitter_) {
        previousEmitter_ = emitter.current;
        hasPreviousEmitter_ = true;
    }
    emitter.previous = previousEmitter_;
    emitter.inherited = particle.SpeedInherit ? emitter.current - emitter.previous : Vector3{0.0f, 0.0f, 0.0f};
    emitter.rotation = m_worldMatrix;
    emitter.path = dynamic_cast<Tessaly::Path*>(particle.GetPath());
    // The slot may hold a path itself or an instance whose master is the path; the second is tried
    // only when the first cast fails.
    if (!emitter.path && particle.GetPath())
        emitter.path = dynamic_cast<Tessaly::Path*>(particle.Path[0]->GetMaster());
    if (!(particle.PathFactor > 0.0f))
        emitter.path = nullptr;
    const Vector3& attraction = particle.EmitterAttraction;
    emitter.attracting = attraction.x != 0.0f || attraction.y != 0.0f || attraction.z != 0.0f;
    // Particles of a relative system live in the emitter's own space, so the emitter sits at the
    // origin unrotated. Render adds the owner's position and rotation later.
    if (particle.RelativePos) {
        emitter.previous = emitter.current = {0.0f, 0.0f, 0.0f};
        emitter.rotation = Matrix4::Identity;
    }
    return emitter;
}

int QuorlParticleInstance::EmissionCount(const QuorlParticle& particle, float dt)
{
    // The fraction is carried over: a rate of 30 over 0.05 seconds owes 1.5, so one particle is
    // emitted and 0.5 waits for the next frame. A rate of 0 or less adds a full MaxParticles
    // instead; for 0 Update then switches emission off, while a negative rate keeps refilling free
    // slots every frame.
    emitAccumulator_ += particle.EmitRate > 0.0f ? particle.EmitRate * dt : float(particle.MaxParticles);
    if (!Enabled)
        return 0;
    const float whole = std::floor(emitAccumulator_);
    emitAccumulator_ -= whole;
    // Capping before the cast keeps a very large count within the range of int.
    return int(std::min(whole, float(QuorlParticle::kMaxParticles)));
}

void QuorlParticleInstance::Emit(QuorlParticle& particle, std::size_t slot, const Emitter& emitter, int n, int e)
{
    // One draw sets both the lifetime and the size offset. At 0.25 with a LifeTime of 2 to 4 the
    // life is 2.5, and the offset lies a quarter of the way from SizeRandom.x to SizeRandom.y, so
    // long-lived particles lean towards SizeRandom.y.
    const float r = RandomHundredths();
    Vector3 offset{0.0f, 0.0f, 0.0f};
    if (particle.EmitterType <= QuorlParticle::EMIT_WATER) {
        offset.x = RandomSpread(particle.EmitterSize.x);
        offset.y = RandomSpread(particle.EmitterSize.y);
        offset.z = RandomSpread(particle.EmitterSize.z);
    }
    // The direction has unit length before it is scaled, so the random kicks lie on the surface of
    // an ellipsoid with SpeedRandom as its half-axes and do not fill a box.
    Vector3 direction{Math::RandomSigned(), Math::RandomSigned(), Math::RandomSigned()};
    Vector3::Normalize(direction);
    direction = {direction.x * particle.SpeedRandom.x, direction.y * particle.SpeedRandom.y,
                 direction.z * particle.SpeedRandom.z};
    const Vector3 accelerationRandom{RandomSpread(particle.AccelerationRandom.x),
                                     RandomSpread(particle.AccelerationRandom.y),
                                     RandomSpread(particle.AccelerationRandom.z)};
    Vector4 colorRandom;
    colorRandom.x = (RandomHundredths() - 0.5f) * particle.ColorRandom.x;
    colorRandom.y = (RandomHundredths() - 0.5f) * particle.ColorRandom.y;
    colorRandom.z = (RandomHundredths() - 0.5f) * particle.ColorRandom.z;
    colorRandom.w = (RandomHundredths() - 0.5f) * particle.ColorRandom.w;
    const float rho = (RandomHundredths() - 0.5f) * particle.RotSpeedRandom;
    (void)platform::Random15();

    QuorlParticleRecord& record = records_[slot];
    alive_[slot] = 1;
    record.life = particle.LifeTime.y * r + particle.LifeTime.x * (1.0f - r);
    record.remaining = record.life;
    // n counts down from e to 1, which spreads one frame's particles along the emitter's movement:
    // four owed start at 1, 0.75, 0.5 and 0.25 of the way from the previous position to the
    // current one. e is at least 1, because Update calls this only while particles are owed.
    record.position = emitter.previous + (emitter.current - emitter.previous) * (float(n) / float(e)) + offset;
    // The terrain and water types replace the height, and with it the vertical offset drawn above,
    // while x and z keep theirs. Without a current map the particle keeps the height it was given.
    if (Map* map = Map::GetCurrentMap()) {
        if (particle.EmitterType == QuorlParticle::EMIT_TERRAIN)
            record.position.y = Map::GetTerrainHeight(map, record.position.x, record.position.z);
        else if (particle.EmitterType == QuorlParticle::EMIT_WATER)
            record.position.y = map->WaterLevel;
    }
    const Vector3 velocity = RotateByMatrix(emitter.rotation, particle.InitialSpeed + direction) + emitter.inherited;
    WriteHalves(record.velocity, velocity);
    WriteHalves(record.acceleration, particle.InitialAcceleration + accelerationRandom);
    if (!particle.MeshEffect) {
        const Vector4& start = particle.StartColor;
        record.color = particle.UsesCurve() ? PackColorBytes(particle.BaseColor(0.0f))
                                            : PackColorBytes({start.x, start.y, start.z, start.w * particle.Alpha.x});
        record.colorOffset = PackColorBytes(colorRandom);
    }
    WriteHalves(record.noise, {0.0f, 0.0f, 0.0f});
    WriteHalves(record.noiseTarget, {0.0f, 0.0f, 0.0f});
    // Noise and target are both zero here, so StepNoise finds the gap closed and picks the first
    // real target at once.
    if (particle.NoiseScale.w > 0.0f)
        StepNoise(particle, record, emitter.current);
    record.size = FloatToHalf(particle.Size.x);
    record.sizeOffset = FloatToHalf(particle.SizeRandom.x * (1.0f - r) + particle.SizeRandom.y * r);
    record.angle = FloatToHalf(rho * kPi);
    record.spin = FloatToHalf((particle.InitialRotSpeed + rho) * 0.017f);
    // Must come after velocity, acceleration and life are in the record, because Collide reads and
    // rewrites all three.
    if (particle.Collision)
        Collide(particle, record);
    if (CheckedCast<EffectEntityTemplateInstance>(particle.MeshEffect)) {
        // Stopping first lets go of whatever the slot still holds; the assignment below would
        // otherwise lose that reference. The AddRef pairs with the Release in StopEffect, and a
        // failed spawn leaves a null that Advance accepts.
        StopEffect(effects_[slot]);
        EffectEntity* effect = EffectEntity::Spawn(particle.MeshEffect->GetMaster(), nullptr);
        if (effect) {
            effect->AddRef();
            const float size = HalfToFloat(record.size);
            effect->SetPosition(record.position);
            effect->SetScale({size, size, size});
        }
        effects_[slot] = effect;
    }
}

// Looks for a collision once, at birth, along the straight line the starting velocity would cover
// in the particle's life. Acceleration, noise and attraction do not bend that ray.
void QuorlParticleInstance::Collide(const QuorlParticle& particle, QuorlParticleRecord& record) const
{
    PhysicManager* physics = PhysicManager::Instance();
    if (!physics)
        return;
    Vector3 velocity;
    ReadHalves(record.velocity, velocity);
    PhysicManager::RaycastResult hit;
    physics->RaycastClosest(record.position, record.position + velocity * record.life, particle.ColMask,
                            particle.ColGroup, &hit, nullptr);
    if (!hit.hit)
        return;
    const Vector3 d = hit.point - record.position;
    const float speed = std::sqrt(DotProduct(velocity, velocity));
    const float distance = std::sqrt(DotProduct(d, d));
    // A particle standing still or born on the surface keeps its motion and life.
    if (speed < 1e-6f || distance < 1e-6f)
        return;
    const float t = distance / speed;
    const Vector3 u = d * (1.0f / distance);
    // Taking away twice the part of u along the normal mirrors it at the surface: (0.6, -0.8, 0)
    // meeting a floor with normal (0, 1, 0) becomes (0.6, 0.8, 0).
    const Vector3 w = UnitVector(u - hit.normal * (2.0f * DotProduct(u, hit.normal))) * (0.5f * speed / t);
    const float s = speed / std::sqrt(DotProduct(w, w));
    velocity = velocity * s;
    WriteHalves(record.velocity, velocity);
    Vector3 acceleration;
    ReadHalves(record.acceleration, acceleration);
    WriteHalves(record.acceleration, acceleration + w * (s * s));
    // The new life is the time to the hit plus 0.2 seconds plus whatever was drawn above
    // LifeTime.x. A hit after 0.5 seconds with a life of 3 and a LifeTime.x of 2 gives 1.7.
    // remaining is reset with it because a particle's age is worked out from their ratio.
    record.life = t + 0.2f + (record.life - particle.LifeTime.x);
    record.remaining = record.life;
}

// Eases the noise towards its target by the share w on each call and picks a new target once the
// squared gap falls below 0.1. With w at 0.5 and a target 1 away, the squared gap is 0.25 after
// one call and 0.0625 after two, when the next target is chosen.
void QuorlParticleInstance::StepNoise(const QuorlParticle& particle, QuorlParticleRecord& record,
                                      const Vector3& emitter) const
{
    const float w = particle.NoiseScale.w;
    Vector3 target;
    Vector3 noise;
    ReadHalves(record.noiseTarget, target);
    ReadHalves(record.noise, noise);
    noise = noise + (target - noise) * w;
    WriteHalves(record.noise, noise);
    const Vector3 gap = noise - target;
    if (DotProduct(gap, gap) >= 0.1f)
        return;
    const Vector3 p = record.position - emitter;
    const Vector4& f = particle.NoiseFreq;
    const Vector4& a = particle.NoiseScale;
    WriteHalves(record.noiseTarget, {Noise::Perlin1Octaves(p.x * f.x, f.w) * a.x,
                                     Noise::Perlin1Octaves(p.y * f.y, f.w) * a.y,
                                     Noise::Perlin1Octaves(p.z * f.z, f.w) * a.z});
}

// Frees the slot for Emit. The rest of the record may stay stale, because Update, Render and
// IntersectSegment check the alive flag before they use it.
void QuorlParticleInstance::Kill(std::size_t slot)
{
    alive_[slot] = 0;
    records_[slot].size = 0;
    StopEffect(effects_[slot]);
}

void QuorlParticleInstance::Advance(QuorlParticle& particle, std::size_t slot, const Emitter& emitter, float dt,
                                    int steps)
{
    QuorlParticleRecord& record = records_[slot];
    // A particle whose time runs out in one frame is still there to be drawn and dies in the next.
    // Checking first also keeps a life of 0 or less away from the divisions by record.life below.
    if (record.remaining <= 0.0f) {
        Kill(slot);
        return;
    }
    record.angle = FloatToHalf(HalfToFloat(record.angle) + HalfToFloat(record.spin) * dt);
    Vector3 velocity;
    Vector3 acceleration;
    ReadHalves(record.velocity, velocity);
    ReadHalves(record.acceleration, acceleration);
    velocity = velocity + acceleration * dt;
    const Vector3& attraction = particle.EmitterAttraction;
    const Vector3& damp = particle.VelocityDamp;
    // The position does not change inside this loop, so every step pulls the same way. Damping
    // compounds: 0.1 over two steps leaves 0.81 of the speed. The length check skips a particle
    // exactly on the emitter, where there is no direction to pull in.
    for (int k = 0; k < steps; ++k) {
        const Vector3 toEmitter = emitter.current - record.position;
        if (emitter.attracting && DotProduct(toEmitter, toEmitter) > 0.0f) {
            const Vector3 u = UnitVector(toEmitter);
            velocity = velocity + Vector3{attraction.x * u.x, attraction.y * u.y, attraction.z * u.z};
        }
        velocity = {velocity.x * (1.0f - damp.x), velocity.y * (1.0f - damp.y), velocity.z * (1.0f - damp.z)};
    }
    if (emitter.path) {
        const Vector3 q = emitter.path->GetPointAt(1.0f - record.remaining / record.life) + emitter.current;
        // Closes the share PathFactor of the gap to the path point for the particle's age. A
        // factor of 1 puts it on that point before its own velocity is added; 0.1 leaves nine
        // tenths of the gap.
        record.position = record.position + (q - record.position) * particle.PathFactor;
    }
    record.position = record.position + velocity * dt;
    record.remaining -= dt;
    if (particle.NoiseScale.w > 0.0f) {
        Vector3 noise;
        ReadHalves(record.noise, noise);
        // With SpeedNoise the noise goes into the stored velocity, where it builds up and first
        // moves the particle in the next frame. Otherwise it shifts the position and leaves the
        // velocity alone.
        if (particle.SpeedNoise)
            velocity = velocity + noise;
        else
            record.position = record.position + noise * dt;
        StepNoise(particle, record, emitter.current);
    }
    WriteHalves(record.velocity, velocity);
    const float m = 1.0f - record.remaining / record.life;
    const float size = (HalfToFloat(record.sizeOffset) + particle.Size.x) * (1.0f - m) + particle.Size.y * m;
    record.size = FloatToHalf(size);
    if (EffectEntity* effect = effects_[slot]) {
        effect->SetPosition(record.position);
        effect->SetScale({size, size, size});
        if (particle.Orientation == QuorlParticle::ALONG_VELOCITY || particle.Orientation == QuorlParticle::FACE_VELOCITY) {
            Quaternion facing;
            Quaternion::FromDirection(UnitVector(velocity), facing);
            effect->SetRotation(facing);
        }
        return;
    }
    if (!particle.MeshEffect)
        Color(particle, record, m);
}

void QuorlParticleInstance::Color(QuorlParticle& particle, QuorlParticleRecord& record, float m) const
{
    const uint32_t base = PackColorBytes(particle.BaseColor(m));
    const uint32_t offset = record.colorOffset;
    // Adds the particle's fixed random offset to the base colour one byte at a time, lowest byte
    // first. The sums are taken as wider integers, so a channel cannot carry into its neighbour.
    auto channel = [&](int c) {
        return float(((base >> (8 * c)) & 0xff) + ((offset >> (8 * c)) & 0xff)) * kColorByteScale;
    };
    const float fade = particle.Alpha.y * m + particle.Alpha.x * (1.0f - m);
    record.color = PackColorBytes({channel(0), channel(1), channel(2), fade * channel(3)});
}

void QuorlParticleInstance::Render()
{
    if (GetLoadingState() != LS_LOADED || highWater_ == 0)
        return;
    const QuorlParticle* particle = GetParticle();
    if (!particle) {
        TESSALY_LOG_ERROR_AT("QuorlParticleInstance::Render(139)", "%s", "Invalid Master");
        return;
    }
    if (particle->MeshEffect)
        return;
    RendererTalvex* renderer = RendererTalvex::Instance();
    ParticleManager* manager = ParticleManager::Instance();
    if (!renderer || !manager)
        return;
    Matrix4 relative;
    const Matrix4* relativePtr = nullptr;
    const auto* owner = dynamic_cast<const Entity*>(GetOwner());
    // Carries records kept in emitter space into the world with the owner's present position and
    // rotation, so the whole cloud moves along with its owner.
    if (particle->RelativePos && owner) {
        Matrix4 ownerMatrix;
        Matrix4::FromRotationTranslation(owner->Rot, owner->Pos, ownerMatrix);
        Matrix4 local;
        Matrix4::Multiply(GetLocalMatrix(local), ownerMatrix, relative);
        relativePtr = &relative;
    }
    const Vector3 camera = CameraPosition();
    uint32_t first = 0;
    // Room is taken for every slot below the mark, dead or alive, so that RenderGeometry can draw
    // one unbroken range of quads.
    auto* out = static_cast<uint8_t*>(renderer->AllocDynamicVertices(highWater_ * 4, &first));
    if (!out)
        return;
    firstVertex_ = first;
    const Vector3 origin{0.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < highWater_; ++i, out += 4 * kVertexStride) {
        if (alive_[i]) {
            WriteQuad(*particle, records_[i], relativePtr, camera, *renderer, out);
            continue;
        }
        // All four corners of a dead slot lie on one point, so its triangles have no area and
        // nothing shows. Skipping the write instead would leave old buffer contents to be drawn.
        for (uint32_t k = 0; k < 4; ++k)
            std::memcpy(out + k * kVertexStride, &origin, 12);
    }
    renderer->GetDynamicBuffer()->Unmap();
    // WriteQuad has already put the corners in world space, those of relative systems included, so
    // no further transform may be applied.
    renderer->SetTransform(kTransformWorld, Matrix4::Identity);
    renderer->SetPrimitiveType(kTriangleListPrimitive);
    renderer->SetVertexBuffer(renderer->GetDynamicBuffer(), 0);
    renderer->SetIndexBuffer(manager->GetIndexBuffer());
    renderer->SetVertexFormat(RendererTalvex::DynamicVertexFormat(), 0, 0);
    if (auto* material = dynamic_cast<MaterialInstance*>(particle->Material)) {
        renderer->SetForceCullMode(SValue(0));
        material->Render(this, 0);
        renderer->SetForceCullMode(SValue(-1));
    }
}

void QuorlParticleInstance::WriteQuad(const QuorlParticle& particle, const QuorlParticleRecord& record,
                                      const Matrix4* relative, const Vector3& camera, const Renderer& renderer,
                                      uint8_t* out) const
{
    Vector3 p = record.position;
    // The velocity turns only the quads that follow it or a system drawn relative to its owner.
    Vector3 velocity{0.0f, 0.0f, 0.0f};
    const bool byVelocity =
        particle.Orientation == QuorlParticle::ALONG_VELOCITY || particle.Orientation == QuorlParticle::FACE_VELOCITY;
    if (byVelocity || relative)
        ReadHalves(record.velocity, velocity);
    if (relative) {
        Matrix4::TransformPoint(*relative, p, p);
        velocity = RotateByMatrix(*relative, velocity);
    }
    const Vector3 d = p - camera;
    Vector3 forward = d;
    Vector3 up{0.0f, 1.0f, 0.0f};
    switch (particle.Orientation) {
    case QuorlParticle::ALONG_VELOCITY:
        // This is perpendicular to both the view line and the velocity, so the right axis computed
        // below runs along the motion as seen from the camera.
        up = UnitVector(CrossProduct(d, velocity)) * -1.0f;
        break;
    case QuorlParticle::FACE_VELOCITY:
        forward = velocity;
        break;
    case QuorlParticle::FIXED:
        forward = particle.OrientationVector;
        break;
    default:
        break;
    }
    Vector3::Normalize(forward);
    // When up and forward are nearly parallel their cross product shrinks towards zero and gives
    // no usable right axis, so another up is taken, for instance when looking straight down.
    if (std::fabs(DotProduct(up, forward)) > 0.99f)
        up = {0.0f, 0.0f, 1.0f};
    Vector3 right = UnitVector(CrossProduct(up, forward));
    // The second cross product makes the axes perpendicular and also turns up over: up (0, 1, 0)
    // with forward (0, 0, 1) gives right (1, 0, 0) and then up (0, -1, 0). The corners with v = 0
    // are therefore the upper ones.
    up = UnitVector(CrossProduct(right, forward));
    if (particle.Orientation == QuorlParticle::FACE_CAMERA || particle.Orientation == QuorlParticle::FIXED) {
        const float a = HalfToFloat(record.angle);
        const float cosine = std::cos(a);
        const float sine = std::sin(a);
        const Vector3 turnedRight = right * cosine + up * sine;
        up = up * cosine - right * sine;
        right = turnedRight;
    }
    const float h = (HalfToFloat(record.size) + HalfToFloat(record.sizeOffset)) * 0.5f;
    const uint32_t c = record.color;
    const uint32_t color = renderer.PackColor(uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24));
    // With an AnimSpeed all particles of the instance share one running clock: 3 seconds at speed
    // 2 give 6. Without one, each runs from 0 at birth towards 1 at the end of its own life.
    const float anim = particle.AnimSpeed != 0.0f ? runningTime_ * particle.AnimSpeed
                                                  : 1.0f - record.remaining / record.life;
    const Vector3 r = right * h;
    const Vector3 u = up * h;
    // The corner order must agree with the index buffer taken from ParticleManager, which turns
    // each group of four vertices into triangles.
    WriteVertex(out, p - r - u, color, 0.0f, 0.0f, anim);
    WriteVertex(out + kVertexStride, p + r - u, color, 1.0f, 0.0f, anim);
    WriteVertex(out + 2 * kVertexStride, p - r + u, color, 0.0f, 1.0f, anim);
    WriteVertex(out + 3 * kVertexStride, p + r + u, color, 1.0f, 1.0f, anim);
}

void QuorlParticleInstance::RenderGeometry(int32_t)
{
    Renderer* renderer = Renderer::Instance();
    // Each quad takes six indices, two triangles over its four vertices. firstVertex_ shifts them
    // to where Render placed this instance's quads in the shared dynamic buffer.
    if (renderer && highWater_ > 0)
        renderer->DrawIndexed(highWater_ * 6, 0, int32_t(firstVertex_));
}
