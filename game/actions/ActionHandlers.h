// The two tables of 52 handlers by action id. Table B serves the boss creature types (28, 30, 33,
// 34 and 35) and differs from table A at ids 0, 5-7, 13, 35-47, 50 and 51 (none there: a boss
// asked for ACTION_SAY declines). Handlers not built yet decline, so the default transitions
// apply. SetHandler installs a handler in one table (later handlers and tests).
#pragma once
#include "game/actions/Action.h"

#include <cstdint>

namespace Actions {

enum class HandlerTable { A, B };

bool UsesBossTable(int32_t creatureType);
// The handler of an id in a table; null for ids outside 0 to 51 and for missing entries.
ActionHandler GetHandler(HandlerTable table, int32_t id);
// Replaces the entry and answers the previous one; nothing for ids outside 0 to 51.
ActionHandler SetHandler(HandlerTable table, int32_t id, ActionHandler handler);
// The handler a character of that creature type runs for the id.
ActionHandler HandlerFor(int32_t creatureType, int32_t id);

// The handlers of this library.
bool IdleAction(ActionSet& set, Action& action);
bool PlayerIdleAction(ActionSet& set, Action& action);
bool StagedIdleAction(ActionSet& set, Action& action);
bool TurnAction(ActionSet& set, Action& action);
bool MoveAction(ActionSet& set, Action& action);

} // namespace Actions
