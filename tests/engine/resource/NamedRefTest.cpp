// Named references: entity references resolved in the current scene, resource references resolved
// in one manager; typed binding, letting go of deleted targets and finding the name again.
#include "ResourceTestSupport.h"

#include "engine/resource/Entity.h"
#include "engine/resource/EntityRef.h"
#include "engine/resource/HeldEntity.h"
#include "engine/resource/IXML.h"
#include "engine/resource/Resource.h"
#include "engine/resource/ResourceRef.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"

#include <gtest/gtest.h>

using namespace Tessaly;

namespace {

// Builds small entity and resource classes and checks how references to them bind, count and look
// up names. The fixture registers the classes, starts the file system and keeps a reference to
// what Make creates, so a test can still inspect an object after its deletion. Entity names
// resolve only once OpenScene has made a scene; resource names need a manager set on the
// reference. Most checks pair the object a reference returns with reference counts, which show
// whether a target was really let go.
class Crate : public Entity {
    TESSALY_CLASS(Crate)
};
// A subclass of Crate, used to show that a reference to the base class accepts it. Barrel below is
// an Entity but no Crate, so the same reference must refuse it.
class RedCrate : public Crate {
    TESSALY_CLASS(RedCrate)
};
class Barrel : public Entity {
    TESSALY_CLASS(Barrel)
};

class Sound : public Resource {
    TESSALY_CLASS(Sound)
};
// A second resource class in the same manager as Sound, so that a name can exist there and still
// be of the wrong class.
class Picture : public Resource {
    TESSALY_CLASS(Picture)
};

class TestManager : public ResourceManager {
    TESSALY_CLASS(TestManager)

public:
    int GetNodeKind() const override { return KIND_PLUGIN; }
    const char* GetResourceType() const override { return "Test"; }
    // Each manager registers both classes under itself. OtherManager inherits this, so it can hold
    // a Sound of its own that a lookup in TestManager must not find.
    void RegisterPlugins() override
    {
        RegisterPlugin<Sound>(this);
        RegisterPlugin<Picture>(this);
    }
};
class OtherManager : public TestManager {
    TESSALY_CLASS(OtherManager)
};

class NamedRefTest : public ResourceTest::FileSystemTest {
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        xml = RegisterPlugin<IXML>(root);
        scenes = RegisterPlugin<SceneManager>(root);
        PluginNode* sceneNode = RegisterPlugin<Scene>(root);
        // The entity classes are registered below the scene's node, not below the root.
        RegisterPlugin<Entity>(sceneNode);
        RegisterPlugin<Crate>(sceneNode);
        RegisterPlugin<RedCrate>(sceneNode);
        RegisterPlugin<Barrel>(sceneNode);
        sounds = RegisterPlugin<TestManager>(root);
        others = RegisterPlugin<OtherManager>(root);
        // The table is built after the registrations above and before the file system starts. A
        // class added to this fixture belongs above this call.
        TypeCompatibilityTable::Build();
        StartFileSystem();
    }
    void TearDown() override
    {
        // Held objects go first, while the scene manager is still running. An object that a scene
        // already deleted must not be deleted again, but the reference taken in Make is still
        // owed, so Release runs in both cases.
        for (PluginNode* object : held_) {
            if (!object->IsDeleted())
                object->Delete();
            object->Release();
        }
        scenes->Stop();
        scenes->Uninit();
        xml->Uninit();
        FileSystemTest::TearDown();
    }
    // Creates the current scene.
    Scene* OpenScene()
    {
        // This call makes the scene. A test that skips OpenScene has no current scene, and one
        // test relies on that.
        scenes->onAllPluginsInit();
        return scenes->GetCurrentScene();
    }
    // A new started object of the key, held by the test until the end.
    template <typename T>
    T* Make(const char* name)
    {
        // The cast is unchecked: it relies on the type key of T creating a T.
        T* object = static_cast<T*>(Plugins::CreateByTypeKey(T::StaticTypeKey()));
        object->SetName(EngineString(name));
        // This reference comes on top of the one from creation. After deletion it is the one left,
        // which is why tests expect a count of 1 then.
        object->AddRef();
        held_.push_back(object);
        return object;
    }
    template <typename T>
    T* MakeResource(ResourceManager* manager, const char* name)
    {
        T* resource = static_cast<T*>(Plugins::CreateByTypeKey(T::StaticTypeKey()));
        // Unlike Make, this takes no reference for the test. A test that looks at a resource after
        // its removal must call AddRef itself.
        manager->AddResource(resource, name);
        return resource;
    }

    IXML* xml = nullptr;
    SceneManager* scenes = nullptr;
    TestManager* sounds = nullptr;
    OtherManager* others = nullptr;

private:
    std::vector<PluginNode*> held_;
};

} // namespace

TEST_F(NamedRefTest, ADeletedEntityIsLetGoAndItsNameFoundAgain)
{
    Scene* scene = OpenScene();
    ASSERT_NE(scene, nullptr);
    Crate* first = Make<Crate>("Box");
    scene->AddObject(first);
    scene->Update();
    // Read after Update, so the scene's own references are already in the number and only the
    // change made by ref is measured.
    const int32_t before = first->GetRefCount();
    EntityRef<Crate> ref(first);
    EXPECT_EQ(first->GetRefCount(), before + 1);
    EXPECT_EQ(ref.GetName(), EngineString("Box"));

    // Removal is only asked for here; the object is deleted in the Update that follows.
    scene->RemoveObject(first);
    scene->Update();
    ASSERT_TRUE(first->IsDeleted());
    // Get finds its target deleted, releases it and searches for the kept name "Box". No other
    // object bears it yet, so the result is null, but the name stays for the next try.
    EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_EQ(ref.GetTarget(), nullptr);
    EXPECT_EQ(first->GetRefCount(), 1) << "only the test's own reference is left";

    Crate* second = Make<Crate>("Box");
    scene->AddObject(second);  // waiting additions are found too
    EXPECT_EQ(ref.Get(), second);
    EXPECT_TRUE(ref.Resolve());
}

TEST_F(NamedRefTest, OnlyObjectsOfTheClassAreBound)
{
    Scene* scene = OpenScene();
    RedCrate* red = Make<RedCrate>("Red");
    Barrel* barrel = Make<Barrel>("Keg");
    Sound* sound = MakeResource<Sound>(sounds, "Bang");
    scene->AddObject(red);
    scene->AddObject(barrel);

    EntityRef<Crate> crate(red);
    EXPECT_EQ(crate.Get(), red);
    EXPECT_EQ(crate.GetName(), EngineString("Red"));
    // An object of the wrong class is not merely ignored: the former target and its name are both
    // cleared, so the reference does not fall back to "Red".
    crate = barrel;
    EXPECT_EQ(crate.GetTarget(), nullptr);
    EXPECT_EQ(crate.GetName().Length(), 0);
    // The barrel is in the scene under this very name, so the lookup fails because of its class
    // and not because the name is missing.
    crate.SetName(EngineString("Keg"));
    EXPECT_FALSE(crate.Resolve()) << "a name of an object of another class";

    EntityRef<Entity> entity(red);
    entity = sound;
    EXPECT_EQ(entity.GetTarget(), nullptr);
    EXPECT_EQ(entity.GetName().Length(), 0);
    entity = nullptr;
    EXPECT_FALSE(entity.Resolve()) << "no name, no target: no lookup";
}

TEST_F(NamedRefTest, AStarNameBindsTheFirstObjectContainingTheRest)
{
    Scene* scene = OpenScene();
    Crate* crate = Make<Crate>("WoodenCrate_1");
    scene->AddObject(crate);
    scene->Update();
    EntityRef<Entity> ref;
    // The star is cut off and the rest is searched for inside the names: "Crate" occurs in
    // "WoodenCrate_1".
    ref.SetName(EngineString("*Crate"));
    EXPECT_EQ(ref.Get(), crate);
}

TEST_F(NamedRefTest, ALiveTargetStaysBoundWhateverHappensToNames)
{
    Scene* scene = OpenScene();
    Crate* crate = Make<Crate>("Box");
    scene->AddObject(crate);
    scene->Update();
    EntityRef<Crate> ref(crate);
    // From here the kept name "Box" fits only the twin added below. Get must still return the
    // renamed crate, since names are searched only when there is no live target.
    crate->SetName(EngineString("Renamed"));
    Crate* twin = Make<Crate>("Box");
    scene->AddObject(twin);
    scene->Update();
    EXPECT_EQ(ref.Get(), crate);
}

TEST_F(NamedRefTest, WithoutACurrentSceneNothingResolves)
{
    Crate* crate = Make<Crate>("Box");
    ASSERT_EQ(scenes->GetCurrentScene(), nullptr);
    EntityRef<Crate> ref(crate);
    EXPECT_EQ(ref.Get(), crate) << "a live target needs no scene";
    EntityRef<Crate> named;
    named.SetName(EngineString("Box"));
    EXPECT_FALSE(named.Resolve());
    EXPECT_EQ(named.Get(), nullptr);
}

TEST_F(NamedRefTest, ReferencesCountTheirOwnHold)
{
    Crate* crate = Make<Crate>("Box");
    const int32_t base = crate->GetRefCount();
    {
        EntityRef<Crate> ref(crate);
        // Each reference adds its own count: ref and copy give base + 2, and the assigned one
        // makes base + 3. Leaving the block has to give all three back.
        EntityRef<Crate> copy(ref);
        EXPECT_EQ(crate->GetRefCount(), base + 2);
        EntityRef<Crate> assigned;
        assigned = copy;
        EXPECT_EQ(crate->GetRefCount(), base + 3);
        EXPECT_EQ(assigned.GetName(), EngineString("Box"));
    }
    EXPECT_EQ(crate->GetRefCount(), base);
}

TEST_F(NamedRefTest, AssigningTheObjectHeldByTheLastReferenceKeepsIt)
{
    // Created directly and not through Make, whose extra reference would keep the object alive and
    // hide a mistake in the assignment.
    auto* crate = static_cast<Crate*>(Plugins::CreateByTypeKey("Crate"));
    crate->SetName(EngineString("Box"));
    EntityRef<Crate> ref(crate);
    crate->Delete();  // the creation reference goes: the reference is the last one
    ASSERT_EQ(crate->GetRefCount(), 1);
    // The new hold must be taken before the old one is dropped. The other way round the count
    // would go from 1 to 0 and the object would be destroyed during its own assignment.
    ref = crate;
    EXPECT_EQ(ref.GetTarget(), crate);
    EXPECT_EQ(crate->GetRefCount(), 1);
    EXPECT_EQ(ref.GetName(), EngineString("Box"));
}

TEST_F(NamedRefTest, AResourceReferenceFindsItsNameInItsManagerOnly)
{
    Sound* bang = MakeResource<Sound>(sounds, "Bang");
    MakeResource<Picture>(sounds, "Sky");
    MakeResource<Sound>(others, "Elsewhere");

    struct Row {
        const char* name;
        ResourceManager* manager;
        Sound* expected;
    };
    // "*an" finds "Bang" by part of its name. "Sky" is in the manager but is a Picture,
    // "Elsewhere" is a Sound in the other manager, and a null manager or an empty name finds
    // nothing.
    const Row rows[] = {{"Bang", sounds, bang}, {"*an", sounds, bang}, {"Sky", sounds, nullptr},
                        {"Elsewhere", sounds, nullptr}, {"Bang", nullptr, nullptr}, {"", sounds, nullptr}};
    for (const Row& row : rows) {
        // A new reference for each row keeps a target bound by one row from answering for the
        // next.
        ResourceRef<Sound> ref(EngineString(row.name), row.manager);
        EXPECT_EQ(ref.Get(), row.expected) << row.name;
        EXPECT_EQ(ref.Resolve(), row.expected != nullptr) << row.name;
    }
}

TEST_F(NamedRefTest, AResourceReferenceFindsAResourceCreatedAnewUnderItsName)
{
    Sound* first = MakeResource<Sound>(sounds, "Bang");
    ResourceRef<Sound> ref;
    ref.SetName(EngineString("Bang"));
    ref.SetManager(sounds);
    ASSERT_EQ(ref.Get(), first);
    first->AddRef();  // kept by the test to look at it after the manager lets go
    // The manager takes the resource off by serial number, and the deletion is complete only after
    // its Update.
    sounds->RemoveResource(first->GetSerial());
    sounds->Update();
    ASSERT_TRUE(first->IsDeleted());
    // This call also releases the deleted resource, which is why the count below is down to the
    // test's own reference.
    EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_EQ(first->GetRefCount(), 1) << "only the test's own reference is left";
    Sound* second = MakeResource<Sound>(sounds, "Bang");
    EXPECT_EQ(ref.Get(), second);
    first->Release();
}

// A held entity counts one reference while it lives; deleted, it is let go and the name it bears at
// that moment (read then, not copied when it was taken) finds the entity in the current scene.
TEST_F(NamedRefTest, AHeldEntityIsLetGoWhenDeletedAndTheNameItBearsThenFindsAnother)
{
    Scene* scene = OpenScene();
    Crate* first = Make<Crate>("Box");
    Crate* renamed = Make<Crate>("Moved");
    scene->AddObject(first);
    scene->AddObject(renamed);
    scene->Update();
    const int32_t before = first->GetRefCount();
    const int32_t renamedBefore = renamed->GetRefCount();
    {
        HeldEntity held(first);
        EXPECT_EQ(first->GetRefCount(), before + 1);
        EXPECT_EQ(held.Get(), first);
        // Renamed after the hold was taken but before the deletion. A name copied at construction
        // would still be "Box" and find nothing, whereas "Moved" finds the other crate.
        first->SetName(EngineString("Moved"));
        scene->RemoveObject(first);
        scene->Update();
        ASSERT_TRUE(first->IsDeleted());
        EXPECT_EQ(held.Get(), renamed);
        EXPECT_EQ(first->GetRefCount(), 1) << "only the test's own reference is left";
        // The hold has moved over: first lost the reference and renamed gained one, which the end
        // of the block gives back.
        EXPECT_EQ(renamed->GetRefCount(), renamedBefore + 1);
    }
    EXPECT_EQ(renamed->GetRefCount(), renamedBefore);

    Sound* sound = MakeResource<Sound>(sounds, "Bang");
    // A resource is no Entity, so nothing is held, and the result is the same null as for a null
    // pointer.
    HeldEntity notAnEntity(sound);
    EXPECT_EQ(notAnEntity.Get(), nullptr);
    HeldEntity nothing(nullptr);
    EXPECT_EQ(nothing.Get(), nullptr);
}
