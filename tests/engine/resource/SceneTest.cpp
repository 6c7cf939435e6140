// Scenes: queued additions and removals, names made unique, finds before and after the update, the
// per-frame update with and without a camera and a partition, volatile objects, Clear, Stop, the
// camera's reference, scene files read at once and in the background, and loads ended by a quit.
#include "SceneTestSupport.h"

#include "engine/resource/Actor.h"
#include "engine/runtime/plugins/Plugins.h"
#include "tests/support/ProfileSamples.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <array>

#include <functional>
#include <thread>
#include <vector>

using namespace Tessaly;
using namespace SceneTest;

namespace {

// The scene fixture that ends the test's objects with the tree, so none is left for later tests.
class SceneBasics : public SceneFixture {
protected:
    SceneBasics() { endHeldObjects = true; }
    // One object of each kind in the scene: live, live volatile, waiting to enter and volatile
    // waiting to enter, in that order.
    std::array<Tracked*, 4> ObjectsOfEveryKind()
    {
        Tracked* live = Make<Tracked>("Live");
        Tracked* liveVolatile = Make<Tracked>("Fx");
        scene->AddObject(live);
        scene->AddVolatileObject(liveVolatile);
        scene->Update();
        Tracked* waiting = Make<Tracked>("Waiting");
        Tracked* waitingVolatile = Make<Tracked>("Spark");
        scene->AddObject(waiting);
        scene->AddVolatileObject(waitingVolatile);
        return {live, liveVolatile, waiting, waitingVolatile};
    }
};

class ScenePartition : public SceneBasics {
protected:
    ScenePartition() { withGrid = true; }
};

class SceneLoading : public SceneBasics {
protected:
    SceneLoading()
    {
        withLoader = true;
        withApplication = true;
    }
};

// A plane that every point with x above `limit` is behind.
Vector4 BehindAbove(float limit)
{
    return {-1.0f, 0.0f, 0.0f, limit};
}

// Every plane open (every point inside), but the near plane.
void SetNearPlane(Camera* camera, const Vector4& plane)
{
    for (Vector4& open : camera->Planes)
        open = {0.0f, 0.0f, 0.0f, 1.0f};
    camera->Planes[Camera::PLANE_NEAR] = plane;
}

struct VisibilityCase {
    float x;
    uint32_t activation;
    bool visible;
};

// Adds one object per case at (x, 0, 0) with its activation type and the opposite of the expected
// visibility, runs an update with `camera`, and checks each object's "Visible".
void ExpectVisibility(Scene* scene, Camera* camera, const std::vector<VisibilityCase>& cases,
                      const std::function<Tracked*()>& make)
{
    scene->SetCamera(camera);
    std::vector<Tracked*> objects;
    for (const VisibilityCase& c : cases) {
        Tracked* object = make();
        object->SetPosition({c.x, 0.0f, 0.0f});
        object->SetActivationType(int32_t(c.activation));
        object->Visible = !c.visible;
        scene->AddObject(object);
        objects.push_back(object);
    }
    scene->Update();
    for (std::size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ(objects[i]->Visible, cases[i].visible) << i;
}

} // namespace

TEST_F(SceneBasics, AnAddedObjectIsFoundByItsNameAtOnceButByAPartOnlyOnceLive)
{
    Tracked* crate = Make<Tracked>("Crate");
    scene->AddObject(crate);
    EXPECT_EQ(scene->FindObject("Crate"), crate);
    EXPECT_EQ(scene->FindObjectById(crate->GetSerial()), crate);
    EXPECT_EQ(scene->FindObject("*rat"), nullptr);
    EXPECT_FALSE(crate->m_inScene);
    scene->Update();
    EXPECT_EQ(scene->FindObject("*rat"), crate);
    EXPECT_EQ(scene->FindObject("*cart"), nullptr);
    EXPECT_TRUE(crate->m_inScene);
}

TEST_F(SceneBasics, WhatAnEnteringObjectAddsOnTheFrameThreadEntersInThatFrameWhatOtherThreadsAddInTheNext)
{
    // One update with a spawner entering that adds `added` on its own thread or on another one.
    auto enter = [&](const char* name, Tracked* added, bool fromHere) {
        Spawning* spawner = Make<Spawning>(name);
        (fromHere ? spawner->fromHere : spawner->fromAnother) = added;
        scene->AddObject(spawner);
        scene->Update();
        EXPECT_TRUE(spawner->m_inScene) << name;
    };
    Tracked* child = Make<Tracked>("Child");
    enter("Parent", child, true);
    EXPECT_TRUE(child->m_inScene);
    Tracked* loaded = Make<Tracked>("Loaded");
    enter("Reader", loaded, false);
    EXPECT_FALSE(loaded->m_inScene);
    EXPECT_EQ(scene->FindObject("Loaded"), loaded);  // queued: found by its name at once
    scene->Update();
    EXPECT_TRUE(loaded->m_inScene);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Parent", "Child", "Reader", "Loaded"}));
}

TEST_F(SceneBasics, TheUpdateIsAProfilerSample)
{
    TestSupport::StartProfileSamples();
    scene->Update();
    EXPECT_TRUE(TestSupport::HasProfileSample("Tessaly::Scene::Update"));
}

TEST_F(SceneBasics, ClashingNamesGetTheFirstFreeNumberedName)
{
    const struct {
        const char* names[3];
        std::vector<std::string> expected;
    } cases[] = {
        {{"Crate", "Crate", "Crate"}, {"Crate", "Crate_0", "Crate_1"}},
        {{"Crate_7", "Crate_7", "Crate"}, {"Crate_7", "Crate_0", "Crate"}},
        {{"Big_Crate", "Big_Crate", "Box"}, {"Big_Crate", "Big_Crate_0", "Box"}},
    };
    for (const auto& c : cases) {
        for (const char* name : c.names)
            scene->AddObject(Make<Tracked>(name));
        scene->Update();
        EXPECT_EQ(Names(), c.expected) << c.names[0];
        scene->Clear();
        scene->Update();
    }
}

// Thousands of objects of one name join in one update without trying every number again for each
// (a search from 0 each time takes minutes here and runs into the test's time limit).
TEST_F(SceneBasics, ManyObjectsOfOneNameJoinWithNumberedNamesInOrder)
{
    constexpr int kCount = 6000;
    scene->AddObject(Make<Tracked>("Same_2"));
    for (int i = 0; i < kCount; ++i)
        scene->AddObject(Make<Tracked>("Same"));
    scene->Update();
    const std::vector<std::string> names = Names();
    ASSERT_EQ(names.size(), std::size_t(kCount + 1));
    EXPECT_EQ(names[1], "Same");
    EXPECT_EQ(names[2], "Same_0");
    EXPECT_EQ(names[3], "Same_1");
    EXPECT_EQ(names[4], "Same_3");  // Same_2 is taken
    EXPECT_EQ(names[kCount], "Same_" + std::to_string(kCount - 1));
    scene->Clear();
    scene->Update();
    // After a clear the numbers start from 0 again.
    scene->AddObject(Make<Tracked>("Same"));
    scene->AddObject(Make<Tracked>("Same"));
    scene->Update();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Same", "Same_0"}));
}

// The names of new objects are tested against the live names as they are now: a live object
// renamed frees its old name and takes its new one, and a removed object frees its name.
TEST_F(SceneBasics, NewNamesFollowRenamesAndRemovalsOfLiveObjects)
{
    Tracked* crate = Make<Tracked>("Crate");
    Tracked* barrel = Make<Tracked>("Barrel");
    scene->AddObject(crate);
    scene->AddObject(barrel);
    scene->Update();
    crate->SetName(EngineString("Box"));
    Scriptable::SetAttributeValue(SValue("Keg"), barrel, "Name", 0);
    for (const char* name : {"Box", "Crate", "Keg", "Barrel"})
        scene->AddObject(Make<Tracked>(name));
    scene->Update();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Box", "Keg", "Box_0", "Crate", "Keg_0", "Barrel"}));
    scene->RemoveObject(scene->FindObject("Crate"));
    scene->Update();
    scene->AddObject(Make<Tracked>("Crate"));
    scene->AddObject(Make<Tracked>("Crate"));
    scene->Update();
    std::vector<std::string> names = Names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Barrel", "Box", "Box_0", "Crate", "Crate_0", "Keg", "Keg_0"}));
}

TEST_F(SceneBasics, WithoutACameraObjectsComeAndGoButNoneIsUpdated)
{
    Tracked* crate = Make<Tracked>("Crate");
    scene->AddObject(crate);
    scene->Update();
    scene->Update();
    EXPECT_EQ(Names(), std::vector<std::string>{"Crate"});
    EXPECT_EQ(crate->ticks, 0);
    scene->RemoveObject(crate);
    EXPECT_FALSE(crate->m_inScene);
    scene->Update();
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(crate->uninits, 1);
    EXPECT_EQ(crate->deletes, 1);

    Camera* camera = Make<Camera>("Eye");
    scene->SetCamera(camera);
    Tracked* box = Make<Tracked>("Box");
    scene->AddObject(box);
    scene->Update();
    EXPECT_EQ(box->ticks, 1);
}

TEST_F(SceneBasics, WithoutAPartitionEveryObjectIsTestedAgainstTheFrustum)
{
    Camera* camera = Make<Camera>("Eye");
    SetNearPlane(camera, BehindAbove(5.0f));
    ExpectVisibility(scene, camera,
                     {{0.0f, Entity::ACTIVATION_ALWAYS, true},
                      {10.0f, Entity::ACTIVATION_ALWAYS, false},
                      {10.0f, Entity::ACTIVATION_MANUAL, false},
                      {4.5f, Entity::ACTIVATION_ALWAYS, true}},
                     [this] { return Make<Tracked>("Thing"); });
}

// The scene keeps each object's frustum answer while its corners, the camera's planes and the plane
// mask stay as they were; a change of any one, even by an object earlier in the same pass, asks again.
TEST_F(SceneBasics, AFrustumAnswerIsAskedAgainWhenTheObjectTheCameraOrThePlaneMaskChanges)
{
    Camera* camera = Make<Camera>("Eye");
    SetNearPlane(camera, BehindAbove(5.0f));
    scene->SetCamera(camera);
    Tracked* first = Make<Tracked>("First");
    PlaneSetter* setter = Make<PlaneSetter>("Setter");
    Tracked* last = Make<Tracked>("Last");
    for (Tracked* object : {first, static_cast<Tracked*>(setter), last}) {
        object->SetPosition({10.0f, 0.0f, 0.0f});
        scene->AddObject(object);
    }
    scene->Update();
    EXPECT_FALSE(first->Visible);
    EXPECT_FALSE(last->Visible);

    setter->plane = BehindAbove(20.0f);
    setter->armed = true;
    scene->Update();  // the planes change after the first object's answer, before the last's
    EXPECT_FALSE(first->Visible);
    EXPECT_TRUE(last->Visible);
    scene->Update();
    EXPECT_TRUE(first->Visible);

    first->SetPosition({30.0f, 0.0f, 0.0f});
    scene->Update();
    EXPECT_FALSE(first->Visible);

    const uint32_t mask = Camera::GetPlaneMask();
    Camera::SetPlaneMask(0);
    scene->Update();
    const bool seenWithoutPlanes = first->Visible;
    Camera::SetPlaneMask(mask);
    EXPECT_TRUE(seenWithoutPlanes);
    scene->Update();
    EXPECT_FALSE(first->Visible);
}

TEST_F(ScenePartition, AHiddenCellDecidesWithoutTheFrustumAndCellsBeyondTheGridCountAsVisible)
{
    Camera* camera = Make<Camera>("Eye");
    SetNearPlane(camera, BehindAbove(8.5f));  // objects at x 9 are outside the frustum
    ASSERT_NE(scene->GetSceneTree(), nullptr);
    ExpectVisibility(scene, camera,
                     {
                         {1.0f, Entity::ACTIVATION_MANUAL, false},      // cell 1 is hidden
                         {2.0f, Entity::ACTIVATION_MANUAL, true},       // a visible cell is enough
                         {9.0f, Entity::ACTIVATION_MANUAL, true},       // beyond the four cells: visible
                         {9.0f, Entity::ACTIVATION_VISIBILITY, false},  // ... the frustum decides here
                     },
                     [this] { return Make<Tracked>("Thing"); });
}

TEST_F(SceneBasics, ASecondRemovalOrAClearDeletesAnObjectOnlyOnce)
{
    Tracked* crate = Make<Tracked>("Crate");
    Tracked* box = Make<Tracked>("Box");
    scene->AddObject(crate);
    scene->AddObject(box);
    scene->Update();
    scene->RemoveObject(crate);
    scene->RemoveObject(crate);
    scene->Clear();
    EXPECT_EQ(scene->GetPendingCount(), 2u);
    scene->Update();
    for (Tracked* object : {crate, box}) {
        EXPECT_EQ(object->uninits, 1);
        EXPECT_EQ(object->deletes, 1);
    }
}

TEST_F(SceneBasics, ClearAndAnUpdateLeaveEveryListEmptyAndEveryObjectStoppedAndDeletedOnce)
{
    const std::array<Tracked*, 4> objects = ObjectsOfEveryKind();
    scene->RemoveVolatileObject(objects[1]);
    scene->Clear();
    EXPECT_EQ(physics->removals, 1);
    scene->Update();
    EXPECT_TRUE(scene->GetObjects().empty());
    EXPECT_TRUE(scene->GetVolatileObjects().empty());
    EXPECT_EQ(scene->GetPendingCount(), 0u);
    for (Tracked* object : objects) {
        EXPECT_EQ(object->uninits, 1) << object->GetName().c_str();
        EXPECT_EQ(object->deletes, 1) << object->GetName().c_str();
        EXPECT_FALSE(object->m_inScene);
    }
}

TEST_F(SceneBasics, StopDeletesEveryObjectOnceThoseWaitingToEnterToo)
{
    const std::array<Tracked*, 4> kinds = ObjectsOfEveryKind();
    // Added and removed again before any frame: still ended once.
    Tracked* brief = Make<Tracked>("Brief");
    scene->AddObject(brief);
    scene->RemoveObject(brief);
    manager->Stop();
    EXPECT_EQ(scene->GetPendingCount(), 0u);
    for (Tracked* object : {kinds[0], kinds[1], kinds[2], kinds[3], brief}) {
        EXPECT_EQ(object->deletes, 1) << object->GetName().c_str();
        EXPECT_EQ(object->GetRefCount(), 1) << object->GetName().c_str();  // the test's own
    }
}

TEST_F(SceneBasics, VolatileObjectsKeepTheirNamesAndAreNeverFound)
{
    Tracked* crate = Make<Tracked>("Crate");
    Tracked* fx = Make<Tracked>("Crate");
    scene->AddObject(crate);
    scene->AddVolatileObject(fx);
    scene->Update();
    EXPECT_EQ(fx->GetName(), "Crate");
    EXPECT_TRUE(fx->m_volatile);
    EXPECT_EQ(scene->GetVolatileObjects(), std::vector<Entity*>{fx});
    EXPECT_EQ(scene->FindObjectById(fx->GetSerial()), nullptr);
    EXPECT_EQ(scene->FindObject("Crate"), crate);
    // Volatile objects are in no list the removals search: no scene is found holding one.
    EXPECT_FALSE(manager->Remove(fx));
    EXPECT_FALSE(manager->Remove(fx->GetSerial()));
    scene->RemoveVolatileObject(crate);
    EXPECT_TRUE(log.Contains("Tessaly::Scene::RemoveVolatileObject(578)->ERROR: Trying to remove a non volatile object"));
    scene->Update();
    EXPECT_EQ(Names(), std::vector<std::string>{"Crate"});
    EXPECT_EQ(scene->GetVolatileObjects(), std::vector<Entity*>{fx});
}

TEST_F(SceneBasics, DeletingALiveVolatileObjectHandsItToTheVolatileRemoval)
{
    scene->SetCamera(Make<Camera>("Eye"));
    Tracked* fx = Make<Tracked>("Fx");
    scene->AddVolatileObject(fx);
    scene->Update();
    fx->Delete();
    EXPECT_FALSE(fx->m_inScene);
    EXPECT_EQ(fx->deletes, 0);
    scene->Update();
    EXPECT_TRUE(scene->GetVolatileObjects().empty());
    EXPECT_EQ(fx->uninits, 1);
    EXPECT_EQ(fx->deletes, 1);
}

TEST_F(SceneBasics, AnObjectThatClearsTheSceneInItsUpdateEndsThePassSafely)
{
    scene->SetCamera(Make<Camera>("Eye"));
    std::vector<Clearing*> objects;
    for (const char* name : {"A", "B", "C"}) {
        objects.push_back(Make<Clearing>(name));
        scene->AddObject(objects.back());
    }
    scene->Update();
    EXPECT_EQ(objects[0]->ticks, 1);
    EXPECT_EQ(objects[1]->ticks + objects[2]->ticks, 0);
    scene->Update();
    for (Clearing* object : objects)
        EXPECT_EQ(object->deletes, 1);
}

TEST_F(SceneBasics, TheCameraIsHeldUntilItIsDeletedAndTheFlagMovesWithIt)
{
    Camera* first = Make<Camera>("First");
    Camera* second = Make<Camera>("Second");
    scene->SetCamera(first);
    EXPECT_TRUE(first->m_sceneCamera);
    const int32_t held = first->GetRefCount();
    scene->SetCamera(second);
    EXPECT_FALSE(first->m_sceneCamera);
    EXPECT_TRUE(second->m_sceneCamera);
    EXPECT_EQ(first->GetRefCount(), held - 1);
    const int32_t before = second->GetRefCount();
    second->Delete();
    scene->Update();
    EXPECT_EQ(scene->GetCamera(), nullptr);
    EXPECT_LT(second->GetRefCount(), before);
}

TEST_F(SceneBasics, ASavedSceneLoadsTheSameObjectsAndSavesToTheSameBytes)
{
    scene->AddObject(Make<Actor>("Crate"));
    Actor* second = Make<Actor>("Crate");
    second->SetPosition({2.0f, 0.0f, 1.5f});
    scene->AddObject(second);
    Tracked* marker = Make<Tracked>("Marker");
    marker->SetBoundingBoxType(Entity::BOX_MANUAL);
    marker->OnUpdate = "x = 1";
    scene->AddObject(marker);
    scene->AddVolatileObject(Make<Tracked>("Fx"));
    scene->Update();
    WriteScene("placeholder", "");  // the folder the scenes are saved in
    scene->Save("first.scene");
    EXPECT_EQ(scene->GetSceneName(), "first");
    scene->Load("first.scene", true);
    scene->Update();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Crate", "Crate_0", "Marker"}));
    EXPECT_EQ(scene->FindObject("Crate_0")->Pos.z, 1.5f);
    EXPECT_EQ(scene->FindObject("Marker")->OnUpdate, "x = 1");
    scene->Save("second.scene");
    const std::string first = ResourceTest::ReadFileAt(tree.Base() + "scenes/first.scene");
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first.find("Fx"), std::string::npos);
    EXPECT_EQ(first, ResourceTest::ReadFileAt(tree.Base() + "scenes/second.scene"));
}

TEST_F(SceneBasics, AMissingFileLeavesAnEmptySceneNamedAfterIt)
{
    scene->AddObject(Make<Tracked>("Old"));
    scene->Update();
    scene->Load("nowhere.scene", true);
    scene->Update();
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(scene->GetSceneName(), "nowhere");
}

TEST_F(SceneBasics, ElementsOfOtherClassesMakeNoObjectAndAreReported)
{
    // The singleton nested as an object attribute's value is neither renamed nor handed over.
    const std::string nested = "<Att Name=\"Resource\" Index=\"0\"><Att Name=\"TypeName\" Val=\"SceneManager\"/>"
                               "<Att Name=\"Name\" Val=\"NestedHijack\"/></Att>";
    WriteScene("mixed.scene", "<?xml version=\"1.0\"?>\n" + Element("SceneManager", "Hijacked") +
                                  Element("Entity", "Kept") + Element("Unknown", "Skipped") +
                                  "<Entity><Att Name=\"Name\" Val=\"NoType\"/></Entity>\n" +
                                  Element("Actor", "Holder", nested));
    scene->Load("mixed.scene", true);
    scene->Update();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Kept", "Holder"}));
    EXPECT_STRNE(manager->GetName().c_str(), "Hijacked");  // the singleton was not renamed
    EXPECT_STRNE(manager->GetName().c_str(), "NestedHijack");
    EXPECT_EQ(log.Count("Tessaly::Scene::Load(961)->ERROR: Invalid object"), 1);
}

TEST_F(SceneLoading, TheLoadCountHoldsUntilTheUpdateAfterTheLoaderFinishedWhichTakesEveryObjectIn)
{
    WriteScene("three.scene", Element("Entity", "One") + Element("Actor", "Two") + Element("Entity", "Three"));
    Plugins* root = Plugins::Root();
    scene->Load("three.scene", false);
    EXPECT_EQ(root->LoadsInFlight(), 1);
    EXPECT_TRUE(scene->IsLoading());
    scene->Load("other.scene", false);
    EXPECT_TRUE(log.Contains("Tessaly::Scene::Load(924)->ERROR: Already loading a scene"));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return loader->IsLoaderIdle(); }));
    EXPECT_EQ(root->LoadsInFlight(), 1);
    EXPECT_TRUE(Names().empty());
    scene->Update();
    EXPECT_EQ(root->LoadsInFlight(), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"One", "Two", "Three"}));
    EXPECT_EQ(scene->GetSceneName(), "three");
    // The reader queued their loads (the last few together, at the file's end): they had run
    // before the loader went idle, so the objects entered loaded.
    for (Entity* object : scene->GetObjects())
        EXPECT_EQ(object->GetLoadingState(), LS_LOADED) << object->GetName().c_str();
}

// A loader thread reads the current scene's name (the terrain's height file is named after it)
// while the main thread may be renaming the scene for the next level: every copy is a whole name.
TEST_F(SceneLoading, ANameCopiedOnAnotherThreadIsAWholeNameWhileTheMainThreadRenamesTheScene)
{
    // Longer than a string keeps in place, so that a torn copy reads freed or half-written text.
    const std::string names[] = {"the_first_level_of_the_campaign", "the_second_level_of_the_campaign"};
    scene->SetSceneName(names[0].c_str());
    std::atomic<bool> stop{false};
    std::atomic<int> copies{0}, torn{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const std::string copy = scene->CopySceneName();
            if (copy != names[0] && copy != names[1])
                torn.fetch_add(1);
            copies.fetch_add(1);
        }
    });
    for (int i = 0; i < 2000 || copies.load() < 100; ++i)
        scene->SetSceneName((names[i % 2] + ".scene").c_str());
    stop.store(true);
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

// Numbers a scene file gives that must be finite (positions, scales, times) keep the object's value,
// with a warning naming the object and the attribute, when the file says NaN or infinity.
TEST_F(SceneLoading, NonFiniteNumbersKeepTheDefaultWithAWarning)
{
    WriteScene("odd.scene", Element("Entity", "Odd",
                                    "<Att Name=\"Pos\" Val=\"(nan,1,nan)\"/><Att Name=\"Scale\" Val=\"(2,1e999,2)\"/>"
                                    "<Att Name=\"UnloadTime\" Val=\"inf\"/><Att Name=\"Rot\" Val=\"(0,0,0,1)\"/>") +
                                Element("Entity", "Fine", "<Att Name=\"Pos\" Val=\"(1,2,3)\"/>"));
    scene->Load("odd.scene", false);
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        scene->Update();
        return !scene->IsLoading() && Names().size() == 2;
    }));
    auto* odd = dynamic_cast<Entity*>(scene->FindObject("Odd"));
    ASSERT_NE(odd, nullptr);
    auto text = [](const Vector3& v) {
        return std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z);
    };
    EXPECT_EQ(text(odd->Pos), text({0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(text(odd->Scale), text({1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(odd->UnloadTime, 0.0f);
    EXPECT_EQ(text(dynamic_cast<Entity*>(scene->FindObject("Fine"))->Pos), text({1.0f, 2.0f, 3.0f}));
    for (const char* name : {"Pos", "Scale", "UnloadTime"})
        EXPECT_EQ(log.CountContaining(std::string("'Odd': the attribute '") + name + "' reads"), 1) << name;
    EXPECT_EQ(log.CountContaining("is not a finite number"), 3);
}

// A number without exponent overflows a float from 39 digits on: the longest text taken as finite
// without a parse holds 38.
TEST_F(SceneLoading, ANumberOfThirtyNineDigitsIsRefusedAndOneOfThirtyEightKept)
{
    const std::string digits38(38, '9');
    const std::string digits39(39, '9');
    auto unloadTime = [](const std::string& text) { return "<Att Name=\"UnloadTime\" Val=\"" + text + "\"/>"; };
    WriteScene("long.scene", Element("Entity", "Kept", unloadTime(digits38)) +
                                 Element("Entity", "Refused", unloadTime(digits39)));
    scene->Load("long.scene", false);
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        scene->Update();
        return !scene->IsLoading() && Names().size() == 2;
    }));
    EXPECT_EQ(dynamic_cast<Entity*>(scene->FindObject("Kept"))->UnloadTime, 1e38f);
    EXPECT_EQ(dynamic_cast<Entity*>(scene->FindObject("Refused"))->UnloadTime, 0.0f);
    EXPECT_EQ(log.CountContaining("'Refused': the attribute 'UnloadTime' reads"), 1);
    EXPECT_EQ(log.CountContaining("is not a finite number"), 1);
}

// A nested object at an element its attribute does not have is never made (it was made and never
// released); the one in range is handed to the actor, which keeps resource instances only.
TEST_F(SceneLoading, ANestedObjectAtAnIndexOutOfRangeIsNotCreated)
{
    auto nested = [](int index) {
        return "<Att Name=\"Resource\" Index=\"" + std::to_string(index) + "\">" +
               Element("Counted", ("Inner" + std::to_string(index)).c_str()) + "</Att>";
    };
    WriteScene("nested.scene", Element("Actor", "Holder", nested(4) + nested(-1) + nested(3)));
    Counted::live.store(0);
    scene->Load("nested.scene", false);
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        scene->Update();
        return !scene->IsLoading() && Names().size() == 1;
    }));
    EXPECT_EQ(Counted::live.load(), 0);
    EXPECT_EQ(log.CountContaining("'Holder': the attribute 'Resource' has no element 4; it is skipped."), 1);
    EXPECT_EQ(log.CountContaining("'Holder': the attribute 'Resource' has no element -1; it is skipped."), 1);
}

TEST_F(SceneLoading, AQuitDuringTheReadStopsAfterTheCurrentElementAndTheFrameLoopEnds)
{
    std::string elements;
    for (int i = 0; i < 1000; ++i)
        elements += Element("QuitRequester", ("Q" + std::to_string(i)).c_str());
    WriteScene("many.scene", elements);
    QuitRequester::ResetCount();
    Plugins* root = Plugins::Root();
    scene->Load("many.scene", false);
    // Frames until the quit and the loads' end, bounded in time: a count of frames ran out before a
    // descheduled loader thread read the tenth element on a loaded machine.
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        manager->Update();
        return application->IsQuitRequested() && root->LoadsInFlight() == 0;
    })) << "waited for the quit (requested " << application->IsQuitRequested() << ") and the end of the loads ("
        << root->LoadsInFlight() << " in flight)";
    scene->Update();
    EXPECT_EQ(scene->GetObjects().size(), 10u);
    EXPECT_EQ(QuitRequester::made.load(), 10);
}

TEST_F(SceneLoading, ALoadNoThreadTakesIsCancelledAfterTheQuitAndEndsTheLoad)
{
    WriteScene("three.scene", Element("Entity", "One"));
    Scriptable::SetAttributeValue(SValue(int32_t(0)), loader, "NumThreads", 0);
    scene->SetStuckLoadLimit(20);
    scene->Load("three.scene", false);
    manager->Update();
    EXPECT_EQ(Plugins::Root()->LoadsInFlight(), 1);
    application->RequestQuit();
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        manager->Update();
        return Plugins::Root()->LoadsInFlight() == 0;
    }));
    EXPECT_TRUE(Logged("Warning: The load of the scene three was never started; it is cancelled"));
    EXPECT_FALSE(scene->IsLoading());
    EXPECT_TRUE(Names().empty());
}

TEST_F(SceneLoading, StopWaitsForARunningLoadAndDeletesWhatItRead)
{
    WriteScene("two.scene", Element("Entity", "One") + Element("Entity", "Two"));
    scene->Load("two.scene", false);
    manager->Stop();
    EXPECT_FALSE(scene->IsLoading());
    EXPECT_EQ(Plugins::Root()->LoadsInFlight(), 0);
}

namespace {

// Counts the ends of its kind (onDelete) and owns a buffer that its end frees, as an entity's
// bodies and instances are; a holder that reads it after the end reads freed memory.
class Ending : public Tracked {
    TESSALY_CLASS(Ending)

public:
    bool onDelete() override
    {
        ++ended;
        delete[] payload;
        return Tracked::onDelete();
    }
    int Read() const { return payload[0]; }
    int* payload = new int[4]{7, 0, 0, 0};
    static inline std::atomic<int> ended{0};
};

// Counts the cameras of its kind freed.
class FreedCamera : public Camera {
    TESSALY_CLASS(FreedCamera)

public:
    ~FreedCamera() override { ++freed; }
    static inline std::atomic<int> freed{0};
};

class SceneDeletes : public SceneLoading {
protected:
    void SetUp() override
    {
        Ending::ended.store(0);
        FreedCamera::freed.store(0);
        SceneLoading::SetUp();
    }
    void RegisterMore(PluginNode* sceneNode) override
    {
        RegisterPlugin<Ending>(sceneNode);
        RegisterPlugin<FreedCamera>(sceneNode);
    }
    // An object of the class in the scene, loaded, with only the scene's creation reference.
    template <typename T>
    T* Joined(const char* name)
    {
        auto* object = static_cast<T*>(Plugins::CreateByTypeKey(T::StaticTypeKey()));
        object->SetName(EngineString(name));
        scene->AddObject(object);
        scene->Update();
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return loader->IsLoaderIdle(); }));
        loader->Update();
        return object;
    }
};

} // namespace

TEST_F(SceneDeletes, AnObjectTheSceneDeletesEndsOnlyOnceItsLastHolderLetsGo)
{
    Ending* lamp = Joined<Ending>("Lamp");
    lamp->AddRef();  // a holder's own reference, as an attachment keeps
    scene->RemoveObject(lamp);
    scene->Update();  // the scene drops its creation reference: the object is deleted
    EXPECT_TRUE(lamp->IsDeleted());
    for (int frame = 0; frame < 3; ++frame)
        loader->Update();
    EXPECT_EQ(Ending::ended.load(), 0);
    EXPECT_FALSE(lamp->IsDestroyed());
    EXPECT_EQ(lamp->Read(), 7);  // still whole for its holder
    EXPECT_EQ(loader->DeleteListCount(), 1u);
    lamp->Release();
    loader->Update();
    EXPECT_EQ(Ending::ended.load(), 1);
    EXPECT_EQ(loader->DeleteListCount(), 0u);
}

TEST_F(SceneDeletes, HoldersSeeTheDeleteMarkAtOnceAndLetGoSoTheObjectEndsInTheNextPass)
{
    auto* eye = static_cast<Camera*>(Plugins::CreateByTypeKey(FreedCamera::StaticTypeKey()));
    scene->SetCamera(eye);
    eye->Delete();
    EXPECT_TRUE(eye->IsDeleted());  // marked before the loader's pass
    scene->Update();                // the scene sees the mark and lets go of its camera
    EXPECT_EQ(scene->GetCamera(), nullptr);
    // The camera's load, queued when the scene took it, runs out first: a delete never runs beside it.
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return loader->IsLoaderIdle(); }));
    loader->Update();
    loader->Update();  // what the camera's own end deletes in turn ends in the pass after
    EXPECT_EQ(FreedCamera::freed.load(), 1);
    EXPECT_EQ(loader->DeleteListCount(), 0u);
}
