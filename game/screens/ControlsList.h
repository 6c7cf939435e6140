// The pause page's controls list: beside each action's name on the controls page, the keys the
// player's key bindings give it (the left column) or the pad's button for it (the right column).
#pragma once
#include <string>

namespace Tessaly {
class KeyBindings;
}

// The text the controls page's label `label` shows: `name` (its localised name), ": " and its keys
// or button; `name` alone for a label without a row.
std::string ControlsLabelText(const std::string& label, const std::string& name, const Tessaly::KeyBindings& bindings);
