/*
 * Simulates emitters on the CPU and turns their particles into quads every frame. Update reads the
 * master's settings, asks EmissionCount how many births are due, then makes one pass over the
 * records: Advance moves the live ones, Kill frees the expired ones and Emit fills free slots.
 * Render writes the slots below liveCount_ into the vertex ring ParticleManager shares out and
 * passes the instance to the material; RenderGeometry issues the indexed draw from firstVertex_.
 * Both halves work on the same records, alive flags and count, so onMasterLoaded must have sized
 * the arrays before either has work to do.
 */
#include "engine/render/Particle.h"

#include "engine/render/HalfFloat.h"
#include "engine/render/Material.h"
#include "engine/render/ParticleManager.h"
#include "engine/render/ParticlePacking.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/RenderScene.h"
#include "engine/render/Renderer.h"
#include "engine/resource/Camera.h"
#include "platform/Random15.h"
#include "engine/resource/Entity.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Tessaly {
namespace {

constexpr int32_t kTransformWorld = 0;
constexpr int32_t kTriangleList = 3;
constexpr int32_t kCullNone = 0;
// The same format number with which ParticleManager creates the dynamic buffer; the two have to
// agree.
constexpr uint32_t kParticleFormat = 4;
constexpr uint32_t kVertexStride = 32;

// s is not clamped: a value past 1 carries on beyond b.
float Mix(float a, float b, float s)
{
    return a * (1.0f - s) + b * s;
}

// One particle vertex of format 4: position, device colour, texture coordinate; the last 8 bytes
// are left as they are.
void WriteVertex(uint8_t* out, const Vector3& p, uint32_t color, float u, float v)
{
    const float position[3] = {p.x, p.y, p.z};
    const float uv[2] = {u, v};
    std::memcpy(out, position, 12);
    std::memcpy(out + 12, &color, 4);
    std::memcpy(out + 16, uv, 8);
}

} // namespace

void Particle::RegisterMembers(const char* key)
{
    EntityResource::RegisterMembers(key);
    // Material and MaxParticles go through setters. The emission, motion and look settings are
    // read from the master again each frame, so they need no reload.
    Declare(key, "Material", Material, &Particle::SetMaterialCB);
    Declare(key, "MaxParticles", MaxParticles, &Particle::SetMaxParticlesCB);
    Declare(key, "EmitRate", EmitRate);
    DeclareEnum(key, "Orientation", Orientation);
    DeclareGroup(key, "Initial Properties");
    Declare(key, "Speed", Speed);
    Declare(key, "Acceleration", Acceleration);
    Declare(key, "LifeTime", LifeTime);
    Declare(key, "Size", Size);
    Declare(key, "RotSpeed", RotSpeed);
    Declare(key, "OrientationVector", OrientationVector);
    DeclareGroup(key, "Colors");
    Declare(key, "StartColor", StartColor);
    Declare(key, "EndColor", EndColor);
    Declare(key, "Alpha", Alpha);
    DeclareGroup(key, "Randomizers");
    Declare(key, "CreationRadius", CreationRadius);
    Declare(key, "SpeedRandom", SpeedRandom);
    Declare(key, "AccelerationRandom", AccelerationRandom);
    Declare(key, "ColorRandom", ColorRandom);
    Declare(key, "RotSpeedRand", RotSpeedRand);
    DeclareGroup(key, "Render");
    Declare(key, "LightMask", LightMask);
    Declare(key, "RenderMask", RenderMask);
}

void Particle::SetMaxParticlesCB(const SValue& value, int)
{
    // The upper limit ties in with ParticleManager: 8192 quads of 4 vertices are 32768, exactly
    // the size of the vertex ring, and the index buffer covers 8192 quads.
    MaxParticles = std::clamp(value.ToInt(), 0, kMaxParticles);
    Reload();
}

void Particle::SetMaterialCB(const SValue& value, int index)
{
    ILoadable::SetInstance(this, &Material, Scriptable::FindAttribute(this, "Material"), index,
                           static_cast<PluginNode*>(value.GetObject()));
}

bool Particle::IntersectSegment(const EntityResourceInstance* instance, const Vector3& start, const Vector3& end,
                                float* t) const
{
    if (!instance)
        return false;
    Matrix4 world;
    const auto* entity = dynamic_cast<const Entity*>(instance->GetOwner());
    const Vector3 centre = MatrixTranslation(entity ? entity->GetWorldMatrix(world) : instance->GetWorldMatrix(world));
    // A miss comes back as -1. A start point inside the sphere also gives a negative near root, so
    // it counts as no hit.
    const float hit = SegmentSphere(start, end, centre, 1.0f);
    if (hit < 0.0f)
        return false;
    if (t)
        *t = hit;
    return true;
}

ParticleInstance::ParticleInstance()
{
    // The head start is spent on the first enabled update: with EmitRate 0.5 a clock of 9.9 s is
    // worth 19 particles at once.
    emitClock_ = float(platform::Random15() % 100) * 0.1f;
}

ParticleInstance::~ParticleInstance()
{
    // The same two steps as in onDetach and onDelete, so an instance destroyed without either
    // still leaves the render scene.
    SetInRenderScene(false);
    LeaveRenderScene();
}

void ParticleInstance::RegisterMembers(const char* key)
{
    RenderableEntityResourceInstance::RegisterMembers(key);
    Declare(key, "Enabled", Enabled);
}

Particle* ParticleInstance::GetParticle() const
{
    return dynamic_cast<Particle*>(GetMaster());
}

bool ParticleInstance::onLoad()
{
    const Particle* particle = GetParticle();
    // onMasterLoaded dereferences GetParticle() without a null check, so a master of another type
    // has to be refused here.
    if (!particle) {
        TESSALY_LOG_ERROR_AT("Tessaly::ParticleInstance::onLoad(225)", "%s", "Invalid Master");
        return false;
    }
    return RenderableEntityResourceInstance::onLoad();
}

void ParticleInstance::onMasterLoaded()
{
    // The live count is left to the main thread, whose step writes it while a load runs on a
    // loader thread; a load starts from a new or unloaded instance, whose count is 0.
    const std::size_t count = std::size_t(std::max(GetParticle()->MaxParticles, 1));
    // At least one record exists even when MaxParticles is 0, so an empty array tells Update that
    // nothing is loaded. Update applies the real maximum itself and leaves that spare record
    // unused.
    records_.assign(count, ParticleRecord{});
    alive_.assign(count, 0);
}

bool ParticleInstance::onUnload()
{
    records_ = {};
    alive_ = {};
    // The count has to drop together with the arrays, because Render indexes both up to liveCount_
    // without a bounds check.
    liveCount_ = 0;
    return RenderableEntityResourceInstance::onUnload();
}

bool ParticleInstance::onDelete()
{
    SetInRenderScene(false);
    LeaveRenderScene();
    return RenderableEntityResourceInstance::onDelete();
}

void ParticleInstance::onAttach(Entity* entity)
{
    // Listed whether or not the entity is in its scene yet: an emitter bound before its entity
    // enters draws from then on (it emits only once the entity is updated there).
    JoinMainRenderScene();
    if (entity && entity->m_inScene)
        SetInRenderScene(true);
    // Placed, not stepped: it emits from its first frame.
    AttachWithoutFrameStep(entity);
}

void ParticleInstance::onDetach(Entity* entity)
{
    SetInRenderScene(false);
    LeaveRenderScene();
    // Only the count is cleared; flags and records stay as they are, and the zero count is what
    // keeps Render from drawing them.
    liveCount_ = 0;
    RenderableEntityResourceInstance::onDetach(entity);
}

void ParticleInstance::UpdateWorldCorners()
{
    const auto* entity = dynamic_cast<const Entity*>(GetOwner());
    if (!entity) {
        RenderableEntityResourceInstance::UpdateWorldCorners();
        return;
    }
    entity->GetCurrentWorldCorners(m_worldCorners);
}

int ParticleInstance::EmissionCount(const Particle& particle, float dt, Matrix4& rotation)
{
    // The clock runs even while the emitter is disabled, so time spent disabled turns into
    // particles once it is enabled again, limited by the free records.
    emitClock_ += dt;
    const float rate = particle.EmitRate;
    // EmitRate is an interval in seconds, not a frequency: a clock of 1.3 s at 0.5 gives n = 2.6,
    // so two particles are born and 0.3 s stays on the clock. At zero or below, the clock plays no
    // part and n asks for the whole capacity.
    const float n = rate > 0.0f ? emitClock_ / rate : float(particle.MaxParticles);
    // Written as a negated comparison so that a NaN also emits nothing.
    if (!Enabled || !(n >= 1.0f))
        return 0;
    const float whole = std::floor(n);
    emitClock_ = rate > 0.0f ? (n - whole) * rate : 0.0f;
    rotation = m_worldMatrix;
    // The cap comes before the conversion because a tiny EmitRate can make the quotient larger
    // than an int can hold.
    return int(std::min(whole, float(Particle::kMaxParticles)));
}

void ParticleInstance::Update()
{
    RenderableEntityResourceInstance::Update();
    if (GetLoadingState() != LS_LOADED || records_.empty()) {
        liveCount_ = 0;
        return;
    }
    const Particle* particle = GetParticle();
    if (!particle) {
        TESSALY_LOG_ERROR_AT("Tessaly::ParticleInstance::Update(291)", "%s", "Invalid Master");
        return;
    }
    // Copied every frame, so a mask changed on the master reaches its instances at their next
    // update.
    RenderMask = uint32_t(particle->RenderMask);
    LightMask = uint32_t(particle->LightMask);
    const float dt = float(Resource::FrameSeconds());
    Matrix4 rotation = Matrix4::Identity;
    int toEmit = EmissionCount(*particle, dt, rotation);
    // Bounded by both numbers, since MaxParticles may differ from the count the arrays were sized
    // for.
    const std::size_t limit = std::min(records_.size(), std::size_t(std::max(particle->MaxParticles, 0)));
    const uint32_t previous = liveCount_;
    uint32_t live = 0;
    // Covers the slots in use last frame and goes further only while births are pending. With
    // flags 1, 0, 1 and two to emit, slot 1 is filled, slot 2 advances, slot 3 is filled and the
    // new count is 4. Births that find no free slot are dropped.
    for (std::size_t i = 0; (i < previous || toEmit > 0) && i < limit; ++i) {
        if (alive_[i]) {
            if (HalfToFloat(records_[i].age) < particle->LifeTime.y)
                Advance(*particle, records_[i], dt);
            else
                Kill(i);
        }
        // Tested after the kill, so a slot freed in this pass can be refilled at once. A newborn
        // is first advanced in the next frame.
        if (!alive_[i] && toEmit > 0) {
            Emit(*particle, i, rotation);
            --toEmit;
        }
        // One past the highest live slot, not a tally: flags 1, 0, 1 give 3. Free slots below it
        // are therefore still visited by Render.
        if (alive_[i])
            live = uint32_t(i + 1);
    }
    liveCount_ = live;
    // A zero rate is a single burst. Setting Enabled again fires another one into whatever slots
    // are free; a negative rate stays enabled and keeps refilling.
    if (particle->EmitRate == 0.0f)
        Enabled = false;
}

void ParticleInstance::Advance(const Particle& particle, ParticleRecord& record, float dt) const
{
    record.angle = FloatToHalf(HalfToFloat(record.angle) + HalfToFloat(record.spin) * dt);
    const Vector3 velocity = UnpackDirection(record.velocity, record.speed) +
                             UnpackDirection(record.acceleration, record.accelerationLength) * dt;
    const PackedDirection packed = PackDirection(velocity);
    record.velocity = packed.bytes;
    record.speed = packed.length;
    // Uses the velocity just updated, read back from its packed form, so the motion matches
    // exactly what the record stores.
    record.position = record.position + UnpackDirection(record.velocity, record.speed) * dt;
    const float age = HalfToFloat(record.age) + dt;
    record.age = FloatToHalf(age);
    // Update checks the age before this step adds dt, so the last step can pass 1: age 0.99 plus
    // 0.03 over a life of 1 s gives 1.02.
    const float s = age / particle.LifeTime.y;
    record.size = FloatToHalf(Mix(particle.Size.x, particle.Size.y, s));
    const Vector4 offset = UnpackColorBytes(record.colorOffset);
    const Vector4& a = particle.StartColor;
    const Vector4& b = particle.EndColor;
    // The master's Alpha scales the colour's alpha and the random offset together: halfway from 1
    // to 0, an alpha of 1 with offset 0.1 becomes 0.55.
    const float alpha = Mix(particle.Alpha.x, particle.Alpha.y, s) * (Mix(a.w, b.w, s) + offset.w);
    record.color =
        PackColorBytes({Mix(a.x, b.x, s) + offset.x, Mix(a.y, b.y, s) + offset.y, Mix(a.z, b.z, s) + offset.z, alpha});
}

// Leaves liveCount_ alone; Update works it out afresh in the same pass.
void ParticleInstance::Kill(std::size_t index)
{
    alive_[index] = 0;
    records_[index].size = 0;
    records_[index].color = 0;
}

void ParticleInstance::Emit(const Particle& particle, std::size_t index, const Matrix4& rotation)
{
    // Each birth takes 15 draws in a fixed order, even when the randomisers are 0. Adding,
    // removing or reordering draws changes what a seeded generator produces.
    const float w = RandomHundredths();
    const float radius = particle.CreationRadius;
    const float ox = RandomSpread(radius);
    const float oy = RandomSpread(radius);
    const float oz = RandomSpread(radius);
    const Vector3 speed{particle.Speed.x + RandomSpread(particle.SpeedRandom.x),
                        particle.Speed.y + RandomSpread(particle.SpeedRandom.y),
                        particle.Speed.z + RandomSpread(particle.SpeedRandom.z)};
    const Vector3 acceleration{particle.Acceleration.x + RandomSpread(particle.AccelerationRandom.x),
                               particle.Acceleration.y + RandomSpread(particle.AccelerationRandom.y),
                               particle.Acceleration.z + RandomSpread(particle.AccelerationRandom.z)};
    Vector4 colorOffset;
    colorOffset.x = (RandomHundredths() - 0.5f) * particle.ColorRandom.x;
    colorOffset.y = (RandomHundredths() - 0.5f) * particle.ColorRandom.y;
    colorOffset.z = (RandomHundredths() - 0.5f) * particle.ColorRandom.z;
    colorOffset.w = (RandomHundredths() - 0.5f) * particle.ColorRandom.w;
    const float spinOffset = (RandomHundredths() - 0.5f) * particle.RotSpeedRand;

    ParticleRecord& record = records_[index];
    alive_[index] = 1;
    // The birth offset is added along the world axes; the emitter's rotation does not turn the
    // cube.
    record.position = MatrixTranslation(m_worldMatrix) + Vector3{ox, oy, oz};
    record.size = FloatToHalf(particle.Size.x);
    // The offset that varies the spin also sets the starting angle, so with RotSpeedRand 0 every
    // particle starts unturned.
    record.angle = FloatToHalf(spinOffset * 3.1415927f);
    // Speed is given in the emitter's own axes. The matrix is not normalised, so any scale in it
    // scales the speed too.
    const PackedDirection velocity = PackDirection(RotateByMatrix(rotation, speed));
    record.velocity = velocity.bytes;
    record.speed = velocity.length;
    // Not rotated, unlike the speed: acceleration keeps its world direction however the emitter is
    // turned.
    const PackedDirection packedAcceleration = PackDirection(acceleration);
    record.acceleration = packedAcceleration.bytes;
    record.accelerationLength = packedAcceleration.length;
    // A shorter life is made by starting older: with LifeTime (1, 3) and w = 0.5 the particle
    // begins at age 1 and has 2 s left.
    record.age = FloatToHalf(w * (particle.LifeTime.y - particle.LifeTime.x));
    // Packing clamps negative channels to 0, so the stored offset adds to a colour and does not
    // subtract.
    record.colorOffset = PackColorBytes(colorOffset);
    // 0.017 approximates pi / 180: 90 degrees per second is stored as 1.53 radians.
    record.spin = FloatToHalf((particle.RotSpeed + spinOffset) * 0.017f);
    const Vector4& start = particle.StartColor;
    record.color = PackColorBytes({start.x, start.y, start.z, start.w * particle.Alpha.x});
}

void ParticleInstance::Render()
{
    if (GetLoadingState() != LS_LOADED || liveCount_ == 0)
        return;
    const Particle* particle = GetParticle();
    if (!particle) {
        TESSALY_LOG_ERROR_AT("Tessaly::ParticleInstance::Render(80)", "%s", "Invalid Master");
        return;
    }
    Renderer* renderer = Renderer::Instance();
    ParticleManager* manager = ParticleManager::Instance();
    if (!renderer || !manager)
        return;
    uint32_t first = 0;
    auto* out = static_cast<uint8_t*>(manager->AllocateVertices(liveCount_ * 4, &first));
    if (!out)
        return;
    firstVertex_ = first;
    const Vector3 camera = CameraPosition();
    const Vector3 origin{0.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < liveCount_; ++i, out += 4 * kVertexStride) {
        if (alive_[i]) {
            WriteQuad(*particle, records_[i], camera, out);
            continue;
        }
        // A free slot still needs its four vertices, because quad i is expected at vertex 4i.
        // Putting all corners on one point gives it no area, so nothing is drawn.
        for (uint32_t k = 0; k < 4; ++k)
            std::memcpy(out + k * kVertexStride, &origin, 12);
    }
    // AllocateVertices leaves the buffer mapped, so no early return may come between that call and
    // this one.
    manager->GetDynamicBuffer()->Unmap();
    // The corners are already in world space.
    renderer->SetTransform(kTransformWorld, Matrix4::Identity);
    renderer->SetPrimitiveType(kTriangleList);
    renderer->SetVertexBuffer(manager->GetDynamicBuffer(), 0);
    renderer->SetIndexBuffer(manager->GetIndexBuffer());
    renderer->SetVertexFormat(kParticleFormat, 0, 0);
    // Quads across the velocity or a fixed vector can show the camera their back.
    renderer->SetCullMode(kCullNone);
    if (auto* material = dynamic_cast<MaterialInstance*>(particle->Material))
        material->Render(this, 0);
}

void ParticleInstance::WriteQuad(const Particle& particle, const ParticleRecord& record, const Vector3& camera,
                                 uint8_t* out) const
{
    const Vector3& p = record.position;
    const Vector3 d = p - camera;
    const Vector3 velocity = UnpackDirection(record.velocity, record.speed);
    Vector3 forward = d;
    Vector3 up{0.0f, 1.0f, 0.0f};
    switch (particle.Orientation) {
    case Particle::ALONG_VELOCITY: {
        // Makes the quad's right axis follow the motion as seen on screen: velocity (1, 0, 0) and
        // d (0, 0, 1) give up (0, 1, 0) and then right (1, 0, 0).
        Vector3 side = CrossProduct(velocity, d);
        Vector3::Normalize(side);
        up = side * -1.0f;
        break;
    }
    case Particle::ACROSS_VELOCITY:
        forward = velocity;
        break;
    case Particle::FIXED:
        forward = particle.OrientationVector;
        break;
    default:
        break;
    }
    Vector3::Normalize(forward);
    // When up and forward are nearly parallel their cross product is too short to give a usable
    // right axis. A forward of (0, -1, 0) switches up to z.
    if (std::fabs(DotProduct(up, forward)) > 0.9f)
        up = {0.0f, 0.0f, 1.0f};
    // up is not made perpendicular to forward, so a camera-facing quad stays upright and looks
    // foreshortened from above.
    Vector3 right = CrossProduct(up, forward);
    Vector3::Normalize(right);
    Vector3::Normalize(up);
    if (particle.Orientation == Particle::FACE_CAMERA) {
        const float a = HalfToFloat(record.angle);
        // Both new axes come from the old pair, so right is replaced last. A quarter turn takes
        // right to up and up to minus right.
        const Vector3 turnedRight = right * std::cos(a) + up * std::sin(a);
        up = up * std::cos(a) - right * std::sin(a);
        right = turnedRight;
    }
    const float h = HalfToFloat(record.size) * 0.5f;
    // The colour bytes as they are (254 is 1.0), in the device's channel order.
    const uint32_t c = record.color;
    const uint32_t color = Renderer::Instance()->PackColor(uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24));
    const Vector3 r = right * h;
    const Vector3 u = up * h;
    // The corner order has to match the index pattern 1, 0, 2 and 1, 2, 3 built in
    // ParticleManager.
    WriteVertex(out, p - r - u, color, 0.0f, 0.0f);
    WriteVertex(out + kVertexStride, p + r - u, color, 1.0f, 0.0f);
    WriteVertex(out + 2 * kVertexStride, p - r + u, color, 0.0f, 1.0f);
    WriteVertex(out + 3 * kVertexStride, p + r + u, color, 1.0f, 1.0f);
}

void ParticleInstance::RenderGeometry(int32_t)
{
    Renderer* renderer = Renderer::Instance();
    // The shared indices start at vertex 0, so the first vertex is passed as an offset: 3 quads
    // from vertex 40 use 18 indices and vertices 40 to 51.
    if (renderer && liveCount_ > 0)
        renderer->DrawIndexed(liveCount_ * 6, 0, int32_t(firstVertex_));
}

} // namespace Tessaly
