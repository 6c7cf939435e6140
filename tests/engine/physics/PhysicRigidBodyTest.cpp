/*
 * Checks what a rigid body description turns into once the manager adds it: a Bullet body and, for
 * a static box, a Box2D body in the ground plane. Each test fills in a description through Make,
 * hands it to AddBody and reads the result back from the two worlds, by their own accessors or by
 * a ray. The cases cover values kept while a body is out of the world, rebuilding after a change
 * of filter, and the shared ownership of heightfield and mesh data. The manager is enabled before
 * each test, so AddBody builds at once.
 */
#include "PhysicsTestSupport.h"
#include "tests/support/LogCapture.h"

#include "engine/physics/PhysicRigidBodyBullet.h"
#include "engine/runtime/plugins/Plugins.h"

#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <box2d/box2d.h>

#include <cstring>

using namespace Tessaly;
using namespace PhysicsTest;

namespace {

class RigidBodies : public PhysicsTree {
protected:
    void SetUp() override
    {
        PhysicsTree::SetUp();
        Scriptable::SetAttributeValue(SValue(true), physics, "Enabled", 0);
    }
    // Kind 0 is a box, 5 a heightfield and 6 a triangle mesh; mass 0 makes a box static. The body
    // is not yet added, so a test can still set its place, filter or data before the worlds see
    // it.
    PhysicRigidBodyBullet* Make(int kind, float mass, const Vector3& size = {1, 1, 1})
    {
        auto* body = dynamic_cast<PhysicRigidBodyBullet*>(Plugins::CreateByTypeKey("PhysicRigidBody"));
        EXPECT_NE(body, nullptr);
        body->kind = kind;
        body->mass = mass;
        body->size = size;
        made_.push_back(body);
        return body;
    }
    void TearDown() override
    {
        for (PhysicRigidBodyBullet* body : made_) {
            // This also runs for bodies that were never added or that the test has already
            // removed, so RemoveBody has to accept both. It comes before Delete, while the body
            // can still be taken out of the worlds.
            physics->RemoveBody(body);
            body->Delete();
        }
        PhysicsTree::TearDown();
    }

private:
    std::vector<PhysicRigidBodyBullet*> made_;
};

} // namespace

TEST_F(RigidBodies, MadeByClassNameAsTheBulletBody)
{
    PhysicRigidBodyBullet* body = Make(0, 0);
    EXPECT_STREQ(body->GetTypeName(), "PhysicRigidBodyBullet");
    EXPECT_EQ(body->GetPosition().y, 0.0f);
    EXPECT_EQ(body->GetRotation().w, 1.0f);
    EXPECT_EQ(body->size.x, 1.0f);
}

// Without data there is no shape to build: AddBody logs a warning and leaves the Bullet body null,
// yet the body counts as added. IsInWorld is thus no proof that GetRigidBody returns something.
TEST_F(RigidBodies, HeightfieldOrMeshWithoutDataCountsAsInTheWorld)
{
    for (int kind : {5, 6}) {
        SCOPED_TRACE(kind);
        // Opened before AddBody, since the warning is logged during that call.
        TestSupport::LogCapture log;
        PhysicRigidBodyBullet* body = Make(kind, 1);
        physics->AddBody(body);
        EXPECT_TRUE(body->IsInWorld());
        EXPECT_EQ(body->GetRigidBody(), nullptr);
        EXPECT_TRUE(log.Has(kind == 5 ? "Warning: the heightfield body" : "Warning: the triangle mesh body"));
    }
}

TEST_F(RigidBodies, StaticBoxHasABox2DBoxOfTheSameSize)
{
    PhysicRigidBodyBullet* body = Make(0, 0, {2, 1, 4});
    // With size (2, 1, 4) the box spans x from 9 to 11 and z from 18 to 22; world z is the y of
    // the Box2D body.
    body->SetPosition({10, 0, 20});
    body->SetGroup(1);
    body->SetMask(2);
    physics->AddBody(body);
    ASSERT_NE(body->GetRigidBody(), nullptr);
    EXPECT_TRUE(body->GetRigidBody()->isStaticObject());
    ASSERT_NE(body->GetBox2DBody(), nullptr);
    ASSERT_NE(body->GetFixture(), nullptr);
    EXPECT_EQ(body->GetBox2DBody()->GetType(), b2_staticBody);
    EXPECT_EQ(body->GetFixture()->GetFilterData().categoryBits, 1);
    EXPECT_EQ(body->GetFixture()->GetFilterData().maskBits, 2);
    b2AABB box;
    body->GetFixture()->GetShape()->ComputeAABB(&box, body->GetBox2DBody()->GetTransform(), 0);
    // Box2D widens a polygon's bounds by its skin radius on each side, so the expected edges are
    // moved out by the same amount.
    const float skin = body->GetFixture()->GetShape()->m_radius;
    EXPECT_NEAR(box.lowerBound.x, 9 - skin, 1e-4f);
    EXPECT_NEAR(box.upperBound.x, 11 + skin, 1e-4f);
    EXPECT_NEAR(box.lowerBound.y, 18 - skin, 1e-4f);
    EXPECT_NEAR(box.upperBound.y, 22 + skin, 1e-4f);
    btVector3 low, high;
    body->GetRigidBody()->getAabb(low, high);
    // Only the extents are compared, and loosely, because Bullet's bounds may include a collision
    // margin.
    EXPECT_NEAR(high.x() - low.x(), 2, 0.2f);
    EXPECT_NEAR(high.z() - low.z(), 4, 0.2f);
    // A dynamic box has no Box2D body.
    PhysicRigidBodyBullet* dynamic = Make(0, 1);
    physics->AddBody(dynamic);
    EXPECT_EQ(dynamic->GetBox2DBody(), nullptr);
}

TEST_F(RigidBodies, ForceBeforeAddBodyIsAppliedOnceBuilt)
{
    PhysicRigidBodyBullet* body = Make(0, 1);
    // There is no Bullet body yet, so force and torque are kept as pending values. AddBody hands
    // them over and zeroes them; if they stayed, a later rebuild could apply them a second time.
    body->ApplyForce({0, 50, 0});
    body->ApplyTorque({1, 0, 0});
    EXPECT_EQ(body->GetPendingForce().y, 50.0f);
    physics->AddBody(body);
    ASSERT_NE(body->GetRigidBody(), nullptr);
    EXPECT_EQ(body->GetPendingForce().y, 0.0f);
    EXPECT_EQ(body->GetPendingTorque().x, 0.0f);
    EXPECT_FLOAT_EQ(body->GetRigidBody()->getTotalForce().y(), 50.0f);
    EXPECT_FLOAT_EQ(body->GetRigidBody()->getTotalTorque().x(), 1.0f);
}

TEST_F(RigidBodies, DynamicPositionFollowsTheWorldAndStaysStoredOutOfIt)
{
    PhysicRigidBodyBullet* body = Make(0, 1);
    body->SetPosition({0, 10, 0});
    body->SetGroup(1);
    body->SetMask(1);
    physics->AddBody(body);
    for (int i = 0; i < 10; ++i)
        Frame();
    const float fallen = body->GetPosition().y;
    EXPECT_LT(fallen, 10.0f);
    physics->RemoveBody(body);
    EXPECT_FALSE(body->IsInWorld());
    // While in the world a dynamic body reports Bullet's position; the fall is not written back to
    // the stored one. Once removed it reports the 10 it was given, so code that wants the last
    // simulated place must read it before RemoveBody.
    EXPECT_EQ(body->GetPosition().y, 10.0f);
}

TEST_F(RigidBodies, GroupChangeInTheWorldRebuildsTheBody)
{
    PhysicRigidBodyBullet* body = Make(0, 0);
    body->SetGroup(1);
    body->SetMask(3);
    physics->AddBody(body);
    ASSERT_NE(body->GetRigidBody(), nullptr);
    // The filter sits in the broadphase proxy, so a new group means building the body again. A
    // btRigidBody pointer taken before this call must not be used after it, which is why the test
    // fetches it anew.
    body->SetGroup(4);
    ASSERT_TRUE(body->IsInWorld());
    ASSERT_NE(body->GetRigidBody(), nullptr);
    EXPECT_EQ(body->GetRigidBody()->getBroadphaseProxy()->m_collisionFilterGroup, 4);
    EXPECT_EQ(body->GetRigidBody()->getBroadphaseProxy()->m_collisionFilterMask, 3);
    // The rebuild must not list the body with the manager a second time.
    EXPECT_EQ(physics->GetBodies().size(), 1u);
}

TEST_F(RigidBodies, HeightfieldSharesItsHeights)
{
    HeightfieldInfo info;
    info.width = 3;
    info.depth = 3;
    info.minHeight = -32;
    info.maxHeight = 32;
    auto* heights = static_cast<float*>(info.heights.AllocatePayload(9 * sizeof(float)));
    for (int i = 0; i < 9; ++i)
        heights[i] = 2.0f;
    PhysicRigidBodyBullet* body = Make(5, 1);
    body->SetHeightfield(&info);
    // One share is held by info and one by the body: the heights are not copied, as the equal
    // pointers below confirm.
    EXPECT_EQ(info.heights.Count(), 2);
    body->SetGroup(129);
    body->SetMask(122);
    physics->AddBody(body);
    ASSERT_NE(body->GetRigidBody(), nullptr);
    // Make gave it mass 1; building a heightfield sets that to 0, as the mesh test also expects of
    // its mass 5.
    EXPECT_EQ(body->mass, 0.0f);
    EXPECT_EQ(body->GetHeightfield().Heights(), heights);
    btCollisionWorld::ClosestRayResultCallback ray(btVector3(0.3f, 1000, -0.4f), btVector3(0.3f, -1000, -0.4f));
    ray.m_collisionFilterGroup = -8;
    ray.m_collisionFilterMask = 128;
    physics->GetDynamicsWorld()->rayTest(ray.m_rayFromWorld, ray.m_rayToWorld, ray);
    ASSERT_TRUE(ray.hasHit());
    EXPECT_NEAR(ray.m_hitPointWorld.y(), 2.0f, 1e-3f);
    // Before this there are three shares: info's, the body's and the built shape's. Dropping the
    // first leaves two, so the caller may let go of its data while the body is in the world.
    info.Reset();
    EXPECT_EQ(body->GetHeightfield().heights.Count(), 2);  // the body's and its shape's shares
}

TEST_F(RigidBodies, TriangleMeshIsAStaticBvhShapeOverTheSharedArrays)
{
    // One quad of two triangles at y = 1 over x, z in [-2, 2].
    RigidTriangleMesh mesh;
    mesh.vertexCount = 4;
    mesh.indexCount = 6;
    const float positions[12] = {-2, 1, -2, 2, 1, -2, -2, 1, 2, 2, 1, 2};
    // The triangles meet along the diagonal x + z = 0. The ray at (0.5, 0.5) has x + z = 1 and so
    // falls inside the second triangle, away from the shared edge.
    const uint32_t indices[6] = {0, 2, 1, 1, 2, 3};
    std::memcpy(mesh.vertices.AllocatePayload(sizeof(positions)), positions, sizeof(positions));
    std::memcpy(mesh.indices.AllocatePayload(sizeof(indices)), indices, sizeof(indices));
    PhysicRigidBodyBullet* body = Make(6, 5);
    body->SetTriangleMesh(&mesh);
    EXPECT_EQ(mesh.vertices.Count(), 2);
    body->SetGroup(1);
    body->SetMask(1);
    physics->AddBody(body);
    ASSERT_NE(body->GetRigidBody(), nullptr);
    EXPECT_EQ(body->mass, 0.0f);
    EXPECT_TRUE(body->GetRigidBody()->isStaticObject());
    EXPECT_EQ(body->GetBox2DBody(), nullptr);
    // Dropping the caller's and the description's shares leaves the shape's arrays alive.
    mesh = RigidTriangleMesh();
    // The body is not rebuilt here: the ray below still has to hit the shape made by AddBody,
    // which now holds the only shares of the arrays.
    body->SetTriangleMesh(nullptr);
    btCollisionWorld::ClosestRayResultCallback ray(btVector3(0.5f, 10, 0.5f), btVector3(0.5f, -10, 0.5f));
    physics->GetDynamicsWorld()->rayTest(ray.m_rayFromWorld, ray.m_rayToWorld, ray);
    ASSERT_TRUE(ray.hasHit());
    EXPECT_NEAR(ray.m_hitPointWorld.y(), 1.0f, 1e-4f);
}
