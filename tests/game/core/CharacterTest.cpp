// The character in a small scene tree with the game session: its attributes and defaults, the
// creature-type tables and the team tests, the save test, entering and leaving the scene with
// every registration, the death's clean-up, and the attached entities.
#include "SceneTestSupport.h"

#include "engine/runtime/Plugins.h"
#include "game/ai/AIManager.h"
#include "game/core/Character.h"
#include "game/core/Game.h"
#include "game/render/EffectEntity.h"
#include "game/world/Map.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tessaly;

namespace {

// Runs characters inside a small live scene on top of the shared scene fixture, so the game, scene
// and manager are the same objects for all checks of one test. A test makes a character, sets its
// fields, adds it to the scene and calls the manager's update; only then does it read the results
// back from the character or from the registries of Game, Map and AIManager. Fields that entering
// the scene reads must therefore be set before the object is added. The three aliases below share
// this one class and only give the tests separate suite names.
class CharacterFixture : public SceneTest::SceneFixture {
protected:
    // The entity types go under the scene's node, while the game and the two template types go
    // under the root. The game's pointer is kept here because the tests change its flags and read
    // its lists.
    void RegisterMore(PluginNode* sceneNode) override
    {
        game = RegisterPlugin<Game>(root);
        RegisterPlugin<Character>(sceneNode);
        RegisterPlugin<EffectEntity>(sceneNode);
        RegisterPlugin<EffectEntityTemplate>(root);
        RegisterPlugin<EffectEntityTemplateInstance>(root);
    }
    void SetUp() override
    {
        // The base set-up has to come first, because the next line already uses the scene.
        SceneTest::SceneFixture::SetUp();
        scene->SetCamera(Make<Camera>("Eye"));  // the scene updates its objects only with a camera
    }
    void TearDown() override
    {
        // The manager is stopped, then uninitialised, while the base fixture has not yet torn
        // anything down.
        manager->Stop();
        manager->Uninit();
        SceneTest::SceneFixture::TearDown();
    }
    // A character added to the scene and taken in by one scene update.
    Character* Enter(const char* name, int32_t networkId, int32_t creatureType = 5)
    {
        Character* character = Make<Character>(name);
        // Both values are set before the character is added, because entering registers it by
        // them: the network id is the key Map::GetGameActor finds it under, and the creature type
        // decides whether it joins the active enemies (5 does, 96 does not).
        character->NetworkID = networkId;
        character->CreatureType = creatureType;
        scene->AddObject(character);
        manager->Update();
        return character;
    }
    // An effect of `effectTemplate` in the scene.
    EffectEntity* Effect(PluginNode* effectTemplate)
    {
        EffectEntity* effect = EffectEntity::Spawn(effectTemplate, "/test");
        manager->Update();
        return effect;
    }
    EffectEntityTemplate* Template(const char* name)
    {
        return Make<EffectEntityTemplate>(name);
    }
    static bool Listed(const std::vector<Character*>& list, const Character* character)
    {
        // Exactly one entry counts, so a character registered twice fails an EXPECT_TRUE just as a
        // missing one does.
        return std::count(list.begin(), list.end(), character) == 1;
    }

    Game* game = nullptr;
};

using CharacterData = CharacterFixture;
using CharacterLife = CharacterFixture;
using CharacterAttachments = CharacterFixture;

// Compares each axis within 1e-4, since the positions come out of float matrix products. The
// checks are not fatal, so one failure still reports the other axes.
void ExpectNear(const Vector3& actual, const Vector3& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

} // namespace

// The character never enters the scene, so what is read is its state straight after construction.
// Most values are read by attribute name, which tests the binding of the name to the field along
// with the default.
TEST_F(CharacterData, ANewCharacterHasTheDefaults)
{
    Character* character = Make<Character>("fresh");
    struct Case {
        const char* name;
        float value;
    } floats[] = {{"Health", 100}, {"BodyHeat", 100}, {"Speed", 4},       {"TurnRate", 180},
                  {"Weight", 1},   {"ShootRange", 15}, {"MeleeRange", 2}, {"MeleeDamage", 10},
                  {"AwarenessRadius", 50}, {"PFTargetOffset", 1}};
    for (const Case& c : floats)
        EXPECT_EQ(Scriptable::GetAttributeValue(character, c.name, 0).ToFloat(), c.value) << c.name;
    EXPECT_EQ(character->CreatureType, 5);
    EXPECT_EQ(Scriptable::GetAttributeValue(character, "CharSize", 0).ToVector2().x, 0.5f);
    EXPECT_EQ(character->CharSize.y, 1.8f);
    EXPECT_STREQ(character->WeaponBone.c_str(), "grip_r");
    for (int i = 0; i < Character::kDamageTypes; ++i)
        EXPECT_EQ(Scriptable::GetAttributeValue(character, "DamageTypeFactors", i).ToFloat(), 1.0f) << i;
    EXPECT_TRUE(character->Saveable);
    // The forward vector is flat: its x is world x and its y is world z, so (0, 1) faces along +Z,
    // matching a rotation with no yaw.
    EXPECT_EQ(character->m_forward.x, 0.0f);
    EXPECT_EQ(character->m_forward.y, 1.0f);
    EXPECT_EQ(character->m_modelOffset.y, 1.0f);
    EXPECT_EQ(character->m_navCellIndex, -1);
    for (const Character::Channel& channel : character->m_channels)
        EXPECT_EQ(channel.animation, -1);
    // The groups come in the declared order, as editor headers.
    const AttributeDescriptor* group = Scriptable::FindAttribute(character, "Ranged Weapons and melee stuff");
    // Fatal on purpose, because the next line dereferences the descriptor.
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->type, TYPE_GROUP);
}

TEST_F(CharacterData, EnumAttributesTakeTheirNames)
{
    Character* character = Make<Character>("named");
    struct Case {
        const char* attribute;
        const char* name;
        int32_t value;
    } cases[] = {{"CreatureType", "Hostage_Minita", 4},     {"CreatureType", "Player_Santa_Clause", 104},
                 {"CreatureType", "Boss_Fred", 35},         {"AIType", "Scripted", 18},
                 {"AIType", "Melee - Walking", 2},          {"MeleeDamageType", "Radioactive", 6}};
    for (const Case& c : cases) {
        // The value goes in as text and is read back as an integer, so the attribute's name table
        // does the conversion. Names match whole, with spaces and dashes, and the numbers are not
        // consecutive: "Boss_Fred" gives 35, "Player_Santa_Clause" 104. One character serves all
        // cases, each set overwriting the one before.
        Scriptable::SetAttributeValue(SValue(c.name), character, c.attribute, 0);
        EXPECT_EQ(Scriptable::GetAttributeValue(character, c.attribute, 0).ToInt(), c.value) << c.name;
    }
}

TEST_F(CharacterData, HostilityOfCreatureTypes)
{
    // The pairs 4/96 and 5/96 are tried in both orders, since the answer must not depend on which
    // side asks. Type 4 is hostile to neither 5 nor 96, and 104 and 105 are hostile to each other
    // although 96 and 97 are not.
    struct Case {
        int32_t a, b;
        bool hostile;
    } cases[] = {{4, 96, false}, {96, 4, false}, {5, 96, true}, {96, 5, true},
                 {5, 6, false}, {96, 97, false}, {104, 105, true}, {4, 5, false}};
    for (const Case& c : cases)
        EXPECT_EQ(Character::AreCreatureTypesHostile(c.a, c.b), c.hostile) << c.a << " " << c.b;
}

TEST_F(CharacterData, TargetsAllowedByFireConfiguration)
{
    Character* source = Make<Character>("source");
    Character* mate = Make<Character>("mate");
    Character* enemy = Make<Character>("enemy");
    Character* player = Make<Character>("player");
    // Source and enemy share creature type 5, so the team number alone makes them opponents here.
    enemy->TeamID = 1;
    player->CreatureType = 96;
    // With a source, mode 0 accepts the enemy and refuses the teammate, mode 2 does the reverse,
    // mode 1 accepts the teammate and mode 3 refuses the enemy. A null source is valid: mode 0
    // then accepts the type 96 player and refuses the type 5 enemy, while mode 2 accepts that
    // enemy.
    struct Case {
        const Character* source;
        int32_t mode;
        const Character* target;
        bool allowed;
    } cases[] = {{source, 1, mate, true},     {source, 0, mate, false},   {source, 0, enemy, true},
                 {source, 2, enemy, false},   {source, 2, mate, true},    {source, 3, enemy, false},
                 {nullptr, 0, player, true},  {nullptr, 0, enemy, false}, {nullptr, 2, enemy, true}};
    for (const Case& c : cases)
        EXPECT_EQ(Character::IsTargetAllowed(c.source, c.mode, c.target), c.allowed)
            << (c.source ? "source " : "none ") << c.mode << " " << c.target->GetName().c_str();
}

TEST_F(CharacterData, TheSaveTest)
{
    GameActor spawner;
    // The cases fit one rule: SaveCharacters saves a character whatever else is set, as in the
    // last row; without it, a character is saved only if it is Saveable and has no spawner.
    struct Case {
        bool saveCharacters;
        bool fromSpawner;
        bool saveable;
        bool saved;
    } cases[] = {{false, false, true, true}, {false, false, false, false}, {false, true, true, false},
                 {true, true, false, true}};
    for (const Case& c : cases) {
        Character* character = Make<Character>("saved");
        game->SaveCharacters = c.saveCharacters;
        character->m_spawner = c.fromSpawner ? &spawner : nullptr;
        character->Saveable = c.saveable;
        EXPECT_EQ(character->IsSaveable(), c.saved) << c.saveCharacters << c.fromSpawner << c.saveable;
        // The spawner is a local of this test, so the pointer is cleared before the character can
        // outlive it.
        character->m_spawner = nullptr;
    }
    game->SaveCharacters = false;
}

TEST_F(CharacterLife, EnteringRegistersEverywhereAndLeavingUndoesIt)
{
    Character* walker = Enter("walker", 40);
    Character* player = Enter("player", 41, 96);
    EXPECT_EQ(walker->ActivationType, uint32_t(Entity::ACTIVATION_ALWAYS));
    EXPECT_EQ(walker->UnloadTime, 0.0f);
    EXPECT_EQ(walker->BoundingBoxType, uint32_t(Entity::BOX_MANUAL));
    EXPECT_EQ(Map::GetGameActor(40), walker);
    EXPECT_TRUE(Listed(game->GetCharacters(), walker));
    EXPECT_TRUE(Listed(game->GetActiveEnemies(), walker));
    EXPECT_TRUE(Listed(game->GetCharacters(), player));
    // The player is in the list of all characters but not among the enemies, whereas the walker is
    // in both.
    EXPECT_FALSE(Listed(game->GetActiveEnemies(), player));
    ASSERT_NE(walker->m_aiController, nullptr);
    EXPECT_EQ(AIManager::GetController(walker), walker->m_aiController);
    EXPECT_EQ(walker->m_aiController->setupCount, 0);  // AIType "None" is the controller's own

    // A second registration warns and keeps one entry.
    EXPECT_FALSE(game->RegisterCharacter(walker));
    EXPECT_EQ(log.CountContaining("Instance already registered from active enemies set. Skipping."), 1);
    EXPECT_TRUE(Listed(game->GetCharacters(), walker));

    scene->RemoveObject(walker);
    // Removal is only requested by the call above and is carried out in this update. The walker is
    // still read afterwards, so leaving the scene must not free it.
    manager->Update();
    EXPECT_EQ(Map::GetGameActor(40), nullptr);
    EXPECT_FALSE(Listed(game->GetCharacters(), walker));
    EXPECT_FALSE(Listed(game->GetActiveEnemies(), walker));
    EXPECT_FALSE(AIManager::IsRegistered(walker));
    EXPECT_EQ(walker->m_aiController, nullptr);
    // Unregistering a character that is already out is refused with a warning and returns false,
    // mirroring the second registration above.
    EXPECT_FALSE(game->UnregisterCharacter(walker));
    EXPECT_EQ(log.CountContaining("Unregistered instance in active enemies set. Skipping removal."), 1);
    scene->RemoveObject(player);
    manager->Update();
}

TEST_F(CharacterLife, CreatureValuesSetUpTheAIAndTakeHealthAndHeat)
{
    Character* character = Make<Character>("ranged");
    // An AI type other than "None" makes entering set up the controller once, so the count below
    // is 1 where the walker's stays 0.
    character->AIType = 7;
    character->Health = 250.0f;
    character->BodyHeat = 80.0f;
    character->Pos = {3.0f, 0.0f, -2.0f};
    Quaternion::FromEuler(90.0f, 0.0f, 0.0f, character->Rot);
    scene->AddObject(character);
    manager->Update();
    ASSERT_NE(character->m_aiController, nullptr);
    EXPECT_EQ(character->m_aiController->setupCount, 1);
    EXPECT_EQ(character->m_aiController->type, 7);
    EXPECT_EQ(character->m_aiController->creatureType, 5);
    // The health and heat the character enters with become its maximum and its base, replacing the
    // default of 100: 250 and 80 here.
    EXPECT_EQ(character->m_maxHealth, 250.0f);
    EXPECT_EQ(character->m_baseBodyHeat, 80.0f);
    EXPECT_EQ(character->m_spawnPoint.x, 3.0f);
    // The spawn point is flat like the forward vector, so its y takes the world z: (3, 0, -2)
    // becomes (3, -2).
    EXPECT_EQ(character->m_spawnPoint.y, -2.0f);
    // A yaw of 90 degrees turns the forward vector from (0, 1) to (1, 0); the tolerance absorbs
    // the rounding of the trigonometry.
    EXPECT_NEAR(character->m_forward.x, 1.0f, 1e-5f);
    EXPECT_NEAR(character->m_forward.y, 0.0f, 1e-5f);
    scene->RemoveObject(character);
    manager->Update();
}

TEST_F(CharacterLife, DyingRemovesTheChildrenAndTheCharacter)
{
    Character* character = Enter("dying", 7);
    for (int i = 0; i < Character::kChildren; ++i) {
        auto* child = Make<Entity>("child");
        scene->AddObject(child);
        // The slots are filled directly, so the reference each one holds is taken by hand.
        child->AddRef();
        character->m_children[i] = {child, EngineString("child")};
    }
    manager->Update();
    // Proves the children really were in the scene; otherwise the null result after the death
    // would show nothing.
    ASSERT_NE(scene->FindObject("child"), nullptr);
    character->OnDie();
    // The controller goes during OnDie itself, while the scene objects disappear only with the
    // next update.
    EXPECT_EQ(character->m_aiController, nullptr);
    manager->Update();
    // All the children share one name, so finding none by it means that every one has left.
    EXPECT_EQ(scene->FindObject("child"), nullptr);
    EXPECT_EQ(scene->FindObject("dying"), nullptr);
    EXPECT_EQ(Map::GetGameActor(7), nullptr);
    for (const Character::Child& child : character->m_children)
        EXPECT_EQ(child.entity, nullptr);
}

TEST_F(CharacterAttachments, AnEntityWithoutABoneFollowsTheCharacterAfterEveryUpdate)
{
    Character* character = Enter("carrier", 0);
    Entity* lamp = Make<Entity>("lamp");
    // An empty bone name with mustHaveBone false is accepted and recorded as bone -1, which means
    // following the character itself.
    ASSERT_TRUE(character->AttachToBone({0, 2, 0}, lamp, character, "", {0, 0, 0, 0}, false));
    const std::vector<Character::Attachment> records = character->GetAttachments();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].bone, -1);
    EXPECT_EQ(records[0].rotation.w, 1.0f);  // four zeros: the identity
    struct Step {
        Vector3 position;
        float yaw;
    } steps[] = {{{5, 1, 5}, 0}, {{-3, 0, 8}, 90}, {{0, 0, 0}, 180}};
    for (const Step& step : steps) {
        character->SetPosition(step.position);
        Quaternion rotation;
        Quaternion::FromEuler(step.yaw, 0, 0, rotation);
        character->SetRotation(rotation);
        manager->Update();
        Vector3 expected;
        // The matrix is read after the update, so that it and the lamp's pose belong to the same
        // frame.
        Matrix4::TransformPoint(character->m_worldMatrix, {0, 2, 0}, expected);
        ExpectNear(lamp->Pos, expected, "position");
        // A quaternion and its negative are the same rotation, so the absolute dot product is
        // compared with 1 instead of comparing components. This matters at 180 degrees, where
        // either sign may come out.
        EXPECT_NEAR(std::abs(lamp->Rot.x * rotation.x + lamp->Rot.y * rotation.y + lamp->Rot.z * rotation.z +
                             lamp->Rot.w * rotation.w),
                    1.0f, 1e-5f);
    }
}

TEST_F(CharacterAttachments, ARefusedBoneGivesTheReferenceBack)
{
    Character* character = Enter("boneless", 0);
    Entity* lamp = Make<Entity>("lamp");
    const int32_t references = lamp->GetRefCount();
    // The character has no model, so no bone "head" can be found, and mustHaveBone turns that into
    // a refusal. The reference count must end where it began and no record may remain.
    EXPECT_FALSE(character->AttachToBone({0, 0, 0}, lamp, character, "head", Quaternion::Identity, true));
    EXPECT_EQ(lamp->GetRefCount(), references);
    EXPECT_TRUE(character->GetAttachments().empty());
    // A null entity is refused even when no bone is required.
    EXPECT_FALSE(character->AttachToBone({0, 0, 0}, nullptr, character, "", Quaternion::Identity, false));
    // Without mustHaveBone and without a model it follows the character.
    EXPECT_TRUE(character->AttachToBone({0, 0, 0}, lamp, character, "head", Quaternion::Identity, false));
    EXPECT_EQ(character->GetAttachments().at(0).bone, -1);
    // An accepted attachment holds exactly one reference to its entity.
    EXPECT_EQ(lamp->GetRefCount(), references + 1);
}

TEST_F(CharacterAttachments, ADeletedEntitysRecordGoesAtTheNextUpdate)
{
    Character* character = Enter("carrier", 0);
    auto* lamp = Make<Entity>("lamp");
    scene->AddObject(lamp);
    manager->Update();
    ASSERT_TRUE(character->AttachToBone({0, 0, 0}, lamp, character, "", Quaternion::Identity, false));
    scene->RemoveObject(lamp);
    manager->Update();  // removal takes effect after the character's pass
    manager->Update();
    EXPECT_TRUE(character->GetAttachments().empty());
}

TEST_F(CharacterAttachments, KillFXStopsOnlyTheFirstEffectOfItsTemplateNotAlreadyStopping)
{
    Character* character = Enter("burning", 0);
    EffectEntityTemplate* fire = Template("FX/Fire");
    EffectEntityTemplate* smoke = Template("FX/Smoke");
    // Smoke comes first so that the template, not the position in the list, has to select the
    // effect. The effects are attached in this order, which is also the order KillFX searches.
    EffectEntity* effects[] = {Effect(smoke), Effect(fire), Effect(fire)};
    for (EffectEntity* effect : effects)
        ASSERT_TRUE(character->AttachToBone({0, 0, 0}, effect, character, "", Quaternion::Identity, false));
    EXPECT_TRUE(character->HasFX(fire));
    EXPECT_FALSE(character->HasFX(Template("FX/Ice")));

    EXPECT_TRUE(character->KillFX(fire, 0.5f));
    EXPECT_FALSE(effects[0]->IsStopping());
    EXPECT_TRUE(effects[1]->IsStopping());
    EXPECT_FALSE(effects[2]->IsStopping());
    // The first fire is already stopping, so the same call now moves on to the second. A third
    // call finds no fire left to stop and returns false, and the smoke keeps running throughout.
    EXPECT_TRUE(character->KillFX(fire, 0.5f));
    EXPECT_TRUE(effects[2]->IsStopping());
    EXPECT_FALSE(character->KillFX(fire, 0.5f));
    EXPECT_FALSE(effects[0]->IsStopping());
}

TEST_F(CharacterAttachments, LeavingTheSceneStopsTheEffectsWithinASecondAndReleasesThem)
{
    Character* character = Enter("leaving", 0);
    EffectEntity* effect = Effect(Template("FX/Long"));
    effect->Advance(0.0f);
    // Counted before attaching, so that equality after the character leaves shows the attachment's
    // own reference was given back.
    const int32_t references = effect->GetRefCount();
    ASSERT_TRUE(character->AttachToBone({0, 0, 0}, effect, character, "", Quaternion::Identity, false));
    scene->RemoveObject(character);
    manager->Update();
    EXPECT_TRUE(character->GetAttachments().empty());
    EXPECT_EQ(effect->GetRefCount(), references);
    EXPECT_TRUE(effect->IsStopping());
    // An attached effect does not end abruptly with its character: it is set stopping, with its
    // total lifetime cut to one second at most.
    EXPECT_LE(effect->TotalLifeTime, 1.0f);
}
