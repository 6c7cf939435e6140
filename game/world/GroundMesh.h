// A ground mesh ("GroundMesh"): a lasting textured mark on the ground (a blood splat, a mark placed
// in a scene), queued as a ground quad each frame it is drawn. It drapes over the terrain or, with
// "Attach" false, lies flat on what a downward ray from its height finds; its draped vertices are
// cached until it moves. With a positive "LifeTime" it fades in, fades out over its last second
// and then leaves its scene. Main thread only.
//
// The class also fronts the ground quads of the frame (GroundQuads): AddQuad queues one from any
// thread, RenderGroundMeshes draws the batches and ClearBatches empties them.
#pragma once
#include "engine/render/IRenderable.h"
#include "engine/resource/Entity.h"
#include "engine/runtime/math/Vector.h"
#include "game/world/GroundQuads.h"

#include <cstdint>

namespace Tessaly {
class PluginNode;
class ResourceInstance;
} // namespace Tessaly

class GroundMesh : public Tessaly::Entity, public Tessaly::IRenderable {
    TESSALY_CLASS(GroundMesh)

public:
    // Queues the rectangle min..max (x, z) under the material of id `materialId` (its resource
    // serial), its texture turned by `rotationDegrees`, `extra` handed to every vertex, lying flat
    // at `*height` when given (else draped), cached in `holder` when given.
    static void AddQuad(const Tessaly::Vector2& min, const Tessaly::Vector2& max, uint32_t materialId,
                        float rotationDegrees, float extra, const float* height, GroundMeshCache* holder,
                        const Tessaly::Vector4& colour = {1.0f, 1.0f, 1.0f, 1.0f});
    // The level's transparent and additive passes draw the batches; the additive one then empties them.
    static void RenderGroundMeshes();
    static void ClearBatches();
    // The id quads of `material` are queued under: a material's serial, its master's for a material
    // instance; 0 for anything else.
    static uint32_t MaterialId(const Tessaly::PluginNode* material);

    ~GroundMesh() override;
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "GroundMesh"; }

    // Activated with a manual box, drawn in the Default mask, draped; placed on the terrain under
    // it when there is a level (and only then does it enter the scene as an entity).
    void OnAddToScene() override;
    void OnRemoveFromScene() override;
    // The box from "Size", the life and fade, then the entity's own update.
    void Update() override;

    Tessaly::Matrix4& GetWorldMatrix(Tessaly::Matrix4& out) const override { return Entity::GetWorldMatrix(out); }
    // Queues the mesh as a ground quad in a road pass (pass mode 1) while visible with a material.
    void Render() override;
    void RenderGeometry(int32_t) override {}
    const Tessaly::Vector3* GetBoundingCorners() const override { return m_worldCorners; }

    void SetMaterial(Tessaly::PluginNode* material);
    void SetMaterialCB(const Tessaly::SValue& value, int index);
    // Sets both the remaining and the total life.
    void SetLifeTime(float seconds);
    void SetLifeTimeCB(const Tessaly::SValue& value, int index);
    float GetTotalLife() const { return totalLife_; }
    const GroundMeshCache& GetCache() const { return cache_; }

    Tessaly::Vector2 Size{1.0f, 1.0f};
    Tessaly::ResourceInstance* Material = nullptr;
    float LifeTime = -1.0f;
    bool Attach = false;
    Tessaly::Vector4 Color{1.0f, 1.0f, 1.0f, 1.0f};
    bool AutoBanish = true;

private:
    void RemoveSelf();

    float totalLife_ = -1.0f;
    GroundMeshCache cache_;
    bool removing_ = false;
};
