/*
 * Stores an actor's network id and reports it to the network manager; the attribute callback and
 * direct callers both pass through SetNetworkIDFromValue.
 */
#include "game/core/GameActor.h"

#include "game/online/NetworkManager.h"

using namespace Tessaly;

GameActor::GameActor()
{
    flags_ |= NODE_GAME_ACTOR;
}

void GameActor::RegisterMembers(const char* key)
{
    Entity::RegisterMembers(key);
    Declare(key, "NetworkID", NetworkID, &GameActor::SetNetworkIDCB);
}

void GameActor::SetNetworkIDFromValue(GameActor* actor, int32_t id)
{
    if (!actor)
        return;
    actor->NetworkID = id;
    // Without a network manager the id is still stored.
    if (NetworkManager* network = NetworkManager::Instance())
        network->RaisePast(uint32_t(id));
}

void GameActor::SetNetworkIDCB(const SValue& value, int)
{
    SetNetworkIDFromValue(this, value.ToInt());
}
