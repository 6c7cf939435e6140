// The full-screen in-game layer: an arrow around the local player toward where each recent hit
// came from, fading over its time of game time; a cold veil while the player's body heat is low;
// a red veil that grows while the player's health is low. The screen holder keeps one and attaches
// it in GS_GAME. Main thread only.
#pragma once
#include "engine/gui/GUIBase.h"

#include <cstddef>
#include <vector>

class Character;

namespace Tessaly {

class GUIInGame : public GUIBase {
public:
    // The most hit indicators kept: a new one past them replaces the oldest.
    static constexpr std::size_t kMaxIndicators = 64;
    // A hit's direction (radians) and the seconds it still shows.
    struct Indicator {
        float angle;
        float timeLeft;
    };

    explicit GUIInGame(const char* name);

    // No indicators, no red veil, body heat smoothed from 100.
    void ResetInGameOverlay();
    void AddDamageIndicator(float angle, float time);
    void Draw() override;

    const std::vector<Indicator>& GetIndicators() const { return indicators_; }
    float GetCriticalVeil() const { return criticalVeil_; }
    float GetSmoothedBodyHeat() const { return smoothedBodyHeat_; }

private:
    void DrawIndicators(const Character* player, const Vector2& screen);
    void DrawVeils(const Character& player, const Vector2& screen);

    std::vector<Indicator> indicators_;
    float criticalVeil_ = 0.0f;
    float smoothedBodyHeat_ = 100.0f;
};

} // namespace Tessaly
