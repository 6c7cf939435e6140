// Scenes from scripts through "gSceneManager": Create and CreateVolatile with their refusals, Find
// and Delete by name, part of a name and serial, the scene's objects and camera as members.
#include "ScriptTestSupport.h"

#include "engine/resource/Actor.h"
#include "engine/resource/Camera.h"
#include "engine/resource/Entity.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/plugins/Plugins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tessaly;
using namespace ScriptTest;

namespace {

// Scripts create, find and delete objects through gSceneManager, and the tests compare the answers
// with the main scene's own lists. Creation and deletion are requests that SceneFrame() completes
// by running the manager's Update. Most tests therefore run a script, check what is already
// visible, call SceneFrame() and check again. Leaving out that call makes an object look missing,
// or a deleted one look alive.
class SceneScriptTest : public ScriptFixture {
protected:
    void AddPlugins() override
    {
        RegisterPlugin<SceneManager>(root);
        PluginNode* sceneNode = RegisterPlugin<Scene>(root);
        RegisterPlugin<Entity>(sceneNode);
        RegisterPlugin<Actor>(sceneNode);
        RegisterPlugin<Camera>(sceneNode);
    }
    Scene* MainScene() { return SceneManager::Instance()->GetMainScene(); }
    void SceneFrame() { SceneManager::Instance()->Update(); }
    // Keeps the order of the list, so the comparisons below also fix the order in which objects
    // stand in the scene.
    std::vector<std::string> Names(const std::vector<Entity*>& objects)
    {
        std::vector<std::string> names;
        for (Entity* object : objects)
            names.push_back(object->GetName().c_str());
        return names;
    }
    std::string Text(const std::string& expression) { return Eval(expression).ToStdString(); }
};

} // namespace

TEST_F(SceneScriptTest, CreateMakesAnActorThatIsLiveAtTheNextUpdate)
{
    // With no type given, Create makes an Actor.
    Run("box = gSceneManager.Create('Box')");
    Entity* box = MainScene()->FindObject("Box");
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(box->GetTypeKey(), "Actor");
    EXPECT_FALSE(box->m_inScene);
    // Until the update, the object answers to its full name but not to a search by part of a name,
    // which starts with "*".
    EXPECT_EQ(MainScene()->FindObject("*Bo"), nullptr);
    SceneFrame();
    EXPECT_TRUE(box->m_inScene);
    EXPECT_EQ(MainScene()->FindObject("*Bo"), box);
    EXPECT_EQ(Text("box.Name"), "Box");
    EXPECT_EQ(Text("gSceneManager.Box.Name"), "Box");
}

TEST_F(SceneScriptTest, CreateRefusesUnknownTypesAndClassesThatAreNoEntitiesMakingNothing)
{
    // A null logged text means that only the returned 0 is checked. Creature is a known type, so
    // it is refused for not being an entity class and not as missing.
    const struct {
        const char* call;
        const char* logged;
    } cases[] = {
        {"gSceneManager.Create()", nullptr},
        {"gSceneManager.Create('B', 'Nope')", "Tessaly::SceneManager::Create_f(274)->ERROR: Type Nope not found"},
        {"gSceneManager.Create('B', 'SceneManager')",
         "Tessaly::SceneManager::Create_f(274)->ERROR: Type SceneManager is not an entity class"},
        {"gSceneManager.Create('B', 'Creature')",
         "Tessaly::SceneManager::Create_f(274)->ERROR: Type Creature is not an entity class"},
        {"gSceneManager.CreateVolatile('B', 'Nope')",
         "Tessaly::SceneManager::CreateVolatile_f(296)->ERROR: Type Nope not found"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Number(c.call), 0.0f) << c.call;
        if (c.logged) {
            // The function name is part of the searched text, so the two rows that ask for Nope
            // are counted apart and each finds one entry.
            EXPECT_EQ(Logged(c.logged), 1) << c.call;
        }
    }
    // An object wrongly queued by a refused call would join the scene in this update and show in
    // the lists.
    SceneFrame();
    EXPECT_TRUE(MainScene()->GetObjects().empty());
    EXPECT_TRUE(MainScene()->GetVolatileObjects().empty());
    // The row naming SceneManager as the type must not end up giving the running manager the name
    // "B".
    EXPECT_STRNE(SceneManager::Instance()->GetName().c_str(), "B");
}

TEST_F(SceneScriptTest, AVolatileActorIsNeitherFoundNorDeletedByName)
{
    Run("fx = gSceneManager.CreateVolatile('Fx', 'Actor')");
    SceneFrame();
    // Volatile objects stand in a list of their own, and the name given gets the prefix "ZTemp/".
    ASSERT_EQ(Names(MainScene()->GetVolatileObjects()), std::vector<std::string>{"ZTemp/Fx"});
    EXPECT_STREQ(MainScene()->GetVolatileObjects()[0]->GetTypeKey(), "Actor");
    EXPECT_TRUE(Eval("gSceneManager.Find('ZTemp/Fx')").GetObject() == nullptr);
    // Neither the full name nor the object returned by CreateVolatile removes it, as the list
    // after the next update shows.
    Run("gSceneManager.Delete('ZTemp/Fx'); gSceneManager.Delete(fx)");
    SceneFrame();
    EXPECT_EQ(Names(MainScene()->GetVolatileObjects()), std::vector<std::string>{"ZTemp/Fx"});
}

TEST_F(SceneScriptTest, FindAndMembersAnswerLiveObjectsAndDeleteRemovesAtTheNextUpdate)
{
    Run("gSceneManager.Create('Crate'); gSceneManager.Create('Crate'); gSceneManager.Create('Mover', 'Entity')");
    SceneFrame();
    // A name already taken gets a suffix, so the second Crate becomes Crate_0.
    EXPECT_EQ(Names(MainScene()->GetObjects()), (std::vector<std::string>{"Crate", "Crate_0", "Mover"}));
    EXPECT_EQ(Text("gSceneManager.Find('*ove').Name"), "Mover");
    EXPECT_EQ(Text("gSceneManager.Mover.Name"), "Mover");
    EXPECT_TRUE(Nil("gSceneManager.Nobody"));
    const uint32_t serial = MainScene()->FindObject("Crate_0")->GetSerial();
    EXPECT_EQ(Text("gSceneManager.Find(" + std::to_string(serial) + ").Name"), "Crate_0");
    // A fractional serial still finds its object: for a serial of 12 the script passes 11.6, which
    // cutting off the fraction would turn into 11.
    EXPECT_EQ(Text("gSceneManager.Find(" + std::to_string(serial) + " - 0.4).Name"), "Crate_0");
    Run("gSceneManager.Delete('Crate_0')");
    // Delete has been called, but the object stays listed until the update below.
    EXPECT_EQ(Names(MainScene()->GetObjects()), (std::vector<std::string>{"Crate", "Crate_0", "Mover"}));
    SceneFrame();
    EXPECT_EQ(Names(MainScene()->GetObjects()), (std::vector<std::string>{"Crate", "Mover"}));
}

TEST_F(SceneScriptTest, AMemberWithNoObjectBehindItReadsNil)
{
    Run("gSceneManager.Create('Box')");  // waiting to join until the next update
    // The last row is the guard a script would write: "and" stops at the nil Box, so Pos is never
    // read from nil.
    const struct {
        const char* expression;
        bool nil;
    } cases[] = {
        {"gSceneManager.Camera", true},
        {"gSceneManager.Box", true},
        {"gSceneManager.Nobody", true},
        {"gSceneManager.Box and gSceneManager.Box.Pos", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Nil(c.expression), c.nil) << c.expression;
    SceneFrame();
    EXPECT_FALSE(Nil("gSceneManager.Box"));
}

TEST_F(SceneScriptTest, TheCameraMemberReadsAndSetsTheScenesCamera)
{
    EXPECT_TRUE(Eval("gSceneManager.Camera").GetObject() == nullptr);
    Camera* first = GetPlugin<Camera>();
    Camera* second = GetPlugin<Camera>();
    first->SetName("First");
    second->SetName("Second");
    // Each camera is passed as the script's context, which makes it "this" in the assignment.
    Run("gSceneManager.Camera = this", first);
    EXPECT_EQ(MainScene()->GetCamera(), first);
    EXPECT_TRUE(first->m_sceneCamera);
    Run("gSceneManager.Camera = this", second);
    EXPECT_EQ(MainScene()->GetCamera(), second);
    // Setting a new camera also clears the flag on the one it replaces, so the two flags agree
    // with GetCamera().
    EXPECT_FALSE(first->m_sceneCamera);
    EXPECT_TRUE(second->m_sceneCamera);
    EXPECT_EQ(Text("gSceneManager.Camera.Name"), "Second");
    MainScene()->SetSceneName("level1.scene");
    // The scene's name comes back without its extension: "level1.scene" reads as "level1".
    EXPECT_EQ(Text("gSceneManager.GetName()"), "level1");
    first->Delete();
    second->Delete();
}
