/*
 * Draws flat textured rectangles on the ground, either as single quads queued by material id or as
 * an entity that queues its own quad when rendered. The entity's update ages it, fades its colour
 * and asks for its removal at the end of its life; its render turns position, size and age into a
 * quad. The queued quads may refer to the entity's vertex cache, so that link must be cut before
 * the cache is cleared or destroyed.
 */
#include "game/world/GroundMesh.h"

#include "engine/render/Material.h"
#include "engine/render/RenderScene.h"
#include "engine/render/Renderer.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Log.h"
#include "game/render/RendererTalvex.h"
#include "game/world/Map.h"

#include <cmath>

using namespace Tessaly;

namespace {

constexpr float kDegToRad = 3.14159265358979f / 180.0f;
// A tenth of the way toward opaque every frame while more than a second is left.
constexpr float kFadeIn = 0.1f;

} // namespace

// ---- The ground quads --------------------------------------------------------------------------

void GroundMesh::AddQuad(const Vector2& min, const Vector2& max, uint32_t materialId, float rotationDegrees,
                         float extra, const float* height, GroundMeshCache* holder, const Vector4& colour)
{
    GroundQuad quad;
    quad.min = min;
    quad.max = max;
    quad.color = colour;
    // The sign is flipped along with the change to radians: 90 degrees become about -1.571.
    quad.rotation = -rotationDegrees * kDegToRad;
    // The height is copied, so the pointer need not outlive the call. Null is recorded in
    // hasHeight, which keeps it distinct from a height of 0.
    quad.height = height ? *height : 0.0f;
    quad.extra = extra;
    quad.hasHeight = height != nullptr;
    quad.holder = holder;
    GroundQuads::Add(materialId, quad);
}

void GroundMesh::RenderGroundMeshes()
{
    GroundQuads::Render();
}

void GroundMesh::ClearBatches()
{
    GroundQuads::Clear();
}

uint32_t GroundMesh::MaterialId(const PluginNode* material)
{
    // An instance is replaced by its master, so instances of one master share an id; 0 stands for
    // no material.
    if (const auto* instance = dynamic_cast<const MaterialInstance*>(material))
        material = instance->GetMaterial();
    const auto* master = dynamic_cast<const Tessaly::Material*>(material);
    return master ? master->GetSerial() : 0u;
}

// ---- The entity --------------------------------------------------------------------------------

GroundMesh::~GroundMesh()
{
    // The batches know this entity by the cache's address, which is about to become invalid.
    GroundQuads::ForgetHolder(&cache_);
    if (RenderScene* scene = IRenderable::Scene.load())
        scene->RemoveRenderable(this);
}

void GroundMesh::RegisterMembers(const char* key)
{
    Entity::RegisterMembers(key);
    // Has to follow the base registration, which would otherwise put the attribute back.
    RemoveAttribute(key, "Scale");
    Declare(key, "Size", Size);
    Declare(key, "Material", Material, &GroundMesh::SetMaterialCB);
    Declare(key, "LifeTime", LifeTime, &GroundMesh::SetLifeTimeCB);
    Declare(key, "Attach", Attach);
    Declare(key, "Color", Color);
    Declare(key, "AutoBanish", AutoBanish);
}

void GroundMesh::SetMaterial(PluginNode* material)
{
    SetMaterialCB(SValue(static_cast<Scriptable*>(material)), 0);
}

void GroundMesh::SetMaterialCB(const SValue& value, int index)
{
    ILoadable::SetInstance(this, &Material, Scriptable::FindAttribute(this, "Material"), index,
                           static_cast<PluginNode*>(value.GetObject()));
}

void GroundMesh::SetLifeTime(float seconds)
{
    LifeTime = seconds;
    // Keeps the full span for Render, because Update counts LifeTime itself down.
    totalLife_ = seconds;
}

void GroundMesh::SetLifeTimeCB(const SValue& value, int)
{
    SetLifeTime(value.ToFloat());
}

void GroundMesh::OnAddToScene()
{
    // Lets an entity that was removed and added again expire a second time.
    removing_ = false;
    SetCalculateBoundingBox(false);
    SetBoundingBoxType(BOX_MANUAL);
    SetActivationType(ACTIVATION_ALWAYS);
    RenderMask = RendererTalvex::kMaskDefault;
    Attach = true;
    Renderer* renderer = Renderer::Instance();
    if (RenderScene* scene = renderer ? renderer->GetMainScene() : nullptr)
        if (!IRenderable::Scene.load())
            scene->AddRenderable(this);
    Map* map = Map::GetCurrentMap();
    if (!map)
        return;
    SetPosition({Pos.x, Map::GetTerrainHeight(map, Pos.x, Pos.z), Pos.z});
    Entity::OnAddToScene();
}

void GroundMesh::OnRemoveFromScene()
{
    if (RenderScene* scene = IRenderable::Scene.load())
        scene->RemoveRenderable(this);
    Entity::OnRemoveFromScene();
}

void GroundMesh::Update()
{
    BoundingBox[0].x = -Size.x * 0.5f;
    BoundingBox[1].x = Size.x * 0.5f;
    BoundingBox[0].z = -Size.y * 0.5f;
    BoundingBox[1].z = Size.y * 0.5f;
    RebuildWorldCorners();
    // A lifetime of 0 or less at the start means no ageing: the quad stays and its colour is left
    // alone.
    if (LifeTime > 0.0f) {
        const Application* app = Application::Instance();
        LifeTime -= app ? float(double(app->GetDeltaMicroseconds()) * 1e-6) : 0.0f;
        if (LifeTime <= 0.0f) {
            // Entity::Update still runs on this object below, so the removal request must not free
            // it at once.
            RemoveSelf();
        } else if (LifeTime > 1.0f) {
            // From an alpha of 0 the steps give 0.1, then 0.19, so the speed of the fade depends
            // on the frame rate.
            Color.w += (1.0f - Color.w) * kFadeIn;
        } else {
            // In the last second the seconds left serve as alpha: 0.25 s gives 0.25.
            Color.w = LifeTime;
        }
    }
    Entity::Update();
}

void GroundMesh::RemoveSelf()
{
    if (removing_)
        return;
    removing_ = true;
    if (SceneManager* scenes = SceneManager::Instance())
        scenes->RemoveDeleted(this);
}

void GroundMesh::Render()
{
    if (!Visible || !Material || RendererTalvex::CurrentPassMode() != 1)
        return;
    auto* instance = dynamic_cast<MaterialInstance*>(Material);
    if (!instance) {
        TESSALY_LOG_ERROR_AT("GroundMesh::Render(593)", "%s", "Invalid material");
        return;
    }
    const Vector2 half{Size.x * 0.5f, Size.y * 0.5f};
    // The share of life used up: 3 s left of 4 gives 0.25. Without a lifetime it stays 0, which
    // also avoids dividing by zero.
    const float extra = totalLife_ > 0.0f ? 1.0f - LifeTime / totalLife_ : 0.0f;
    const float height = Pos.y;
    GroundMeshCache* holder = &cache_;
    if (TransformChanged()) {
        // Moved this frame: drawn afresh, cached again from the next frame on.
        GroundQuads::ForgetHolder(&cache_);
        cache_.vertices.clear();
        cache_.vertices.shrink_to_fit();
        holder = nullptr;
    }
    // Size.y extends along the world's z axis. An attached quad passes no height of its own;
    // otherwise the entity's y is used.
    AddQuad({Pos.x - half.x, Pos.z - half.y}, {Pos.x + half.x, Pos.z + half.y}, MaterialId(instance), GetYaw(), extra,
            Attach ? nullptr : &height, holder, Color);
}
