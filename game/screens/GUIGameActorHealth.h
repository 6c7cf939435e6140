// The world-space health bar a character or destructible map object creates for itself and hands
// to the game renderer's world-GUI list, which places it over the object: a back panel and a fill
// cut to the share of health left. Characters make theirs 128 wide, map actors 64 x the larger of
// their box's x and z extents. Main thread only.
#pragma once
#include "engine/gui/GUIBase.h"
#include "game/render/RendererTalvex.h"

#include <string>

class GameActor;

namespace Tessaly {

class GUIGameActorHealth : public GUIBase, public IWorldGUIElement {
public:
    static constexpr float kHeight = 32.0f;

    GUIGameActorHealth(GameActor* owner, float width, const char* text);

    // Back and fill at the widget's absolute position; nothing unless the owner exists and has a
    // "Health" attribute.
    void Draw() override;
    // The share of the owner's health the fill shows, 0..1: "Health" over "InitialHealth" when the
    // owner has one, else over a character's maximum health, else over 1.
    float HealthShown() const;

    Vector2 GetWorldGUISize() const override { return {m_width, kHeight}; }
    // Lays the bar out on its own (no parent): at its position, unscaled.
    void UpdateWorldGUI() override { Update(); }
    // Draws it where the renderer's world transform placed it.
    void DrawWorldGUI() override { Draw(); }

    // The character or map object that made the bar; it deletes the bar before it goes.
    GameActor* m_owner;
    float m_width;
    std::string m_text;

private:
    // The owner's "Health" and "InitialHealth" attributes; null when its class has none.
    const AttributeDescriptor* m_health = nullptr;
    const AttributeDescriptor* m_initialHealth = nullptr;
};

} // namespace Tessaly
