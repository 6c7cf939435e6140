// The mesh manager ("MeshResourceManager", "MeshResourceManagerBase", resource type "Mesh"): keeps
// the mesh resources and user meshes and serialises the model-file imports under its import lock.
#pragma once
#include "engine/resource/ResourceManager.h"

#include <mutex>

namespace Tessaly {

class MeshResourceManager : public EntityResourceManager {
    TESSALY_CLASS(MeshResourceManager)

public:
    // The manager constructed last becomes the process's mesh manager.
    MeshResourceManager();
    ~MeshResourceManager() override;
    static MeshResourceManager* Instance();

    int GetNodeKind() const override { return KIND_PLUGIN; }
    const char* GetTypeName() const override { return "MeshResourceManagerBase"; }
    const char* GetResourceType() const override { return "Mesh"; }
    bool HasResourceFile() const override { return true; }
    // Registers MeshResource, MeshResourceInstance, UserMesh and UserMeshInstance.
    void RegisterPlugins() override;

    // Held around each import.
    std::mutex& GetImportLock() { return importLock_; }

private:
    std::mutex importLock_;
};

} // namespace Tessaly
