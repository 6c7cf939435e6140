// Stand-in for the game's loading state until the game's state machine exists: after the first
// initialisation pass it loads a scene asynchronously (test.scene unless the developer option
// "-scene <file>" names another) and gives the main scene a camera that sees everything. While
// the load is in flight and for three frames after it ended it writes development log lines
// (info level) with the scene's objects and the per-frame script's effect on "Mover".
#pragma once
#include "engine/runtime/PluginNode.h"

#include <string>

// It holds the game plug-in's key, "Game", at the game's slot and priority, so the game session
// takes its place by registering under that key.
class SceneLoadingStandIn : public Tessaly::PluginNode {
    TESSALY_CLASS_AS(SceneLoadingStandIn, "Game")

public:
    // The scene the next program run loads; set from the command line before start-up.
    static void SetSceneFile(const std::string& file);

    void RegisterPlugins() override { SetPriority(20); }
    void Update() override;
    // Deletes the camera it made.
    void Uninit() override;
    const char* GetTypeName() const override { return "SceneLoadingStandIn"; }
    int GetNodeKind() const override { return Tessaly::KIND_PLUGIN; }

private:
    void Begin();
    void Report();

    bool started_ = false;
    // Frames reported after the load ended.
    int reported_ = 0;
    Tessaly::PluginNode* camera_ = nullptr;
};
