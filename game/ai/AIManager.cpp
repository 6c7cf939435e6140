#include "game/ai/AIManager.h"

#include <algorithm>
#include <vector>

namespace AIManager {
namespace {

std::vector<Character*> g_characters;
int32_t g_selectedPathRequests = 0;

} // namespace

void RegisterCharacter(Character* character)
{
    if (character && !IsRegistered(character))
        g_characters.push_back(character);
}

void UnregisterCharacter(Character* character)
{
    g_characters.erase(std::remove(g_characters.begin(), g_characters.end(), character), g_characters.end());
}

bool IsRegistered(const Character* character)
{
    return std::find(g_characters.begin(), g_characters.end(), character) != g_characters.end();
}

int32_t RegisteredCount()
{
    return int32_t(g_characters.size());
}

int32_t GetSelectedPathRequests()
{
    return g_selectedPathRequests;
}

void SetSelectedPathRequests(int32_t count)
{
    g_selectedPathRequests = count;
}

} // namespace AIManager
