// Stand-ins for the world-space health bar widget and the game renderer's world-GUI list until the
// UI framework and the game renderer exist: the bar records its owner, width, text and place; the
// list records what was added and removed. Main thread only.
#pragma once
#include "engine/runtime/math/Vector.h"

#include <string>
#include <vector>

class GameActor;

namespace Tessaly {

class GUIGameActorHealth {
public:
    GUIGameActorHealth(GameActor* owner, float width, const char* text);
    void SetPosition(const Vector3& position) { m_position = position; }

    GameActor* m_owner;
    float m_width;
    std::string m_text;
    Vector3 m_position{0.0f, 0.0f, 0.0f};
};

} // namespace Tessaly

namespace WorldGUIStandIns {

void AddWorldGUI(Tessaly::GUIGameActorHealth* widget);
void RemoveWorldGUI(Tessaly::GUIGameActorHealth* widget);
// The widgets added and not removed, in the order they came.
std::vector<Tessaly::GUIGameActorHealth*>& Shown();

} // namespace WorldGUIStandIns
