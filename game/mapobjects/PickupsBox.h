// A breakable crate that comes into view with its model's animation, turns solid and damageable
// half way through it, and when broken scatters pickups chosen at random from its four selection
// entries, more of them for more players nearby. Only the host (or an offline game) chooses: it
// sends the choice as packet 18 and every machine creates the same pickups from that message. A
// broken box fades out and may come back after ReSpawnTime, unless an objective holds it.
// Main thread only.
#pragma once
#include "game/mapobjects/MapActor.h"

#include <cstdint>
#include <vector>

class BitStream;

class PickupsBox : public MapActor {
    TESSALY_CLASS(PickupsBox)

public:
    static constexpr int kEntries = 4;
    // Players within this squared ground distance count for the pickups' number.
    static constexpr float kNearSquared = 900.0f;
    // Pickups lie up to this far out along each axis, the packet's offset range.
    static constexpr float kSpread = 4.0f;
    // The breaking's defaults.
    static constexpr float kExplodeDelay = 0.05f;
    static constexpr float kRepelFactor = 275.0f;
    static constexpr float kHealth = 10.0f;
    static constexpr float kBodySide = 1.2f;
    static constexpr int32_t kBodyMask = 58;
    // The broken pieces' opacity under which the box is gone.
    static constexpr float kFadedAlpha = 0.1f;
    static constexpr const char* kModel = "Items/Pickup_box_1";
    static constexpr const char* kBody = "Physic/Box";
    static constexpr const char* kBrokenMesh = "models/Pickup_box_1/pickup_box_destroy.obj";
    static constexpr const char* kExplosion = "FX/Items/Pickup_box_explosion";

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "PickupsBox"; }
    bool IsSaveable() const override { return Saveable; }

    // Listed in the item registry, the map actor's entry, always active, Enabled from
    // InitialState, full health, destroyable, and the default model, body, broken mesh and
    // explosion for what is not set.
    void OnAddToScene() override;
    void OnRemoveFromScene() override;
    // Enabled from InitialState, then the map actor's reset.
    void Reset() override;
    // Hits count only while Enabled.
    int32_t OnMessage(int32_t kind, void* record, void* extra) override;
    // The map actor's tick, then the respawn, the appearance, the fade and the one spawn a breaking.
    void Tick() override;

    // Shows or hides the box: enabling again disables the last breaking's pickups; either way the
    // box is whole, not ready and invulnerable, and an enabled one plays its appearance.
    void SetEnabled(bool enabled);
    // Chooses the pickups (host or offline), sends packet 18 and creates them from that message.
    void SpawnPickups();
    // Creates the pickups packet 18 describes, the stream just past the box id; entries of an item
    // type outside the table are skipped, with one Warning naming the first.
    void SpawnPickups(BitStream& stream);
    // SpawnPickups for a peer's packet, which logs nothing: answers the item type of the first
    // entry skipped (the peer's fault), -1 when none was. A packet shorter than its entries makes
    // nothing and leaves the timer (the stream's BitsLeft then tells the reader it was cut short).
    int32_t SpawnFromPacket(BitStream& stream);
    // The pickups the box creates for `near` players: floor(Amount + (near - 1) x the extra share),
    // kept within 0-255.
    int32_t PickupCount(int32_t near) const;

    // Developer script method "GetSpawnedCount": the pickups in the spawned-pickup list.
    Tessaly::SValue GetSpawnedCount_f(int argc, Tessaly::SValue* argv);

    void SetEnabledCB(const Tessaly::SValue& value, int index);
    void SetItemTypeCB(const Tessaly::SValue& value, int index);
    void SetWeaponTypeCB(const Tessaly::SValue& value, int index);
    void SetPowerUpTypeCB(const Tessaly::SValue& value, int index);
    void SetGrenadeTypeCB(const Tessaly::SValue& value, int index);

    const std::vector<uint32_t>& GetSpawned() const { return m_spawned; }

    // Attributes, in declaration order.
    bool InitialState = false;
    bool Enabled = false;
    float ReSpawnTime = -1.0f;
    float Amount = 1.0f;
    float AdditionalPerExtraPlayer = 0.0f;
    bool Saveable = true;
    // Stored as numbers; the setters take the names too.
    int32_t ItemType[kEntries] = {};
    int32_t WeaponType[kEntries] = {};
    int32_t PowerUpType[kEntries] = {};
    int32_t GrenadeType[kEntries] = {};

    // State.
    bool Ready = false;
    bool Spawned = false;
    // Set by objectives: a disabled box does not come back while it is set.
    bool ObjectiveHold = false;
    // Microseconds since the last spawn or since the box went away.
    int64_t BoxTimer = 0;

private:
    // One pickup of packet 18.
    struct PacketEntry {
        uint32_t id = 0;
        uint32_t item = 0;
        uint32_t subType = 0;
        float dx = 0.0f;
        float dz = 0.0f;
    };
    // Creates the entry's pickup; false for an item type outside the table.
    bool SpawnEntry(const PacketEntry& entry);
    // The default resources of step 2-4 of the entry.
    void BindDefaults();
    // The body's size, place and collisions.
    void ShapeBody(const Tessaly::Vector3& size, const Tessaly::Vector3& centre);
    // Half through the appearance: solid, damageable, the broken mesh shown.
    void BecomeReady();
    // The broken pieces faded out.
    bool Faded() const;
    int32_t PlayersNear() const;
    // The spawned-pickup list's pickups still in the current scene are disabled; the list empties.
    void DisableSpawned();

    std::vector<uint32_t> m_spawned;
    bool m_listed = false;
};
