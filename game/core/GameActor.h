// The game's scene object base: an entity with a network id, the key under which the level's
// actor registry (Tessaly::Map) finds it and the id that packets carry. Setting a non-zero id keeps
// the network manager's next network id past it.
#pragma once
#include "engine/resource/Entity.h"

#include <cstdint>

class GameActor : public Tessaly::Entity {
    TESSALY_CLASS(GameActor)

public:
    // Marks the node a game actor (NODE_GAME_ACTOR), which senders of hits test.
    GameActor();

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "GameActor"; }

    // Sets NetworkID; a non-zero id raises the next network id to at least id + 1 (never lowers it).
    static void SetNetworkIDFromValue(GameActor* actor, int32_t id);
    // The NetworkID attribute's change callback: the same rule for the value as an integer.
    void SetNetworkIDCB(const Tessaly::SValue& value, int index);

    int32_t GetNetworkID() const { return NetworkID; }

    int32_t NetworkID = 0;
};
