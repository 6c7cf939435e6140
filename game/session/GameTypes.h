// What kind of game runs: the game states, types, modes and difficulties, and one entry of the
// map list that the scripts hand over.
#pragma once
#include <cstdint>
#include <string>

enum GameState : int32_t {
    GS_NONE = 0,
    GS_MENU = 1,
    GS_WAITING_FOR_GAME = 2,
    GS_CONNECTING = 3,
    GS_LOADING = 4,
    GS_GAME = 5,
    GS_HIGH_SCORES = 6,
};

enum GameType : int32_t { GAME_OFFLINE = 0, GAME_NETWORK = 1 };

enum GameMode : int32_t {
    GM_COOPERATIVE = 0,
    GM_DEATHMATCH = 1,
    GM_TEAM_DEATHMATCH = 2,
    GM_CTF = 3,
    GM_SURVIVAL = 4,
    GM_TIMED_SURVIVAL = 5,
};

enum GameDifficulty : uint32_t { DIFF_EASY = 0, DIFF_NORMAL = 1, DIFF_HARD = 2, DIFF_INSANE = 3 };

// True for the two survival modes.
inline bool IsSurvivalGameMode(int32_t mode)
{
    return mode == GM_SURVIVAL || mode == GM_TIMED_SURVIVAL;
}

struct MapListEntry {
    // The map's name: also its scene and picture key.
    std::string name;
    // Bit m set: game mode m is allowed.
    uint32_t modeMask = 0;
    // Campaign episode 0-2 for cooperative maps; 3 for survival, 4 for the other modes.
    int32_t episode = 0;
    // Mission 0-2 in the episode for cooperative maps; the running number in its mode otherwise.
    int32_t mission = 0;
};
