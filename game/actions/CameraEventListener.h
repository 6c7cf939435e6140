// What a character's camera path hands the texts of its event keys to: each text runs as a
// yieldable script with the character as context. Holds a counted reference to the character for
// as long as it lives. Main thread only.
#pragma once
#include "game/world/CameraPath.h"

class Character;

namespace Actions {

class CameraEventListener : public CameraPathEventListener {
public:
    explicit CameraEventListener(Character* character);
    ~CameraEventListener() override;
    CameraEventListener(const CameraEventListener&) = delete;
    CameraEventListener& operator=(const CameraEventListener&) = delete;

    // Runs the event's text (nothing for none) with no delay.
    void OnEvent(const char* text) override;

    Character* GetCharacter() const { return character_; }

private:
    Character* character_;
};

} // namespace Actions
