/*
 * Supplies the geometry, awareness, weapon and timing calculations that behaviours share. Target
 * reading comes in three layers: ReadTarget fills the geometry, ReadLiveTarget also demands an
 * actor, and ReadAwareTarget also aims the owner and demands that the target be near enough. The
 * two stricter layers mark the behaviour done when they fail, so a caller only has to stop on
 * false. No state is kept here; phase timers belong to the callers.
 */
#include "game/ai/BehaviorTerms.h"

#include "engine/resource/Resource.h"
#include "engine/runtime/app/Timer.h"
#include "game/actions/ActionData.h"
#include "game/actions/ActionIds.h"
#include "game/actions/ActionsManager.h"
#include "game/actions/ActionWords.h"
#include "game/ai/AIController.h"
#include "game/ai/IBehavior.h"
#include "game/characters/Character.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponInstance.h"
#include "game/session/Game.h"

#include <algorithm>
#include <cmath>

using Tessaly::Vector2;

namespace BehaviorTerms {

namespace {

// Parameters 4 and 5 of the charge data: the band ahead in which a creature charges.
constexpr int32_t kChargeMinimumParam = 4;
constexpr int32_t kChargeMaximumParam = 5;

} // namespace

bool ReadTarget(AIController& controller, TargetGeometry& out)
{
    Character* owner = controller.GetOwner();
    TargetRef* target = controller.GetCurrentTarget();
    if (!owner || !target)
        return false;
    // Null for a point target or a deleted actor, while the geometry below is still filled from
    // the stored position.
    out.actor = target->Get();
    out.target = target->GetLastPosition();
    out.d = {out.target.x - owner->Pos.x, out.target.y - owner->Pos.z};
    out.f = owner->m_forward;
    // Splits the offset into a part along the forward and a signed part sideways. With forward (0,
    // 1) and offset (3, 4), along is 4, across is 3 and the squared distance is 25.
    out.along = out.f.x * out.d.x + out.f.y * out.d.y;
    out.across = out.f.y * out.d.x - out.f.x * out.d.y;
    out.distanceSquared = out.d.x * out.d.x + out.d.y * out.d.y;
    return true;
}

bool ReadLiveTarget(IBehavior& behavior, TargetGeometry& out)
{
    if (ReadTarget(*behavior.GetController(), out) && out.actor)
        return true;
    behavior.SetDone();
    return false;
}

bool ReadAwareTarget(IBehavior& behavior, TargetGeometry& out)
{
    if (!ReadLiveTarget(behavior, out))
        return false;
    Character& owner = *behavior.GetController()->GetOwner();
    // The aim is set before the awareness test, so it changes even when the target proves too far
    // away and the behaviour ends.
    SetAim(owner, out.d);
    if (IsAware(owner, out.distanceSquared))
        return true;
    behavior.SetDone();
    return false;
}

// A quarter circle centred on the forward, 45 degrees to each side with the edges excluded: along
// 4 and across 3 is inside, 4 and 4 is not.
bool InsideWedge(float along, float across)
{
    return along > 0.0f && std::fabs(across) < along;
}

bool IsAware(const Character& owner, float distanceSquared)
{
    // The limit sits 0.2 inside the awareness radius but never less than 0.2 beyond the body.
    // Radius 0.5 and awareness 10 give 9.8.
    const float awareness = std::max(owner.GetRadius() + 0.2f, owner.AwarenessRadius - 0.2f);
    return distanceSquared < awareness * awareness;
}

void ReadChargeBand(const Character& owner, float& minimum, float& maximum)
{
    // Zeroed first, so a creature without charge data gets the band 0 to 0.
    minimum = 0.0f;
    maximum = 0.0f;
    const Actions::ActionsManager* actions = Actions::ActionsManager::Instance();
    const Actions::ActionData* charge = actions ? actions->GetActionData(owner.CreatureType, Actions::ACTION_CHARGE) : nullptr;
    if (!charge)
        return;
    minimum = charge->GetParam(kChargeMinimumParam);
    maximum = charge->GetParam(kChargeMaximumParam);
}

// A strip reaching less than 1 unit to each side of the forward line. For a band of 3 to 8, along
// 5 and across 0.5 is inside.
bool InsideChargeBand(const TargetGeometry& g, float minimum, float maximum)
{
    return std::fabs(g.across) < 1.0f && minimum <= g.along && g.along <= maximum;
}

WeaponInstance* HeldInstance(const Character& owner)
{
    // Gives null both for empty hands and for a held object of another type.
    return dynamic_cast<WeaponInstance*>(owner.Weapon);
}

Weapon* HeldWeapon(const Character& owner)
{
    const WeaponInstance* instance = HeldInstance(owner);
    return instance ? instance->GetWeapon() : nullptr;
}

void RequestWithHeading(Character& owner, int32_t id, uint32_t parameter)
{
    const uint32_t words[2] = {Actions::FloatWord(owner.GetHeading()), parameter};
    owner.GetActionSet().Request(id, words);
}

// True means that a shot was requested, not that it was fired; without a held weapon nothing is
// requested.
bool RequestShot(Character& owner)
{
    const Weapon* weapon = HeldWeapon(owner);
    if (!weapon)
        return false;
    RequestWithHeading(owner, Actions::ACTION_SHOOT, uint32_t(weapon->NetworkID));
    return true;
}

// The direction is stored as given; ReadAwareTarget passes the raw offset, whose length is the
// distance.
void SetAim(Character& owner, const Vector2& direction)
{
    owner.GetActionSet().m_facingDirection = direction;
}

int32_t SpawnerInt(const GameActor& spawner, const char* name)
{
    return Tessaly::Scriptable::GetAttributeValue(&spawner, name, 0).ToInt();
}

float SpawnerFloat(const GameActor& spawner, const char* name)
{
    return Tessaly::Scriptable::GetAttributeValue(&spawner, name, 0).ToFloat();
}

Vector2 PlanarPosition(const GameActor& actor)
{
    return {actor.Pos.x, actor.Pos.z};
}

float SquaredGap(const Vector2& a, const Vector2& b)
{
    const float dx = a.x - b.x;
    const float dz = a.y - b.y;
    return dx * dx + dz * dz;
}

float ArrivalRadius(const Character& owner)
{
    // Small bodies share the 0.8 minimum: radius 0.5 gives 0.8, radius 1 gives 1.2.
    return std::max(0.8f, owner.GetRadius() + 0.2f);
}

uint64_t GameClock()
{
    const Game* game = Game::Instance();
    // A negative clock is raised to 0 before the cast, which would otherwise turn it into a huge
    // unsigned value.
    return game ? uint64_t(std::max<int64_t>(game->GetGameClock(), 0)) : 0;
}

void AdvancePhaseTimer(uint64_t& timer)
{
    const double seconds = Tessaly::Resource::FrameSeconds();
    // Frames without positive time add nothing, so the unsigned timer cannot be run backwards.
    if (seconds > 0.0)
        timer += uint64_t(Tessaly::SecondsToMicroseconds(seconds));
}

// The timer counts microseconds: 2500000 gives 2.5.
double TimerSeconds(uint64_t timer)
{
    return double(timer) * 0.000001;
}

} // namespace BehaviorTerms
