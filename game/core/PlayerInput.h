// Stand-in for the player's input until the playable player exists: the record that will turn a
// device's input into requests to its player's action set. It keeps only its owner, the device
// (0-3 game pads, 4 keyboard and mouse) and whether it is enabled.
#pragma once
#include <cstdint>

class Player;

struct PlayerInput {
    Player* owner = nullptr;
    int32_t device = 4;
    bool enabled = true;
};
