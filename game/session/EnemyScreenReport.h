// An opt-in line for a program that drives the game with input events alone and has to aim
// (.ci/input-to-win): with the environment variable TESSALY_PRINT_ENEMY_SCREEN set (to anything
// but "" or "0"), every tenth of a second of play the game prints on standard output where the
// local player's nearest living enemy lies in the window, in the pointer's pixels from the
// top-left corner: "enemy screen X Y" (outside the window for an enemy off screen), or
// "enemy screen none" without a live local player, a game camera or an enemy in front of the
// camera. It only reads the game. Main thread.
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
