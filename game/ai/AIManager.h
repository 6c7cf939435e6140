// Stand-in for the AI manager until AI exists: its registry of characters driven by an AI
// controller and its count of path requests selected this frame. Program-wide; main thread only.
#pragma once
#include <cstdint>

class Character;

namespace Tessaly {
class Entity;
}

// Stand-in for a character's AI controller: it names the character it drives and its current
// target (none until AI chooses targets; tests set it).
struct AIController {
    Character* character = nullptr;
    Tessaly::Entity* target = nullptr;
};

namespace AIManager {

void RegisterCharacter(Character* character);
// Nothing when the character is not registered.
void UnregisterCharacter(Character* character);
bool IsRegistered(const Character* character);
int32_t RegisteredCount();

int32_t GetSelectedPathRequests();
void SetSelectedPathRequests(int32_t count);

} // namespace AIManager
