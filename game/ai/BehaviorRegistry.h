// The behaviours by registry name: each name's index (what crosses the network) and the factory
// of its class. Built by the AI manager's start; main thread only.
#pragma once
#include <cstdint>

class AIController;
class IBehavior;

namespace BehaviorRegistry {

using Factory = IBehavior* (*)(AIController* controller);

// The 22 names with their indices, and the factory of each name's class. Running it again
// rebuilds both maps (and drops any factory a test installed).
void Build();
// Both maps emptied.
void Clear();
// A new behaviour of the registry name with its index stored; none when either map lacks the name.
IBehavior* Create(const char* name, AIController* controller);
// The name's index; -1 when it has none.
int32_t IndexOf(const char* name);
// The registry name of an index; null outside 0 to 21.
const char* NameOf(int32_t index);
// Installs `factory` under `name` (tests: a stand-in for a name's class) until the next Build.
void SetFactory(const char* name, Factory factory);

} // namespace BehaviorRegistry
