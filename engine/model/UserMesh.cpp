/*
 * Holds geometry supplied from outside and draws it through a material. The mesh owns the buffers,
 * and its load and unload callbacks let the supplier fill or drop them; each instance reads
 * buffers, count and masks from its master mesh. Drawing takes two steps: Render binds the buffers
 * and hands the index count to the material, and RenderGeometry issues the draw call.
 */
#include "engine/model/UserMesh.h"

#include "engine/render/Material.h"
#include "engine/model/MainSceneListing.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/RenderScene.h"
#include "engine/render/Renderer.h"
#include "engine/resource/Entity.h"
#include "engine/runtime/plugins/Plugins.h"

namespace Tessaly {
namespace {

constexpr uint32_t kUserMeshFormat = 5;

// Shared by mesh and instance. The slot is bound through the attribute named "Material", so both
// classes must declare it under that name.
void BindUserMeshMaterial(ILoadable* owner, ResourceInstance*& slot, const SValue& value, int index)
{
    ILoadable::SetInstance(owner, &slot, Scriptable::FindAttribute(owner, "Material"), index,
                           static_cast<PluginNode*>(value.GetObject()));
}

void DestroyUserMeshBuffer(RenderBuffer*& buffer)
{
    if (buffer)
        buffer->Destroy();
    buffer = nullptr;
}

} // namespace

UserMesh::~UserMesh()
{
    DestroyUserMeshBuffer(vertexBuffer_);
    DestroyUserMeshBuffer(indexBuffer_);
}

void UserMesh::RegisterMembers(const char* key)
{
    EntityResource::RegisterMembers(key);
    Declare(key, "Material", Material, &UserMesh::SetMaterialCB);
    DeclareGroup(key, "UserData");
    Declare(key, "UserType", UserType);
    Declare(key, "FileName", FileName);
    DeclareGroup(key, "Misc");
    Declare(key, "BoundingBox", BoundingBox);
    DeclareGroup(key, "Render");
    Declare(key, "LightMask", LightMask);
    Declare(key, "RenderMask", RenderMask);
    // Registration also sets the defaults, overwriting values these members held before.
    UserType = "";
    FileName = "";
    BoundingBox[0] = BoundingBox[1] = {1.0f, 1.0f, 1.0f};
    LightMask = 1;
    RenderMask = 1;
}

void UserMesh::SetMaterialCB(const SValue& value, int index)
{
    BindUserMeshMaterial(this, Material, value, index);
}

bool UserMesh::onLoad()
{
    // The callback runs first, so geometry it sets is in place when the base class completes the
    // load.
    if (loadCallback_)
        loadCallback_(this);
    return EntityResource::onLoad();
}

bool UserMesh::onUnload()
{
    if (unloadCallback_)
        unloadCallback_(this);
    return EntityResource::onUnload();
}

void UserMesh::GetBoundingBox(Vector3& min, Vector3& max) const
{
    min = BoundingBox[0];
    max = BoundingBox[1];
}

void UserMesh::SetGeometry(RenderBuffer* vertices, RenderBuffer* indices, uint32_t triangles)
{
    // A buffer passed in again is kept; a different pointer or null destroys the old one. The mesh
    // owns what it is given, so callers must not destroy it themselves.
    if (vertices != vertexBuffer_)
        DestroyUserMeshBuffer(vertexBuffer_);
    if (indices != indexBuffer_)
        DestroyUserMeshBuffer(indexBuffer_);
    vertexBuffer_ = vertices;
    indexBuffer_ = indices;
    triangleCount_ = triangles;
}

UserMeshInstance::~UserMeshInstance()
{
    LeaveRenderScene();
}

void UserMeshInstance::RegisterMembers(const char* key)
{
    RenderableEntityResourceInstance::RegisterMembers(key);
    Declare(key, "Material", Material, &UserMeshInstance::SetMaterialCB);
}

UserMesh* UserMeshInstance::GetUserMesh() const
{
    // Null when there is no master or it is not a UserMesh, so callers check the result.
    return dynamic_cast<UserMesh*>(GetMaster());
}

void UserMeshInstance::SetMaterialCB(const SValue& value, int index)
{
    BindUserMeshMaterial(this, Material, value, index);
}

bool UserMeshInstance::onDelete()
{
    LeaveRenderScene();
    return RenderableEntityResourceInstance::onDelete();
}

void UserMeshInstance::Update()
{
    // The mesh's masks replace the instance's own at each update, so a lasting change belongs on
    // the mesh.
    if (const UserMesh* mesh = GetUserMesh()) {
        RenderMask = uint32_t(mesh->RenderMask);
        LightMask = uint32_t(mesh->LightMask);
    }
    RenderableEntityResourceInstance::Update();
}

void UserMeshInstance::onAttach(Entity* entity)
{
    rendered_ = JoinMainScene(*this, entity);
    RenderableEntityResourceInstance::onAttach(entity);
}

void UserMeshInstance::onDetach(Entity* entity)
{
    // Leaving the scene comes before the base class handles the detach, the reverse of onAttach.
    LeaveRenderScene();
    rendered_ = false;
    RenderableEntityResourceInstance::onDetach(entity);
}

void UserMeshInstance::Render()
{
    const UserMesh* mesh = GetUserMesh();
    Renderer* renderer = Renderer::Instance();
    if (GetLoadingState() != LS_LOADED || !mesh || !renderer)
        return;
    // The instance's own material wins over the mesh's. The cast also rejects a bound object that
    // is not a MaterialInstance, and nothing is drawn then.
    auto* material = dynamic_cast<MaterialInstance*>(Material ? Material : mesh->Material);
    if (!material || mesh->GetTriangleCount() == 0 || !mesh->GetVertexBuffer())
        return;
    renderer->SetPrimitiveType(3);
    renderer->SetVertexFormat(kUserMeshFormat, 0, 0);
    renderer->SetVertexBuffer(mesh->GetVertexBuffer(), 0);
    renderer->SetIndexBuffer(mesh->GetIndexBuffer());
    // Three indices per triangle: 12 triangles give a count of 36.
    material->Render(this, int32_t(3 * mesh->GetTriangleCount()));
}

void UserMeshInstance::RenderGeometry(int32_t index)
{
    Renderer* renderer = Renderer::Instance();
    // Despite its name, index is the number of indices to draw; zero or less draws nothing.
    if (GetLoadingState() == LS_LOADED && renderer && index > 0)
        renderer->DrawIndexed(uint32_t(index), 0, 0);
}

} // namespace Tessaly
