// The controls page's text for each label: the player's keys or the pad's button after the name.
#include "game/screens/ControlsList.h"
#include "game/settings/KeyBindings.h"

#include <gtest/gtest.h>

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
