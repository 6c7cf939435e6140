// The map actor in the program's tree: its attributes and defaults, the setters, entering and
// leaving the scene, the reset only in play, the damage flash, the health bar and the save.
#include "MapObjectsFixture.h"

#include "engine/model/MeshResource.h"
#include "engine/runtime/object/SValue.h"
#include "game/render/QuorlMaterialInstance.h"

using MapActorData = MapObjects;
using MapActorLife = MapObjects;

TEST_F(MapActorData, AttributesComeInOrderWithTheirGroupsAndDefaults)
{
    MapActor* actor = Make("plain");
    // The order matters wherever attributes are applied one after another. Restore, Destroyable
    // and InitialHealth can each overwrite Health, so they stand ahead of it and a Health value
    // given later survives. Template comes last, so its statements would override what was set
    // before them.
    EXPECT_EQ(DeclaredFrom(*actor, "Resources"),
              (std::vector<std::string>{"[Resources]", "Resource", "[Effects]", "TestBurn", "BurnPath",
                                        "BurnedMaterial", "[MapActor]", "Attach", "AttachResources",
                                        "[Destroyables]", "Restore", "Destroyable", "KeepBase", "Explodable",
                                        "ExplodeDelay", "ExplodeWeapon", "ToExplodeEffect", "RepelFactor",
                                        "InitialHealth", "Health", "ShowHealth", "DestroyablePhysicBody",
                                        "DestroyableMesh", "[General]", "Template"}));
    // Sixteen slots make 15 the last valid index, the one the slot test below uses.
    EXPECT_EQ(Scriptable::FindAttribute(actor, "Resource")->count, 16);
    EXPECT_EQ(Scriptable::FindAttribute(actor, "DestroyableMesh")->count, 4);
    const struct {
        const char* name;
        float value;
    } numbers[] = {{"ExplodeDelay", 2}, {"RepelFactor", 100}, {"InitialHealth", 100}, {"Health", 100}};
    for (const auto& c : numbers)
        EXPECT_EQ(Get(actor, c.name).ToFloat(), c.value) << c.name;
    const struct {
        const char* name;
        bool value;
    } flags[] = {{"TestBurn", false},   {"Attach", true},     {"AttachResources", false}, {"Restore", false},
                 {"Destroyable", false}, {"KeepBase", false}, {"Explodable", false},      {"ShowHealth", false}};
    for (const auto& c : flags)
        EXPECT_EQ(Get(actor, c.name).ToBool(), c.value) << c.name;
    EXPECT_EQ(actor->ExplodeCountdown, -1.0f);
    EXPECT_TRUE(actor->GetFlags() & NODE_GAME_ACTOR);
    EXPECT_STREQ(actor->GetTypeName(), "MapActor");
    // This actor never entered a scene, so the test has to delete it itself.
    actor->Delete();
}

TEST_F(MapActorData, SettersKeepButtonsOffAndHealthTogether)
{
    MapActor* actor = Enter("setters");
    // Written straight to the field, which bypasses the setter and leaves InitialHealth at 100 for
    // Restore to return to.
    actor->Health = 10.0f;
    Set(actor, "TestBurn", SValue(true));
    Set(actor, "Restore", SValue(true));
    // Both attributes act as buttons: setting one to true may trigger its action, but the stored
    // value stays false.
    EXPECT_FALSE(actor->TestBurn);
    EXPECT_FALSE(actor->RestoreButton);
    EXPECT_EQ(actor->Health, 100.0f);  // restored in play
    Set(actor, "InitialHealth", SValue(50.0f));
    EXPECT_EQ(actor->InitialHealth, 50.0f);
    EXPECT_EQ(actor->Health, 50.0f);
    actor->Health = 5.0f;
    // Switching Destroyable on also refills Health, from the 5 written above to the InitialHealth
    // of 50.
    Set(actor, "Destroyable", SValue(true));
    EXPECT_TRUE(actor->Destroyable);
    EXPECT_EQ(actor->Health, 50.0f);
    // The coupling runs one way only: InitialHealth pulls Health along, but Health leaves
    // InitialHealth alone.
    Set(actor, "Health", SValue(7.0f));
    EXPECT_EQ(actor->InitialHealth, 50.0f);
    SceneManager::Instance()->Remove(actor);
}

TEST_F(MapActorData, AResourceSlotRefusesAnObjectThatIsNoEntityResource)
{
    TestSupport::LogCapture log;
    MapActor* actor = Enter("shelf");
    MapActor* other = Enter("other");
    // The value is a valid Scriptable but no entity resource, so the slot stays empty and the
    // error names the actor that refused it.
    Set(actor, "Resource", SValue(static_cast<Scriptable*>(other)), 15);
    EXPECT_EQ(actor->Resource[15], nullptr);
    EXPECT_TRUE(log.Contains("MapActor::SetResourceCB(1177)->ERROR: Trying to set a non EntityResource to an Entity (shelf)"));
    log.Clear();
    // An empty value is the legal way to clear a slot and logs no error, even when the slot is
    // already empty.
    Set(actor, "Resource", SValue(), 3);
    EXPECT_FALSE(log.Has("ERROR"));
}

TEST_F(MapActorLife, EnteringRegistersActivatesAndHeals)
{
    const struct {
        uint32_t activation;
        uint32_t expected;
    } cases[] = {{Entity::ACTIVATION_VISIBILITY, Entity::ACTIVATION_MANUAL},
                 {Entity::ACTIVATION_MANUAL, Entity::ACTIVATION_MANUAL},
                 {Entity::ACTIVATION_ALWAYS, Entity::ACTIVATION_ALWAYS}};
    int32_t id = 700;
    for (const auto& c : cases) {
        MapActor* actor = Make("entering");
        // Each round takes an id of its own, 701 to 703, so a registration left by one round
        // cannot satisfy the next.
        actor->NetworkID = ++id;
        actor->SetActivationType(int32_t(c.activation));
        // Setting the field directly leaves Health at its default of 100, so the 40 read after the
        // frame can only come from entering the scene.
        actor->InitialHealth = 40.0f;
        actor->UnloadTime = 3.0f;
        MainScene().AddObject(actor);
        Frame(0.25);
        EXPECT_EQ(actor->ActivationType, c.expected) << c.activation;
        EXPECT_EQ(actor->UnloadTime, 0.0f);
        EXPECT_EQ(actor->Health, 40.0f);
        EXPECT_EQ(Map::GetGameActor(id), actor);
        // Registered under its id, a map actor is no character to the replication readers.
        EXPECT_EQ(Map::GetCharacter(id), nullptr);
        EXPECT_TRUE(actor->IsInPlay());
        SceneManager::Instance()->Remove(actor);
        // The id is checked for release only after a further frame has followed the removal.
        Frame(0.25);
        EXPECT_EQ(Map::GetGameActor(id), nullptr);
    }
}

TEST_F(MapActorLife, ResetActsOnlyInPlay)
{
    MapActor* actor = Enter("resetting", 711);
    actor->Health = 3.0f;
    actor->DamageFlash = 0.5f;
    actor->ExplodeCountdown = 1.0f;
    actor->ReloadScripts();  // the level's reload runs Reset
    EXPECT_EQ(actor->Health, 100.0f);
    EXPECT_EQ(actor->DamageFlash, 0.0f);
    EXPECT_EQ(actor->ExplodeCountdown, -1.0f);
    // AllBroken gets a reload of its own, which must clear it just as the first reload restored
    // the health, flash and countdown.
    actor->AllBroken = true;
    actor->ReloadScripts();
    EXPECT_FALSE(actor->AllBroken);

    // An actor of another scene than the current one is never in play.
    auto* preview = dynamic_cast<Scene*>(Plugins::CreateByTypeKey("Scene"));
    ASSERT_NE(preview, nullptr);
    preview->onAllPluginsInit();
    MapActor* shown = Make("shown");
    preview->AddObject(shown);
    // The new scene is not the one Frame is used for here, so the test updates it by hand to take
    // the actor in.
    preview->Update();
    EXPECT_TRUE(shown->m_inScene);
    // Being in a scene is not enough to be in play, so the direct Reset calls below must leave
    // both Health and AllBroken untouched.
    EXPECT_FALSE(shown->IsInPlay());
    shown->Health = 3.0f;
    shown->Reset();
    EXPECT_EQ(shown->Health, 3.0f);
    shown->AllBroken = true;
    shown->Reset();
    EXPECT_TRUE(shown->AllBroken);
    preview->Clear();
    preview->Update();
    preview->Delete();
}

TEST_F(MapActorLife, TheFlashDecaysAndBlendsIntoTheFirstMesh)
{
    MapActor* bare = Enter("bare");
    bare->DamageFlash = 1.0f;
    Frame(0.25);
    // Each of these frames multiplies the flash by 0.9. The second one tells this from a fixed
    // step: 1 becomes 0.9 and then 0.81, where subtracting 0.1 twice would give 0.8.
    EXPECT_NEAR(bare->DamageFlash, 0.9f, 1e-6f);
    Frame(0.25);
    EXPECT_NEAR(bare->DamageFlash, 0.81f, 1e-6f);

    // The flash needs no mesh to decay, as the bare actor showed; this one has a mesh in slot 0 to
    // display it on.
    MapActor* shown = Enter("shown");
    Run("gSceneManager['shown'].Resource[0] = gMeshResourceManager['props/crate']");
    auto* mesh = dynamic_cast<MeshResourceInstance*>(shown->Resource[0]);
    ASSERT_NE(mesh, nullptr);
    Frame(0.25);
    EXPECT_EQ(mesh->GetMaterialInstance(), nullptr);  // no flash, no material made
    shown->DamageFlash = 0.5f;
    Frame(0.25);
    auto* material = dynamic_cast<QuorlMaterialInstance*>(mesh->GetMaterialInstance());
    ASSERT_NE(material, nullptr);
    ASSERT_NE(material->GetBlendInstance(), nullptr);
    EXPECT_STREQ(material->GetBlendInstance()->GetMaster()->GetName().c_str(), "FX/DamageIndicator");
    // The material receives the value after this frame's decay, 0.5 * 0.9 = 0.45, and not the 0.5
    // that was set.
    EXPECT_NEAR(Scriptable::GetAttributeValue(material, "Factor", 0).ToFloat(), 0.45f, 1e-6f);
}

TEST_F(MapActorLife, TheHealthBarLivesWhileShownAndAlive)
{
    MapActor* actor = Enter("barred");
    actor->SetPosition({2.0f, 1.0f, -3.0f});
    // The box is deeper than it is wide so that the test can tell which side sets the bar's width.
    // The larger one does: 64 * 2.25 = 144, where the x side would give 96.
    actor->BoundingBox[0] = {-1.0f, 0.0f, -0.25f};
    actor->BoundingBox[1] = {0.5f, 2.0f, 2.0f};  // 1.5 wide in x, 2.25 deep in z
    actor->ShowHealth = true;
    Frame(0.25);
    GUIGameActorHealth* bar = actor->GetHealthBar();
    ASSERT_NE(bar, nullptr);
    RendererTalvex* renderer = RendererTalvex::Instance();
    ASSERT_NE(renderer, nullptr);
    ASSERT_FALSE(renderer->GetWorldGUIs().empty());
    // Taken by value, since the renderer's list changes as bars come and go. The bar made last is
    // expected at the end of the list, which the key check confirms.
    const RendererTalvex::WorldGUI shownBar = renderer->GetWorldGUIs().back();
    EXPECT_EQ(shownBar.key, bar);
    EXPECT_EQ(bar->m_owner, actor);
    EXPECT_FLOAT_EQ(bar->m_width, 64.0f * 2.25f);
    EXPECT_FLOAT_EQ(bar->GetWorldGUISize().x, 64.0f * 2.25f);
    EXPECT_EQ(bar->m_text, "");
    EXPECT_FLOAT_EQ(shownBar.position.x, 2.0f);
    // Height is the actor's y of 1, plus the box top of 2, plus a gap of 1.5, so 4.5 in all; x and
    // z are the actor's own.
    EXPECT_FLOAT_EQ(shownBar.position.y, 1.0f + 2.0f + 1.5f);
    EXPECT_FLOAT_EQ(shownBar.position.z, -3.0f);

    actor->ShowHealth = false;
    Frame(0.25);
    EXPECT_EQ(actor->GetHealthBar(), nullptr);
    actor->ShowHealth = true;
    actor->Health = 0.0f;
    Frame(0.25);
    EXPECT_FALSE(actor->ShowHealth);  // off for good at no health
    EXPECT_EQ(actor->GetHealthBar(), nullptr);

    // Both fields must be set again: running out of health cleared ShowHealth itself, so health
    // alone would not bring the bar back.
    actor->Health = 1.0f;
    actor->ShowHealth = true;
    Frame(0.25);
    ASSERT_NE(actor->GetHealthBar(), nullptr);
    // Compared as a difference, so other GUIs in the renderer's list do not matter. Removing the
    // actor must take its bar along, or the renderer would keep an entry for an owner that has
    // left.
    const std::size_t shown = renderer->GetWorldGUIs().size();
    SceneManager::Instance()->Remove(actor);
    Frame(0.25);
    EXPECT_EQ(renderer->GetWorldGUIs().size(), shown - 1);
}

TEST_F(MapActorLife, ADestroyableActorIsAlwaysActiveAndAManualOneFollowsVisible)
{
    MapActor* actor = Enter("switching");
    // The rest depends on the type being Manual, under which Active follows visibility at the next
    // frame.
    ASSERT_EQ(actor->ActivationType, uint32_t(Entity::ACTIVATION_MANUAL));
    actor->SetVisible(false);
    Frame(0.25);
    EXPECT_FALSE(actor->Active);
    actor->SetVisible(true);
    Frame(0.25);
    EXPECT_TRUE(actor->Active);
    // Set on the field, not through the attribute, so the change to Always has to come from the
    // frame that follows.
    actor->Destroyable = true;
    Frame(0.25);
    EXPECT_EQ(actor->ActivationType, uint32_t(Entity::ACTIVATION_ALWAYS));
    // Already Always, but switched off: the next frame switches it on again.
    actor->SetActive(false);
    Frame(0.25);
    EXPECT_TRUE(actor->Active);
}

TEST_F(MapActorLife, ASceneSaveKeepsEveryActorAtFullHealth)
{
    MapActor* actor = Enter("saved");
    actor->InitialHealth = 80.0f;
    actor->Health = 12.0f;
    const std::string saved = SaveMainScene("mapactor_save.scene");
    // Saving refills the live actor as well, not just the written text: Health goes from 12 to 80
    // in memory.
    EXPECT_EQ(actor->Health, 80.0f);
    EXPECT_NE(saved.find("<MapActor>"), std::string::npos) << saved;
    // InitialHealth is 80 too, so the search includes the opening quote before Health, which keeps
    // that entry from matching. The value is left open at the end so that any decimals after 80
    // are accepted.
    EXPECT_NE(saved.find("Name=\"Health\" Val=\"80"), std::string::npos) << saved;
}
