// The shot manager as a renderable of the renderer's main render scene (mask "Additive", sort key
// 256, identity matrix, a box of +-10000 that every frustum keeps): bullets, trails, beams and cases
// go out through the immediate renderer, one batch per run of records of one material, then the
// players' laser sights. It also lends the shared decal index buffer.
#include "game/combat/ShootManager.h"

#include "engine/model/SkinModelInstance.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/Material.h"
#include "engine/render/Noise.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/RenderScene.h"
#include "engine/render/Renderer.h"
#include "engine/resource/ResourceInstance.h"
#include "engine/resource/ResourceManager.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/app/Profiler.h"
#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/memory/BoundedRecord.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponInstance.h"
#include "game/players/Player.h"
#include "game/session/Game.h"

#include <cmath>
#include <cstring>

using namespace Tessaly;

namespace {
constexpr int32_t kTriangleList = 3;
constexpr int32_t kTriangleStrip = 4;
constexpr uint32_t kDecalIndices = 16384;
constexpr float kShortestBeam = 0.1f;
constexpr float kCaseSize = 0.2f;
constexpr float kShellColumn = 0.125f;
constexpr float kLaserLength = 2.0f;
constexpr float kLaserHalfWidth = 0.05f;
constexpr float kFadingWeapon = 0.5f;
// Past this many the older half of the batch record is forgotten.
constexpr std::size_t kMaxBatchRecords = 1024;

// The result is null when nothing usable is registered under that name, so callers check it before
// use.
ResourceManager* Materials()
{
    return dynamic_cast<ResourceManager*>(Plugins::FindRegistered("MaterialManager"));
}

// Id 0 stands for no material: MaterialSerial returns it for a null resource and KillBullet leaves
// it in a dead bullet. The lookup is skipped for it, and the caller gets null.
PluginNode* MaterialById(int32_t id)
{
    ResourceManager* materials = Materials();
    return id != 0 && materials ? materials->FindById(uint32_t(id)) : nullptr;
}

Vector3 Along(const Vector3& from, const Vector3& d, float s)
{
    return {from.x + d.x * s, from.y + d.y * s, from.z + d.z * s};
}

void Emit(ImmediateRenderer& immediate, const Vector3& p, float u, float v)
{
    immediate.TexCoord(u, v);
    immediate.VertexV(p);
}
} // namespace

// The serial id a record names its material by: the material's own, or its master's for an instance.
int32_t ShootManager::MaterialSerial(const PluginNode* resource)
{
    if (!resource)
        return 0;
    // An instance is recorded under its master's serial, so records using different instances of
    // one master carry the same id and can fall into one run in SubmitRing. An instance without a
    // master falls through and uses its own serial.
    if (const auto* instance = dynamic_cast<const ResourceInstance*>(resource))
        if (const PluginNode* master = instance->GetMaster())
            return int32_t(master->GetSerial());
    return int32_t(resource->GetSerial());
}

void ShootManager::onAllPluginsInit()
{
    PluginNode::onAllPluginsInit();
    Renderer* renderer = Renderer::Instance();
    if (RenderScene* scene = renderer ? renderer->GetMainScene() : nullptr)
        scene->AddRenderable(this);
    if (ResourceManager* materials = Materials()) {
        laserMaterial_ = materials->FindResource("FX/Weapons/Laser");
        caseMaterial_ = materials->FindResource("FX/Weapons/BulletCase");
    }
    // The null test keeps a second call from replacing a buffer that is still held. Without a
    // renderer the pointer stays null, and FillDecalIB then returns false.
    if (renderer && !decalIndices_)
        decalIndices_ = renderer->CreateIndexBuffer(kDecalIndices, RenderBuffer::CF_DYNAMIC, nullptr);
    decalFill_ = 0;
}

void ShootManager::Stop()
{
    if (decalIndices_)
        decalIndices_->Destroy();
    decalIndices_ = nullptr;
    laserMaterial_ = nullptr;
    caseMaterial_ = nullptr;
    PluginNode::Stop();
}

void ShootManager::StartRendering()
{
    // Starting again at zero makes the next FillDecalIB map with MAP_DISCARD instead of appending
    // to what was written earlier.
    decalFill_ = 0;
}

void ShootManager::StopRendering()
{
    // The pointer is read once into a local, so the null test and the removal work on the same
    // scene.
    if (RenderScene* scene = Scene.load())
        scene->RemoveRenderable(this);
}

Matrix4& ShootManager::GetWorldMatrix(Matrix4& out) const
{
    // The geometry functions emit positions that are already in world space, so the matrix must
    // leave them unchanged.
    out = Matrix4::Identity;
    return out;
}

// ---- Batches ---------------------------------------------------------------------------------

void ShootManager::IssueBatch(int32_t phase, uint32_t start, PluginNode* material)
{
    // The callback receives only an index, and phase_ is what tells RenderGeometry which ring that
    // index belongs to. It therefore has to be set before the material is asked to render.
    phase_ = phase;
    AppendBounded(batches_, {phase, start, material}, kMaxBatchRecords);
    // The material, loaded on first use, applies itself and calls RenderGeometry(start) back.
    auto* loadable = dynamic_cast<ILoadable*>(material);
    // Loading is requested only from the untouched state, so a material in any other state is not
    // asked again on each batch.
    if (loadable && loadable->GetLoadingState() == LS_NONE)
        loadable->Load();
    // A null material fails both casts: the batch is still recorded, but nothing is drawn. This is
    // what happens to the cases when caseMaterial_ was not found.
    if (auto* instance = dynamic_cast<MaterialInstance*>(material))
        instance->Render(this, int32_t(start));
    else if (auto* shared = dynamic_cast<Material*>(material))
        shared->Render(nullptr, this, int32_t(start));
}

// Decides whether the record that opens a run can be drawn. Bullets and trails find their material
// by id, while a beam hands over the pointer it holds. A trail needs no weapon, so it can outlive
// its bullet and go on fading.
PluginNode* ShootManager::DrawableMaterial(int32_t phase, uint32_t index)
{
    if (phase == kPhaseBullets) {
        const Bullet& bullet = bullets_[index];
        return bullet.timeLeft >= 0.0f && bullet.weapon ? MaterialById(bullet.materialId) : nullptr;
    }
    if (phase == kPhaseTrails)
        return trails_[index].timeLeft >= 0.0f ? MaterialById(trails_[index].materialId) : nullptr;
    const Beam& beam = beams_[index];
    return beam.timeLeft >= 0.0f && beam.weapon ? beam.material : nullptr;
}

int32_t ShootManager::RecordMaterialId(int32_t phase, uint32_t index) const
{
    if (phase == kPhaseBullets)
        return bullets_[index].materialId;
    if (phase == kPhaseTrails)
        return trails_[index].materialId;
    return beams_[index].materialId;
}

// Groups neighbouring live records by material id without sorting. Dead slots do not end a run:
// ids 5, 5, dead, 5, 7, 5 open batches at indices 0, 4 and 5. The ring's render function walks on
// from that index and stops at the first live record with another id, so both sides must keep the
// same rule for where a run ends.
void ShootManager::SubmitRing(int32_t phase, const uint8_t* alive, uint32_t capacity)
{
    bool running = false;
    int32_t current = 0;
    for (uint32_t i = 0; i < capacity; ++i) {
        if (!alive[i])
            continue;
        const int32_t id = RecordMaterialId(phase, i);
        if (running && id == current)
            continue;
        running = true;
        current = id;
        // A record that cannot be drawn marks its run as having no material.
        if (PluginNode* material = DrawableMaterial(phase, i))
            IssueBatch(phase, i, material);
    }
}

void ShootManager::Render()
{
    SubmitRing(kPhaseBullets, bulletAlive_, kBulletCapacity);
    SubmitRing(kPhaseTrails, trailAlive_, kBulletCapacity);
    SubmitRing(kPhaseBeams, beamAlive_, kBeamCapacity);
    // All cases share one material, so a single batch is enough. It starts at the first live case,
    // and _RenderBulletCases goes through the rest of the ring from there.
    for (uint32_t i = 0; i < kBulletCapacity; ++i) {
        if (caseAlive_[i] && cases_[i].life >= 0.0f) {
            IssueBatch(kPhaseCases, i, caseMaterial_);
            break;
        }
    }
    // RenderGeometry has no branch for this phase, so a callback arriving now draws nothing. The
    // sights are emitted directly.
    phase_ = kPhaseLasers;
    DrawLaserSights();
}

void ShootManager::RenderGeometry(int32_t index)
{
    const uint32_t start = uint32_t(index);
    switch (phase_) {
    case kPhaseBullets: _RenderBullets(start); break;
    case kPhaseBeams: _RenderBeams(start); break;
    case kPhaseTrails: _RenderBulletsTrails(start); break;
    case kPhaseCases: _RenderBulletCases(start); break;
    default: break;
    }
}

// ---- The rings -------------------------------------------------------------------------------

void ShootManager::_RenderBullets(uint32_t start)
{
    TESSALY_PROFILE_SCOPE("ShootManager::_RenderBullets");
    ImmediateRenderer* immediate = ImmediateRenderer::Instance();
    if (!immediate)
        return;
    const int32_t material = bullets_[start & kBulletMask].materialId;
    immediate->Begin(kTriangleList);
    immediate->Color(1.0f, 1.0f, 1.0f, 1.0f);
    // The walk ends at the end of the array and does not wrap, because SubmitRing also scans from
    // slot 0 upward. The mask only keeps the start index inside the ring.
    for (uint32_t i = start & kBulletMask; i < kBulletCapacity; ++i) {
        if (!bulletAlive_[i])
            continue;
        const Bullet& bullet = bullets_[i];
        if (bullet.materialId != material)
            break;
        // A bullet that has hit something stays alive until its next update, where KillBullet
        // removes it. Skipping it here keeps it from being drawn at the point of impact.
        if (bullet.timeLeft < 0.0f || !bullet.weapon || bullet.hitCount != 0)
            continue;
        const Vector3& d = bullet.direction;
        const float length = bullet.weapon->BulletSize.y;
        const float width = bullet.weapon->BulletSize.x;
        // The triangle has its point at the bullet's position and its wide end ahead of it. With
        // direction (0, 0, 1) and BulletSize (0.1, 0.5), the front corners lie 0.5 ahead at x
        // offsets -0.1 and +0.1. UpdateBullet extends its ray by the same BulletSize.y.
        const Vector3 head = Along(bullet.position, d, length);
        const Vector3 side{d.z * width, 0.0f, -d.x * width};
        Emit(*immediate, head - side, 0.0f, 0.0f);
        Emit(*immediate, head + side, 1.0f, 0.0f);
        Emit(*immediate, bullet.position, 0.5f, 1.0f);
    }
    immediate->End();
}

void ShootManager::_RenderBulletsTrails(uint32_t start)
{
    TESSALY_PROFILE_SCOPE("ShootManager::_RenderBulletsTrails");
    ImmediateRenderer* immediate = ImmediateRenderer::Instance();
    if (!immediate)
        return;
    const int32_t material = trails_[start & kBulletMask].materialId;
    immediate->Begin(kTriangleList);
    for (uint32_t i = start & kBulletMask; i < kBulletCapacity; ++i) {
        if (!trailAlive_[i])
            continue;
        const BulletTrail& trail = trails_[i];
        if (trail.materialId != material)
            break;
        // The lifeTime test also protects the division that gives the alpha below.
        if (trail.timeLeft < 0.0f || trail.lifeTime <= 0.0f)
            continue;
        // Opacity falls linearly with the remaining time: 0.5 left of a lifeTime of 2 gives 0.25.
        immediate->Color(1.0f, 1.0f, 1.0f, trail.timeLeft / trail.lifeTime);
        Vector3 d = trail.head - trail.tail;
        Vector3::Normalize(d);
        const Vector3 side{d.z * trail.width, 0.0f, -d.x * trail.width};
        // Two triangles make the quad, so tail + side and head - side are each sent twice.
        // UpdateBullet moves the head along with the bullet, which stretches the quad.
        Emit(*immediate, trail.tail - side, 0.0f, 0.0f);
        Emit(*immediate, trail.tail + side, 1.0f, 0.0f);
        Emit(*immediate, trail.head - side, 0.0f, 1.0f);
        Emit(*immediate, trail.tail + side, 1.0f, 0.0f);
        Emit(*immediate, trail.head - side, 0.0f, 1.0f);
        Emit(*immediate, trail.head + side, 1.0f, 1.0f);
    }
    immediate->End();
}

void ShootManager::_RenderBulletCases(uint32_t start)
{
    TESSALY_PROFILE_SCOPE("ShootManager::_RenderBulletCases");
    ImmediateRenderer* immediate = ImmediateRenderer::Instance();
    if (!immediate)
        return;
    immediate->Begin(kTriangleList);
    immediate->Color(1.0f, 1.0f, 1.0f, 1.0f);
    for (uint32_t i = start & kBulletMask; i < kBulletCapacity; ++i) {
        const BulletCase& shell = cases_[i];
        // Shell kind None is simulated, never drawn.
        if (!caseAlive_[i] || shell.life <= 0.0f || shell.shell == 0)
            continue;
        // The vertical speed feeds the angle, so a case turns as gravity changes its speed and
        // jumps to a new angle when it bounces in UpdateCases.
        const float a = shell.velocity.y * 0.01f + shell.yaw;
        const float s = std::sin(a);
        const float c = std::cos(a);
        // Each shell kind has its own column, an eighth of the texture wide, counted from kind 1.
        // Kind 3 gives u from 0.25 to 0.375.
        const float u = float(shell.shell - 1) * kShellColumn;
        const Vector3& p = shell.position;
        // The three corners are (-1, -1), (1, -1) and (0, 1) turned by the angle and scaled by
        // kCaseSize, flat on the ground plane. At angle 0 they lie at (-0.2, -0.2), (0.2, -0.2)
        // and (0, 0.2) from the position.
        Emit(*immediate, {p.x + kCaseSize * (-s - c), p.y, p.z + kCaseSize * (s - c)}, u, 0.0f);
        Emit(*immediate, {p.x + kCaseSize * (c - s), p.y, p.z + kCaseSize * (-c - s)}, u, 1.0f);
        Emit(*immediate, {p.x + kCaseSize * s, p.y, p.z + kCaseSize * c}, u + kShellColumn, 0.5f);
    }
    immediate->End();
}

void ShootManager::_RenderBeams(uint32_t start)
{
    TESSALY_PROFILE_SCOPE("ShootManager::_RenderBeams");
    ImmediateRenderer* immediate = ImmediateRenderer::Instance();
    if (!immediate)
        return;
    const Game* game = Game::Instance();
    // The clock is scaled by 1e-6 and wrapped at 100, so 250.5 becomes 50.5. Without a game the
    // time stands at 0 and the beams do not animate.
    const float t = std::fmod(game ? float(double(game->GetGameClock()) * 1e-6) : 0.0f, 100.0f);
    const int32_t material = beams_[start & kBeamMask].materialId;
    immediate->Begin(kTriangleStrip);
    bool first = true;
    for (uint32_t i = start & kBeamMask; i < kBeamCapacity; ++i) {
        if (!beamAlive_[i])
            continue;
        const Beam& beam = beams_[i];
        if (beam.materialId != material)
            break;
        if (beam.timeLeft < 0.0f || !beam.weapon)
            continue;
        first = DrawBeam(*immediate, beam, t, first);
    }
    immediate->End();
}

bool ShootManager::DrawBeam(ImmediateRenderer& immediate, const Beam& beam, float t, bool first)
{
    const Weapon& w = *beam.weapon;
    const Vector3 s0 = beam.GetOrigin();
    const Vector3 delta = beam.end - s0;
    const float length = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
    // An infinite length would keep the loop below from ending, and a zero length would divide by
    // zero.
    if (!std::isfinite(length) || length < kShortestBeam)
        return first;
    Vector3 d{delta.x / length, delta.y / length, delta.z / length};
    const Vector3 across{d.z, 0.0f, -d.x};
    // BeamSteps sets the number of sections, but none is shorter than 0.1. A length of 10 with 20
    // steps gives 0.5, while a length of 1 with 20 steps would give 0.05 and is raised to 0.1. The
    // inner max keeps a BeamSteps of 0 from dividing by zero.
    const float step = std::max(length / float(std::max(w.BeamSteps, 1)), kShortestBeam);
    const float phase = w.BeamNoise.w * t;
    const float age = w.BeamDuration - beam.timeLeft;
    float fade = 1.0f;
    // With a BeamDuration of 2 and blend times of 0.5 and 0.5, a beam with 1.75 left has age 0.25
    // and is half faded in; with 0.25 left it is half faded out. Fade-in wins when both apply, and
    // a beam with 10 or more left skips it. The clamp catches a negative age, which occurs when
    // timeLeft exceeds BeamDuration.
    if (beam.timeLeft < 10.0f && w.BeamBlendTimes.x > age)
        fade = age / w.BeamBlendTimes.x;
    else if (beam.timeLeft < w.BeamBlendTimes.y)
        fade = beam.timeLeft / w.BeamBlendTimes.y;
    fade = std::clamp(fade, 0.0f, 1.0f);
    immediate.Color(fade, fade, fade, fade);
    Vector3 point = s0;
    // The extra margin lets the last section be reached even when repeated addition leaves s
    // slightly above length.
    for (float s = 0.0f; s <= length + kShortestBeam; s += step) {
        const float p = s / length;
        const float half = w.BeamWidth.x + (w.BeamWidth.y - w.BeamWidth.x) * p;
        // The lift is zero at both ends and peaks halfway at half of BeamParabola, so a value of 4
        // raises the middle by 2.
        const float arc = 2.0f * w.BeamParabola * p * (1.0f - p);
        // The weights form a quadratic curve from x at the origin to z at the far end, with y
        // pulling the middle. Equal values of 1 give 1 everywhere; (0, 1, 0) gives 0 at the ends
        // and 0.5 halfway.
        const float amplitude = w.BeamNoise.x * (1.0f - p) * (1.0f - p) + 2.0f * w.BeamNoise.y * p * (1.0f - p) +
                                w.BeamNoise.z * p * p;
        // The three axes share one seed, and the slightly different phase factors make them drift
        // apart over time. Otherwise the beam would shake along a single diagonal.
        const Vector3 offset{Noise::Perlin2Octaves(p + phase, beam.noiseSeed) * amplitude,
                             Noise::Perlin2Octaves(p + phase * 1.01f, beam.noiseSeed) * amplitude + arc,
                             Noise::Perlin2Octaves(p + phase * 1.02f, beam.noiseSeed) * amplitude};
        // Each section aims anew from the origin at the follow end for its own factor, which drops
        // from BeamFollowSource.y near the origin to 0 at the far end. That bends the beam. The
        // across vector keeps the straight beam's direction, so the sections stay parallel.
        if (w.BeamFollowSource.y > 0.0f) {
            Vector3 bent = beam.GetFollowEnd(std::clamp(w.BeamFollowSource.y * (1.0f - p), 0.0f, 1.0f)) - s0;
            Vector3::Normalize(bent);
            d = bent;
        }
        point = Along(s0, d, s) + offset;
        immediate.TexCoordSet(w.BeamAnimSpeed * t, 0.0f, 1);
        if (first) {
            // The strip breaks before each beam after the first.
            immediate.TexCoord(0.0f, p * w.BeamTiling);
            immediate.VertexV(point - across * half);
            first = false;
        }
        immediate.TexCoord(0.0f, p * w.BeamTiling);
        immediate.VertexV(point - across * half);
        immediate.TexCoord(1.0f, p * w.BeamTiling);
        immediate.VertexV(point + across * half);
    }
    // One vertex more closes the strip.
    immediate.EmitVertex();
    return true;
}

// ---- Laser sights ----------------------------------------------------------------------------

void ShootManager::DrawLaserSights()
{
    ImmediateRenderer* immediate = ImmediateRenderer::Instance();
    Game* game = Game::Instance();
    if (!immediate || !game)
        return;
    if (!laserMaterial_)
        if (ResourceManager* materials = Materials())
            laserMaterial_ = materials->FindResource("FX/Weapons/Laser");
    for (int slot = 0; slot < Game::kPlayerSlots; ++slot) {
        Player* player = game->GetSlot(slot).GetPlayer();
        const auto* weapon = player ? dynamic_cast<const WeaponInstance*>(player->Weapon) : nullptr;
        const auto* model = weapon ? weapon->GetWeaponModel() : nullptr;
        if (!model || ModelFading(*model))
            continue;
        // The local player's sight is doubled in both directions: 4 long with a half width of 0.1,
        // against 2 and 0.05 for the others.
        const float k = player->NetworkID == game->GetLocalPlayerNetworkID() ? 2.0f : 1.0f;
        Matrix4 aim;
        Quaternion::ToMatrix(weapon->GetWeaponRotation(), aim);
        Vector3 forward;
        Matrix4::TransformPoint(aim, {0.0f, 0.0f, 1.0f}, forward);
        Vector3::Normalize(forward);
        // Across the aim axis on the ground plane (up for a vertical aim).
        Vector3 side{forward.z, 0.0f, -forward.x};
        // An aim straight up or down has no horizontal part, and the x axis stands in so that a
        // zero vector is not normalized.
        if (side.x == 0.0f && side.z == 0.0f)
            side = {1.0f, 0.0f, 0.0f};
        Vector3::Normalize(side);
        side = side * (kLaserHalfWidth * k);
        const Vector3 from = weapon->GetMuzzlePoint();
        const Vector3 to = Along(from, forward, kLaserLength * k);
        const Vector4 colour = Player::GetPlayerColor(player->CreatureType);
        immediate->Begin(kTriangleList);
        immediate->ColorV(colour);
        Emit(*immediate, from - side, 0.0f, 0.0f);
        Emit(*immediate, from + side, 1.0f, 0.0f);
        Emit(*immediate, to - side, 0.0f, 1.0f);
        Emit(*immediate, from + side, 1.0f, 0.0f);
        Emit(*immediate, to - side, 0.0f, 1.0f);
        Emit(*immediate, to + side, 1.0f, 1.0f);
        immediate->End();
    }
}

// Hides the sight while the weapon model is less than half opaque; an alpha of exactly 0.5 still
// shows it. A model that is not a skin instance, or has no material instance, counts as not
// fading.
bool ShootManager::ModelFading(const PluginNode& model)
{
    const auto* skin = dynamic_cast<const SkinModelInstance*>(&model);
    const MaterialInstance* material = skin ? skin->GetMaterialInstance() : nullptr;
    return material && material->Alpha < kFadingWeapon;
}

// ---- The decal index buffer ------------------------------------------------------------------

bool ShootManager::FillDecalIB(uint32_t count, const uint16_t* indices, uint16_t& start)
{
    // Checked first because a request larger than the whole buffer would not fit even after
    // wrapping. It also bounds the sum below.
    if (count > kDecalIndices) {
        TESSALY_LOG_ERROR_AT("ShootManager::FillDecalIB(110)", "%s", "count > Index buffer size");
        return false;
    }
    // Requests are placed one after another, and one that does not fit in the rest starts over at
    // 0. With 16000 used, a request for 600 would end at 16600, past 16384, so it wraps.
    if (decalFill_ + count > kDecalIndices)
        decalFill_ = 0;
    if (!decalIndices_)
        return false;
    // At offset 0 the old contents may be discarded, so draws still using them are not disturbed.
    // At any other offset the flag promises that earlier ranges stay untouched, which holds
    // because decalFill_ only moves forward between wraps.
    const uint32_t flags =
        RenderBuffer::MAP_WRITE | (decalFill_ == 0 ? RenderBuffer::MAP_DISCARD : RenderBuffer::MAP_NOOVERWRITE);
    void* mapped = decalIndices_->Map(decalFill_, decalFill_ + count, flags);
    // A failed map advances nothing: the caller draws no stale indices.
    if (!mapped)
        return false;
    std::memcpy(mapped, indices, std::size_t(count) * sizeof(uint16_t));
    decalIndices_->Unmap();
    // The caller gets the offset of its first index, taken before the fill position moves on. On
    // the failure paths above, start is left as it was.
    start = uint16_t(decalFill_);
    decalFill_ += count;
    if (Renderer* renderer = Renderer::Instance())
        renderer->SetIndexBuffer(decalIndices_);
    return true;
}
