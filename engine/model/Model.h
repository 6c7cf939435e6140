// Ready-made geometry drawn without a material. A Model ("Model", type name "MeshResourceBase")
// holds pieces, each a vertex buffer, an index buffer and a triangle count, which its owner fills;
// it reads no file ("File" is only stored). Setting "Reload" unloads and reloads it at its next
// update, which releases every piece. A ModelInstance ("ModelInstance", "ModelInstanceBase")
// places it on an entity; its world corners collapse to the one point where its world matrix
// puts the origin. The ModelManager ("ModelManager", "ModelManagerBase", resource type "Model")
// keeps the models.
#pragma once
#include "engine/render/RenderableEntityResourceInstance.h"
#include "engine/resource/EntityResource.h"
#include "engine/resource/ResourceManager.h"

#include <cstdint>
#include <vector>

namespace Tessaly {

class RenderBuffer;

// A piece of a model; the model owns both buffers.
struct ModelPart {
    RenderBuffer* vertexBuffer = nullptr;
    RenderBuffer* indexBuffer = nullptr;
    uint32_t triangleCount = 0;
};

class Model : public EntityResource {
    TESSALY_CLASS(Model)

public:
    ~Model() override;
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "MeshResourceBase"; }
    const char* GetInstanceTypeKey() const override { return "ModelInstance"; }
    // With Reload set: clears it and reloads (unload, then load); then the resource's own step.
    void Update() override;
    bool onUnload() override;

    // Takes a piece (the model owns its buffers from now on).
    void AddPiece(const ModelPart& piece) { pieces_.push_back(piece); }
    const std::vector<ModelPart>& GetPieces() const { return pieces_; }

    void SetMaterialCB(const SValue& value, int index);

    EngineString File;
    ResourceInstance* Material = nullptr;
    bool Reload = false;

private:
    void FreePieces();

    std::vector<ModelPart> pieces_;
};

class ModelInstance : public RenderableEntityResourceInstance {
    TESSALY_CLASS(ModelInstance)

public:
    ~ModelInstance() override;
    const char* GetTypeName() const override { return "ModelInstanceBase"; }
    bool onDelete() override;
    // The transformable step; when the transform changed, the corners collapse to one point.
    void Update() override;
    // Listed in the renderer's main render scene while attached.
    void onAttach(Entity* entity) override;
    void onDetach(Entity* entity) override;
    bool IsRendered() const { return rendered_; }

    // Nothing: a model is drawn only through RenderGeometry.
    void Render() override {}
    // Draws every piece in order.
    void RenderGeometry(int32_t index) override;

    Model* GetModel() const;

private:
    bool rendered_ = false;
};

class ModelManager : public EntityResourceManager {
    TESSALY_CLASS(ModelManager)

public:
    // The manager constructed last becomes the process's model manager.
    ModelManager();
    ~ModelManager() override;
    static ModelManager* Instance();

    int GetNodeKind() const override { return KIND_PLUGIN; }
    const char* GetTypeName() const override { return "ModelManagerBase"; }
    const char* GetResourceType() const override { return "Model"; }
    // Registers Model, then ModelInstance.
    void RegisterPlugins() override;
};

} // namespace Tessaly
