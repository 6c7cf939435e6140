// The terrain's heightfield body in a real physics back end.
#include "TerrainTestSupport.h"

#include "engine/physics/PhysicManagerBullet.h"
#include "engine/physics/PhysicRigidBody.h"
#include "engine/runtime/plugins/Plugins.h"

#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

using namespace Tessaly;
using namespace TerrainTest;

namespace {

// Builds terrains from a small height file while a Bullet physics manager is registered, and
// checks the body each build puts into the world. Rays cast down through the world are compared
// with the terrain's own heights, a box is dropped on the plateau, and a second build must replace
// the first body. A build leaves the ready flag at 0 and the terrain's next Update raises it, so
// the tests check the flag on both sides of that call.
class TerrainPhysics : public TerrainFixture {
protected:
    void RegisterPlugins() override { physics = RegisterPlugin<PhysicManagerBullet>(root); }
    void SetUp() override
    {
        // The base SetUp has to come first: physics is null until RegisterPlugins has run.
        TerrainFixture::SetUp();
        physics->onAllPluginsInit();
        physics->SetEnabled(true);
        // 64 x 64 cells: a plateau at 4 over x, z 8..24, a ramp up to it from x = -8, a spike of 50.
        WriteHeightFile("size 65 65\nramp 24 40 40 56 0 4 x\nrect 40 40 56 56 4\npoint 8 8 50\n");
    }
    void TearDown() override
    {
        physics->Uninit();
        TerrainFixture::TearDown();
    }
    // Where the map's ground probe (y 1000 to -1000, group -8, mask 128) meets the ground; -1000
    // when it meets nothing.
    float Probe(float x, float z)
    {
        btCollisionWorld::ClosestRayResultCallback ray(btVector3(x, 1000, z), btVector3(x, -1000, z));
        // Bullet wants a shared bit both ways: the body's group 129 & 128 gives 128, and -8 & the
        // body's mask 122 gives 120, so the ray can hit the terrain.
        ray.m_collisionFilterGroup = -8;
        ray.m_collisionFilterMask = 128;
        physics->GetDynamicsWorld()->rayTest(ray.m_rayFromWorld, ray.m_rayToWorld, ray);
        return ray.hasHit() ? ray.m_hitPointWorld.y() : -1000.0f;
    }

    PhysicManagerBullet* physics = nullptr;
};

} // namespace

TEST_F(TerrainPhysics, HeightfieldBodySharesTheHeightsAndMeetsTheProbe)
{
    FixtureTerrain* terrain = BuildTerrain();
    PhysicRigidBody* body = terrain->GetPhysicBody();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->kind, int32_t(RIGID_HEIGHTFIELD));
    EXPECT_EQ(body->GetGroup(), 129);
    EXPECT_EQ(body->GetMask(), 122);
    EXPECT_EQ(body->GetPosition().x, 0.0f);
    EXPECT_EQ(body->GetPosition().y, 0.0f);
    EXPECT_EQ(body->GetHeightfield().width, 65);
    EXPECT_EQ(body->GetHeightfield().minHeight, -32.0f);
    EXPECT_EQ(body->GetHeightfield().Heights()[8 * 65 + 8], 32.0f);  // the spike, clamped
    EXPECT_STREQ(body->GetTypeName(), "PhysicRigidBodyBullet");
    EXPECT_TRUE(body->IsInWorld());
    EXPECT_EQ(terrain->GetWeightTexture(), nullptr) << "no texture manager here";

    EXPECT_EQ(terrain->physicBodyReady.load(), 0);
    terrain->Update();
    EXPECT_EQ(terrain->physicBodyReady.load(), 1);

    // The second probe lies on the ramp between grid points: (-3.5 + 8) / 16 * 4 = 1.125. The last
    // one hits the spike at its clamped height.
    const struct {
        float x, z, height;
    } probes[] = {{16, 16, 4}, {-3.5f, 12.5f, 1.125f}, {-20, -20, 0}, {-24, -24, 32}};
    for (const auto& p : probes) {
        EXPECT_NEAR(Probe(p.x, p.z), p.height, 1e-3f) << p.x << "," << p.z;
        EXPECT_NEAR(terrain->GetHeight(p.x, p.z), p.height, 1e-3f) << p.x << "," << p.z;
    }

    terrain->onUnload();
    EXPECT_EQ(terrain->GetPhysicBody(), nullptr);
    EXPECT_EQ(terrain->physicBodyReady.load(), 0);
    // The plateau was at 4 here, so a miss shows that the body has left the world, not just the
    // terrain's pointer.
    EXPECT_EQ(Probe(16, 16), -1000.0f);
    terrain->DestroyNow();
}

TEST_F(TerrainPhysics, DroppedBoxComesToRestOnThePlateau)
{
    FixtureTerrain* terrain = BuildTerrain();
    auto* box = dynamic_cast<PhysicRigidBody*>(Plugins::CreateByTypeKey("PhysicRigidBody"));
    ASSERT_NE(box, nullptr);
    box->kind = 0;
    box->mass = 1.0f;
    box->SetPosition({16, 10, 16});
    box->SetGroup(2);    // "Dynamic"
    // Both directions match here as well: the box's group 2 is in the terrain's mask 122, and the
    // terrain's group 129 is in this mask.
    box->SetMask(129);   // "Static" and "Ground"
    physics->AddBody(box);
    float carry = 0.0f;
    // 120 steps of 1/30 make four seconds, time to fall from 10 and settle; the manager's lock is
    // held for each step.
    for (int i = 0; i < 120; ++i) {
        ScopedLock hold(*physics);
        physics->Step(1.0f / 30.0f, carry, 4);
    }
    // The plateau's 4 plus 0.5 up to the box's centre; x still at 16 shows that it did not slide.
    EXPECT_NEAR(box->GetPosition().y, 4.5f, 0.05f);
    EXPECT_NEAR(box->GetPosition().x, 16.0f, 0.05f);
    // The body leaves the world before it is deleted, so the world keeps no pointer to it.
    physics->RemoveBody(box);
    box->Delete();
    terrain->DestroyNow();
}

TEST_F(TerrainPhysics, RebuildReplacesTheBodyAndAFlatTerrainStillGetsOne)
{
    FixtureTerrain* terrain = BuildTerrain();
    terrain->Update();
    ASSERT_EQ(terrain->physicBodyReady.load(), 1);
    const std::vector<float> before = terrain->CopyHeights();
    level.size = {32, 32};
    // The text is no valid height file, so the build falls back to flat ground at 0, and the new
    // size gives 32 + 1 = 33 points a side.
    tree.WriteLoose("scenes/fixture.hmap", "not a height file");
    terrain->Build();
    EXPECT_EQ(terrain->physicBodyReady.load(), 0);
    ASSERT_NE(terrain->GetPhysicBody(), nullptr);
    EXPECT_EQ(terrain->GetPhysicBody()->GetHeightfield().width, 33);
    // The first terrain had its plateau's corner here, at 4, so 0 can only come from the new body.
    EXPECT_NEAR(Probe(8, 8), 0.0f, 1e-3f);
    EXPECT_EQ(physics->GetBodies().size(), 1u);
    terrain->Update();
    EXPECT_EQ(terrain->physicBodyReady.load(), 1);
    terrain->DestroyNow();
    EXPECT_TRUE(physics->GetBodies().empty());
}
