// The active keyboard layout as the game's default key bindings need it: whether the keyboard is an
// AZERTY one (the key in the Q position types 'a'), in which case the French default letters apply.
#pragma once

namespace platform {

// True when the key in the Q position types 'a' on the active layout. Without a display (no video
// subsystem, or a headless driver) the answer is false. Main thread.
bool IsAzertyLayout();

// Test hook: `answer` 0 or 1 is the answer IsAzertyLayout gives from now on; -1 asks the keyboard
// again.
void SetAzertyAnswerForTest(int answer);

} // namespace platform
