// The direct OpenAL back end's classes, registered under the sound manager's keys before the game
// registers the back end it runs. Until that back end is built they behave as the abstract
// classes: they play nothing and open no device.
#pragma once
#include "engine/audio/Sound.h"
#include "engine/audio/SoundManager.h"
#include "engine/runtime/plugins/Plugins.h"

namespace Tessaly {

class SoundAL : public Sound {
    TESSALY_CLASS_AS(SoundAL, "Sound")

public:
    const char* GetTypeName() const override { return "SoundAL"; }
};

class SoundInstanceAL : public SoundInstance {
    TESSALY_CLASS_AS(SoundInstanceAL, "SoundInstance")

public:
    const char* GetTypeName() const override { return "SoundInstanceAL"; }
};

class SoundManagerAL : public SoundManager {
    TESSALY_CLASS_AS(SoundManagerAL, "SoundManager")

public:
    const char* GetTypeName() const override { return "SoundManagerAL"; }
    // Registers SoundAL under "Sound" and SoundInstanceAL under "SoundInstance".
    void RegisterPlugins() override
    {
        RegisterPlugin<SoundAL>(this);
        RegisterPlugin<SoundInstanceAL>(this);
    }
};

} // namespace Tessaly
