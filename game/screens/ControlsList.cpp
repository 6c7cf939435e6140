/*
 * Turns a label of the controls page into its localised name followed by its keys. The label picks
 * a row of a fixed table; the row holds either a finished text or a list of actions, which is
 * split at "|" into alternatives and then at blanks into actions, each looked up in the given
 * bindings. Nothing is cached, so a changed binding shows at the next call.
 */
#include "game/screens/ControlsList.h"

#include "game/settings/KeyBindings.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

using Tessaly::KeyBindings;
using Tessaly::KeyReference;

namespace {

// Each row sets exactly one of actions and fixed, and no label occurs twice; ControlsLabelText
// relies on both.
constexpr ControlsRow kRows[] = {
    {"SHOOT_TXT", "SHOOT1|SHOOT2", nullptr},
    {"MELEE_TXT", "MELEE1|MELEE2", nullptr},
    {"AIM_TXT", nullptr, "Mouse pointer"},
    {"CHWEAPON_TXT", "CHANGE_WEAPON1|CHANGE_WEAPON2", nullptr},
    {"UPOWER_TXT", "ULTRA1|ULTRA2", nullptr},
    {"ROLL_TXT", "ROLL1|ROLL2", nullptr},
    {"RELOAD_TXT", "RELOAD1|RELOAD2", nullptr},
    {"GRENADE_TXT", "SHOOT_SECONDARY1|SHOOT_SECONDARY2", nullptr},
    {"MOVE_TXT", "UP1 LEFT1 DOWN1 RIGHT1|UP2 LEFT2 DOWN2 RIGHT2", nullptr},
    {"VCOMMANDS_TXT", "SAY_11 SAY_21 SAY_31 SAY_41|SAY_12 SAY_22 SAY_32 SAY_42", nullptr},
    // The keys the game reads itself: the pause (Game), the voice chat's talk key (held, online)
    // and the in-game chat line.
    {"PAUSE_TXT", nullptr, "ESCAPE"},
    {"VCHAT_TXT", nullptr, "CONTROL"},
    {"CHAT_TXT", nullptr, "ENTER"},
    {"ZOOM_TXT_2", nullptr, "Left trigger"},
    {"SHOOT_TXT_2", nullptr, "Right trigger"},
    {"UPOWER_TXT_2", nullptr, "Left shoulder"},
    {"GRENADE_TXT_2", nullptr, "Right shoulder"},
    {"RELOAD_TXT_3", nullptr, "X"},
    {"MOVE_TXT_2", nullptr, "Left stick"},
    {"CHWEAPON_TXT_3", nullptr, "Y"},
    {"MELEE_TXT_3", nullptr, "B"},
    {"ROLL_TXT_3", nullptr, "A"},
    {"AIM_TXT_2", nullptr, "Right stick"},
    {"VCHAT_TXT_2", nullptr, "Left stick button"},
    {"PAUSE_TXT_2", nullptr, "Start"},
    {"VCOMMANDS_TXT_2", nullptr, "D-pad"},
};

// The keys of one alternative's actions, blank-separated; empty when an action has no key.
std::string AlternativeKeys(const std::string& actions, const KeyBindings& bindings)
{
    std::istringstream names(actions);
    std::string name;
    std::string keys;
    while (names >> name) {
        // One unbound action drops the whole alternative: with LEFT1 unbound, "UP1 LEFT1 DOWN1
        // RIGHT1" gives nothing rather than three keys that look complete.
        const KeyReference* key = bindings.Find(Tessaly::KeyActionIndex(name));
        if (!key)
            return {};
        keys += (keys.empty() ? "" : " ") + Tessaly::KeyDisplayName(*key);
    }
    return keys;
}

// The alternatives' keys joined by " / ", each set of keys once.
std::string BoundKeys(const std::string& actions, const KeyBindings& bindings)
{
    std::vector<std::string> shown;
    std::istringstream alternatives(actions);
    std::string alternative;
    while (std::getline(alternatives, alternative, '|')) {
        const std::string keys = AlternativeKeys(alternative, bindings);
        // Compares the displayed text, not the keys. Alternatives shown as R and R give "R"; R and
        // T give "R / T".
        if (!keys.empty() && std::find(shown.begin(), shown.end(), keys) == shown.end())
            shown.push_back(keys);
    }
    std::string text;
    for (const std::string& keys : shown)
        text += (text.empty() ? "" : " / ") + keys;
    return text;
}

} // namespace

std::span<const ControlsRow> ControlsRows()
{
    // The span views the static table, so it stays valid for the whole run.
    return kRows;
}

std::string ControlsLabelText(const std::string& label, const std::string& name, const KeyBindings& bindings)
{
    for (const ControlsRow& row : kRows) {
        if (label != row.label)
            continue;
        // The fixed text is tested first because such a row has null actions, and building a
        // string from null is undefined.
        const std::string keys = row.fixed ? row.fixed : BoundKeys(row.actions, bindings);
        return keys.empty() ? name : name + ": " + keys;
    }
    return name;
}

std::string VolumePercentText(float volume)
{
    // Clamping comes before rounding, so 1.2 gives "100%"; 0.456 rounds to "46%" where a plain
    // cast would give 45.
    return std::to_string(std::lround(std::clamp(volume, 0.0f, 1.0f) * 100.0f)) + "%";
}

std::string ControlsVolumeText(const std::string& name, float volume)
{
    return name + ": " + VolumePercentText(volume);
}
