// A projected decal: a textured mark (a bullet hole, blood, a scorch) on a map object's mesh, on a
// character's skinned body or on the terrain. It builds no geometry of its own: when it joins a
// scene it picks the object under it and selects the triangles of that object that lie within its
// Radius, and each frame draws those triangles again with its own material (which maps the texture
// from the decal's centre and radius), slightly toward the camera. It lives a fixed time, fades in
// and out, can follow the object it lies on, and leaves its scene when its time is over or that
// object goes. Main thread only.
#pragma once
#include "engine/render/IRenderable.h"
#include "engine/resource/Entity.h"
#include "engine/runtime/math/Vector.h"

#include <cstdint>
#include <vector>

namespace Tessaly {
class MeshResourceInstance;
class QuorlHeightmap;
class RenderBuffer;
class ResourceInstance;
class SkinModelInstance;
} // namespace Tessaly

class QuorlDecal : public Tessaly::Entity, public Tessaly::IRenderable {
    TESSALY_CLASS(QuorlDecal)

public:
    // Triangle caps: a single-part mesh, a mesh of separately placed parts, a skinned body, the
    // terrain. The shared scratch list holds the largest.
    static constexpr uint32_t kMeshTriangles = 512;
    static constexpr uint32_t kPartTriangles = 2048;
    static constexpr uint32_t kSkinTriangles = 4096;
    static constexpr uint32_t kTerrainTriangles = 512;
    // Depth bias of the redrawn triangles, toward the camera (renderer units, and slope).
    static constexpr float kDepthBias = -16.0f;
    static constexpr float kSlopeDepthBias = -1.0f;

    // What the decal lies on.
    enum class TargetKind { None, Mesh, Skin, Terrain };

    QuorlDecal();
    ~QuorlDecal() override;
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "QuorlDecal"; }

    // Binds the "Material" attribute: a master gives the decal its own instance, an instance a copy.
    void SetMaterial(Tessaly::PluginNode* material);
    void SetMaterialCB(const Tessaly::SValue& value, int index);
    // The object the creator places the decal on (held); null lets the generation look for one.
    void SetParent(Tessaly::PluginNode* parent);
    void SetLife(float remaining, float total);
    void SetAttached(bool attached) { m_attached = attached; }
    // What a creator gives a decal before the scene takes it: material, radius, position, life,
    // whether it follows its target, and the parent (null: the object under it).
    struct Placement {
        Tessaly::PluginNode* material = nullptr;
        float radius = 1.0f;
        Tessaly::Vector3 position{0.0f, 0.0f, 0.0f};
        float remainingLife = 5.0f;
        float totalLife = 5.0f;
        bool attached = false;
        Tessaly::PluginNode* parent = nullptr;
    };
    void Place(const Placement& placement);
    // A new decal so placed, taken into the current scene as a volatile object; null without a
    // current scene or without the registered class.
    static QuorlDecal* AddVolatile(const Placement& placement);

    // Activates (ActivationType 2), enters the scene, lists the renderable in the renderer's main
    // render scene, then generates.
    void OnAddToScene() override;
    // Lets the target go, frees the selection, unlists the renderable, leaves the scene.
    void OnRemoveFromScene() override;
    // Each frame: mask and sort key, retrying a generation that waits for its target, ageing, the
    // removal rules, and following an attached target.
    void Tick() override;

    // Chooses the target and selects its triangles within Radius. A target still queued or loading
    // leaves the generation pending (retried at each tick); a loaded one without CPU copies ends
    // the decal's life; a parent that yields no target removes the decal.
    void Generate();

    // Renderable: the identity (the selection lies in its target's space).
    Tessaly::Matrix4& GetWorldMatrix(Tessaly::Matrix4& out) const override { return out = Tessaly::Matrix4::Identity; }
    // Stores the centre, radius, on-model flag and opacity in the decal's material instance and has
    // it draw; nothing at GfxQuality 0, without a selection, target or material instance.
    void Render() override;
    // Draws the selection over the target: its constants and transform, the selected indices
    // through the shot manager's shared decal index buffer, one indexed draw.
    void RenderGeometry(int32_t index) override;
    // The corners of a fixed 2000-unit cube: the decal is never culled by its box.
    const Tessaly::Vector3* GetBoundingCorners() const override { return m_corners; }

    // The fade of the remaining life: 2 x (total - remaining) over the first half second, then 1,
    // then the remaining life over the last second.
    float GetFade() const;
    // The fade capped by the Alpha of the target's own material instance.
    float GetOpacity() const;
    // The centre the material receives: the world position, or for a skinned target the same
    // point in the model space of the mirrored draw.
    Tessaly::Vector3 GetDrawCentre() const;

    TargetKind GetTargetKind() const { return m_kind; }
    Tessaly::Entity* GetTarget() const { return m_target; }
    const std::vector<uint16_t>& GetIndices() const { return m_indices; }
    uint32_t GetTriangleCount() const { return m_triangleCount; }
    // For the terrain: the terrain vertex the offsets count from.
    uint32_t GetBaseVertex() const { return m_baseVertex; }
    bool IsGenerationPending() const { return m_pending; }
    float GetRemainingLife() const { return m_remainingLife; }
    float GetTotalLife() const { return m_totalLife; }
    bool IsAttached() const { return m_attached; }
    Tessaly::PluginNode* GetParent() const { return m_parent; }

    float Radius = 1.0f;
    Tessaly::ResourceInstance* Material = nullptr;

private:
    enum class Outcome { Done, Pending, Ended, NoTarget };

    // Lets the target, mesh and skin instances go and frees the selection.
    void ReleaseTarget();
    // The map object or character nearest the position among the owners of the Radius square.
    Tessaly::PluginNode* FindTargetBelow() const;
    Outcome SelectOnMesh(Tessaly::MeshResourceInstance& mesh, bool fromResource);
    Outcome SelectOnSkin(Tessaly::SkinModelInstance& skin);
    Outcome SelectOnTerrain(Tessaly::QuorlHeightmap& terrain);
    // Tests the triangles of `indices` (count of them) against the point `centre` in the space of
    // `positions` (vertexCount of them), appending the selected ones until `cap`.
    void SelectTriangles(const uint16_t* indices, uint32_t count, const float* positions, uint32_t vertexCount,
                         const Tessaly::Vector3& centre, uint32_t cap);
    // The level's terrain when the decal may lie on it, else null.
    Tessaly::QuorlHeightmap* TerrainBelow() const;
    // Whether the terrain still has the cell counts the selection was made on.
    bool TerrainUnchanged() const;
    // Removes the decal from its scene (once).
    void RemoveSelf();
    bool TargetGone() const;
    void DrawOnMesh();
    void DrawOnSkin();
    void DrawOnTerrain();
    // The selected indices through the shared decal buffer and one indexed draw, nearer the camera
    // by the decal's depth bias (the renderer's bias restored after).
    void DrawSelection(Tessaly::RenderBuffer* vertices, uint32_t format, int32_t baseVertex);

    uint32_t m_triangleCount = 0;
    std::vector<uint16_t> m_indices;
    // Each held with one reference.
    Tessaly::PluginNode* m_parent = nullptr;
    Tessaly::Entity* m_target = nullptr;
    Tessaly::MeshResourceInstance* m_mesh = nullptr;
    Tessaly::SkinModelInstance* m_skin = nullptr;
    Tessaly::Vector3 m_corners[8];
    float m_remainingLife = 5.0f;
    float m_totalLife = 5.0f;
    bool m_attached = false;
    Tessaly::Vector3 m_attachOffset{0.0f, 0.0f, 0.0f};

    TargetKind m_kind = TargetKind::None;
    // The mesh's parts are drawn with absolute matrices (identity world).
    bool m_absoluteParts = false;
    bool m_pending = false;
    bool m_removing = false;
    // The terrain's cell counts at the selection, and its first selected vertex.
    uint32_t m_terrainCellsX = 0;
    uint32_t m_terrainCellsZ = 0;
    uint32_t m_baseVertex = 0;
};
