/*
 * Makes and frees the collision shapes of both physics engines from one kind, size and scale.
 * Primitives are built afresh, while mesh shapes wrap a triangle mesh shared through the manager's
 * cache: CreateShape3D counts one use, and the wrapper's destructor gives it back. Shapes for the
 * ground plane map world x and z to the plane's x and y.
 */
#include "engine/physics/PhysicShapes.h"

#include "engine/model/MeshResource.h"
#include "engine/physics/PhysicManagerBullet.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/math/Quaternion.h"

#include <box2d/box2d.h>
#include <btBulletCollisionCommon.h>

#include <cmath>

namespace Tessaly {
namespace {

constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;

MeshShapeCache* Cache()
{
    PhysicManagerBullet* manager = PhysicManagerBullet::Instance();
    return manager ? &manager->GetMeshShapeCache() : nullptr;
}

} // namespace

ScaledMeshShape::ScaledMeshShape(btBvhTriangleMeshShape* shape, const btVector3& scale, MeshResourceInstance* mesh)
    : btScaledBvhTriangleMeshShape(shape, scale), mesh_(mesh)
{
    mesh_->AddRef();
}

ScaledMeshShape::~ScaledMeshShape()
{
    // The cached use goes back first: the call reads the mesh from the instance, which the Release
    // below may free.
    ReleaseCachedTrimesh(mesh_);
    mesh_->Release();
}

btBvhTriangleMeshShape* GetCachedTrimesh(MeshResourceInstance* mesh)
{
    MeshShapeCache* cache = Cache();
    return cache ? cache->Acquire(mesh) : nullptr;
}

void ReleaseCachedTrimesh(MeshResourceInstance* mesh)
{
    MeshShapeCache* cache = Cache();
    if (cache && mesh)
        cache->Release(mesh->GetMesh());
}

btCollisionShape* CreateShape3D(int kind, const Vector3& size, const Vector3& scale, MeshResourceInstance* mesh)
{
    // Bullet takes half extents: size 2 at scale 3 gives 3.
    const btVector3 half(size.x * scale.x * 0.5f, size.y * scale.y * 0.5f, size.z * scale.z * 0.5f);
    switch (kind) {
    case SHAPE_BOX:
        return new btBoxShape(half);
    case SHAPE_SPHERE:
        return new btSphereShape(half.x());
    case SHAPE_CYLINDER:
        return new btCylinderShape(btVector3(half.x(), half.y(), half.x()));
    case SHAPE_CAPSULE:
        // Bullet's capsule height excludes the round caps: size (1, 2, 1) at scale 1 has radius
        // 0.5 and stands 3 tall.
        return new btCapsuleShape(half.x(), size.y * scale.y);
    case SHAPE_MESH: {
        if (!mesh)
            return nullptr;
        btBvhTriangleMeshShape* shared = GetCachedTrimesh(mesh);
        if (!shared) {
            // The use counted for a mesh without a shape is given back here.
            ReleaseCachedTrimesh(mesh);
            return nullptr;
        }
        return new ScaledMeshShape(shared, btVector3(scale.x, scale.y, scale.z), mesh);
    }
    default:
        return nullptr;
    }
}

b2Shape* CreateShape2D(int kind, const Matrix4* local, const Vector3& size, const Vector3& scale)
{
    const float tx = local ? local->m[3][0] : 0.0f;
    const float tz = local ? local->m[3][2] : 0.0f;
    // The offset is scaled as well: a translation of (2, 5, -1) at scale 3 puts the centre at (6,
    // -3).
    const b2Vec2 centre(scale.x * tx, scale.z * tz);
    switch (kind) {
    case SHAPE_BOX: {
        auto* box = new b2PolygonShape();
        const float hx = size.x * scale.x * 0.5f;
        const float hy = size.z * scale.z * 0.5f;
        if (local) {
            Quaternion rotation;
            Quaternion::FromMatrix(*local, rotation);
            box->SetAsBox(hx, hy, centre, PlanarAngle(rotation));
        } else {
            box->SetAsBox(hx, hy);
        }
        return box;
    }
    // Seen from above these are circles, so the x size alone sets the radius and the local
    // rotation is not used.
    case SHAPE_SPHERE:
    case SHAPE_CYLINDER:
    case SHAPE_CAPSULE: {
        auto* circle = new b2CircleShape();
        circle->m_radius = size.x * scale.x * 0.5f;
        circle->m_p = centre;
        return circle;
    }
    default:
        return nullptr;
    }
}

void DeleteShape(btCollisionShape* shape)
{
    if (!shape)
        return;
    if (shape->isCompound()) {
        auto* compound = static_cast<btCompoundShape*>(shape);
        // A compound does not own its children, so each is detached and freed here. Going
        // backwards keeps the remaining indices valid.
        for (int i = compound->getNumChildShapes() - 1; i >= 0; --i) {
            btCollisionShape* child = compound->getChildShape(i);
            compound->removeChildShapeByIndex(i);
            DeleteShape(child);
        }
    }
    delete shape;
}

float PlanarAngle(const Quaternion& rotation)
{
    float yaw = 0.0f;
    Quaternion::GetEulerAngles(rotation, nullptr, &yaw, nullptr);
    // A positive turn about world y carries x towards -z, while a positive plane angle carries it
    // towards +z, hence the sign: a yaw of 90 degrees gives about -1.571.
    return -yaw * kDegreesToRadians;
}

} // namespace Tessaly
