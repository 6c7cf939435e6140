// An opt-in line for a program that drives the game with input events alone and has to aim
// (.ci/input-to-win): with the environment variable TESSALY_PRINT_ENEMY_SCREEN set (to anything
// but "" or "0"), every tenth of a second of play the game prints on standard output what such a
// program would read off the screen: where the local player's nearest living enemy (a character
// hostile to it and off its team) lies in the window, at the height the hero's aim is taken at (the
// pointer there aims at it), in the pointer's pixels from the top-left corner (outside the window
// for an enemy off screen), where the hero lies, and the rounds left in
// the held weapon's clip: "enemy screen X Y hero X Y clip N". "none" stands for the enemy's place
// when there is none in front of the camera; without a live local player or a game camera the line
// is "enemy screen none"; without a held weapon with ammunition it has no clip. It only reads the
// game. Main thread.
#pragma once
#include <string>

class Game;

class EnemyScreenReport {
public:
    static constexpr const char* kVariable = "TESSALY_PRINT_ENEMY_SCREEN";
    static constexpr float kIntervalSeconds = 0.1f;

    // Reads the variable.
    EnemyScreenReport();
    // A frame of play `seconds` long: prints the line once the interval has passed since the
    // last one (the first at once). Nothing when the variable is off.
    void Tick(Game& game, float seconds);
    // The line for the game as it is now, without its newline.
    static std::string Line(Game& game);

private:
    bool enabled_ = false;
    float untilNext_ = 0.0f;
};
