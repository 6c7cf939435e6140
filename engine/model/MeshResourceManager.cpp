/*
 * Publishes the mesh manager through one process-wide slot, filled by the constructor and cleared
 * by the destructor, and registers the mesh classes under it.
 */
#include "engine/model/MeshResourceManager.h"

#include "engine/model/MeshPrimitive.h"
#include "engine/model/MeshResource.h"
#include "engine/model/UserMesh.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/ProcessInstance.h"

namespace Tessaly {
namespace {
ProcessInstance<MeshResourceManager> g_meshManager;
}

MeshResourceManager::MeshResourceManager()
{
    g_meshManager.Set(this);
}

MeshResourceManager::~MeshResourceManager()
{
    g_meshManager.Clear(this);
}

MeshResourceManager* MeshResourceManager::Instance()
{
    return g_meshManager.Get();
}

// Each resource class goes in before its instance class; the MeshPrimitive pair is registered here
// as well.
void MeshResourceManager::RegisterPlugins()
{
    RegisterPlugin<MeshResource>(this);
    RegisterPlugin<MeshResourceInstance>(this);
    RegisterPlugin<UserMesh>(this);
    RegisterPlugin<UserMeshInstance>(this);
    RegisterPlugin<MeshPrimitive>(this);
    RegisterPlugin<MeshPrimitiveInstance>(this);
}

} // namespace Tessaly
