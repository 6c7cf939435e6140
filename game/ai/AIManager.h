// Stand-in for the AI manager until AI exists: its registry of characters driven by an AI
// controller (each registered character gets one controller, owned here) and its count of path
// requests selected this frame. Program-wide; main thread only.
#pragma once
#include <cstdint>

class Character;

namespace Tessaly {
class Entity;
}

// Stand-in for a character's AI controller: it names the character it drives, its current target
// (none until AI chooses targets; tests set it) and records the set-ups it was given.
struct AIController {
    // Records the AI type and creature type it is set up for.
    void Setup(int32_t aiType, int32_t creatureType);

    Character* character = nullptr;
    Tessaly::Entity* target = nullptr;
    // The AI type it drives with; 0 ("None") until set up.
    int32_t type = 0;
    int32_t creatureType = -1;
    int32_t setupCount = 0;
};

namespace AIManager {

// The character's controller, made on its first registration.
AIController* RegisterCharacter(Character* character);
// Nothing when the character is not registered; its controller is destroyed.
void UnregisterCharacter(Character* character);
bool IsRegistered(const Character* character);
// The registered character's controller; null when it is not registered.
AIController* GetController(const Character* character);
int32_t RegisteredCount();

int32_t GetSelectedPathRequests();
void SetSelectedPathRequests(int32_t count);

} // namespace AIManager
