/*
 * Runs a breakable box that scatters pickups around itself and may come back later. SetEnabled
 * shows or hides it, Tick waits for the model's animation, then for the breaker, and then spawns
 * once per showing. The deciding machine writes its random choices into a packet, sends it and
 * spawns from that same packet, so it shares the reading path with SpawnPickups(BitStream&).
 * BoxTimer restarts at the spawn and also measures the respawn delay. Spawned pickups are
 * remembered by serial and disabled when the hidden box is shown again.
 */
#include "game/mapobjects/PickupsBox.h"

#include "engine/model/MeshResource.h"
#include "engine/model/SkinModelInstance.h"
#include "engine/physics/PhysicVolume.h"
#include "engine/render/Material.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/app/Timer.h"
#include "engine/runtime/math/MathScalar.h"
#include "engine/runtime/object/SValue.h"
#include "game/characters/Character.h"
#include "game/mapobjects/PickupeableActor.h"
#include "game/online/BitStream.h"
#include "game/online/NetworkManager.h"
#include "game/players/Player.h"
#include "game/render/EffectEntity.h"
#include "game/session/Game.h"
#include "platform/Random15.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace Tessaly;

namespace {

// Holds the largest packet: a header of 16 + 8 bits and 255 entries of at most 16 + 8 + 8 + 8 + 8
// = 48 bits make 12,264 bits, or 1,533 bytes. Check this again when an entry grows.
constexpr int32_t kStreamBytes = 2048;
// Offsets travel in 8 bits over [-kSpread, kSpread].
constexpr int32_t kOffsetBits = 8;

// Item types that carry a sub-type.
bool HasSubType(uint32_t itemType)
{
    // Writer and reader both ask this function whether an entry has the extra 8 bits. If they
    // disagreed, the rest of the packet would be read out of step.
    return itemType == uint32_t(PickupeableActor::ITEM_WEAPON) || itemType == uint32_t(PickupeableActor::ITEM_POWER_UP) ||
           itemType == uint32_t(PickupeableActor::ITEM_GRENADE);
}

// A product of two of the engine's random numbers, reduced below 10,000.
int32_t RandomTenThousandth()
{
    // The values are not evenly spread: the result is odd only when both factors are odd.
    return (platform::Random15() * platform::Random15()) % 10000;
}

SValue ObjectValue(PluginNode* node)
{
    return SValue(static_cast<Scriptable*>(node));
}

} // namespace

void PickupsBox::RegisterMembers(const char* key)
{
    MapActor::RegisterMembers(key);
    DeclareGroup(key, "PickupsBox");
    Declare(key, "InitialState", InitialState);
    // Goes through SetEnabled, so a change from a script or a scene also updates the scale, the
    // collision group and the peers.
    Declare(key, "Enabled", Enabled, &PickupsBox::SetEnabledCB);
    Declare(key, "ReSpawnTime", ReSpawnTime);
    Declare(key, "Amount", Amount);
    Declare(key, "AdditionalPerExtraPlayer", AdditionalPerExtraPlayer);
    Declare(key, "Saveable", Saveable);
    DeclareGroup(key, "Items Selection");
    Declare(key, "ItemType", ItemType, &PickupsBox::SetItemTypeCB);
    Declare(key, "WeaponType", WeaponType, &PickupsBox::SetWeaponTypeCB);
    Declare(key, "PowerUpType", PowerUpType, &PickupsBox::SetPowerUpTypeCB);
    Declare(key, "GrenadeType", GrenadeType, &PickupsBox::SetGrenadeTypeCB);
    DeclareMethod(key, "GetSpawnedCount", "()", "INT", 0, &PickupsBox::GetSpawnedCount_f);
}

SValue PickupsBox::GetSpawnedCount_f(int, SValue*)
{
    return SValue(int32_t(m_spawned.size()));
}

// ---- Attribute callbacks -----------------------------------------------------------------------

void PickupsBox::SetEnabledCB(const SValue& value, int)
{
    SetEnabled(value.ToBool());
}

void PickupsBox::SetItemTypeCB(const SValue& value, int index)
{
    // An unknown name becomes 0, ITEM_NONE, which SpawnPickups treats as an unused entry. An index
    // outside the entries is ignored.
    if (index >= 0 && index < kEntries)
        ItemType[index] = std::max(value.ToEnum(PickupeableActor::kItemTypeNames), 0);
}

void PickupsBox::SetWeaponTypeCB(const SValue& value, int index)
{
    if (index >= 0 && index < kEntries)
        WeaponType[index] = int32_t(PickupeableActor::WeaponKeyOf(value));
}

void PickupsBox::SetPowerUpTypeCB(const SValue& value, int index)
{
    if (index >= 0 && index < kEntries)
        PowerUpType[index] = std::max(value.ToEnum(PickupeableActor::kPowerUpTypeNames), 0);
}

void PickupsBox::SetGrenadeTypeCB(const SValue& value, int index)
{
    if (index >= 0 && index < kEntries)
        GrenadeType[index] = std::max(value.ToEnum(PickupeableActor::kGrenadeTypeNames), 0);
}

// ---- Life cycle --------------------------------------------------------------------------------

void PickupsBox::OnAddToScene()
{
    // The result of RegisterItem is kept, so a second call does not list the box twice and
    // OnRemoveFromScene takes off only what was listed.
    if (Game* game = Game::Instance(); game && !m_listed)
        m_listed = game->RegisterItem(this);
    MapActor::OnAddToScene();
    SetActivationType(ACTIVATION_ALWAYS);
    SetEnabled(InitialState);
    // Set before BindDefaults, which replaces it with kHealth when the box has no broken mesh of
    // its own.
    Health = InitialHealth;
    SetAttributeValue(SValue(true), this, "Destroyable", 0);
    BindDefaults();
}

// Fills only the slots the scene left empty. SetEnabled must have run before, because ShapeBody at
// the end reads Enabled to choose the collision group.
void PickupsBox::BindDefaults()
{
    if (!Resource[0])
        if (PluginNode* model = Character::FindEntityResource(kModel))
            SetResourceCB(ObjectValue(model), 0);
    if (auto* model = dynamic_cast<SkinModelInstance*>(Resource[0]))
        model->SetTimeFactor(0.0f);
    if (!DestroyablePhysicBody)
        if (PluginNode* body = Character::FindEntityResource(kBody))
            SetDestroyablePhysicBodyCB(ObjectValue(body), 0);
    // The missing mesh stands for a box without a destruction setup: explosion, delay, repel
    // factor and health are set together with it, and a box with its own mesh keeps its own
    // values.
    if (!DestroyableMesh[0]) {
        if (PluginNode* mesh = Character::FindEntityResource(kBrokenMesh))
            SetDestroyableMeshCB(ObjectValue(mesh), 0);
        // Scaled to nothing until BecomeReady, so the breakable mesh does not show together with
        // the animated model.
        if (auto* broken = dynamic_cast<MeshResourceInstance*>(DestroyableMesh[0]))
            broken->SetScale({0.0f, 0.0f, 0.0f});
        Explodable = true;
        ExplodeDelay = kExplodeDelay;
        if (PluginNode* explosion = EffectEntity::FindTemplate(kExplosion))
            SetToExplodeEffectCB(ObjectValue(explosion), 0);
        RepelFactor = kRepelFactor;
        SetInitialHealthCB(SValue(kHealth), 0);
        Health = kHealth;
    }
    // A cube raised by half its side, so that it rests on the box's origin. BecomeReady later
    // replaces it with the model's measured bounds.
    ShapeBody({kBodySide, kBodySide, kBodySide}, {0.0f, kBodySide * 0.5f, 0.0f});
}

void PickupsBox::ShapeBody(const Vector3& size, const Vector3& centre)
{
    auto* body = dynamic_cast<PhysicVolumeInstance*>(DestroyablePhysicBody);
    if (!body)
        return;
    SetAttributeValue(SValue(size), body, "Size", 0);
    body->SetPosition(centre);
    // Group 0 is used for a hidden box; SetEnabled also sets it, until this function runs again
    // from BecomeReady.
    SetAttributeValue(SValue(Enabled ? kKinematicGroup : int32_t(0)), body, "ColGroup", 0);
    SetAttributeValue(SValue(kBodyMask), body, "ColMask", 0);
}

void PickupsBox::OnRemoveFromScene()
{
    if (Game* game = Game::Instance(); game && m_listed)
        game->UnRegisterItem(this);
    m_listed = false;
    MapActor::OnRemoveFromScene();
}

void PickupsBox::Reset()
{
    SetEnabled(InitialState);
    MapActor::Reset();
}

int32_t PickupsBox::OnMessage(int32_t kind, void* record, void* extra)
{
    // A hidden box ignores messages and answers 0.
    return Enabled ? MapActor::OnMessage(kind, record, extra) : 0;
}

// ---- Showing and hiding ------------------------------------------------------------------------

void PickupsBox::DisableSpawned()
{
    SceneManager* scenes = SceneManager::Instance();
    Scene* scene = scenes ? scenes->GetCurrentScene() : nullptr;
    // Serials are kept instead of pointers because a pickup may be gone by now; one that is no
    // longer found is skipped.
    for (uint32_t serial : m_spawned)
        if (auto* pickup = scene ? dynamic_cast<PickupeableActor*>(scene->FindObjectById(serial)) : nullptr)
            pickup->SetEnabled(false);
    m_spawned.clear();
}

void PickupsBox::SetEnabled(bool enabled)
{
    // Must come before Enabled is overwritten, since only the change from hidden to shown clears
    // the leftovers of the last round.
    if (enabled && !Enabled)
        DisableSpawned();
    Enabled = enabled;
    const float scale = enabled ? 1.0f : 0.0f;
    SetScale({scale, scale, scale});
    if (Resource[1] && FindAttribute(Resource[1], "Enabled"))
        SetAttributeValue(SValue(enabled), Resource[1], "Enabled", 0);
    NetworkManager* network = NetworkManager::Instance();
    Game* game = Game::Instance();
    // The high half carries the state and the low half the ID: showing box 7 sends 0x100000007.
    // The cast to uint32_t keeps a negative ID from spilling into the high half.
    if (network && network->IsHost() && game && game->GetState() == GS_GAME)
        network->SendGameEvent(NetworkManager::SET_ENABLED, (uint64_t(enabled ? 1 : 0) << 32) | uint32_t(NetworkID));
    Restore();
    if (DestroyablePhysicBody)
        SetAttributeValue(SValue(int32_t(0)), DestroyablePhysicBody, "ColGroup", 0);
    // Whether shown or hidden, the box cannot be hurt from here on; BecomeReady lifts this once
    // the animation is far enough.
    Ready = false;
    Invulnerable = true;
    if (enabled) {
        // Cleared only on showing, so hiding a box that has already spawned does not let it spawn
        // again.
        Spawned = false;
        if (auto* model = dynamic_cast<SkinModelInstance*>(Resource[0])) {
            model->SetTimeFactor(1.0f);
            model->PlayAnimation(0, 0.0f, false, 0.0f);
        }
    }
    if (auto* broken = dynamic_cast<MeshResourceInstance*>(DestroyableMesh[0])) {
        broken->SetScale({0.0f, 0.0f, 0.0f});
        broken->Update();
    }
}

// ---- Frame -------------------------------------------------------------------------------------

void PickupsBox::Tick()
{
    MapActor::Tick();
    const int64_t step = SecondsToMicroseconds(PickupeableActor::StepSeconds());
    if (!Enabled) {
        // A client does not count towards the return; SetEnabled on the host sends the event that
        // shows the box. An objective's hold stops the count as well.
        if (ObjectiveHold || !PickupeableActor::DecidesHere())
            return;
        BoxTimer += step;
        // BoxTimer is in microseconds and was last set to 0 at the spawn, so the delay includes
        // the time the broken pieces took to fade. A ReSpawnTime of 0 or less never brings the box
        // back from here.
        if (ReSpawnTime > 0.0f && double(BoxTimer) / 1000000.0 > double(ReSpawnTime)) {
            SetEnabled(true);
            return;
        }
    } else if (!Ready) {
        auto* model = dynamic_cast<SkinModelInstance*>(Resource[0]);
        // Ready halfway through animation 0: one that lasts 2 seconds gives a ready box after 1
        // second.
        if (model && model->GetAnimationTime(0) >= model->GetAnimationDuration(0) * 0.5f)
            BecomeReady();
    }
    const DestroyableMeshHelper& breaker = GetBreaker(0);
    // While the breaker has a mesh that is not fully broken the tick ends here, so neither fading
    // nor spawning starts.
    if (breaker.Mesh && !breaker.AllBroken)
        return;
    if (Enabled) {
        BoxTimer += step;
        if (Faded())
            SetEnabled(false);
    }
    // Spawned is set after the call even if the box had nothing to give, so this runs once per
    // showing and not on each frame.
    if (!Spawned && PickupeableActor::DecidesHere()) {
        SpawnPickups();
        Spawned = true;
    }
}

// The caller must have checked that Resource[0] is a SkinModelInstance, as the model is used
// without a test. Stopping the animation first keeps the pose that the bounds are then measured
// from.
void PickupsBox::BecomeReady()
{
    Ready = true;
    Invulnerable = false;
    auto* model = dynamic_cast<SkinModelInstance*>(Resource[0]);
    model->SetTimeFactor(0.0f);
    if (auto* broken = dynamic_cast<MeshResourceInstance*>(DestroyableMesh[0]))
        broken->SetScale({1.0f, 1.0f, 1.0f});
    Vector3 minimum;
    Vector3 maximum;
    model->GetBoundingBox(minimum, maximum);
    ShapeBody(maximum - minimum, (minimum + maximum) * 0.5f);
}

bool PickupsBox::Faded() const
{
    auto* broken = dynamic_cast<MeshResourceInstance*>(DestroyableMesh[0]);
    MaterialInstance* material = broken ? broken->GetMaterialInstance() : nullptr;
    // Without a broken mesh or a material the answer is false, so such a box is not hidden by
    // fading.
    return material && material->Alpha < kFadedAlpha;
}

// ---- Spawning ----------------------------------------------------------------------------------

int32_t PickupsBox::PlayersNear() const
{
    Game* game = Game::Instance();
    int32_t near = 0;
    for (int slot = 0; game && slot < Game::kPlayerSlots; ++slot) {
        const Player* player = game->GetSlot(slot).GetPlayer();
        if (!player || player->m_dead)
            continue;
        // Height is left out, so a player on a floor above or below counts as near.
        const float dx = player->Pos.x - Pos.x;
        const float dz = player->Pos.z - Pos.z;
        if (dx * dx + dz * dz < kNearSquared)
            ++near;
    }
    return near;
}

int32_t PickupsBox::PickupCount(int32_t near) const
{
    // Amount covers the first player. With Amount 2, AdditionalPerExtraPlayer 0.5 and 4 players
    // near, 2 + 3 * 0.5 = 3.5 gives 3 pickups.
    const float count = std::floor(Amount + float(near - 1) * AdditionalPerExtraPlayer);
    // The upper limit is the largest count that fits the packet's 8 bits; the lower one catches a
    // negative result, possible because near can be 0.
    return int32_t(std::clamp(count, 0.0f, 255.0f));
}

void PickupsBox::SpawnPickups()
{
    BoxTimer = 0;
    const int32_t count = PickupCount(PlayersNear());
    std::vector<uint32_t> items;
    std::vector<uint32_t> subTypes[3];
    const auto subList = [&](uint32_t item) -> std::vector<uint32_t>& {
        // Maps weapon, power-up and grenade (7, 8, 9) to lists 0, 1 and 2. Other item types would
        // index outside the array.
        return subTypes[item - uint32_t(PickupeableActor::ITEM_WEAPON)];
    };
    for (int i = 0; i < kEntries; ++i) {
        if (ItemType[i] == 0)
            continue;
        const uint32_t item = uint32_t(ItemType[i]);
        // Repeated entries are kept on purpose of the draw: a type listed twice among four entries
        // comes up about half the time.
        items.push_back(item);
        if (item == uint32_t(PickupeableActor::ITEM_WEAPON))
            subList(item).push_back(uint32_t(WeaponType[i]));
        else if (item == uint32_t(PickupeableActor::ITEM_POWER_UP))
            subList(item).push_back(uint32_t(PowerUpType[i]));
        else if (item == uint32_t(PickupeableActor::ITEM_GRENADE))
            subList(item).push_back(uint32_t(GrenadeType[i]));
    }
    if (items.empty())
        return;
    NetworkManager* network = NetworkManager::Instance();
    std::vector<uint8_t> buffer(kStreamBytes);
    BitStream stream = BitStream::Writer(buffer.data(), kStreamBytes);
    stream.WriteBits(uint32_t(NetworkID), 16);
    stream.WriteBits(uint32_t(count), 8);
    // Turns 0 to 9,999 into a start angle of 0 to just under 360 degrees, so the ring of pickups
    // is rotated differently each time.
    const float base = float(RandomTenThousandth()) * 0.036f;
    for (int32_t i = 0; i < count; ++i) {
        // The ID is chosen here and sent along, so the same pickup has the same network ID on the
        // other machines.
        const uint32_t id = network ? network->TakeNextNetworkID() : 0u;
        const uint32_t item = items[std::size_t(platform::Random15()) % items.size()];
        stream.WriteBits(id, 16);
        stream.WriteBits(item, 8);
        if (HasSubType(item)) {
            const std::vector<uint32_t>& list = subList(item);
            // The list cannot be empty: an item with a sub-type was added to items together with
            // its sub-type. The draw is separate from that of the item.
            stream.WriteBits(list[std::size_t(platform::Random15()) % list.size()], 8);
        }
        // Spreads the pickups evenly: with 4 of them and a base of 10 degrees they lie at 10, 100,
        // 190 and 280.
        const float angle = (base + float(i) * 360.0f / float(count)) * Math::kDegToRad;
        // Between 0.75 and just under 1, so the offsets stay inside the range the packet can hold
        // while the ring looks irregular.
        const float r1 = float(RandomTenThousandth()) * 0.000025f + 0.75f;
        const float r2 = float(RandomTenThousandth()) * 0.000025f + 0.75f;
        stream.WriteRangedFloat(std::cos(angle) * kSpread * r1, -kSpread, kSpread, kOffsetBits);
        stream.WriteRangedFloat(std::sin(angle) * kSpread * r2, -kSpread, kSpread, kOffsetBits);
    }
    stream.Flush();
    if (network)
        network->SendMessage(NetworkManager::PICKUPS_BOX, stream);
    // Reading back what was sent gives this machine the same rounded offsets as its peers.
    BitStream reader = BitStream::Reader(buffer.data(), stream.ByteCount());
    // Steps over the box's network ID; SpawnFromPacket expects the stream to start at the count.
    reader.ReadBits(16);
    SpawnPickups(reader);
}

void PickupsBox::SpawnPickups(BitStream& stream)
{
    // The result is the first item type that was refused, or -1 when there was none, so one packet
    // logs at most one warning.
    if (const int32_t skipped = SpawnFromPacket(stream); skipped >= 0)
        TESSALY_LOG_PLAIN_WARNING("PickupsBox %s: a pickup of item type %d, skipped (and any others outside the "
                                  "table)", GetName().c_str(), skipped);
}

int32_t PickupsBox::SpawnFromPacket(BitStream& stream)
{
    // The whole packet is read before anything is made: one cut short (its reads run past the end,
    // which does not fail the stream) spawns nothing and leaves the box's timer as it was.
    const uint32_t count = stream.ReadBits(8);
    // Eight bits limit the count to 255, so a damaged packet cannot ask for a large allocation.
    std::vector<PacketEntry> entries(count);
    for (PacketEntry& entry : entries) {
        entry.id = stream.ReadBits(16);
        entry.item = stream.ReadBits(8);
        entry.subType = HasSubType(entry.item) ? stream.ReadBits(8) : 0u;
        entry.dx = stream.ReadRangedFloat(-kSpread, kSpread, kOffsetBits);
        entry.dz = stream.ReadRangedFloat(-kSpread, kSpread, kOffsetBits);
    }
    if (stream.Failed() || stream.BitsLeft() < 0)
        return -1;
    BoxTimer = 0;
    int32_t skipped = -1;
    // A refused entry does not stop the others from being spawned.
    for (const PacketEntry& entry : entries)
        if (!SpawnEntry(entry) && skipped < 0)
            skipped = int32_t(entry.item);
    return skipped;
}

bool PickupsBox::SpawnEntry(const PacketEntry& entry)
{
    const uint32_t item = entry.item;
    // The type comes from a packet, so it is checked before use. False means only this case; a
    // pickup that could not be created returns true and causes no warning.
    if (item < 1 || item > uint32_t(PickupeableActor::ITEM_LAST_TURRET))
        return false;
    // This is the health of the box, not of the pickup.
    Health = 0.0f;
    SceneManager* scenes = SceneManager::Instance();
    const std::string prefix = "ZTemp/" + std::string(GetName().c_str()) + "/pickups";
    auto* pickup =
        scenes ? dynamic_cast<PickupeableActor*>(scenes->CreatePickupeableActor(prefix.c_str(), "")) : nullptr;
    if (!pickup)
        return true;
    pickup->InitialState = false;
    // Must come before SetItemType, whose game event on the host carries the pickup's network ID.
    GameActor::SetNetworkIDFromValue(pickup, int32_t(entry.id));
    pickup->SetItemType(int32_t(item));
    if (item == uint32_t(PickupeableActor::ITEM_WEAPON))
        pickup->SetWeaponTypeCB(SValue(int32_t(entry.subType)), 0);
    else if (item == uint32_t(PickupeableActor::ITEM_POWER_UP))
        pickup->SetPowerUpTypeCB(SValue(int32_t(entry.subType)), 0);
    else if (item == uint32_t(PickupeableActor::ITEM_GRENADE))
        pickup->SetGrenadeTypeCB(SValue(int32_t(entry.subType)), 0);
    pickup->InitialState = true;
    // Keeps the temporary pickup from being saved with the scene.
    pickup->Saveable = false;
    pickup->RemoveWhenTaken = true;
    m_spawned.push_back(pickup->GetSerial());
    // The offsets apply on the ground plane only; the pickup takes the box's height.
    pickup->SetPosition({Pos.x + entry.dx, Pos.y, Pos.z + entry.dz});
    return true;
}
