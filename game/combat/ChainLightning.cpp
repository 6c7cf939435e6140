// Chain lightning: while the held beams of the chaining weapon strike characters, arcs of its
// sub-weapon leap from the struck characters to up to four enemies near them, ahead of the holder.
// The arcs are ordinary beams of the shot manager, kept between the struck point and their ends
// here; they are retargeted every 0.2 s while characters are struck, every 0.5 s otherwise.
#include "engine/resource/Resource.h"
#include "engine/runtime/app/Timer.h"
#include "game/characters/Character.h"
#include "game/combat/WeaponInstance.h"
#include "game/players/Player.h"
#include "game/render/EffectEntity.h"
#include "game/session/Game.h"
#include "game/world/Map.h"

using namespace Tessaly;

namespace {
// Retargeting while characters are struck, and in any case.
constexpr int64_t kStruckRetarget = 200000;
constexpr int64_t kIdleRetarget = 500000;
// Arc ends lie this far ahead of their character (or, unaimed, of the struck point).
constexpr float kArcEndReach = 0.2f;
// Arcs take no power-up.
constexpr float kArcAccuracy = 1.0f;
// An end effect not bound to its arc lives at most this long.
constexpr float kArcEffectCap = 5.0f;

// The holder's forward axis on the ground plane; none without a holder.
Vector3 HolderForward(const Character* holder)
{
    if (!holder)
        return {0.0f, 0.0f, 0.0f};
    const Vector2 forward = holder->GetPlanarForward();
    return {forward.x, 0.0f, forward.y};
}

Vector3 AheadOf(const Vector3& point, const Vector3& forward, float reach)
{
    return {point.x + forward.x * reach, point.y + forward.y * reach, point.z + forward.z * reach};
}
} // namespace

void WeaponInstance::CollectStruck(const ShootManager::Beam& beam)
{
    if (beam.firstHitId == 0 || struckCount_ >= kChainArcs)
        return;
    struckIds_[struckCount_++] = beam.firstHitId;
    struckEndHeight_ = beam.end.y;
}

int32_t WeaponInstance::ResolveStruck(Character** struck, float& offset) const
{
    int32_t count = 0;
    offset = 0.0f;
    for (int32_t i = 0; i < struckCount_; ++i)
        if (auto* character = dynamic_cast<Character*>(Map::GetGameActor(struckIds_[i]))) {
            struck[count++] = character;
            offset = struckEndHeight_ - character->Pos.y;
        }
    return count;
}

float WeaponInstance::GetStruckOffset() const
{
    Character* struck[kChainArcs] = {};
    float offset = 0.0f;
    ResolveStruck(struck, offset);
    return offset;
}

void WeaponInstance::UpdateChainLightning(const Weapon& weapon)
{
    static const EngineString chainName(kChainWeaponName);
    if (!(weapon.GetName() == chainName))
        return;
    chainTimer_ += SecondsToMicroseconds(Resource::FrameSeconds());
    if (!firing_) {
        ClearChain();
        return;
    }
    // The struck characters are looked up only when a start or a retargeting may follow.
    const bool mayStart = !chainActive_ && struckCount_ > 0;
    const bool mayRetarget =
        chainActive_ && chainTimer_ > kStruckRetarget && (struckCount_ > 0 || chainTimer_ > kIdleRetarget);
    if (!mayStart && !mayRetarget)
        return;
    Character* struck[kChainArcs] = {};
    float offset = 0.0f;
    const int32_t count = ResolveStruck(struck, offset);
    if (mayStart && count > 0) {
        StartChain(count, struck, offset);
        chainTimer_ = 0;
    } else if (mayRetarget && (count > 0 || chainTimer_ > kIdleRetarget)) {
        UpdateChain(struck, count, offset);
        chainTimer_ = 0;
    }
}

void WeaponInstance::UpdateChain(Character* const* struck, int32_t count, float offset)
{
    if (count <= 0) {
        ClearChain();
        return;
    }
    count = count < kChainArcs ? count : kChainArcs;
    Vector3 sum{0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < count; ++i) {
        struckPositions_[i] = struck[i]->Pos;
        sum = sum + struck[i]->Pos;
    }
    struckPoint_ = {sum.x / float(count), sum.y / float(count) + offset, sum.z / float(count)};
    const Vector3 forward = HolderForward(holder_);
    Character* found[kChainArcs] = {};
    Game* game = Game::Instance();
    chainTargets_ = game ? game->GetCharactersInCone(holder_, found, kChainArcs, -1, struckPoint_, forward, kChainRange)
                         : 0;
    // An aimed end is raised by the offset as the struck point was; an unaimed one is the struck
    // point itself, already raised.
    for (int32_t k = 0; k < kChainArcs; ++k) {
        chainEnds_[k] = k < chainTargets_ ? AheadOf(found[k]->Pos, forward, kArcEndReach) : struckPoint_;
        if (k < chainTargets_)
            chainEnds_[k].y += offset;
    }
    for (int32_t k = 0; k < kChainArcs; ++k) {
        ShootManager::Beam* beam = OwnChainBeam(k);
        if (beam && beam->weapon && beam->weapon->BeamFollowSource.x > 0.0f)
            beam->SetEnd(beam->GetFollowEnd(beam->weapon->BeamFollowSource.x));
    }
}

void WeaponInstance::StartChain(int32_t count, Character* const* struck, float offset)
{
    chainActive_ = true;
    UpdateChain(struck, count, offset);
    const Weapon* weapon = GetWeapon();
    Weapon* arc = weapon ? weapon->GetSubWeapon() : nullptr;
    ShootManager* shots = ShootManager::Instance();
    const Vector3 forward = HolderForward(holder_);
    for (int32_t k = 0; k < kChainArcs; ++k) {
        EndChainBeam(k);
        ShootManager::Beam* beam =
            arc && shots ? shots->AddBeam(chainEnds_[k], struckPoint_, arc, kArcAccuracy) : nullptr;
        chainBeams_[k] = beam;
        if (!beam)
            continue;
        chainEnds_[k] = k < chainTargets_ ? struckPoint_ : AheadOf(struckPoint_, forward, kArcEndReach);
        if (holderIsPlayer_)
            beam->shooter = holder_->NetworkID;
        BindBeamSource(beam, this, &struckPoint_, &chainEnds_[k]);
        EffectEntity* end = arc->SpawnBeamEndFX(beam->end, Quaternion::Identity);
        if (weapon->TriggerType == Weapon::kContinuousTrigger)
            BindBeamEndFX(end, beam);
        else if (end)
            end->MaxLifeTime = kArcEffectCap;
    }
}

ShootManager::Beam* WeaponInstance::OwnChainBeam(int arc) const
{
    // An arc that ran its course may have left its record to another beam.
    ShootManager::Beam* beam = chainBeams_[arc];
    return beam && beam->trackedEnd == &chainEnds_[arc] ? beam : nullptr;
}

void WeaponInstance::EndChainBeam(int arc)
{
    if (ShootManager::Beam* beam = OwnChainBeam(arc))
        beam->Clear();
    chainBeams_[arc] = nullptr;
}

void WeaponInstance::ClearChain()
{
    chainActive_ = false;
    chainTargets_ = 0;
    for (int32_t k = 0; k < kChainArcs; ++k)
        EndChainBeam(k);
}
