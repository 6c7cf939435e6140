// The pause page's controls list: beside each action's name on the controls page, the keys the
// player's key bindings give it (the left column) or the pad's button for it (the right column);
// apart from the actions, the two volumes the pause page sets.
#pragma once
#include <span>
#include <string>

namespace Tessaly {
class KeyBindings;
}

// One label of the controls page: the key-binding actions whose keys it shows (blank-separated;
// "|" between alternatives), or a fixed text for what no binding holds (the pointer, the keys the
// game reads itself, the pad's buttons as the player's input reads them). Every action of the key
// bindings is in one row.
struct ControlsRow {
    const char* label;
    const char* actions;
    const char* fixed;
};

// The controls page's rows, the keyboard's first.
std::span<const ControlsRow> ControlsRows();
// The text the controls page's label `label` shows: `name` (its localised name), ": " and its keys
// or button; `name` alone for a label without a row or a row without keys.
std::string ControlsLabelText(const std::string& label, const std::string& name, const Tessaly::KeyBindings& bindings);
// A volume (0..1, clamped) in whole percent, "46%": the one scale of the options page and the
// controls page.
std::string VolumePercentText(float volume);
// A volume's row: `name`, ": " and the volume in whole percent.
std::string ControlsVolumeText(const std::string& name, float volume);
