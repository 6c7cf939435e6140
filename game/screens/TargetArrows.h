// The screen-edge target arrows of the in-game HUD: for each team-mate and each objective target
// the GUI lists, an arrow at the screen's edge pointing toward it (invisible while the target is on
// screen, opaque from a quarter screen beyond the edge), the target's icon at the arrow's centre
// and, for targets that can be hurt, a small health bar. The minimap's draw builds the list each
// frame and draws it. Main thread only; nothing is drawn without a renderer.
#pragma once
#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/math/Vector.h"

#include <cstdint>
#include <vector>

namespace Tessaly {

// One target of the arrows.
struct ArrowTarget {
    // Cell of the icon sheet (GUI texture 40, 32 x 8 cells): column icon mod 32, row icon / 32.
    uint32_t icon = 0;
    Vector3 position{0.0f, 0.0f, 0.0f};
    // The arrow's colour.
    Vector4 colour{1.0f, 1.0f, 1.0f, 1.0f};
    // 0..1 shown in a bar; -1: no bar.
    float health = -1.0f;
};

// The colour of a hero creature type (96-105); white for any other type.
Vector4 GetHeroColor(int32_t heroId);

// The team-mates with an actor other than the local player's (icon: creature type + 32, the hero
// colour, no bar), then the objective targets each active objective lists in the GUI (its icon;
// red, yellow or white by objective type; the target's health share, none for type 7).
std::vector<ArrowTarget> BuildArrowTargets();

// Draws the targets' icons, then the arrows, then the bars, in the back buffer's pixels, seen
// through `viewProjection` from `playerPosition`; an arrow's size falls from `maximumSize` at 40
// units to `minimumSize`. A target closer than 0.01 units to the player gets nothing.
void DrawTargetArrows(const Matrix4& viewProjection, const Vector3& playerPosition,
                      const std::vector<ArrowTarget>& targets, float minimumSize, float maximumSize);

// Where one target's arrow lies on a screen of width x height, as DrawTargetArrows places it.
struct ArrowPlacement {
    float alpha = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    float size = 0.0f;
    // Radians; 0 points up.
    float angle = 0.0f;
};
// False (nothing placed) for a target closer than 0.01 units to the player.
bool PlaceArrow(const Matrix4& viewProjection, const Vector3& playerPosition, const Vector3& target, float width,
                float height, float minimumSize, float maximumSize, ArrowPlacement& out);

} // namespace Tessaly
