// How a character takes hits: the message entry of the hit kinds, the damage factor of a weapon,
// the push, the damage formula with its network packets and statistics, death, body heat, and the
// score a player earns for damage and kills.
#include "game/characters/Character.h"

#include "engine/runtime/math/MathScalar.h"
#include "engine/script/ScriptManager.h"
#include "game/actions/ActionWords.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponInstance.h"
#include "game/mapobjects/SurvivalSystem.h"
#include "game/online/AchievementsManager.h"
#include "game/online/NetworkManager.h"
#include "game/players/Player.h"
#include "game/render/EffectEntity.h"
#include "game/render/MeshBullet.h"
#include "game/screens/GUIInGame.h"
#include "game/screens/GameGUI.h"
#include "game/session/Game.h"
#include "game/world/Map.h"
#include "game/world/QuorlDecal.h"

#include <cmath>
#include <cstdio>

using namespace Tessaly;
using Actions::FloatWord;
using Actions::IntegerWord;
using Actions::PackHalves;

namespace {

constexpr int32_t kNoCreatureType = -1;
// Types -1 and 128 take no hits: BeginHit and Hit turn them away, though a forced hit goes
// through.
constexpr int32_t kEmptyCreatureType = 128;
constexpr int32_t kFireEaterType = 31;
// Multiplies a squared range: 1.21 is 1.1 squared, so a weapon of Range 10 reaches 11 units (10 *
// 10 * 1.21 = 121).
constexpr float kExplosionReachFactor = 1.21f;
// Compared with a squared distance despite the name, so it means about 0.22 units.
constexpr float kZeroDirectionDistance = 0.05f;
constexpr float kDamageEffectLife = 20.0f;
constexpr float kHeatInterval = 0.25f;

enum DamageKind : int32_t {
    DAMAGE_NORMAL = 0,
    DAMAGE_FIRE = 1,
    DAMAGE_FREEZE = 2,
    DAMAGE_ELECTRIC = 3,
    DAMAGE_BLEEDING = 5,
    DAMAGE_RADIOACTIVE = 6,
    DAMAGE_STAGGER = 7,
    DAMAGE_KNOCKDOWN = 8,
};

// Power-up effect kinds a hit reads.
enum PowerUpKind : int32_t {
    POWERUP_WEAPON_DAMAGE = 3,
    POWERUP_MELEE_DAMAGE = 4,
    POWERUP_REPEL = 5,
    // Divides the damage, where the other damage factors multiply it: a factor of 2 halves a hit.
    POWERUP_DEFENCE = 9,
};

float PowerUpFactor(const Character* character, int32_t kind)
{
    const auto* player = dynamic_cast<const Player*>(character);
    return player ? player->GetFactor(kind) : 1.0f;
}

// Id 0 means nobody. An attacker that is a creature also gives null, which Hit and ApplyDamage use
// to tell player attackers from the rest.
Player* PlayerActor(int32_t networkId)
{
    return networkId != 0 ? dynamic_cast<Player*>(Map::GetGameActor(networkId)) : nullptr;
}

NetworkManager* Network()
{
    return NetworkManager::Instance();
}

// Hosting or not connected (no network manager: offline).
bool HasAuthority()
{
    NetworkManager* network = Network();
    return !network || network->HasAuthority();
}

bool IsClient()
{
    return !HasAuthority();
}

int32_t LocalPlayerId()
{
    Game* game = Game::Instance();
    return game ? game->GetLocalPlayerNetworkID() : 0;
}

// Zero is ruled out first; otherwise a hit without an attacker would match the 0 that
// LocalPlayerId returns without a game.
bool IsLocalPlayerId(int32_t id)
{
    return id != 0 && id == LocalPlayerId();
}

// A NaN fails both comparisons and comes back unchanged.
float Clamp(float value, float low, float high)
{
    return value < low ? low : (value > high ? high : value);
}

float ScriptNumber(const char* expression)
{
    ScriptManager* scripts = ScriptManager::Instance();
    return scripts ? scripts->Evaluate(expression, nullptr).ToFloat() : 0.0f;
}

// Points of a score as the game counts them: nothing below one point (a healing hit's negative
// damage must not wrap around to a huge unsigned score).
void AddPoints(int32_t slot, float points)
{
    Game* game = Game::Instance();
    // The fraction is cut off: 2.9 points add 2, and 0.9 add none.
    if (game && points >= 1.0f)
        game->AddScore(slot, uint32_t(points));
}

// In the survival modes a player takes the survival director's DamageModifier times the damage
// (1 without a director); everyone else, and every other mode, 1.
float SurvivalDamageFactor(const Character& target)
{
    Game* game = Game::Instance();
    if (!target.IsPlayer() || !game || !game->IsSurvivalMode())
        return 1.0f;
    const SurvivalSystem* survival = SurvivalSystem::Instance();
    return survival ? survival->DamageModifier : 1.0f;
}

// Measured from +z towards +x, between -180 and 180: (0, 1) gives 0, (1, 0) gives 90 and (-1, 0)
// gives -90.
float HeadingDegrees(float x, float z)
{
    return std::atan2(x, z) * Math::kRadToDeg;
}

Quaternion Yawed(float degrees)
{
    Quaternion rotation = Quaternion::Identity;
    Quaternion::FromEuler(degrees, 0.0f, 0.0f, rotation);
    return rotation;
}

} // namespace

// ---- The message entry and the hit kinds ----------------------------------------------------

int32_t Character::OnMessage(int32_t kind, void* record, void* extra)
{
    // kind decides what record points to, and the casts below are unchecked, so sender and cases
    // must agree on the type. The hit kinds answer with the damage dealt.
    float answer = 0.0f;
    switch (kind) {
    case 0:
        answer = OnWeaponShot(*static_cast<ShootManager::ShotNotice*>(record));
        break;
    case 1: {
        const auto& bullet = *static_cast<ShootManager::Bullet*>(record);
        answer = OnBulletHit(bullet);
        // extra, if given, replaces the bullet's position as the place of the impact effect. The
        // effect does not depend on the damage in answer.
        const Vector3 at = extra ? *static_cast<Vector3*>(extra) : bullet.position;
        SpawnImpactEffect(at, Yawed(HeadingDegrees(Pos.x - bullet.position.x, Pos.z - bullet.position.z)));
        break;
    }
    case 2: {
        auto& beam = *static_cast<ShootManager::Beam*>(record);
        answer = OnSegmentHit(beam);
        PlaceSegmentImpact(beam);
        break;
    }
    case 3: {
        const auto& bullet = *static_cast<MeshBullet*>(record);
        answer = OnMeshBulletHit(bullet);
        SpawnImpactEffect(bullet.Pos, Yawed(HeadingDegrees(bullet.GetDirection().x, bullet.GetDirection().z)));
        break;
    }
    case 4:
        answer = OnSourceHit(*static_cast<ShootManager::Spray*>(record));
        break;
    case 5:
        answer = GetRadius();
        break;
    default:
        return 0;
    }
    return int32_t(FloatWord(answer));
}

void Character::PlaceSegmentImpact(const ShootManager::Beam& beam)
{
    if (!ImpactEffect)
        return;
    Vector3 d = beam.end - beam.GetOrigin();
    Vector3::Normalize(d);
    // The ray starts 0.6 widths before the centre, just outside the half width, and runs to the
    // centre: with CharSize.x at 1 and a level beam it begins 0.6 units towards the beam's origin.
    const float back = 0.6f * CharSize.x;
    PhysicManager::RaycastResult result;
    PhysicManager* physics = PhysicManager::Instance();
    if (physics &&
        physics->RaycastClosest2D({Pos.x - d.x * back, Pos.z - d.z * back}, {Pos.x, Pos.z}, 32, 0xffff, &result,
                                  nullptr)) {
        // Looking along the hit normal, upright. A ground-plane hit's (x, z) comes in the x and y
        // of its point and normal.
        const Vector3 n{result.normal.x, 0.0f, result.normal.y};
        Quaternion rotation = Quaternion::Identity;
        Quaternion::FromEuler(HeadingDegrees(n.x, n.z), -std::asin(Clamp(n.y, -1.0f, 1.0f)) * Math::kRadToDeg, 0.0f,
                              rotation);
        SpawnImpactEffect({result.point.x, Pos.y + 1.0f, result.point.y}, rotation);
        return;
    }
    // With no physics or no ray hit, the effect sits half a width from the centre towards the
    // beam's origin.
    Vector3 toCharacter = Pos - beam.GetOrigin();
    Vector3::Normalize(toCharacter);
    const float half = 0.5f * CharSize.x;
    SpawnImpactEffect({Pos.x - toCharacter.x * half, Pos.y - toCharacter.y * half, Pos.z - toCharacter.z * half},
                      Yawed(HeadingDegrees(toCharacter.x, toCharacter.z)));
}

// Opens each hit handler below: a false answer means no hit, and the handler returns 0 without
// effects or score. On success the context holds the attacker if one was found, the slot if it was
// a player, and a factor that is not zero.
bool Character::BeginHit(int32_t ownerId, const ::Weapon* weapon, HitContext& hit)
{
    if (CreatureType == kEmptyCreatureType || CreatureType == kNoCreatureType || m_actionSet.m_hitFactor <= 0.0f ||
        Invulnerable)
        return false;
    Game* game = Game::Instance();
    // The player slots are tried first, since EndHit scores by slot. An owner of -1 is nobody; any
    // other id without a player in a slot is looked up among the map's actors.
    PlayerSlot* slot = game ? game->GetPlayerSlotByNetworkID(ownerId) : nullptr;
    if (Player* player = slot ? slot->GetPlayer() : nullptr) {
        hit.attacker = player;
        hit.slot = game->SlotIndexOf(slot);
    } else if (ownerId != -1) {
        hit.attacker = dynamic_cast<Character*>(Map::GetGameActor(ownerId));
    }
    hit.factor = GetWeaponDamageFactor(weapon, hit.attacker, this);
    // GetWeaponDamageFactor gives 0 for a null weapon, so once this test is passed the handlers
    // may read the weapon without checking. It also gives 0 for a target the weapon may not hit
    // and for a friendly fire factor of 0.
    if (hit.factor == 0.0f)
        return false;
    hit.attackerId = hit.attacker ? hit.attacker->NetworkID : 0;
    return true;
}

float Character::EndHit(const HitContext& hit, float damage)
{
    // Damage scores for a player attacker who is still alive after the hit. The damage is passed
    // through so that the handlers can return this call.
    if (hit.slot >= 0 && hit.attacker && !hit.attacker->m_dead && hit.attacker->Health > 0.0f)
        AddDamageScore(hit.slot, this, damage);
    return damage;
}

float Character::OnWeaponShot(const ShootManager::ShotNotice& shot)
{
    HitContext hit;
    if (!BeginHit(shot.shooter, shot.weapon, hit))
        return 0.0f;
    const Vector3 offset = Pos - shot.point;
    const float squared = offset.x * offset.x + offset.y * offset.y + offset.z * offset.z;
    if (squared > shot.weapon->Range * shot.weapon->Range * kExplosionReachFactor)
        return 0.0f;
    Vector3 direction{0.0f, 0.0f, 0.0f};
    // Closer than this, the direction stays zero: the hit still counts but gives no push. An
    // offset of 0.2 units squares to 0.04 and falls below the limit.
    if (squared >= kZeroDirectionDistance) {
        const float distance = std::sqrt(squared);
        direction = {offset.x / distance, offset.y / distance, offset.z / distance};
    }
    const float damage = Hit(hit.factor, shot.weapon, direction, hit.attackerId, false, 0.0f, 0.0f);
    // The knockdown of a player depends on the weapon's repel and not on the damage, and its
    // heading is the player's own yaw.
    if (IsPlayer() && (!shot.weapon || shot.weapon->RepelForce > 0.0f))
        RequestWithWords(Actions::ACTION_KNOCKDOWN, FloatWord(GetYaw()), 0);
    return EndHit(hit, damage);
}

float Character::OnBulletHit(const ShootManager::Bullet& bullet)
{
    HitContext hit;
    if (!BeginHit(bullet.shooter, bullet.weapon, hit))
        return 0.0f;
    Vector3 direction = bullet.direction;
    Vector3::Normalize(direction);
    const float damage = Hit(hit.factor, bullet.weapon, direction, hit.attackerId, false, 0.0f, 0.0f);
    SpawnDamageEffect(bullet.weapon, bullet.position, direction);
    PlaceBloodDecals(bullet);
    return EndHit(hit, damage);
}

float Character::OnSegmentHit(ShootManager::Beam& beam)
{
    HitContext hit;
    if (!BeginHit(beam.shooter, beam.weapon, hit))
        return 0.0f;
    // Points from the beam's origin to the character, not along the beam, so a grazing beam still
    // pushes straight away from its origin.
    Vector3 direction = Pos - beam.GetOrigin();
    Vector3::Normalize(direction);
    const float damage = Hit(hit.factor, beam.weapon, direction, hit.attackerId, false, 0.0f, 0.0f);
    const bool continuous = beam.weapon->TriggerType == ::Weapon::kContinuousTrigger;
    // A continuous beam can hit again and again; while the get-hit action runs, no further effect
    // is spawned.
    if (!(continuous && m_actionSet.IsRunning(Actions::ACTION_GET_HIT))) {
        EffectEntity* effect = SpawnDamageEffect(beam.weapon, beam.end, direction);
        // A continuous beam's attached effect lasts while the beam hits; the beam ends it.
        if (effect && continuous && beam.weapon->AttachDamageFX) {
            effect->SetTotalLifeTime(-1.0f);
            beam.AddDamageFX(this, effect);
        }
    }
    return EndHit(hit, damage);
}

float Character::OnMeshBulletHit(const MeshBullet& bullet)
{
    HitContext hit;
    if (!BeginHit(bullet.m_shooterId, bullet.GetWeapon(), hit))
        return 0.0f;
    const float damage = Hit(hit.factor, bullet.GetWeapon(), bullet.GetDirection(), hit.attackerId, false, 0.0f, 0.0f);
    SpawnDamageEffect(bullet.GetWeapon(), bullet.Pos, bullet.GetDirection());
    return EndHit(hit, damage);
}

float Character::OnSourceHit(const ShootManager::Spray& spray)
{
    HitContext hit;
    if (!BeginHit(spray.shooter, spray.weapon, hit))
        return 0.0f;
    Vector3 direction{0.0f, 0.0f, 0.0f};
    // Without an owner or holder the direction stays zero, and the hit goes through without a
    // push.
    if (const Character* source = spray.owner ? spray.owner->GetHolder() : nullptr) {
        direction = Pos - source->Pos;
        Vector3::Normalize(direction);
    }
    const float damage = Hit(hit.factor, spray.weapon, direction, hit.attackerId, false, 0.0f, 0.0f);
    return EndHit(hit, damage);
}

EffectEntity* Character::SpawnDamageEffect(const ::Weapon* weapon, const Vector3& point, const Vector3& direction)
{
    // HasFX looks through attached effects alone, so an effect left unattached does not count as a
    // copy here.
    if (!weapon || !weapon->DamageFX || !(weapon->AccumDamageFX || !HasFX(weapon->DamageFX)))
        return nullptr;
    // The reversed hit direction stands for both the shot and the surface direction.
    const Vector3 reversed{-direction.x, -direction.y, -direction.z};
    Quaternion rotation = Quaternion::Identity;
    ::Weapon::GetFXRotation(weapon->DamageOrientation, reversed, reversed, rotation);
    EffectEntity* effect = weapon->SpawnDamageFX(point, rotation);
    if (effect)
        effect->SetTotalLifeTime(kDamageEffectLife);
    // The effect was spawned in world space; an attachment is stored in the character's space and
    // transformed again on each update, so point and rotation are converted first.
    if (effect && weapon->AttachDamageFX)
        AttachToBone(WorldToLocal(point), effect, this, nullptr, GetRelativeRotation(rotation), false);
    return effect;
}

void Character::PlaceBloodDecals(const ShootManager::Bullet& bullet)
{
    if (!SplatMaterial)
        return;
    const Vector3& h = bullet.position;
    const float r = Math::RandomSigned();
    // Used as a fraction of the way from the hit to Pos: with CharSize.x at 1, a hit at x 3 on a
    // character at x 2 puts the decal at 3 + (2 - 3) * 0.4 = 2.6.
    const float width = 0.4f * CharSize.x;
    QuorlDecal::Placement decal;
    decal.material = SplatMaterial;
    decal.radius = 1.0f;
    decal.position = {h.x + (Pos.x - h.x) * width, h.y + 0.5f * r, h.z + (Pos.z - h.z) * width};
    decal.remainingLife = 10.0f;
    decal.totalLife = 10.5f;
    decal.attached = true;
    decal.parent = this;
    QuorlDecal::AddVolatile(decal);
    PhysicManager* physics = PhysicManager::Instance();
    if (!physics)
        return;
    const Vector2 to{h.x + 5.0f * bullet.direction.x + 0.5f * Math::RandomSigned(),
                     h.z + 5.0f * bullet.direction.z + 0.5f * Math::RandomSigned()};
    PhysicManager::RaycastResult result;
    if (PluginNode* behind = physics->RaycastClosest2D({h.x, h.z}, to, 288, 0xffff, &result, this)) {
        // The ground-plane hit (x, z) comes in the point's x and y.
        decal.position = {result.point.x, h.y, result.point.y};
        // The same placement is reused, so material, radius and lives carry over from the first
        // decal; just position and parent change.
        decal.parent = behind;
        QuorlDecal::AddVolatile(decal);
    }
}

// ---- Damage ----------------------------------------------------------------------------------

float Character::GetWeaponDamageFactor(const ::Weapon* weapon, const Character* source, const Character* target)
{
    // target is read without a check, so it must not be null. BeginHit passes a null source when
    // it found no attacker.
    if (!weapon || !IsTargetAllowed(source, weapon->FireConfiguration, target))
        return 0.0f;
    return target->IsSameTeam(source) ? weapon->FriendlyFireFactor : 1.0f;
}

// Decides whether this machine settles the hit, sets the push, applies the damage and starts the
// reaction. A forced hit brings its damage and the resulting health with it, and skips both the
// checks on the target and the damage factors.
float Character::Hit(float factor, const ::Weapon* weapon, const Vector3& direction, int32_t attackerId, bool forced,
                     float forcedDamage, float forcedHealth)
{
    if (!forced && (CreatureType == kEmptyCreatureType || CreatureType == kNoCreatureType ||
                    m_actionSet.m_hitFactor <= 0.0f || !weapon))
        return 0.0f;
    Player* attackerPlayer = PlayerActor(attackerId);
    // In a network game a player's hits are settled where that player is local and the others by
    // the host, so authority here is given up as soon as the attacker is a player.
    const bool authority = HasAuthority() && !attackerPlayer;
    const bool localAttacker = IsLocalPlayerId(attackerId);
    const bool weak = weapon && weapon->TriggerType == ::Weapon::kContinuousTrigger;
    bool notify = true;
    Game* game = Game::Instance();
    if (game && game->IsNetworkGame()) {
        if (localAttacker || authority) {
            // SendDamage below reports this hit, so ApplyDamage must not send a health change as
            // well.
            if (!forced)
                notify = false;
        } else if (!forced) {
            // Another machine settles this hit; applying it here too would count it twice.
            return 0.0f;
        }
    }
    const float repel = weapon ? weapon->RepelForce : 0.0f;
    if (repel > 0.1f || repel < -0.1f) {
        // A RepelForce of 8 on a continuous weapon with a power-up factor of 1 pushes by 8 * 0.25
        // = 2. A negative force pulls, and then the heading below turns round as well.
        const float push = repel * (weak ? 0.25f : 1.0f) * PowerUpFactor(attackerPlayer, POWERUP_REPEL);
        m_knockBack = {direction.x * push, direction.z * push};
        m_knockBackTime = 0.0f;
    } else {
        // Kept even without a push, because the heading below and ChooseDeath read m_knockBack.
        m_knockBack = {direction.x, direction.z};
        m_knockBackTime = 10.0f;
    }
    if (forced && HasAuthority())
        notify = false;
    // The first test of this method guarantees a weapon for a hit that is not forced.
    const float amount = forced ? forcedDamage : weapon->Damage * factor;
    // The hit's heading in degrees [0, 360), used alike by the damage indicator and packet 4.
    float angle = Math::Heading(m_knockBack.x, m_knockBack.y) * Math::kRadToDeg;
    if (angle >= 360.0f)
        angle -= 360.0f;
    const int32_t damageType = weapon ? weapon->DamageType : DAMAGE_NORMAL;
    const float damage =
        ApplyDamage(damageType, amount, angle, weapon, attackerId, weak, forced, notify, forcedHealth);
    if ((localAttacker || authority) && !forced) {
        // Sent after ApplyDamage, so Health is already the new value.
        if (NetworkManager* network = Network())
            network->SendDamage(NetworkID, weapon ? weapon->NetworkID : -1, direction.x, direction.z, damage, Health);
    }
    // Zero damage and healing cause neither this get-hit reaction nor blood.
    if (damage > 0.0f) {
        RequestWithWords(Actions::ACTION_GET_HIT, FloatWord(direction.x), FloatWord(direction.z));
        // Plain and bleeding hits bleed unless the weapon shows its own damage effect.
        if ((damageType == DAMAGE_NORMAL || damageType == DAMAGE_BLEEDING) && !(weapon && weapon->DamageFX))
            SpawnBloodFX(direction);
    }
    return damage;
}

// Works out the damage, changes the health, handles death and then starts the after-effects of the
// damage type. With absolute set, amount and absoluteHealth replace the formula. Returns the
// damage, negative for healing, or 0 if this machine does not settle the hit.
float Character::ApplyDamage(int32_t damageType, float amount, float angle, const ::Weapon* weapon,
                             int32_t attackerId, bool weak, bool absolute, bool notify, float absoluteHealth)
{
    Player* attacker = PlayerActor(attackerId);
    Game* game = Game::Instance();
    if (game && game->GetSlot(game->GetLocalSlotIndex()).GetPlayer() == this && !m_dead) {
        if (CurrentSceneCamera() && game->GetGUI() && game->GetGUI()->GetInGameOverlay())
            game->GetGUI()->GetInGameOverlay()->AddDamageIndicator((180.0f - angle) * Math::kDegToRad, 0.5f);
    }
    const bool noDirectDamage = weapon && weapon->DamageType == DAMAGE_FIRE && CreatureType != kFireEaterType;
    const float oldHealth = Health;
    float attackFactor = 1.0f;
    if (weapon && attacker)
        attackFactor = attacker->GetFactor(weapon->WeaponType == ::Weapon::kMeleeWeapon ? POWERUP_MELEE_DAMAGE
                                                                                        : POWERUP_WEAPON_DAMAGE);
    const float defence = PowerUpFactor(this, POWERUP_DEFENCE);
    // A type outside the table counts as 1 instead of reading past its end.
    const float typeFactor =
        weapon && weapon->DamageType >= 0 && weapon->DamageType < kDamageTypes ? DamageTypeFactors[weapon->DamageType]
                                                                               : 1.0f;
    const float weakFactor = weak ? 0.25f : 1.0f;
    const float survivalFactor = SurvivalDamageFactor(*this);
    // With a hit factor of 1, a defence of 2, a weak hit and the other factors at 1, an amount of
    // 40 comes to 1 / 2 * 0.25 * 40 = 5.
    float damage = m_actionSet.m_hitFactor / defence * weakFactor * typeFactor * attackFactor * survivalFactor * amount;
    if (absolute)
        damage = amount;
    else if (noDirectDamage)
        damage = 0.0f;
    if (attacker && CreatureType == kHostageType)
        damage = 0.0f;

    // The same choice as in Hit, repeated because Damage_f calls this method directly: on a client
    // a script's damage ends here with 0.
    const bool authority = HasAuthority() && !attacker;
    const bool localAttacker = IsLocalPlayerId(attackerId);
    NetworkManager* network = Network();
    if (!localAttacker && !authority) {
        if (!absolute)
            return 0.0f;
    } else if (notify && !absolute && network) {
        network->SendHealthChange(NetworkID, damageType, uint16_t(int32_t(angle)), weapon ? weapon->NetworkID : -1,
                                  damage, Health - damage);
    }

    if (AchievementsManager* achievements = AchievementsManager::Instance()) {
        if (attacker && IsLocalPlayerId(attacker->NetworkID)) {
            if (IsPlayer() && this != attacker) {
                if (damage < 0.0f)
                    achievements->AddHpHealed(-damage);
                achievements->m_friendlyDamage += damage;
            }
        } else if (m_actionSet.m_localPlayer && LocalPlayerId() == NetworkID) {
            achievements->m_damageTaken += damage;
        }
    }

    Health = absolute ? absoluteHealth : Health - damage;
    // A character cannot die while its spawn action runs; it is left with 1 health.
    if (Health <= 0.0f && m_actionSet.IsRunning(Actions::ACTION_SPAWN))
        Health = 1.0f;
    // Tests the crossing from above zero, so further hits at zero health do not run Die or the
    // kill score again.
    if (oldHealth > 0.0f && Health <= 0.0f) {
        LeaveSpawner();
        SetPhysicBodyCB(SValue(), 0);
        Die(false, false, weapon && weapon->UltraWeapon);
        if (localAttacker)
            OnKilledByLocalPlayer(CreatureType, damageType);
    } else if (Health > m_maxHealth) {
        Health = m_maxHealth;
    }

    // The strength of the after-effects is the weapon's DamageTypeValue and does not go through
    // the formula above, so a fire weapon heats even a character whose direct damage was zeroed.
    const float typeValue = weapon ? weapon->DamageTypeValue : damage;
    const float heat = (weak ? 0.25f : 1.0f) * typeValue;
    switch (damageType) {
    case DAMAGE_FIRE:
    case DAMAGE_FREEZE:
        AddBodyHeat(damageType == DAMAGE_FIRE ? heat : -heat, true);
        RequestWithWords(Actions::ACTION_BODY_HEAT, FloatWord(weapon ? weapon->Damage : damage),
                         IntegerWord(attackerId));
        break;
    case DAMAGE_ELECTRIC:
        m_actionSet.Request(Actions::ACTION_ELECTRIFIED);
        break;
    case DAMAGE_BLEEDING:
        RequestWithWords(Actions::ACTION_BLEED, FloatWord(typeValue), IntegerWord(attackerId));
        break;
    case DAMAGE_RADIOACTIVE:
        RequestWithWords(Actions::ACTION_IRRADIATED, FloatWord(typeValue), 0);
        break;
    case DAMAGE_KNOCKDOWN:
        // A knockdown goes on into the stagger case and so can request the get-hit action too.
        RequestWithWords(Actions::ACTION_KNOCKDOWN, FloatWord(angle), 0);
        [[fallthrough]];
    case DAMAGE_STAGGER:
        if (damage > 0.0f)
            RequestWithWords(Actions::ACTION_GET_HIT, FloatWord(angle), 0);
        break;
    default:
        break;
    }
    return damage;
}

void Character::RequestWithWords(int32_t id, uint32_t word0, uint32_t word1)
{
    const uint32_t words[2] = {word0, word1};
    m_actionSet.Request(id, words);
}

// ---- Death -----------------------------------------------------------------------------------

void Character::Die(bool scripted, bool special, bool ultra)
{
    // Three ways to die: special asks for kind 13, scripted sends no parameters, and the rest,
    // including a death from ApplyDamage, let ChooseDeath pick.
    m_dead = true;
    LeaveAI();
    if (special) {
        RequestWithWords(Actions::ACTION_DIE, PackHalves(13, ultra ? 1 : 0), PackHalves(0, 0));
    } else if (scripted) {
        m_actionSet.Request(Actions::ACTION_DIE);
    } else {
        ChooseDeath(ultra);
    }
}

void Character::ChooseDeath(bool ultra)
{
    // Without a base heat the character counts as neither frozen nor burning.
    const float ratio = m_baseBodyHeat != 0.0f ? BodyHeat / m_baseBodyHeat : 1.0f;
    // Squared length, compared with 0.04 below, so a knock-back shorter than 0.2 counts as none. A
    // level hit without repel stores a unit direction and lies above that.
    const float push = m_knockBack.x * m_knockBack.x + m_knockBack.y * m_knockBack.y;
    const bool electrified = m_actionSet.IsRunning(Actions::ACTION_ELECTRIFIED);
    int32_t kind = 1;
    int32_t sector = 0;
    // Cold is tested first and wins over electrified: with a base of 100, a BodyHeat below 20
    // gives kind 3.
    if (ratio < 0.2f) {
        kind = 3;
    } else if ((ratio > 1.0f || electrified) && push < 0.04f) {
        kind = electrified ? 4 : 2;
    } else {
        Vector2 k;
        Vector2::Normalize(m_knockBack, k);
        PhysicManager* physics = PhysicManager::Instance();
        PhysicManager::RaycastResult result;
        if (physics && physics->RaycastClosest2D({Pos.x, Pos.z}, {Pos.x + k.x * 2.0f, Pos.z + k.y * 2.0f}, 5, 0xffff,
                                                 &result, this)) {
            // The ground-plane normal (x, z) comes in the normal's x and y.
            const Vector2 n{result.normal.x, result.normal.y};
            const float along = k.x * n.x + k.y * n.y;
            // Mirrors the direction at the obstacle: k (1, 0) against a normal of (-1, 0) has
            // along = -1 and turns into (-1, 0), back from the wall.
            k = {k.x - 2.0f * along * n.x, k.y - 2.0f * along * n.y};
        }
        sector = Vector2::Quadrant(k, {-m_forward.x, -m_forward.y});
    }
    RequestWithWords(Actions::ACTION_DIE, PackHalves(kind, ultra ? 1 : 0), PackHalves(sector, 0));
}

// ---- Body heat -------------------------------------------------------------------------------

void Character::AddBodyHeat(float amount, bool immediate)
{
    if (immediate) {
        // The heat stays between minus one and plus two times the base: with a base of 100, 190 +
        // 30 ends at 200.
        BodyHeat = Clamp(BodyHeat + amount, -m_baseBodyHeat, 2.0f * m_baseBodyHeat);
        return;
    }
    if (IsClient() && !IsPlayer())
        return;
    m_pendingHeat += amount;
}

// Moves the heat gathered by AddBodyHeat into BodyHeat in one step, restarts the interval and
// sends the result once, in place of a message for each addition.
void Character::ApplyPendingHeat()
{
    m_heatTimer = kHeatInterval;
    BodyHeat = Clamp(BodyHeat + m_pendingHeat, -m_baseBodyHeat, 2.0f * m_baseBodyHeat);
    m_pendingHeat = 0.0f;
    SendBodyHeat();
}

void Character::ResetBodyHeat()
{
    // Heat still pending would otherwise be added to the fresh value by the next ApplyPendingHeat.
    m_pendingHeat = 0.0f;
    m_heatTimer = 0.0f;
    BodyHeat = m_baseBodyHeat;
    SendBodyHeat();
}

void Character::SendBodyHeat()
{
    NetworkManager* network = Network();
    if (!network || (IsClient() && !IsPlayer()))
        return;
    // The id fills the low 32 bits and the heat the high 32. The cast to uint32_t keeps a negative
    // id from extending its sign over the heat.
    network->SendGameEvent(NetworkManager::BODY_HEAT, uint64_t(uint32_t(NetworkID)) | uint64_t(FloatWord(BodyHeat)) << 32);
}

// Takes the value as given, without the limits of AddBodyHeat, and sends nothing. Pending heat is
// dropped so that it cannot shift the new value.
void Character::SetBodyHeatValue(float value)
{
    BodyHeat = value;
    m_pendingHeat = 0.0f;
    m_heatTimer = 0.0f;
}

void Character::SetBodyHeatCB(const SValue& value, int)
{
    SetBodyHeatValue(value.ToFloat());
}

// ---- Score -----------------------------------------------------------------------------------

void Character::AddDamageScore(int32_t slot, const Character* target, float damage)
{
    if (slot == -1 || !target)
        return;
    char expression[64];
    // Shifted by one so that type -1 reads entry 0; type 31 reads EnemyScoreTable[32].
    std::snprintf(expression, sizeof expression, "EnemyScoreTable[%i]", target->CreatureType + 1);
    AddPoints(slot, ScriptNumber(expression) * damage);
}

// Runs on the victim, so m_maxHealth and BodyHeat are those of the character killed, while the
// slot is the local player's. A maximum of 200 and a factor of 0.5 score 100.
void Character::OnKilledByLocalPlayer(int32_t creatureType, int32_t damageType)
{
    Game* game = Game::Instance();
    if (!game)
        return;
    const float factor = ScriptNumber("FinalBlowPointsFactor");
    const int32_t slot = game->GetLocalSlotIndex();
    game->RegisterKill(slot);
    AddPoints(slot, m_maxHealth * factor);
    // More than 10 percent above the base; a zero base does not count as burnt and is kept out of
    // the division.
    const bool burnt = BodyHeat >= 0.0f && m_baseBodyHeat != 0.0f && BodyHeat / m_baseBodyHeat > 1.1f;
    if (AchievementsManager* achievements = AchievementsManager::Instance())
        achievements->OnKill(creatureType, damageType, burnt);
}

Tessaly::SValue Character::Damage_f(int argc, Tessaly::SValue* argv)
{
    const float amount = argc > 0 ? argv[0].ToFloat() : 0.0f;
    // An amount that is no number would leave the health one, and the character beyond death.
    if (!std::isfinite(amount))
        return Tessaly::SValue(0.0f);
    // There is no attacker and no weapon, so of the factors the hit factor, defence and survival
    // modifier remain. notify lets the host send the change, and a negative amount heals.
    return Tessaly::SValue(ApplyDamage(DAMAGE_NORMAL, amount, 0.0f, nullptr, 0, false, false, true, 0.0f));
}
