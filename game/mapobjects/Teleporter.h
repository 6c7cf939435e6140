// A map actor with a spherical trigger zone that sends the local player, through the warp action,
// to the teleporter named by Destination. Both ends remember the player until it has been seen
// inside and has walked out again, so an arriving player is not sent straight back. Each machine
// moves only its own player; the host tells the peers when a teleporter is switched on or off.
// Main thread only.
#pragma once
#include "engine/resource/EntityRef.h"
#include "game/mapobjects/MapActor.h"

#include <cstdint>
#include <vector>

class Character;

class Teleporter : public MapActor {
    TESSALY_CLASS(Teleporter)

public:
    // The game event that switches a teleporter on the peers.
    static constexpr uint32_t kEnableEvent = 3;
    // A warped player lands this far from the destination, by its slot.
    static constexpr float kSlotOffsetX = 0.25f;
    static constexpr float kSlotOffsetZ = 0.125f;

    // A player the teleporter remembers: whether it has been seen inside since.
    struct TransitRecord {
        int32_t NetworkID = 0;
        bool Seen = false;
    };

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "Teleporter"; }

    // Every record forgotten, then the initial state.
    void Reset() override;
    void ApplyInitialState();
    // The map actor's tick, then the local player's entries and exits.
    void Tick() override;

    // Enabled, the activation that goes with it, and game event 3 from the host or offline.
    void SetEnabledCB(const Tessaly::SValue& value, int index);
    // A name, or an entity (held, its name kept); anything else empties the destination.
    void SetDestinationCB(const Tessaly::SValue& value, int index);

    TransitRecord* FindTransit(int32_t networkId);
    bool HasTransit(int32_t networkId) { return FindTransit(networkId) != nullptr; }
    // Appends {networkId, unseen} when absent.
    void AddTransit(int32_t networkId);
    const std::vector<TransitRecord>& GetTransits() const { return m_transits; }

    float Radius = 1.5f;
    bool InitialState = false;
    bool Enabled = false;
    EngineString Destination;

private:
    void RemoveTransit(int32_t networkId);
    // Sends the player of slot `slot` to the destination, recording it at both ends.
    void Send(Character& player, int slot);

    Tessaly::EntityRef<Tessaly::Entity> m_destination;
    std::vector<TransitRecord> m_transits;
};
