// What the objectives panel reads of the survival director in the survival modes: the line it
// shows, and in timed survival its time limit and the time elapsed; and what the mission end page
// reports: the waves come through. The game holds one (none by default, and then the survival
// modes show no title); the survival director installs itself.
#pragma once
#include <cstdint>
#include <string>

class ISurvivalHUDSource {
public:
    virtual ~ISurvivalHUDSource() = default;
    virtual std::string GetSurvivalText() const = 0;
    // Seconds; 0 or less: no limit.
    virtual float GetTimeLimit() const = 0;
    virtual float GetElapsedTime() const = 0;
    // The waves started, less the one still counting down or running.
    virtual uint32_t GetWavesSurvived() const = 0;
};
