// The shared BVH triangle-mesh shapes of the physics manager: one shape per mesh resource, built
// from the mesh's CPU positions and indices the first time a body asks for it and handed out with
// a user count; the last release frees the shape with its copies. Any thread; the map is read and
// changed only under the manager lock, and an entry is built outside it (a user count of 0 marks an
// entry that is being built, which other callers wait for).
#pragma once
#include "engine/runtime/threads/CriticalSection.h"

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

class btBvhTriangleMeshShape;
class btTriangleIndexVertexArray;

namespace Tessaly {

class MeshResource;
class MeshResourceInstance;

class MeshShapeCache {
public:
    explicit MeshShapeCache(ICriticalSection& lock) : lock_(lock) {}
    // Frees every entry still held.
    ~MeshShapeCache();
    MeshShapeCache(const MeshShapeCache&) = delete;
    MeshShapeCache& operator=(const MeshShapeCache&) = delete;

    // The shared shape of the instance's mesh, one more use counted; null (the use still counted)
    // when the mesh has no CPU positions or no indices, or without a mesh.
    btBvhTriangleMeshShape* Acquire(MeshResourceInstance* instance);
    // Drops one use of the mesh's entry; the last frees it.
    void Release(MeshResource* mesh);

    std::size_t Count();
    // The user count of the mesh's entry; 0 without one.
    int Users(MeshResource* mesh);

private:
    struct Entry {
        int users = 0;
        std::unique_ptr<btBvhTriangleMeshShape> shape;
        std::unique_ptr<btTriangleIndexVertexArray> array;
        std::vector<float> vertices;
        std::vector<unsigned char> indices;
        ~Entry();
    };

    // Builds an entry's contents from the mesh, outside the lock.
    static void Build(MeshResource* mesh, Entry& entry);

    ICriticalSection& lock_;
    std::map<MeshResource*, std::unique_ptr<Entry>> entries_;
};

} // namespace Tessaly
