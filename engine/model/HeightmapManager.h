// The heightmap manager ("HeightmapManager", "HeightmapManagerManagerBase", resource type
// "Heightmap"): keeps the engine's heightmap resources, described in "resources/Heightmap.xml".
#pragma once
#include "engine/resource/ResourceManager.h"

namespace Tessaly {

class HeightmapManager : public EntityResourceManager {
    TESSALY_CLASS(HeightmapManager)

public:
    // The manager constructed last becomes the process's heightmap manager.
    HeightmapManager();
    ~HeightmapManager() override;
    static HeightmapManager* Instance();

    int GetNodeKind() const override { return KIND_PLUGIN; }
    const char* GetTypeName() const override { return "HeightmapManagerManagerBase"; }
    const char* GetResourceType() const override { return "Heightmap"; }
    bool HasResourceFile() const override { return true; }
    // Registers Heightmap and HeightmapInstance as its children.
    void RegisterPlugins() override;
};

} // namespace Tessaly
