// The drop scene in a harness: the sample scene's box falls onto its floor under the physics
// manager, frame by frame at 60 frames a second, and comes to rest on it.
#include "PhysicsTestSupport.h"

#include "engine/resource/Camera.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "tests/support/WaitUntil.h"

#include <box2d/box2d.h>
#include <btBulletDynamicsCommon.h>

using namespace Tessaly;
using namespace PhysicsTest;

TEST_F(PhysicsTree, TheDroppedBoxComesToRestOnTheFloor)
{
    Scene* scene = SceneManager::Instance()->GetMainScene();
    ASSERT_NE(scene, nullptr);
    // A scene steps its objects while it has a camera.
    auto* camera = GetPlugin<Camera>();
    ASSERT_NE(camera, nullptr);
    scene->SetCamera(camera);
    scene->Load("drop.scene", true);
    // The actors and their bodies load in the background first; physics is still off. Both bodies
    // must be in before it starts: a floor arriving late would meet a box already falling through it.
    auto loaded = [&](const char* name) {
        Entity* entity = scene->FindObject(name);
        return entity && entity->GetLoadingState() == LS_LOADED && entity->AllInstancesIdle(entity, 0) &&
               static_cast<Actor*>(entity)->Resource[0] &&
               static_cast<Actor*>(entity)->Resource[0]->GetFlags() != 0;
    };
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        root->Update();
        return loaded("box") && loaded("floor");
    }));
    Scriptable::SetAttributeValue(SValue(true), physics, "Enabled", 0);
    for (int frame = 0; frame < 180; ++frame)
        root->Update();

    Entity* box = scene->FindObject("box");
    Entity* floor = scene->FindObject("floor");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(floor, nullptr);
    EXPECT_NEAR(box->Pos.y, 0.5f, 0.01f);
    EXPECT_NEAR(box->Pos.x, 0.0f, 0.01f);
    EXPECT_EQ(floor->Pos.y, -0.5f);

    auto* boxBody = dynamic_cast<PhysicBodyBulletInstance*>(static_cast<Actor*>(box)->Resource[0]);
    auto* floorBody = dynamic_cast<PhysicBodyBulletInstance*>(static_cast<Actor*>(floor)->Resource[0]);
    ASSERT_NE(boxBody, nullptr);
    ASSERT_NE(floorBody, nullptr);
    EXPECT_NE(floorBody->GetRigidBody(), nullptr);
    EXPECT_NE(floorBody->GetBox2DBody(), nullptr);
    EXPECT_NE(boxBody->GetRigidBody(), nullptr);
    EXPECT_EQ(boxBody->GetBox2DBody(), nullptr);
    EXPECT_EQ(physics->GetDynamicsWorld()->getNumCollisionObjects(), 2);
    EXPECT_EQ(physics->GetBox2DWorld()->GetBodyCount(), 1);
    scene->SetCamera(nullptr);
    camera->Delete();
}
