// The level's class-wide registry of game actors: every registered actor in registration order and
// the actors by network id. One registry for the whole program, empty at start; the level entity
// that will own it builds on these operations. Main thread; the registry lock is re-entrant and
// guards the list and the id map (GetGameActor reads without it).
#pragma once
#include "engine/runtime/CriticalSection.h"

#include <cstdint>
#include <vector>

class GameActor;

namespace Tessaly {

class Map {
public:
    // Appends the actor unless listed; a non-zero network id maps to it (the newer registration
    // wins, a taken id is logged as a fatal error naming both actors).
    static void RegisterGameActor(GameActor* actor);
    // Erases the id entry when it holds this actor, and the actor from the list (keeping the
    // order of the others). An actor not registered changes nothing.
    static void UnregisterGameActor(GameActor* actor);
    // The actor registered under the id; null for 0 or an unknown id.
    static GameActor* GetGameActor(int32_t networkId);
    // A copy of the list, in registration order.
    static std::vector<GameActor*> GetGameActors();
    static ICriticalSection& RegistryLock();
};

} // namespace Tessaly
