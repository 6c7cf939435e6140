// The mission panel at the top of the in-game screen: the current objective's title in a panel
// with its kind's icon, its countdown, and either the bosses' health bars or a counter per
// creature type of the enemies still to kill; in the survival modes the survival director's line
// (and in timed survival its time left). In the lower right it shows the local player's kill
// combo with a squash-and-stretch pop. The holder creates it as "Objectives" and attaches it in
// GS_GAME. Main thread only.
#pragma once
#include "engine/gui/GUIBase.h"

#include <cstdint>
#include <map>
#include <string>

class Objective;

namespace Tessaly {

class GUIObjectives : public GUIBase {
public:
    // What one draw shows, built from the game each draw.
    struct View {
        // Enemies left by creature type.
        std::map<int32_t, int32_t> counts;
        std::string title;
        Objective* objective = nullptr;
        // 1 survival, 2 kill, 3 destroy, 4 protect or keep alive, 5 areas, 6 any other type.
        int32_t kind = 0;
        bool showCounters = true;
        bool boss = false;
        // Seconds shown; -1 or less: no timer.
        float timer = -10.0f;
    };

    explicit GUIObjectives(const char* name);

    // Follows the parent's size, fades in, draws the panel of the game's view and the combo.
    void Draw() override;
    // Steps the panel draws for a view while faded in: the title panel, then the timer, or the
    // boss bars or counters of a kill objective or survival.
    void DrawPanel(const View& view);
    // The view of the current game: false when there is neither an objective nor a survival line.
    static bool BuildView(View& view);
    // The kind of an ObjectiveType.
    static int32_t KindOf(uint32_t objectiveType);

    float GetFade() const { return fade_; }

private:
    void DrawTimer(const View& view, const Vector4& titleColour);
    static void DrawBossBars(const View& view, const Vector2& screen, float s, float y0);
    static void DrawCounters(const View& view);
    static void DrawCombo(const Vector2& screen);

    float fade_ = 0.0f;
    float fadeTarget_ = 1.0f;
    // The timer of the previous draw: a timer that did not go down since is shown reddish.
    float previousTimer_ = 0.0f;
};

} // namespace Tessaly
