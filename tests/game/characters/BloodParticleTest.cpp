// Blood particles in a small scene: drifting by their speed until their time runs out, following a
// target and letting a deleted one go, and the particle resource they carry.
#include "SceneTestSupport.h"

#include "engine/render/Particle.h"
#include "engine/render/ParticleManager.h"
#include "engine/resource/Camera.h"
#include "engine/resource/Resource.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/render/BloodParticle.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tessaly;

namespace {

// Frame time that Resource reads through Seconds(). While it is 0 an update can take objects in or
// out without using up a particle's Time or moving it.
double g_seconds = 0.0;
double Seconds()
{
    return g_seconds;
}

void ExpectNear(const Vector3& actual, const Vector3& expected, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

class BloodParticleTest : public SceneTest::SceneFixture {
protected:
    void RegisterMore(PluginNode* sceneNode) override
    {
        RegisterPlugin<BloodParticle>(sceneNode);
        RegisterPlugin<Actor>(sceneNode);
        RegisterPlugin<ParticleManager>(root);
    }
    void SetUp() override
    {
        SceneTest::SceneFixture::SetUp();
        scene->SetCamera(Make<Camera>("Eye"));  // the scene updates its objects only with a camera
        g_seconds = 0.0;
        // The hook is static and would outlast this fixture, so TearDown takes it out again before
        // the scene goes.
        Resource::SetFrameTimeSource(&Seconds);
    }
    void TearDown() override
    {
        Resource::SetFrameTimeSource(nullptr);
        SceneTest::SceneFixture::TearDown();
    }
    // A volatile blood particle taken into the scene (no time passes).
    BloodParticle* Blood(const char* name, const Vector3& position, float time, const Vector3& speed)
    {
        auto* blood = Make<BloodParticle>(name);
        blood->SetPosition(position);
        blood->Time = time;
        blood->Speed = speed;
        scene->AddVolatileObject(blood);
        manager->Update();
        return blood;
    }
    // One frame of a quarter second.
    void Frame()
    {
        // Raised for this one update and then put back to 0, so a bare manager->Update() elsewhere
        // costs no time.
        g_seconds = 0.25;
        manager->Update();
        g_seconds = 0.0;
    }
};

} // namespace

TEST_F(BloodParticleTest, ItDriftsByItsSpeedAndLeavesOnTheFirstTickBelowZeroTime)
{
    BloodParticle* blood = Blood("drift", {1, 0, 0}, 1.0f, {0, 2, 0});
    ASSERT_TRUE(blood->m_inScene);
    // Time 0.75, 0.5, 0.25, 0 (still there), then -0.25: gone.
    for (int frame = 1; frame <= 5; ++frame) {
        Frame();
        // Speed 2 over 0.25 seconds adds 0.5 to y per frame. The fifth frame still moves the
        // particle, to y 2.5, although it leaves the scene on that frame.
        ExpectNear(blood->Pos, {1, 0.5f * float(frame), 0}, "frame " + std::to_string(frame));
        EXPECT_EQ(blood->m_inScene, frame < 5) << "frame " << frame;
    }
    manager->Update();
    EXPECT_TRUE(BloodParticle::InScene(scene).empty());
}

TEST_F(BloodParticleTest, ItFollowsItsTargetAndDriftsOnFromWhereItWasWhenTheTargetIsDeleted)
{
    auto* actor = Make<Actor>("carrier");
    actor->SetPosition({-2, 1, 0});
    scene->AddObject(actor);
    BloodParticle* blood = Blood("follow", {-2, 2, 0}, 10.0f, {0, 1, 0});
    // Attaching records the particle's position relative to the target: (-2, 2, 0) less (-2, 1, 0)
    // gives (0, 1, 0).
    blood->AttachTo(actor);
    ExpectNear(blood->GetOffset(), {0, 1, 0}, "offset");

    actor->SetPosition({-3.5f, 1, 0});
    Frame();
    // The place is the target's new position plus the offset. Had Speed applied as well, y would
    // be 2.25.
    ExpectNear(blood->Pos, {-3.5f, 2, 0}, "following, not drifting");

    scene->RemoveObject(actor);
    // With the target gone the particle starts from its last followed place: y 2 plus 1 * 0.25.
    // Time ran during both frames, followed or not, so 10 falls to 9.5.
    Frame();
    EXPECT_EQ(blood->GetTarget(), nullptr);
    ExpectNear(blood->Pos, {-3.5f, 2.25f, 0}, "drifting on");
    EXPECT_FLOAT_EQ(blood->Time, 9.5f);

    blood->AttachTo(nullptr);
    ExpectNear(blood->GetOffset(), {0, 0, 0}, "no target");
}

TEST_F(BloodParticleTest, ItCarriesTheNamedParticleEnabledAndWithoutOneStillTimesOut)
{
    auto* particle = dynamic_cast<Particle*>(ParticleManager::Instance()->GetOrCreate("Particle", "FX/Blood"));
    ASSERT_NE(particle, nullptr);
    auto* blood = Make<BloodParticle>("carrier");
    Scriptable::SetAttributeValue(SValue("FX/Blood"), blood, "Particle", 0);
    auto* instance = dynamic_cast<ParticleInstance*>(blood->Resource[0]);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetMaster(), particle);
    // Switched off beforehand, so that finding it on after the update proves that entering the
    // scene enables it.
    instance->Enabled = false;
    scene->AddVolatileObject(blood);
    manager->Update();
    EXPECT_TRUE(instance->Enabled);
    EXPECT_EQ(blood->ActivationType, uint32_t(Entity::ACTIVATION_ALWAYS));

    // A name that has no particle is kept, but the resource slot stays null. One frame takes Time
    // from 0.1 to -0.15, so the particle still leaves.
    BloodParticle* missing = Blood("missing", {0, 0, 0}, 0.1f, {0, 0, 0});
    missing->SetParticle("FX/None");
    EXPECT_STREQ(missing->Particle.c_str(), "FX/None");
    EXPECT_EQ(missing->Resource[0], nullptr);
    Frame();
    EXPECT_FALSE(missing->m_inScene);
}
