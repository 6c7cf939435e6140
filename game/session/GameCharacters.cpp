// The game's character registry: every character in the scene and the active enemies.
#include "engine/runtime/app/Log.h"
#include "game/session/Game.h"

#include <algorithm>

using namespace Tessaly;

namespace {

// Takes no lock itself; callers hold characterLock_ so that the search and the insertion act as
// one step. The linear search keeps each pointer in the list at most once.
bool AddOnce(std::vector<Character*>& list, Character* character, const char* head)
{
    if (std::find(list.begin(), list.end(), character) != list.end()) {
        TESSALY_LOG_WARNING_AT(head, "Instance already registered from active enemies set. Skipping.");
        return false;
    }
    list.push_back(character);
    return true;
}

// Fills the gap with the last element instead of shifting the rest, so order isn't kept: removing
// B from A, B, C, D leaves A, D, C. Callers must hold characterLock_.
bool RemoveUnordered(std::vector<Character*>& list, Character* character, const char* head)
{
    auto it = std::find(list.begin(), list.end(), character);
    if (it == list.end()) {
        TESSALY_LOG_WARNING_AT(head, "Unregistered instance in active enemies set. Skipping removal.");
        return false;
    }
    *it = list.back();
    list.pop_back();
    return true;
}

} // namespace

bool Game::RegisterActiveEnemy(Character* character)
{
    ScopedLock lock(characterLock_);
    return AddOnce(activeEnemies_, character, "Game::RegisterActiveEnemy");
}

bool Game::UnregisterActiveEnemy(Character* character)
{
    ScopedLock lock(characterLock_);
    return RemoveUnordered(activeEnemies_, character, "Game::UnregisterActiveEnemy");
}

bool Game::RegisterCharacter(Character* character)
{
    ScopedLock lock(characterLock_);
    return AddOnce(characters_, character, "Game::RegisterCharacter");
}

bool Game::UnregisterCharacter(Character* character)
{
    ScopedLock lock(characterLock_);
    return RemoveUnordered(characters_, character, "Game::UnregisterCharacter");
}

// Returns a copy made under the lock, so callers can walk it while characters register or
// unregister. The copy holds plain pointers and doesn't keep the characters alive.
std::vector<Character*> Game::GetCharacters()
{
    ScopedLock lock(characterLock_);
    return characters_;
}

std::vector<Character*> Game::GetActiveEnemies()
{
    ScopedLock lock(characterLock_);
    return activeEnemies_;
}
