// One player's status panel at the bottom of the screen during a level: portrait, frame, life bar,
// ultra bar, lives or the seconds to a respawn, and for the local player (the large panel 0) the
// weapon icons and the ammunition counters; a player who has joined the lobby but not the game
// shows a busy frame and "Waiting". In the survival modes each panel also draws its player's score
// line at the right edge. Everything is drawn from the game's player slots and the network client
// records each frame; the panel keeps only its index. Its places and sizes are in the units of a
// 1080-line screen, drawn HUDScale() pixels each. The holder makes four, "PlayerHud_0" to
// "PlayerHud_3". Main thread only.
#pragma once
#include "engine/gui/GUIBase.h"

#include <cstdint>

class Weapon;

namespace Tessaly {

class GUIPlayer : public GUIBase {
public:
    GUIPlayer(const char* name, int32_t index);

    void Draw() override;
    // One weapon icon in a strip with its shadow (when not the current weapon), turned -25 degrees
    // at position 0, scaled 0.85 when current else 0.75, at the anchor; nothing when the weapon's
    // DisplayImage is not a loaded texture.
    static void DrawWeaponIcon(const ::Weapon& weapon, const Vector3& anchor, int32_t position, bool current);

    int32_t GetIndex() const { return m_index; }

private:
    int32_t m_index;
};

} // namespace Tessaly
