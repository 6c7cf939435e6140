/*
 * Holds models made of ready buffers, places them on entities and draws them. A Model gains pieces
 * from its owner and destroys their buffers on unload or destruction. A ModelInstance joins the
 * main render scene on attach, leaves it on detach, and reads the pieces from its master model at
 * each draw. The ModelManager publishes itself in a process-wide slot and registers both classes.
 */
#include "engine/model/Model.h"

#include "engine/model/MainSceneListing.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/RenderScene.h"
#include "engine/render/Renderer.h"
#include "engine/resource/Entity.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/ProcessInstance.h"

namespace Tessaly {
namespace {
ProcessInstance<ModelManager> g_modelManager;
}

Model::~Model()
{
    FreePieces();
}

void Model::RegisterMembers(const char* key)
{
    EntityResource::RegisterMembers(key);
    Declare(key, "File", File);
    Declare(key, "Material", Material, &Model::SetMaterialCB);
    Declare(key, "Reload", Reload);
    File = "";
    Reload = false;
}

void Model::SetMaterialCB(const SValue& value, int index)
{
    ILoadable::SetInstance(this, &Material, Scriptable::FindAttribute(this, "Material"), index,
                           static_cast<PluginNode*>(value.GetObject()));
}

// Clearing the list after destroying the buffers makes a repeat harmless, as when the destructor
// follows an unload.
void Model::FreePieces()
{
    for (ModelPart& piece : pieces_) {
        if (piece.vertexBuffer)
            piece.vertexBuffer->Destroy();
        if (piece.indexBuffer)
            piece.indexBuffer->Destroy();
    }
    pieces_.clear();
}

void Model::Update()
{
    if (Reload) {
        // The loader's reload: the unload, and the load once the unload has run (a load asked for
        // beside a queued unload would only cancel it).
        Reload = false;
        ILoadable::Reload();
    }
    EntityResource::Update();
}

bool Model::onUnload()
{
    FreePieces();
    return EntityResource::onUnload();
}

ModelInstance::~ModelInstance()
{
    LeaveRenderScene();
}

Model* ModelInstance::GetModel() const
{
    // Null when there is no master or it is not a Model; RenderGeometry tests for that.
    return dynamic_cast<Model*>(GetMaster());
}

bool ModelInstance::onDelete()
{
    LeaveRenderScene();
    return RenderableEntityResourceInstance::onDelete();
}

void ModelInstance::Update()
{
    // Movement is sampled before the base update, and the corners are written after it from the
    // matrix it leaves.
    const ILoadable* owner = GetOwner();
    const bool entityMoved =
        owner && (owner->GetFlags() & NODE_ENTITY) && static_cast<const Entity*>(owner)->TransformChanged();
    const bool moved = entityMoved || GetTransformDirty() != 0;
    RenderableEntityResourceInstance::Update();
    if (!moved)
        return;
    // The origin transforms to row 3 of the matrix, and dividing by w makes it a point: (2, 4, 6,
    // 2) gives (1, 2, 3).
    const float w = m_worldMatrix.m[3][3];
    const Vector3 origin{m_worldMatrix.m[3][0] / w, m_worldMatrix.m[3][1] / w, m_worldMatrix.m[3][2] / w};
    for (Vector3& corner : m_worldCorners)
        corner = origin;
}

void ModelInstance::onAttach(Entity* entity)
{
    rendered_ = JoinMainScene(*this, entity);
    RenderableEntityResourceInstance::onAttach(entity);
}

void ModelInstance::onDetach(Entity* entity)
{
    LeaveRenderScene();
    rendered_ = false;
    RenderableEntityResourceInstance::onDetach(entity);
}

void ModelInstance::RenderGeometry(int32_t)
{
    const Model* model = GetModel();
    Renderer* renderer = Renderer::Instance();
    // Draws nothing until the instance is loaded and both a model and a renderer exist.
    if (GetLoadingState() != LS_LOADED || !model || !renderer)
        return;
    for (const ModelPart& piece : model->GetPieces())
        renderer->DrawBuffers(piece.vertexBuffer, piece.indexBuffer, 3 * piece.triangleCount);
}

ModelManager::ModelManager()
{
    g_modelManager.Set(this);
}

ModelManager::~ModelManager()
{
    g_modelManager.Clear(this);
}

ModelManager* ModelManager::Instance()
{
    return g_modelManager.Get();
}

void ModelManager::RegisterPlugins()
{
    RegisterPlugin<Model>(this);
    RegisterPlugin<ModelInstance>(this);
}

} // namespace Tessaly
