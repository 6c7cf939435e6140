// The controls page's text for each label: the player's keys or the pad's button after the name.
#include "game/screens/ControlsList.h"
#include "game/settings/KeyBindings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

TEST(ControlsList, EachLabelShowsItsBoundKeysOnceOrItsFixedText)
{
    Tessaly::KeyBindings bindings;
    bindings.Reset();
    // Layout-free letters, the second shot on the first's key, and a second set of move keys.
    bindings.Read("UP1 = W LEFT1 = A CHANGE_WEAPON1 = Q CHANGE_WEAPON2 = Q SHOOT2 = MOUSELEFT\n"
                  "SHOOT1 = ENTER UP2 = I LEFT2 = J DOWN2 = K RIGHT2 = L RELOAD2 = MOUSEMIDDLE");
    const struct {
        const char* label;
        const char* text;
    } rows[] = {
        {"SHOOT_TXT", "Name: ENTER / Left mouse button"},
        {"MOVE_TXT", "Name: W A S D / I J K L"},
        {"CHWEAPON_TXT", "Name: Q"},
        {"RELOAD_TXT", "Name: R / Right mouse button"},
        {"AIM_TXT", "Name: Mouse pointer"},
        {"MOVE_TXT_2", "Name: Left stick"},
        {"RELOAD_TXT_3", "Name: X"},
        {"SFX_SLIDER_BTN", "Name"},
        {"NO_SUCH_TXT", "Name"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ControlsLabelText(row.label, "Name", bindings), row.text) << row.label;
}

TEST(ControlsList, AnAlternativeWithAnUnboundActionIsLeftOut)
{
    Tessaly::KeyBindings bindings;
    EXPECT_EQ(ControlsLabelText("ROLL_TXT", "Roll", bindings), "Roll");
}

// Every action of the key bindings has its row, and with the default bindings every row of actions
// shows keys; the volumes, which no key binds, are not among the rows.
TEST(ControlsList, EveryBoundActionIsInARowWithItsKeysAndTheVolumesAreApart)
{
    Tessaly::KeyBindings bindings;
    bindings.Reset();
    for (int action = 0; action < Tessaly::kKeyActionCount; ++action) {
        const std::string name = Tessaly::KeyActionName(action);
        int rows = 0;
        for (const ControlsRow& row : ControlsRows()) {
            std::string actions = row.actions ? row.actions : "";
            std::replace(actions.begin(), actions.end(), '|', ' ');
            std::istringstream names(actions);
            for (std::string listed; names >> listed;)
                rows += listed == name ? 1 : 0;
        }
        EXPECT_EQ(rows, 1) << name;
    }
    for (const ControlsRow& row : ControlsRows()) {
        EXPECT_NE(ControlsLabelText(row.label, "Name", bindings).find("Name: "), std::string::npos) << row.label;
        for (const char* volume : {"SFX_SLIDER_BTN", "MUSIC_SLIDER_BTN"})
            EXPECT_STRNE(row.label, volume);
    }
    EXPECT_EQ(ControlsVolumeText("Music", 0.455f), "Music: 46%");
}
