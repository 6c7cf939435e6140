/*
 * Fills and reads the CPU copy of a mesh's positions and indices, and binds materials to meshes
 * and to their instances. The setters replace what was stored, and GetBoundingBox and GetIndices
 * read it back. The Material attribute declared in each RegisterMembers leads through that class's
 * SetMaterialCB to the shared BindMaterial.
 */
#include "engine/asset/MeshResource.h"

#include "engine/runtime/math/BoundingBox.h"
#include "engine/runtime/plugins/Plugins.h"

#include <cstring>

namespace Tessaly {

void MeshResourceManager::RegisterPlugins()
{
    RegisterPlugin<MeshResource>(this);
    RegisterPlugin<MeshResourceInstance>(this);
}

void MeshResource::RegisterMembers(const char* key)
{
    EntityResource::RegisterMembers(key);
    Declare(key, "Material", Material, &MeshResource::SetMaterialCB);
}

namespace {

void BindMaterial(ILoadable* owner, ResourceInstance*& slot, const SValue& value, int index)
{
    // The attribute is looked up by name on the owner, so one helper serves both classes as long
    // as each declares it as "Material".
    ILoadable::SetInstance(owner, &slot, Scriptable::FindAttribute(owner, "Material"), index,
                           static_cast<PluginNode*>(value.GetObject()));
}

} // namespace

void MeshResource::SetMaterialCB(const SValue& value, int index)
{
    BindMaterial(this, Material, value, index);
}

void MeshResource::GetBoundingBox(Vector3& min, Vector3& max) const
{
    if (positions_.empty()) {
        EntityResource::GetBoundingBox(min, max);
        return;
    }
    BoundingBox::FromStridedPoints(int(3 * sizeof(float)), int(GetVertexCount()), positions_.data(), min, max);
}

void MeshResource::SetPositions(const float* positions, uint32_t count)
{
    // The count is in vertices, not floats: 4 vertices read 12 floats.
    positions_.assign(positions, positions + std::size_t(count) * 3);
}

void MeshResource::SetIndices16(const uint16_t* indices, uint32_t count)
{
    // Both index widths share one byte array, so the bytes, the width flag and the count must
    // change together: 6 indices take 12 bytes here and 24 in SetIndices32.
    indexData_.resize(std::size_t(count) * sizeof(uint16_t));
    std::memcpy(indexData_.data(), indices, indexData_.size());
    indices32_ = false;
    indexCount_ = count;
}

void MeshResource::SetIndices32(const uint32_t* indices, uint32_t count)
{
    indexData_.resize(std::size_t(count) * sizeof(uint32_t));
    std::memcpy(indexData_.data(), indices, indexData_.size());
    indices32_ = true;
    indexCount_ = count;
}

MeshResource::Indices MeshResource::GetIndices() const
{
    if (indexCount_ == 0)
        return {};
    // The pointer leads into the mesh's own array, so it holds only until the indices are set
    // again.
    return {indexData_.data(), indices32_, indexCount_};
}

void MeshResourceInstance::RegisterMembers(const char* key)
{
    TransformableEntityResourceInstance::RegisterMembers(key);
    Declare(key, "Material", Material, &MeshResourceInstance::SetMaterialCB);
}

MeshResource* MeshResourceInstance::GetMesh() const
{
    return dynamic_cast<MeshResource*>(GetMaster());
}

void MeshResourceInstance::SetMaterialCB(const SValue& value, int index)
{
    BindMaterial(this, Material, value, index);
}

} // namespace Tessaly
