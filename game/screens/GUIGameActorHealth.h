// The world-space health bar a character or destructible map object creates for itself and hands to
// the game renderer's world-GUI list, which places it over the object. Until the widget tree it is a
// stand-in that keeps its owner, width and caption and draws nothing. Main thread only.
#pragma once
#include "game/render/RendererTalvex.h"

#include <string>

class GameActor;

namespace Tessaly {

class GUIGameActorHealth : public IWorldGUIElement {
public:
    GUIGameActorHealth(GameActor* owner, float width, const char* text);

    // The bar's width in GUI units; its height comes with the widget tree.
    Vector2 GetWorldGUISize() const override { return {m_width, 0.0f}; }
    void UpdateWorldGUI() override {}
    void DrawWorldGUI() override {}

    GameActor* m_owner;
    float m_width;
    std::string m_text;
};

} // namespace Tessaly
