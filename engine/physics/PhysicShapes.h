// The shape factories of the physics back end: a Bullet shape for the three-dimensional world and
// a Box2D shape for the ground plane (plane x = world x, plane y = world z), from a shape kind, a
// full size and a scale, and the shared mesh shapes through the manager's mesh-shape cache.
#pragma once
#include "engine/runtime/math/Vector.h"

#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>

class btCollisionShape;
class btBvhTriangleMeshShape;
class b2Shape;

namespace Tessaly {

struct Matrix4;
struct Quaternion;
class MeshResourceInstance;

enum PhysicShapeKind : int { SHAPE_BOX = 0, SHAPE_SPHERE = 1, SHAPE_CYLINDER = 2, SHAPE_CAPSULE = 3, SHAPE_MESH = 4 };

// A scaled view of a shared mesh shape that remembers its mesh instance (holding a reference), so
// that deleting it gives its use of the cache entry back.
class ScaledMeshShape : public btScaledBvhTriangleMeshShape {
public:
    ScaledMeshShape(btBvhTriangleMeshShape* shape, const btVector3& scale, MeshResourceInstance* mesh);
    // Releases the cache entry and the instance.
    ~ScaledMeshShape() override;
    MeshResourceInstance* GetMeshInstance() const { return mesh_; }

private:
    MeshResourceInstance* mesh_;
};

// The Bullet shape of a kind (half extents are size times scale halved); null for the mesh kind
// without a mesh, a mesh with no CPU positions or indices, or a kind outside 0 to 4. The caller
// owns the shape (deleting a mesh kind's shape releases its cache use).
btCollisionShape* CreateShape3D(int kind, const Vector3& size, const Vector3& scale, MeshResourceInstance* mesh);
// The Box2D shape of a kind in the ground plane, placed by the local matrix when one is given;
// null for the mesh kind or a kind outside 0 to 3. The caller owns (deletes) the shape.
b2Shape* CreateShape2D(int kind, const Matrix4* local, const Vector3& size, const Vector3& scale);

// The shared shape of the instance's mesh with one more use, or null (see MeshShapeCache).
btBvhTriangleMeshShape* GetCachedTrimesh(MeshResourceInstance* mesh);
void ReleaseCachedTrimesh(MeshResourceInstance* mesh);

// Deletes a shape made by these factories, and the children of a compound with it.
void DeleteShape(btCollisionShape* shape);

// The Box2D angle of a rotation: minus its yaw in radians.
float PlanarAngle(const Quaternion& rotation);

} // namespace Tessaly
