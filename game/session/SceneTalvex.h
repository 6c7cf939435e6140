// The game's scene class: it takes the engine scene's key "Scene" and keeps the network ids in
// order around loads and saves. A load starts the ids at 1 again (the loaded actors raise the
// counter past their own) and counts a new game session; a save renumbers the registered game
// actors 1, 2, 3 ... in registry order before writing them, and then has the current level reload
// its scripts. Main thread only.
#pragma once
#include "engine/resource/Scene.h"

class SceneTalvex : public Tessaly::Scene {
    TESSALY_CLASS_AS(SceneTalvex, "Scene")

public:
    const char* GetTypeName() const override { return "SceneTalvex"; }

    void Load(const char* name, bool synchronous) override;
    void Save(const char* name) override;
};
