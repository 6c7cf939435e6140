#include "game/ai/AIManager.h"

#include <algorithm>
#include <memory>
#include <vector>

void AIController::Setup(int32_t aiType, int32_t creature)
{
    type = aiType;
    creatureType = creature;
    ++setupCount;
}

namespace AIManager {
namespace {

std::vector<std::unique_ptr<AIController>> g_controllers;
int32_t g_selectedPathRequests = 0;

auto Find(const Character* character)
{
    return std::find_if(g_controllers.begin(), g_controllers.end(),
                        [character](const std::unique_ptr<AIController>& controller) {
                            return controller->character == character;
                        });
}

} // namespace

AIController* RegisterCharacter(Character* character)
{
    if (!character)
        return nullptr;
    if (auto it = Find(character); it != g_controllers.end())
        return it->get();
    auto controller = std::make_unique<AIController>();
    controller->character = character;
    g_controllers.push_back(std::move(controller));
    return g_controllers.back().get();
}

void UnregisterCharacter(Character* character)
{
    if (auto it = Find(character); it != g_controllers.end())
        g_controllers.erase(it);
}

bool IsRegistered(const Character* character)
{
    return Find(character) != g_controllers.end();
}

AIController* GetController(const Character* character)
{
    auto it = Find(character);
    return it != g_controllers.end() ? it->get() : nullptr;
}

int32_t RegisteredCount()
{
    return int32_t(g_controllers.size());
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
