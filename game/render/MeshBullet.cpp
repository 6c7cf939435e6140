/*
 * Flies a projectile frame by frame and settles what it touches. Tick ages the bullet, carries out
 * a stick ordered by a packet, then calls Collide, which hands contacts to OnHit; if the bullet
 * neither ends nor sticks, Move steers and advances it. A true answer from Collide leads to End,
 * which fires the weapon's end shot, tells the peers and leaves through Vanish. Packets and
 * RequestFinish only set flags that a later Tick acts on. A bullet without a weapon counts as
 * finished, so the weapon is tested again after hits.
 */
#include "game/render/MeshBullet.h"

#include "engine/physics/PhysicManager.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/characters/Character.h"
#include "game/combat/ShootManager.h"
#include "game/combat/Weapon.h"
#include "game/mapobjects/MapActor.h"
#include "game/online/BitStream.h"
#include "game/online/NetworkManager.h"
#include "game/session/Game.h"
#include "game/world/Map.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Tessaly;

namespace {

// The bits of a bullet id from 27 up hold the owner's slot: 0x08000005 >> 27 is 1.
constexpr int32_t kSlotShift = 27;
// Bullets of shooters that are no players carry this slot; the host decides for them.
constexpr int32_t kNonPlayerSlot = 8;
// The host always plays in the first slot.
constexpr int32_t kHostSlot = 0;
constexpr float kHomingStep = 1.0f / 60.0f;
constexpr float kImpactEffectLife = 5.0f;
constexpr int kRayGroup = 32;
constexpr int kRayMask = 0xFFFF;
constexpr int kSecondRayGroup = 0xFFFF;
constexpr int kSecondRayMask = 128;
constexpr int kBirthGroup = 255;
constexpr int kBirthMask = 255;
const Vector3 kUp{0.0f, 1.0f, 0.0f};

float BulletLength(const Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The unit vector; zero stays zero.
Vector3 BulletUnit(const Vector3& v)
{
    const float length = BulletLength(v);
    return length > 0.0f ? Vector3{v.x / length, v.y / length, v.z / length} : Vector3{0.0f, 0.0f, 0.0f};
}

float BulletDot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Squared distance from the point to the box min..max (0 inside).
float SquaredDistanceToBox(const Vector3& point, const Vector3& min, const Vector3& max)
{
    // Clamping moves the point to the nearest spot of the box: for a box from -1 to 1 on each
    // axis, the point (3, 0, 0) becomes (1, 0, 0) and the result is 4.
    const Vector3 clamped{std::clamp(point.x, min.x, max.x), std::clamp(point.y, min.y, max.y),
                          std::clamp(point.z, min.z, max.z)};
    const Vector3 d = point - clamped;
    return BulletDot(d, d);
}

Character* AsCharacter(PluginNode* object)
{
    return dynamic_cast<Character*>(object);
}

// The radius a character answers to the size query (message kind 5), a float in the answer's bits.
float SizeAnswer(Character& character)
{
    // The integer carries the float's bit pattern, so it is copied bit for bit; a numeric
    // conversion would give a different value.
    const int32_t bits = character.OnMessage(ShootManager::MSG_QUERY_RADIUS, nullptr, nullptr);
    float radius = 0.0f;
    std::memcpy(&radius, &bits, sizeof(radius));
    return radius;
}

} // namespace

MeshBullet::~MeshBullet()
{
    // Covers a bullet deleted without leaving a scene first; the level would otherwise keep a
    // pointer to it.
    Map::UnregisterMeshBullet(this);
    SetWeapon(nullptr);
}

MeshBullet* MeshBullet::NewFromPrototype()
{
    return GetPlugin<MeshBullet>();
}

void MeshBullet::Register(MeshBullet* bullet, const GameActor* shooter, int32_t id)
{
    if (!bullet)
        return;
    // The pointer is only compared, to leave the shooter out of hits; later lookups of the shooter
    // go through the network id.
    bullet->m_shooter = shooter;
    bullet->m_shooterId = dynamic_cast<const Character*>(shooter) ? shooter->NetworkID : -1;
    bullet->m_bulletId = uint32_t(id);
    Map::RegisterMeshBullet(bullet);
    TESSALY_LOG_INFO("|Pardock MeshBullet::Map::RegisterMeshBullet(%u)", bullet->m_bulletId);
}

void MeshBullet::Launch(const Vector3& velocity, float yaw)
{
    m_velocity = velocity;
    m_spawnYaw = yaw;
    // The bullet must already be turned when this is called: this rotation is the base of the spin
    // and the one the end shot is launched with.
    m_baseRotation = Rot;
}

void MeshBullet::SetWeapon(Weapon* weapon)
{
    // The new reference is taken before the old one is dropped, so setting the same weapon again
    // cannot release its last reference in between.
    if (weapon)
        weapon->AddRef();
    if (m_weapon)
        m_weapon->Release();
    m_weapon = weapon;
}

Vector3 MeshBullet::GetDirection() const
{
    return BulletLength(m_velocity) > 0.0f ? BulletUnit(m_velocity) : Vector3{0.0f, 0.0f, 1.0f};
}

void MeshBullet::RequestFinish(bool endShot)
{
    m_finishRequested = true;
    // Once the end shot is cancelled it stays cancelled; a later call with true does not bring it
    // back.
    if (!endShot)
        m_noEndShot = true;
}

bool MeshBullet::IsMine() const
{
    const int32_t slot = int32_t(m_bulletId >> kSlotShift);
    const Game* game = Game::Instance();
    if (game && slot == game->GetLocalSlotIndex())
        return true;
    const NetworkManager* network = NetworkManager::Instance();
    return slot == kNonPlayerSlot && (!network || network->HasAuthority());
}

bool MeshBullet::IsMineForHits() const
{
    const NetworkManager* network = NetworkManager::Instance();
    // Looser than IsMine, which also decides who sends packets: offline, each bullet may hit here
    // whatever slot its id carries.
    return m_bulletId == 0 || !network || !network->IsConnected() || IsMine();
}

// ---- Entering and leaving ------------------------------------------------------------------------

void MeshBullet::OnAddToScene()
{
    PhysicManager* physics = PhysicManager::Instance();
    // The weapon has to be set before the bullet enters the scene, or the radius is 0 and the
    // birth test shrinks to a point.
    const float radius = m_weapon ? m_weapon->MeshRadius : 0.0f;
    if (physics && IsMineForHits()) {
        for (PluginNode* object : physics->Query2D({Pos.x - radius, Pos.z - radius}, {Pos.x + radius, Pos.z + radius},
                                                   kBirthGroup, kBirthMask)) {
            auto* entity = dynamic_cast<Entity*>(object);
            if (!entity || entity == m_shooter || entity == this)
                continue;
            const Vector3 local = entity->WorldToLocal(Pos);
            // Entities already touching at birth count as hit, so AreaTest will not set the bullet
            // off on a character it was spawned against. The ray tests do not read this list.
            if (SquaredDistanceToBox(local, entity->BoundingBox[0], entity->BoundingBox[1]) <= radius * radius)
                m_hitList.push_back(entity->GetSerial());
        }
    }
    EffectEntity::OnAddToScene();
}

void MeshBullet::OnRemoveFromScene()
{
    SetWeapon(nullptr);
    Map::UnregisterMeshBullet(this);
    EffectEntity::OnRemoveFromScene();
}

// ---- Hits ----------------------------------------------------------------------------------------

void MeshBullet::Stick(MeshBullet* bullet, PluginNode* target)
{
    if (!bullet)
        return;
    if (Character* character = AsCharacter(target)) {
        // A character moves, so the bullet is tied to it with position and rotation in the
        // character's space; other targets just stop it where it is.
        character->AttachToBone(character->WorldToLocal(bullet->Pos), bullet, character, nullptr,
                                character->GetRelativeRotation(bullet->Rot), false);
    } else {
        bullet->m_velocity = {0.0f, 0.0f, 0.0f};
        bullet->m_acceleration = {0.0f, 0.0f, 0.0f};
        bullet->m_homingFactor = 0.0f;
        bullet->m_homingTarget = {0.0f, 0.0f, 0.0f};
    }
    // From now on Tick skips both Collide and Move.
    bullet->m_stuck = true;
}

bool MeshBullet::OnHit(const Hit& hit, MeshBullet* bullet)
{
    Weapon* weapon = bullet ? bullet->m_weapon : nullptr;
    if (!weapon)
        return true;
    Character* character = AsCharacter(hit.object);
    bullet->m_absorbed = false;
    if (auto* actor = dynamic_cast<GameActor*>(hit.object))
        bullet->m_absorbed = actor->OnMessage(ShootManager::MSG_MESH_BULLET_HIT, bullet, nullptr) != 0;
    if (!bullet->m_absorbed) {
        Quaternion rotation = Quaternion::Identity;
        Weapon::GetFXRotation(weapon->ImpactOrientation, BulletUnit(bullet->m_velocity), hit.direction, rotation);
        if (EffectEntity* impact = weapon->SpawnImpactFX(bullet->Pos, rotation))
            impact->MaxLifeTime = kImpactEffectLife;
    }
    // Mode 1 ends the bullet on each hit, mode 2 on hits other than characters.
    bool ends = weapon->MeshDieOnCollision == 1 || (weapon->MeshDieOnCollision == 2 && !character);
    if (weapon->MeshAttachOnCollision) {
        // Raised if shorter, never cut, so that a stuck bullet's effect lasts at least as long as
        // the weapon's mesh.
        bullet->LifeTime = std::max(bullet->LifeTime, weapon->MeshLifeTime);
        // Id 0 tells the peers to stop the bullet in place instead of attaching it.
        const int32_t targetId = character ? character->NetworkID : 0;
        Stick(bullet, hit.object);
        if (bullet->IsMine())
            bullet->SendPacket(PACKET_STUCK, targetId);
        return ends;
    }
    // With a limited number of impacts, only characters use them up, and not in mode 2; anything
    // else makes the bullet stick. With 1 left, hitting a character in mode 0 leaves 0 and ends
    // it.
    if (bullet->m_impactsLeft >= 0) {
        if (!character) {
            Stick(bullet, nullptr);
            if (bullet->IsMine())
                bullet->SendPacket(PACKET_STUCK, 0);
        } else if (weapon->MeshDieOnCollision != 2) {
            const int32_t had = bullet->m_impactsLeft--;
            ends = ends || had <= 1;
        }
        return ends;
    }
    // Bounce: reflected about the hit direction and slowed to half speed; a still bullet stays.
    const float speed = BulletLength(bullet->m_velocity);
    if (speed > 0.0f) {
        const Vector3& d = hit.direction;
        const Vector3& v = bullet->m_velocity;
        // Falling at (0, -10, 0) onto the normal (0, 1, 0), the dot product is -10, the reflection
        // is (0, 10, 0) and the result (0, 5, 0).
        bullet->m_velocity = BulletUnit(v - d * (2.0f * BulletDot(v, d))) * (speed * 0.5f);
    }
    return ends;
}

bool MeshBullet::Counts(PluginNode* entity) const
{
    if (!entity || !dynamic_cast<Entity*>(entity) || entity == this)
        return false;
    if (Character* character = AsCharacter(entity)) {
        const auto* shooter = dynamic_cast<const Character*>(Map::GetGameActor(m_shooterId));
        // A damage factor of exactly 0 marks a character this shooter's weapon cannot hurt; the
        // bullet passes through it.
        if (Character::GetWeaponDamageFactor(m_weapon, shooter, character) == 0.0f)
            return false;
    }
    // Machines that do not own the bullet still count map actors, so their copies react to those
    // without waiting for a packet.
    return IsMineForHits() || dynamic_cast<MapActor*>(entity);
}

// ---- The frame -----------------------------------------------------------------------------------

void MeshBullet::Tick()
{
    if (!m_weapon) {
        LeaveScene();
        return;
    }
    const float dt = float(Tessaly::Resource::FrameSeconds());
    KeepOnEnd = true;
    EffectEntity::Tick();
    m_homingStep += dt;
    m_age += dt;
    // Old age either ends the bullet with its end shot and packet, or removes it silently on this
    // machine.
    if (m_age > m_weapon->MeshLifeTime) {
        if (m_weapon->MeshDieOnLifeEnds)
            End();
        else
            Vanish();
        return;
    }
    // Handled ahead of the stuck test, so the bullet stops in this same tick. Target id 0 gives a
    // null target, which stops it in place.
    if (m_stickRequested) {
        m_stickRequested = false;
        Stick(this, m_stickTargetId != 0 ? Map::GetGameActor(m_stickTargetId) : nullptr);
    }
    // A stuck bullet does not collide; a finish requested meanwhile (a peer's packet) ends it.
    if (m_stuck) {
        if (m_finishRequested)
            End();
        return;
    }
    // Collision looks ahead along the step Move is about to take: at speed 30 and a frame of 0.02
    // s, the ray is 0.6 long.
    if (Collide(dt)) {
        End();
        return;
    }
    // OnHit may have stuck the bullet without ending it; moving now would shift it off the spot.
    if (!m_stuck)
        Move(dt);
}

bool MeshBullet::Collide(float dt)
{
    PhysicManager* physics = PhysicManager::Instance();
    if (!physics)
        return m_finishRequested;
    PhysicManager::RaycastResult result;
    // The flat test ignores height, so the hit point takes the bullet's own y, and the direction
    // is simply the reverse of the flight.
    if (m_weapon->MeshBulletCollision2D) {
        PluginNode* entity = physics->RaycastClosest2D({Pos.x, Pos.z}, {Pos.x + m_velocity.x * dt, Pos.z + m_velocity.z * dt},
                                                       kRayGroup, kRayMask, &result, nullptr);
        if (result.hit && Counts(entity))
            if (OnHit({entity, {result.point.x, Pos.y, result.point.y}, BulletUnit(m_velocity) * -1.0f}, this) ||
                m_finishRequested)
                return true;
        // The messages sent during a hit can cost the bullet its weapon, and the code below still
        // needs one.
        if (!m_weapon)
            return true;
    }
    // Computed after the flat test because a bounce there has already changed the velocity.
    const Vector3 to = Pos + m_velocity * dt;
    result = {};
    PluginNode* entity = physics->RaycastClosest(Pos, to, kRayGroup, kRayMask, &result, nullptr);
    // The second filter is tried only when the first ray found nothing, so a hit of the first kind
    // wins even if it is farther away.
    if (!result.hit)
        entity = physics->RaycastClosest(Pos, to, kSecondRayGroup, kSecondRayMask, &result, nullptr);
    // A requested finish still gets its impact: on the counted entity ahead, or else on nothing,
    // at the bullet's present position.
    if (m_finishRequested) {
        OnHit({result.hit && Counts(entity) ? entity : nullptr, Pos, BulletUnit(m_velocity) * -1.0f}, this);
        return true;
    }
    if (result.hit && Counts(entity)) {
        // The surface normal, made unit: the bounce reflects about it and head-on reverses.
        if (OnHit({entity, result.point, BulletUnit(result.normal)}, this) || m_finishRequested)
            return true;
        if (m_stuck)
            return false;
    }
    return AreaTest();
}

bool MeshBullet::AreaTest()
{
    const float radius = m_weapon ? m_weapon->MeshRadius : 0.0f;
    // Waits until speed times age exceeds two radii, so the bullet first clears its muzzle: with
    // radius 0.5 and speed 10, after 0.1 s. A bullet at rest never gets past this line.
    if (radius <= 0.0f || BulletLength(m_velocity) * m_age <= 2.0f * radius)
        return m_finishRequested;
    // Below the ground counts as a hit from above; when OnHit lets the bullet live, the tests go
    // on.
    if (const Map* map = Map::GetCurrentMap())
        if (Map::GetTerrainHeight(map, Pos.x, Pos.z) > Pos.y && OnHit({nullptr, Pos, kUp}, this))
            return true;
    PhysicManager* physics = PhysicManager::Instance();
    const std::vector<PluginNode*> near = physics ? physics->Query2D({Pos.x - radius, Pos.z - radius},
                                                                     {Pos.x + radius, Pos.z + radius}, kRayGroup, kRayMask)
                                                  : std::vector<PluginNode*>{};
    // Other effects come before characters, and touching one ends the bullet whatever OnHit
    // answers.
    for (PluginNode* object : near) {
        auto* effect = dynamic_cast<EffectEntity*>(object);
        if (!effect || object == m_shooter || object == this)
            continue;
        OnHit({effect, effect->Pos, BulletUnit(effect->Pos - Pos)}, this);
        return true;
    }
    for (PluginNode* object : near) {
        Character* character = AsCharacter(object);
        if (!character || object == m_shooter ||
            std::find(m_hitList.begin(), m_hitList.end(), character->GetSerial()) != m_hitList.end())
            continue;
        const Vector3 local = character->WorldToLocal(Pos);
        const Vector3& min = character->BoundingBox[0];
        const Vector3& max = character->BoundingBox[1];
        const float size = SizeAnswer(*character);
        bool touches = false;
        // With a size, the character is an upright cylinder: size 0.5 and radius 0.3 touch within
        // 0.8 horizontally. Height must lie within the box unless the weapon collides flat.
        // Without a size, the distance to the box decides.
        if (size > 0.0f)
            touches = local.x * local.x + local.z * local.z <= (size + radius) * (size + radius) &&
                      (m_weapon->MeshBulletCollision2D || (min.y <= local.y && local.y <= max.y));
        else
            touches = SquaredDistanceToBox(local, min, max) <= radius * radius;
        if (!touches)
            continue;
        // Listed before the filter runs, so a character is tried once per bullet even when the hit
        // does not count.
        m_hitList.push_back(character->GetSerial());
        if (Counts(character) && OnHit({character, character->Pos, BulletUnit(character->Pos - Pos)}, this))
            return true;
        // The loop reads the weapon again for the next character, so it must stop when the hit
        // released it.
        if (!m_weapon)
            return true;
    }
    if (!m_finishRequested)
        return false;
    // An absorbed hit gets no closing impact; otherwise the finish is shown as one on the ground.
    if (!m_absorbed)
        OnHit({nullptr, Pos, kUp}, this);
    return true;
}

void MeshBullet::Move(float dt)
{
    const Vector3& spinSpeed = m_weapon->MeshRotationSpeed;
    if (spinSpeed.x != 0.0f || spinSpeed.y != 0.0f || spinSpeed.z != 0.0f) {
        Quaternion base = m_baseRotation;
        if (m_weapon->MeshSpeedOriented)
            Quaternion::FromDirection(GetDirection(), base);
        Quaternion spin;
        // The angles come from the total age and not from the last frame, so rounding errors do
        // not build up.
        Quaternion::FromEuler(m_age * spinSpeed.z, m_age * spinSpeed.y, m_age * spinSpeed.x, spin);
        // The spin turns about the bullet's own axes: it comes first, then the base rotation.
        Quaternion rotation;
        Quaternion::Multiply(spin, base, rotation);
        SetRotation(rotation);
    } else if (m_weapon->MeshSpeedOriented) {
        Quaternion rotation;
        Quaternion::FromDirection(GetDirection(), rotation);
        SetRotation(rotation);
    }
    const Vector3 toTarget = m_homingTarget - Pos;
    const float radius = m_weapon->MeshRadius;
    // Close to the target, homing switches off for good, which keeps the bullet from circling it.
    // The limits are squared: radius 0.3 gives 0.09, while radii up to 0.1 use 0.5, about 0.71
    // units.
    if (BulletDot(toTarget, toTarget) < (radius > 0.1f ? radius * radius : 0.5f))
        m_homingFactor = 0.0f;
    const float speed = BulletLength(m_velocity);
    if (m_homingFactor > 0.0f && speed > 0.0f) {
        // Fixed steps keep the curve nearly independent of the frame rate: 0.04 s gathered gives
        // two corrections and carries about 0.0067 s over to the next frame.
        while (m_homingStep >= kHomingStep) {
            const Vector3 wanted = BulletUnit(m_homingTarget - Pos) * speed;
            m_velocity = m_velocity + (wanted - m_velocity) * m_homingFactor;
            m_homingStep -= kHomingStep;
        }
    }
    // The position uses the velocity before this frame's acceleration, which first shows in the
    // next frame.
    SetPosition(Pos + m_velocity * dt);
    Vector3 forward = BulletUnit(m_velocity);
    // Not made unit again after flattening, so steep flight gains less: for a velocity of (3, 4,
    // 0) the push is 0.6 of the acceleration.
    forward.y = 0.0f;
    m_velocity = m_velocity + forward * (m_acceleration.z * dt);
    m_velocity.y += m_acceleration.y * dt;
}

// ---- The end ---------------------------------------------------------------------------------------

void MeshBullet::End()
{
    // The weapon's last actions come before Vanish, which releases it.
    if (m_weapon) {
        if (!m_noEndShot)
            m_weapon->LaunchShot(Pos, m_baseRotation, m_shooterId, m_bulletId);
        if (m_weapon->Effect != 0)
            m_weapon->SpawnVolatileMapObject(Pos, -1.0f, m_shooterId, false);
    }
    // Only the deciding machine reports the end; a peer ending its copy because of that packet
    // sends nothing back.
    if (IsMine())
        SendPacket(PACKET_ENDED, 0);
    Vanish();
}

void MeshBullet::Vanish()
{
    // With the weapon gone, a Tick that still reaches this bullet does nothing but leave the
    // scene.
    SetWeapon(nullptr);
    LeaveScene();
}

void MeshBullet::SendPacket(PacketKind kind, int32_t targetId) const
{
    NetworkManager* network = NetworkManager::Instance();
    if (!network)
        return;
    uint8_t buffer[16] = {};
    BitStream stream = BitStream::Writer(buffer, int32_t(sizeof(buffer)));
    stream.WriteBits(kind, 8);
    stream.WriteUInt32(m_bulletId);
    if (kind == PACKET_STUCK)
        stream.WriteUInt32(uint32_t(targetId));
    network->SendMessage(kPacketId, stream);
}

const char* MeshBullet::TakePacket(int32_t senderSlot, const uint8_t* bytes, int32_t length)
{
    // One byte of kind and four of bullet id are the least a packet holds; a stuck packet adds
    // four for the target.
    if (!bytes || length < 5)
        return nullptr;
    BitStream stream = BitStream::Reader(bytes, length);
    const uint32_t kind = stream.ReadBits(8);
    const uint32_t bulletId = stream.ReadUInt32();
    MeshBullet* bullet = Map::GetMeshBullet(int32_t(bulletId));
    // The local copy may already have ended by itself, so an unknown id is no fault of the sender.
    if (!bullet)
        return nullptr;
    const int32_t owner = int32_t(bulletId >> kSlotShift);
    // An id with slot 2 is accepted only from slot 2, and one with slot 8 only from slot 0.
    if (senderSlot != (owner == kNonPlayerSlot ? kHostSlot : owner))
        return "mesh bullet packets from a machine that does not own the bullet";
    if (kind == PACKET_ENDED) {
        // Only flagged here; the bullet's next Tick does the work. The end shot is not cancelled,
        // so this machine's copy launches it as well.
        bullet->m_finishRequested = true;
    } else if (kind == PACKET_STUCK && length >= 9) {
        bullet->m_stickRequested = true;
        bullet->m_stickTargetId = int32_t(stream.ReadUInt32());
    } else {
        return "mesh bullet packets of an unknown kind";
    }
    return nullptr;
}

void MeshBullet::OnPacket(int32_t senderSlot, const uint8_t* bytes, int32_t length)
{
    if (const char* refusal = TakePacket(senderSlot, bytes, length))
        TESSALY_LOG_WARNING("Mesh bullet packet from slot %d ignored: %s", senderSlot, refusal);
}
