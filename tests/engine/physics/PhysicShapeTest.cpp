// The shape factories and the shared mesh shapes.
#include "PhysicsTestSupport.h"

#include "engine/model/MeshResource.h"
#include "engine/physics/PhysicShapes.h"
#include "engine/resource/FileSystem.h"
#include "engine/runtime/math/Matrix.h"

#include <box2d/box2d.h>
#include <btBulletDynamicsCommon.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

using namespace Tessaly;
using namespace PhysicsTest;

// Sizes are full extents, multiplied by the scale and then halved. For the box, (1, 2, 3) times
// (2, 1, 2) gives (2, 2, 6), so half extents (1, 1, 3). The factory returns a shape that the
// caller owns, hence the unique_ptr around each.
TEST(PhysicShapes, EachKindMakesItsBulletShapeFromSizeAndScale)
{
    const Vector3 size{1.0f, 2.0f, 3.0f};
    const Vector3 scale{2.0f, 1.0f, 2.0f};
    std::unique_ptr<btCollisionShape> box(CreateShape3D(SHAPE_BOX, size, scale, nullptr));
    ASSERT_EQ(box->getShapeType(), BOX_SHAPE_PROXYTYPE);
    EXPECT_EQ(static_cast<btBoxShape*>(box.get())->getHalfExtentsWithMargin(), btVector3(1.0f, 1.0f, 3.0f));

    std::unique_ptr<btCollisionShape> sphere(CreateShape3D(SHAPE_SPHERE, size, scale, nullptr));
    ASSERT_EQ(sphere->getShapeType(), SPHERE_SHAPE_PROXYTYPE);
    EXPECT_EQ(static_cast<btSphereShape*>(sphere.get())->getRadius(), 1.0f);

    std::unique_ptr<btCollisionShape> cylinder(CreateShape3D(SHAPE_CYLINDER, size, scale, nullptr));
    ASSERT_EQ(cylinder->getShapeType(), CYLINDER_SHAPE_PROXYTYPE);
    // Only x and y count for a cylinder: radius 1 * 2 / 2 = 1 and half height 2 * 1 / 2 = 1. The z
    // extent, which would give 3, is left out.
    EXPECT_EQ(static_cast<btCylinderShape*>(cylinder.get())->getHalfExtentsWithMargin(), btVector3(1.0f, 1.0f, 1.0f));

    std::unique_ptr<btCollisionShape> capsule(CreateShape3D(SHAPE_CAPSULE, {1.0f, 2.0f, 1.0f}, {1, 1, 1}, nullptr));
    ASSERT_EQ(capsule->getShapeType(), CAPSULE_SHAPE_PROXYTYPE);
    EXPECT_EQ(static_cast<btCapsuleShape*>(capsule.get())->getRadius(), 0.5f);
    // The height of a capsule excludes its caps: with radius 0.5 and height 2 it is 3 tall from
    // end to end.
    EXPECT_EQ(2.0f * static_cast<btCapsuleShape*>(capsule.get())->getHalfHeight(), 2.0f) << "between sphere centres";

    // A mesh shape needs a mesh instance, and 5 and -1 are not known kinds. In each case the
    // factory returns null, so callers have to check before using the shape.
    EXPECT_EQ(CreateShape3D(SHAPE_MESH, size, scale, nullptr), nullptr);
    EXPECT_EQ(CreateShape3D(5, size, scale, nullptr), nullptr);
    EXPECT_EQ(CreateShape3D(-1, size, scale, nullptr), nullptr);
}

TEST(PhysicShapes, PlanarShapesLieInTheGroundPlaneAtTheScaledLocalPlace)
{
    Matrix4 local = Matrix4::Identity;
    // Row 3 of the matrix holds the translation. The place is scaled as well as the size: x is 1 *
    // 2 = 2, and z, the planar y, is 2 * 3 = 6.
    local.m[3][0] = 1.0f;
    local.m[3][2] = 2.0f;
    const Vector3 scale{2.0f, 1.0f, 3.0f};
    std::unique_ptr<b2Shape> box(CreateShape2D(SHAPE_BOX, &local, {1.0f, 5.0f, 2.0f}, scale));
    ASSERT_EQ(box->GetType(), b2Shape::e_polygon);
    const auto* polygon = static_cast<b2PolygonShape*>(box.get());
    EXPECT_FLOAT_EQ(polygon->m_centroid.x, 2.0f);
    EXPECT_FLOAT_EQ(polygon->m_centroid.y, 6.0f);
    // Vertices 0 and 2 are opposite corners, so their difference gives the full width and depth.
    // The height of 5 plays no part in the plane.
    EXPECT_FLOAT_EQ(polygon->m_vertices[2].x - polygon->m_vertices[0].x, 2.0f);  // size.x * scale.x
    EXPECT_FLOAT_EQ(polygon->m_vertices[2].y - polygon->m_vertices[0].y, 6.0f);  // size.z * scale.z

    for (int kind : {SHAPE_SPHERE, SHAPE_CYLINDER, SHAPE_CAPSULE}) {
        std::unique_ptr<b2Shape> circle(CreateShape2D(kind, &local, {1.0f, 5.0f, 2.0f}, scale));
        ASSERT_EQ(circle->GetType(), b2Shape::e_circle) << kind;
        // The radius comes from x alone, 1 * 2 / 2 = 1; z would give 2 * 3 / 2 = 3. Round shapes
        // stay circles even under an uneven scale.
        EXPECT_FLOAT_EQ(circle->m_radius, 1.0f) << kind;
        EXPECT_FLOAT_EQ(static_cast<b2CircleShape*>(circle.get())->m_p.y, 6.0f) << kind;
    }
    EXPECT_EQ(CreateShape2D(SHAPE_MESH, nullptr, {1, 1, 1}, {1, 1, 1}), nullptr);
}

namespace {

// Unlike a fixture that enables physics in its set-up, this one leaves that to the tests: they
// attach their bodies first, and switching "Enabled" on then builds the shapes.
class MeshShapes : public PhysicsTree {
protected:
    void TearDown() override
    {
        PhysicsTree::TearDown();
        std::filesystem::remove_all(folder_);
    }
    // A mesh of two triangles read from an OBJ file written into the base folder, or a mesh
    // without a file when `empty`.
    MeshResource* MakeMesh(const char* name, bool empty = false)
    {
        auto* manager = dynamic_cast<ResourceManager*>(PluginNode::FindChild(root, "MeshResourceManager"));
        auto* mesh = static_cast<MeshResource*>(manager->GetOrCreate("MeshResource", name));
        if (!empty) {
            // The process id in the folder name keeps test processes that run at the same time
            // from writing or removing each other's file.
            const std::string file = "tests/physics_" + std::to_string(getpid()) + "/ramp.obj";
            folder_ = FileSystem::ActiveBaseFolder() + file.substr(0, file.rfind('/'));
            std::filesystem::create_directories(folder_);
            // The stream is a temporary, closed at the end of this statement, so the whole file is
            // on disk before FileName is set.
            std::ofstream(FileSystem::ActiveBaseFolder() + file)
                << "v 0 0 0\nv 1 0 0\nv 1 0 1\nv 0 0 1\nf 1 2 3\nf 1 3 4\n";
            Scriptable::SetAttributeValue(SValue(file.c_str()), mesh, "FileName", 0);
        }
        return mesh;
    }
    PhysicBody* MakeMeshBody(const char* name, MeshResource* mesh)
    {
        PhysicBody* body = MakeBody(name);
        body->Mass = 0.0f;
        // Setting "Mesh" through the attribute also switches the body's Shape to SHAPE_MESH, so no
        // test sets the shape by hand.
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(mesh)), body, "Mesh", 0);
        return body;
    }

private:
    std::string folder_;
};

} // namespace

TEST_F(MeshShapes, TwoBodiesOverOneMeshShareOneShapeFreedWithTheSecond)
{
    MeshResource* mesh = MakeMesh("test/ramp");
    PhysicBody* body = MakeMeshBody("test/ramp_body", mesh);
    EXPECT_EQ(body->Shape, uint32_t(SHAPE_MESH));
    Actor* first = MakeActor({0.0f, 0.0f, 0.0f});
    Actor* second = MakeActor({5.0f, 0.0f, 0.0f});
    PhysicBodyBulletInstance* a = Attach(first, body);
    PhysicBodyBulletInstance* b = Attach(second, body);
    Scriptable::SetAttributeValue(SValue(true), physics, "Enabled", 0);
    ASSERT_NE(a->GetRigidBody(), nullptr);
    ASSERT_NE(b->GetRigidBody(), nullptr);
    auto* shapeA = static_cast<btScaledBvhTriangleMeshShape*>(a->GetRigidBody()->getCollisionShape());
    auto* shapeB = static_cast<btScaledBvhTriangleMeshShape*>(b->GetRigidBody()->getCollisionShape());
    ASSERT_EQ(shapeA->getShapeType(), SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE);
    // Each body has its own scaled wrapper, while the costly triangle tree underneath is one
    // object. The cache has one entry per mesh and counts its users; removing the first actor must
    // leave the tree alive for the second, and the last user frees it.
    EXPECT_EQ(shapeA->getChildShape(), shapeB->getChildShape());
    EXPECT_EQ(physics->GetMeshShapeCache().Count(), 1u);
    EXPECT_EQ(physics->GetMeshShapeCache().Users(mesh), 2);

    first->OnRemoveFromScene();
    EXPECT_EQ(physics->GetMeshShapeCache().Users(mesh), 1);
    second->OnRemoveFromScene();
    EXPECT_EQ(physics->GetMeshShapeCache().Count(), 0u);
}

TEST_F(MeshShapes, ACompoundFreesTheMeshShapesInsideIt)
{
    MeshResource* mesh = MakeMesh("test/step");
    PhysicBodyBulletInstance* part = Attach(MakeActor({0, 0, 0}), MakeMeshBody("test/step_body", mesh));
    part->SetPosition({0.0f, 1.0f, 0.0f});  // an offset makes a compound
    Scriptable::SetAttributeValue(SValue(true), physics, "Enabled", 0);
    ASSERT_NE(part->GetRigidBody(), nullptr);
    ASSERT_TRUE(part->GetRigidBody()->getCollisionShape()->isCompound());
    EXPECT_EQ(physics->GetMeshShapeCache().Users(mesh), 1);
    // Disabling tears the bodies down. The body's own shape is the compound, so the release has to
    // reach the mesh shape among its children; otherwise the cache would keep a user that no
    // longer exists.
    Scriptable::SetAttributeValue(SValue(false), physics, "Enabled", 0);
    EXPECT_EQ(physics->GetMeshShapeCache().Count(), 0u);
}

TEST_F(MeshShapes, AMeshWithoutCpuDataGivesNoShapeAndKeepsNoEntry)
{
    MeshResource* mesh = MakeMesh("test/hollow", true);
    PhysicBodyBulletInstance* body = Attach(MakeActor({0, 0, 0}), MakeMeshBody("test/hollow_body", mesh));
    Scriptable::SetAttributeValue(SValue(true), physics, "Enabled", 0);
    EXPECT_EQ(body->GetRigidBody(), nullptr);
    // A failed build must leave no entry, or an empty one would stay in the cache with no user to
    // release it.
    EXPECT_EQ(physics->GetMeshShapeCache().Count(), 0u);
}

TEST_F(MeshShapes, ThreadsAskingForOneMeshAtOnceShareOneShape)
{
    MeshResource* mesh = MakeMesh("test/shared");
    auto* instance = static_cast<MeshResourceInstance*>(mesh->CreateInstance());
    ASSERT_NE(instance, nullptr);
    btBvhTriangleMeshShape* shapes[4] = {};
    std::vector<std::thread> threads;
    // Every thread writes only its own slot of the array, so the results need no lock; the cache
    // alone has to cope with the simultaneous calls. The slots are read after all threads have
    // been joined.
    for (auto& shape : shapes)
        threads.emplace_back([&shape, instance] { shape = GetCachedTrimesh(instance); });
    for (std::thread& thread : threads)
        thread.join();
    for (btBvhTriangleMeshShape* shape : shapes)
        EXPECT_EQ(shape, shapes[0]);
    EXPECT_NE(shapes[0], nullptr);
    EXPECT_EQ(physics->GetMeshShapeCache().Users(mesh), 4);
    // Each successful request counted one user, also when the shape already existed, so four
    // requests need four releases. The instance is the key for releasing and is deleted only
    // afterwards.
    for (int i = 0; i < 4; ++i)
        ReleaseCachedTrimesh(instance);
    EXPECT_EQ(physics->GetMeshShapeCache().Count(), 0u);
    instance->Delete();
}
