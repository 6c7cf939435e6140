#include "engine/physics/MeshShapeCache.h"

#include "engine/model/MeshResource.h"
#include "engine/resource/ResourceManager.h"
#include "platform/Thread.h"

#include <btBulletCollisionCommon.h>

#include <cstring>

namespace Tessaly {
namespace {

// The step of the wait for a mesh that is queued or loading.
constexpr uint32_t kMeshWaitStepMs = 4;

} // namespace

MeshShapeCache::Entry::~Entry()
{
    // The shape refers to the array, which refers to the copies.
    shape.reset();
    array.reset();
}

MeshShapeCache::~MeshShapeCache() = default;

void MeshShapeCache::Build(MeshResource* mesh, Entry& entry)
{
    uint32_t vertexCount = 0;
    uint32_t stride = 3 * sizeof(float);
    const float* positions = mesh->GetPositions(vertexCount, stride);
    const MeshResource::Indices indices = mesh->GetIndices();
    if (!positions || vertexCount == 0 || !indices.data || indices.count < 3)
        return;
    entry.vertices.assign(positions, positions + std::size_t(vertexCount) * 3);
    const std::size_t indexSize = indices.is32Bit ? 4 : 2;
    entry.indices.resize(std::size_t(indices.count) * indexSize);
    std::memcpy(entry.indices.data(), indices.data, entry.indices.size());

    btIndexedMesh part;
    part.m_numTriangles = int(indices.count / 3);
    part.m_triangleIndexBase = entry.indices.data();
    part.m_triangleIndexStride = int(3 * indexSize);
    part.m_numVertices = int(vertexCount);
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(entry.vertices.data());
    part.m_vertexStride = int(3 * sizeof(float));
    part.m_indexType = indices.is32Bit ? PHY_INTEGER : PHY_SHORT;
    part.m_vertexType = PHY_FLOAT;
    entry.array = std::make_unique<btTriangleIndexVertexArray>();
    entry.array->addIndexedMesh(part, part.m_indexType);
    entry.shape = std::make_unique<btBvhTriangleMeshShape>(entry.array.get(), true, true);
}

btBvhTriangleMeshShape* MeshShapeCache::Acquire(MeshResourceInstance* instance)
{
    MeshResource* mesh = instance ? instance->GetMesh() : nullptr;
    if (!mesh)
        return nullptr;
    mesh->AddRef();
    if (ResourceManager* manager = mesh->GetManager())
        manager->AddToUpdate(mesh);
    // A manager busy with another caller defers its update, which would ask for the load later:
    // ask now, so the wait below sees the load and no caller builds an empty shape before it.
    if (mesh->GetLoadingState() == LS_NONE)
        mesh->Load();
    mesh->WaitUntilLoaded(kMeshWaitStepMs);

    // Another caller may be building the entry (user count 0): wait, looking the entry up again
    // under the lock every time, as it may be gone by then.
    for (;;) {
        lock_.Lock();
        auto it = entries_.find(mesh);
        if (it != entries_.end() && it->second->users == 0) {
            lock_.Unlock();
            platform::SwitchToOtherThread();
            continue;
        }
        if (it != entries_.end()) {
            ++it->second->users;
            btBvhTriangleMeshShape* shape = it->second->shape.get();
            lock_.Unlock();
            mesh->Release();
            return shape;
        }
        entries_.emplace(mesh, std::make_unique<Entry>());
        lock_.Unlock();
        break;
    }

    auto built = std::make_unique<Entry>();
    Build(mesh, *built);
    built->users = 1;
    btBvhTriangleMeshShape* shape = built->shape.get();
    {
        ScopedLock hold(lock_);
        entries_[mesh] = std::move(built);
    }
    mesh->Release();
    return shape;
}

void MeshShapeCache::Release(MeshResource* mesh)
{
    std::unique_ptr<Entry> freed;
    {
        ScopedLock hold(lock_);
        auto it = entries_.find(mesh);
        if (it == entries_.end() || it->second->users <= 0)
            return;
        if (--it->second->users == 0) {
            freed = std::move(it->second);
            entries_.erase(it);
        }
    }
    // `freed` goes after the lock: the shape, its array and both copies.
}

std::size_t MeshShapeCache::Count()
{
    ScopedLock hold(lock_);
    return entries_.size();
}

int MeshShapeCache::Users(MeshResource* mesh)
{
    ScopedLock hold(lock_);
    auto it = entries_.find(mesh);
    return it == entries_.end() ? 0 : it->second->users;
}

} // namespace Tessaly
