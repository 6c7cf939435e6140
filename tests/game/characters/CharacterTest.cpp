// The character in a small scene tree with the game session: its attributes and defaults, the
// creature-type tables and the team tests, the save test, entering and leaving the scene with
// every registration, the death's clean-up, and the attached entities.
#include "SceneTestSupport.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/RecordingSkinModel.h"
#include "tests/game/render/WithGameRenderer.h"
#include "engine/model/MeshResource.h"
#include "engine/model/SkinModel.h"
#include "engine/render/Material.h"
#include "engine/runtime/math/MathScalar.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/actions/ActionsManager.h"
#include "game/actions/ActionWords.h"
#include "game/ai/AIController.h"
#include "game/ai/AIManager.h"
#include "game/characters/Character.h"
#include "game/mapobjects/CreatureSpawner.h"
#include "game/mapobjects/VolatileMapObject.h"
#include "game/players/Inventory.h"
#include "game/players/Player.h"
#include "game/render/BloodParticle.h"
#include "game/render/EffectEntity.h"
#include "game/render/EffectEntityTemplate.h"
#include "game/render/QuorlMaterial.h"
#include "game/render/QuorlMaterialInstance.h"
#include "game/render/RendererTalvex.h"
#include "game/screens/GUIGameActorHealth.h"
#include "game/session/Game.h"
#include "game/world/GroundMesh.h"
#include "game/world/Map.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Tessaly;

namespace {

// The fixture runs the real actions and AI managers besides the scene, because entering, ticking
// and dying reach into all of them. Each test creates its characters by Make and brings them into
// play through the scene.
class CharacterFixture : public SceneTest::SceneFixture {
protected:
    void RegisterMore(PluginNode* sceneNode) override
    {
        game = RegisterPlugin<Game>(root);
        RegisterPlugin<Inventory>(root);
        RegisterPlugin<Character>(sceneNode);
        RegisterPlugin<Player>(sceneNode);
        RegisterPlugin<EffectEntity>(sceneNode);
        RegisterPlugin<VolatileMapObject>(sceneNode);
        RegisterPlugin<BloodParticle>(sceneNode);
        RegisterPlugin<GroundMesh>(sceneNode);
        RegisterPlugin<Tessaly::Material>(root);
        RegisterPlugin<MaterialInstance>(root);
        RegisterPlugin<EffectEntityTemplate>(root);
        RegisterPlugin<EffectEntityTemplateInstance>(root);
        actions = RegisterPlugin<Actions::ActionsManager>(root);
        RegisterPlugin<TestSupport::RecordingSkinModel>(root);
        RegisterPlugin<SkinModel>(root);
        RegisterPlugin<MeshResource>(root);
        RegisterPlugin<MeshResourceInstance>(root);
        RegisterPlugin<QuorlMaterial>(root);
        ai = RegisterPlugin<AIManager>(root);
    }
    void SetUp() override
    {
        SceneTest::SceneFixture::SetUp();
        scene->SetCamera(Make<Camera>("Eye"));  // the scene updates its objects only with a camera
        actions->Start();  // the run adaptors of the action ids
        ai->Start();
    }
    void TearDown() override
    {
        // The managers are shut down first, while the scene still stands; the base takes down the
        // rest last.
        actions->Uninit();
        ai->Uninit();
        manager->Stop();
        manager->Uninit();
        SceneTest::SceneFixture::TearDown();
    }
    // A character added to the scene and taken in by one scene update.
    template <typename T = Character>
    T* Enter(const char* name, int32_t networkId, int32_t creatureType = 5)
    {
        T* character = Make<T>(name);
        // The network id and creature type must be set before the character is added, since its
        // registration uses them: the id is the key that Map::GetGameActor finds it by, and the
        // type decides whether it counts among the active enemies.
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
        // One update takes the new effect into the scene, so that a test can attach or stop it at
        // once.
        manager->Update();
        return effect;
    }
    EffectEntityTemplate* Template(const char* name)
    {
        return Make<EffectEntityTemplate>(name);
    }
    // A recording skinned model bound to the slot of that attribute (as the tests set models).
    static TestSupport::RecordingSkinModel* BindModel(Character& character, PluginNode*& slot, const char* attribute)
    {
        auto* model = GetPlugin<TestSupport::RecordingSkinModel>();
        character.SetResource(&slot, model, Scriptable::FindAttribute(&character, attribute), 0);
        // The slot keeps its own hold on the model, so the reference from GetPlugin is given back
        // here. The result is read from the slot, as what it holds need not be the object passed
        // in; it is null if that is not a recording model.
        model->Release();
        return dynamic_cast<TestSupport::RecordingSkinModel*>(slot);
    }
    static bool Listed(const std::vector<Character*>& list, const Character* character)
    {
        // Exactly once: a character listed twice gives false, just as a missing one does, so a
        // double registration fails a test that expects it listed.
        return std::count(list.begin(), list.end(), character) == 1;
    }

    Game* game = nullptr;
    Actions::ActionsManager* actions = nullptr;
    AIManager* ai = nullptr;
};

using CharacterData = CharacterFixture;
using CharacterLife = CharacterFixture;
using CharacterAttachments = CharacterFixture;

void ExpectNear(const Vector3& actual, const Vector3& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

// The heading in degrees [0, 360) that the rotation gives its forward (+z) axis.
float HeadingOf(const Quaternion& q)
{
    // These are the x and z that the rotation gives to (0, 0, 1). For a half turn about y (y = 1,
    // w = 0) they are 0 and -1, and atan2 gives 180 degrees.
    const float degrees =
        std::atan2(2.0f * (q.x * q.z + q.w * q.y), 1.0f - 2.0f * (q.x * q.x + q.y * q.y)) * Math::kRadToDeg;
    // atan2 gives -180 to 180, so a heading of -90 becomes 270. The small tolerance keeps a zero
    // heading that rounding made slightly negative from jumping to nearly 360.
    return degrees < -1e-3f ? degrees + 360.0f : degrees;
}

} // namespace

// Most values are read by attribute name instead of from the field, so a default fails here also
// when its attribute is missing or bound to another field.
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
    EXPECT_EQ(character->m_forward.x, 0.0f);
    EXPECT_EQ(character->m_forward.y, 1.0f);
    EXPECT_EQ(character->m_modelOffset.y, 1.0f);
    // Here and in the channels below, -1 means none: no navigation cell and no animation playing.
    EXPECT_EQ(character->m_navCellIndex, -1);
    for (const Character::Channel& channel : character->m_channels)
        EXPECT_EQ(channel.animation, -1);
    // The groups come in the declared order, as editor headers.
    const AttributeDescriptor* group = Scriptable::FindAttribute(character, "Ranged Weapons and melee stuff");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->type, TYPE_GROUP);
}

// The first argument is the action's id and the others end up in two 32-bit words. The count of
// values, not their size, chooses the packing, so the reader of an action's words must know how
// many values the caller gave.
TEST_F(CharacterData, RunActionPacksTwoNumbersAsFloatsAndThreeOrFourAsSixteenBitIntegers)
{
    struct Case {
        bool integers;
        std::vector<double> values;
        bool words;
        uint32_t word0;
        uint32_t word1;
    };
    // Two floats keep their full bits, while three or four are cut to integers, so 3.7 becomes 3
    // and a missing fourth value becomes 0. In the integer form two values have a whole word each,
    // so 70000 survives there. As a half it exceeds 16 bits, and the expected word leaves that
    // case to PackHalves too. Without values the action is requested with no words at all.
    const Case cases[] = {
        {false, {2.5, -1.25}, true, Actions::FloatWord(2.5f), Actions::FloatWord(-1.25f)},
        {false, {3.7, -2.0, 70000.0}, true, Actions::PackHalves(3, -2), Actions::PackHalves(70000, 0)},
        {false, {1.0, 2.0, 3.0, 4.0}, true, Actions::PackHalves(1, 2), Actions::PackHalves(3, 4)},
        {false, {90.0}, true, Actions::FloatWord(90.0f), 0},
        {true, {-5, 70000}, true, uint32_t(-5), 70000u},
        {true, {1, 2, 3}, true, Actions::PackHalves(1, 2), Actions::PackHalves(3, 0)},
        {false, {}, false, 0, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case has a fresh character, so a request left by the case before cannot satisfy the
        // checks.
        Character* character = Make<Character>(("actor" + std::to_string(n++)).c_str());
        Actions::ActionSet& set = character->GetActionSet();
        std::vector<SValue> arguments{SValue(int32_t(Actions::ACTION_SHOOT))};
        for (double value : c.values)
            arguments.push_back(c.integers ? SValue(int32_t(value)) : SValue(float(value)));
        if (c.integers)
            character->RunActionInt_f(int(arguments.size()), arguments.data());
        else
            character->RunAction_f(int(arguments.size()), arguments.data());
        EXPECT_TRUE(set.IsRequested(Actions::ACTION_SHOOT));
        const uint32_t* words = set.FindRequestParams(Actions::ACTION_SHOOT);
        ASSERT_EQ(words != nullptr, c.words) << c.values.size();
        if (words) {
            EXPECT_EQ(words[0], c.word0) << c.values.size() << c.integers;
            EXPECT_EQ(words[1], c.word1) << c.values.size() << c.integers;
        }
    }
}

// Text written to an enum attribute is looked up among its names and stored as the number:
// "Boss_Fred" reads back as 35. The names are display names that can hold spaces and dashes, as in
// "Melee - Walking", so renaming one would break data that uses the text.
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
        Scriptable::SetAttributeValue(SValue(c.name), character, c.attribute, 0);
        EXPECT_EQ(Scriptable::GetAttributeValue(character, c.attribute, 0).ToInt(), c.value) << c.name;
    }
}

// Type 4, the hostage, is hostile neither to 96 nor to 5. Types 5 and 6 hold together, and so do
// 96 and 97, but 104 and 105 are hostile to each other, so a plain split into players and
// creatures is not enough. The pairs 4 with 96 and 5 with 96 are tested in both orders, since the
// answer must not depend on who asks.
TEST_F(CharacterData, HostilityOfCreatureTypes)
{
    struct Case {
        int32_t a, b;
        bool hostile;
    } cases[] = {{4, 96, false}, {96, 4, false}, {5, 96, true}, {96, 5, true},
                 {5, 6, false}, {96, 97, false}, {104, 105, true}, {4, 5, false}};
    for (const Case& c : cases)
        EXPECT_EQ(Character::AreCreatureTypesHostile(c.a, c.b), c.hostile) << c.a << " " << c.b;
}

// Source and mate keep the same default team. Mode 0 allows the other team, 2 the own team, 1 also
// a team mate, and 3 refuses even an enemy.
TEST_F(CharacterData, TargetsAllowedByFireConfiguration)
{
    Character* source = Make<Character>("source");
    Character* mate = Make<Character>("mate");
    Character* enemy = Make<Character>("enemy");
    Character* player = Make<Character>("player");
    enemy->TeamID = 1;
    player->CreatureType = 96;
    struct Case {
        const Character* source;
        int32_t mode;
        const Character* target;
        // Without a source there is no team to compare, so the creature type decides as if the
        // shooter were a creature: mode 0 then hits the player but not the other creature, and
        // mode 2 does allow that creature.
        bool allowed;
    } cases[] = {{source, 1, mate, true},     {source, 0, mate, false},   {source, 0, enemy, true},
                 {source, 2, enemy, false},   {source, 2, mate, true},    {source, 3, enemy, false},
                 {nullptr, 0, player, true},  {nullptr, 0, enemy, false}, {nullptr, 2, enemy, true}};
    for (const Case& c : cases)
        EXPECT_EQ(Character::IsTargetAllowed(c.source, c.mode, c.target), c.allowed)
            << (c.source ? "source " : "none ") << c.mode << " " << c.target->GetName().c_str();
}

// The rules apply in order. With SaveCharacters set a character is saved whatever else holds, even
// one from a spawner with Saveable off. Otherwise a spawner's character is left out although it is
// Saveable, and for the remaining ones Saveable decides.
TEST_F(CharacterData, TheSaveTest)
{
    CreatureSpawner spawner;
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
        // The spawner is a local of this test and the character may outlive it, so the pointer is
        // cleared before it can dangle.
        character->m_spawner = nullptr;
    }
    game->SaveCharacters = false;
}

// A character enters several lists at once: the map's actors by network id, the game's characters,
// the active enemies if it is a creature, and the AI manager. Leaving must take it out of each, or
// a later search would return a character that is no longer in the scene.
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
    EXPECT_FALSE(Listed(game->GetActiveEnemies(), player));
    ASSERT_NE(walker->m_aiController, nullptr);
    EXPECT_EQ(ai->FindController(walker), walker->m_aiController);
    EXPECT_EQ(walker->m_aiController->GetLastAIType(), 0);  // AIType "None" is the controller's own
    EXPECT_EQ(walker->m_aiController->GetStackSize(), 0u);

    // A second registration warns and keeps one entry.
    EXPECT_FALSE(game->RegisterCharacter(walker));
    EXPECT_EQ(log.CountContaining("Instance already registered from active enemies set. Skipping."), 1);
    EXPECT_TRUE(Listed(game->GetCharacters(), walker));

    scene->RemoveObject(walker);
    // The removal is carried out by the update, so the lists are checked after it.
    manager->Update();
    EXPECT_EQ(Map::GetGameActor(40), nullptr);
    EXPECT_FALSE(Listed(game->GetCharacters(), walker));
    EXPECT_FALSE(Listed(game->GetActiveEnemies(), walker));
    EXPECT_EQ(ai->FindController(walker), nullptr);
    // The character's own pointer must go along with the manager's entry, or it would point to a
    // controller the manager has dropped.
    EXPECT_EQ(walker->m_aiController, nullptr);
    EXPECT_FALSE(game->UnregisterCharacter(walker));
    EXPECT_EQ(log.CountContaining("Unregistered instance in active enemies set. Skipping removal."), 1);
    scene->RemoveObject(player);
    manager->Update();
}

// The values are set before the character is added because entering copies them: the health of
// that moment becomes the maximum and the body heat the base value. A health set later would leave
// the maximum as it was.
TEST_F(CharacterLife, CreatureValuesSetUpTheAIAndTakeHealthAndHeat)
{
    Character* character = Make<Character>("ranged");
    character->AIType = 7;
    character->Health = 250.0f;
    character->BodyHeat = 80.0f;
    character->Pos = {3.0f, 0.0f, -2.0f};
    Quaternion::FromEuler(90.0f, 0.0f, 0.0f, character->Rot);
    scene->AddObject(character);
    manager->Update();
    ASSERT_NE(character->m_aiController, nullptr);
    EXPECT_EQ(character->m_aiController->GetLastAIType(), 7);
    EXPECT_EQ(character->m_aiController->GetTargets().mode, AIController::kModeClosestEnemy);
    EXPECT_EQ(character->m_maxHealth, 250.0f);
    EXPECT_EQ(character->m_baseBodyHeat, 80.0f);
    // The spawn point keeps x and z in its two parts, so the character's z of -2 is found in y.
    // The heading is stored the same way: a yaw of 90 degrees gives (sin 90, cos 90) = (1, 0).
    EXPECT_EQ(character->m_spawnPoint.x, 3.0f);
    EXPECT_EQ(character->m_spawnPoint.y, -2.0f);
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
        // The character's child table owns one reference to each child, which the clean-up at
        // death gives back. The test fills the table by hand, so it has to take that reference
        // itself.
        child->AddRef();
        character->m_children[i] = {child, EngineString("child")};
    }
    manager->Update();
    ASSERT_NE(scene->FindObject("child"), nullptr);
    character->OnDie();
    // The controller is gone as soon as OnDie returns; the entities leave the scene with the next
    // update.
    EXPECT_EQ(character->m_aiController, nullptr);
    manager->Update();
    // All the children have the same name, so finding none proves that every one of them was
    // removed and not just the first.
    EXPECT_EQ(scene->FindObject("child"), nullptr);
    EXPECT_EQ(scene->FindObject("dying"), nullptr);
    EXPECT_EQ(Map::GetGameActor(7), nullptr);
    for (const Character::Child& child : character->m_children)
        EXPECT_EQ(child.entity, nullptr);
}

// The record holds an offset and a rotation relative to the character, and each scene update
// places the entity from them anew. With -1 as the bone the character's world matrix is used
// instead of a bone's.
TEST_F(CharacterAttachments, AnEntityWithoutABoneFollowsTheCharacterAfterEveryUpdate)
{
    Character* character = Enter("carrier", 0);
    Entity* lamp = Make<Entity>("lamp");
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
        // The offset lies on the vertical axis, so a yaw does not move the lamp around the
        // character; the turn is seen in the lamp's own rotation, checked below.
        Matrix4::TransformPoint(character->m_worldMatrix, {0, 2, 0}, expected);
        ExpectNear(lamp->Pos, expected, "position");
        // A quaternion and its negative are the same rotation, so the absolute value of their dot
        // product is compared with 1.
        EXPECT_NEAR(std::abs(lamp->Rot.x * rotation.x + lamp->Rot.y * rotation.y + lamp->Rot.z * rotation.z +
                             lamp->Rot.w * rotation.w),
                    1.0f, 1e-5f);
    }
}

// A successful attachment holds one reference to the entity. A refused one must leave the count
// and the list as they were, or each failed attempt would keep an entity from being freed.
TEST_F(CharacterAttachments, ARefusedBoneGivesTheReferenceBack)
{
    Character* character = Enter("boneless", 0);
    Entity* lamp = Make<Entity>("lamp");
    const int32_t references = lamp->GetRefCount();
    // The last argument insists on the bone. Without a model there is no "head", so the call
    // fails; the same call with false further down falls back to the character itself.
    EXPECT_FALSE(character->AttachToBone({0, 0, 0}, lamp, character, "head", Quaternion::Identity, true));
    EXPECT_EQ(lamp->GetRefCount(), references);
    EXPECT_TRUE(character->GetAttachments().empty());
    EXPECT_FALSE(character->AttachToBone({0, 0, 0}, nullptr, character, "", Quaternion::Identity, false));
    // Without mustHaveBone and without a model it follows the character.
    EXPECT_TRUE(character->AttachToBone({0, 0, 0}, lamp, character, "head", Quaternion::Identity, false));
    EXPECT_EQ(character->GetAttachments().at(0).bone, -1);
    EXPECT_EQ(lamp->GetRefCount(), references + 1);
}

TEST_F(CharacterAttachments, ADeletedEntitysRecordGoesAtTheNextUpdate)
{
    Character* character = Enter("carrier", 0);
    auto* lamp = Make<Entity>("lamp");
    scene->AddObject(lamp);
    manager->Update();
    // The record holds a reference, so the lamp is still a valid object when the character's next
    // pass finds that it has left the scene and drops the record.
    ASSERT_TRUE(character->AttachToBone({0, 0, 0}, lamp, character, "", Quaternion::Identity, false));
    scene->RemoveObject(lamp);
    manager->Update();  // removal takes effect after the character's pass
    manager->Update();
    EXPECT_TRUE(character->GetAttachments().empty());
}

// Effects are matched by template in the order they were attached: smoke, fire, fire. The first
// call stops the second effect, the next call passes over it since it is already stopping and
// takes the third, and the last finds none left and returns false. To end all effects of a
// template, KillFX is called until it returns false.
TEST_F(CharacterAttachments, KillFXStopsOnlyTheFirstEffectOfItsTemplateNotAlreadyStopping)
{
    Character* character = Enter("burning", 0);
    EffectEntityTemplate* fire = Template("FX/Fire");
    EffectEntityTemplate* smoke = Template("FX/Smoke");
    EffectEntity* effects[] = {Effect(smoke), Effect(fire), Effect(fire)};
    for (EffectEntity* effect : effects)
        ASSERT_TRUE(character->AttachToBone({0, 0, 0}, effect, character, "", Quaternion::Identity, false));
    EXPECT_TRUE(character->HasFX(fire));
    EXPECT_FALSE(character->HasFX(Template("FX/Ice")));

    EXPECT_TRUE(character->KillFX(fire, 0.5f));
    EXPECT_FALSE(effects[0]->IsStopping());
    EXPECT_TRUE(effects[1]->IsStopping());
    EXPECT_FALSE(effects[2]->IsStopping());
    EXPECT_TRUE(character->KillFX(fire, 0.5f));
    EXPECT_TRUE(effects[2]->IsStopping());
    EXPECT_FALSE(character->KillFX(fire, 0.5f));
    EXPECT_FALSE(effects[0]->IsStopping());
}

namespace {

// The scene's effects whose names begin with `prefix`.
int EffectsNamed(Scene& scene, const std::string& prefix)
{
    int count = 0;
    // An effect may be in the scene's ordinary or its volatile list, so both are searched. rfind
    // with position 0 tests just the start of the name, and each match adds 1.
    for (const auto& list : {scene.GetObjects(), scene.GetVolatileObjects()})
        for (Entity* entity : list)
            count += dynamic_cast<EffectEntity*>(entity) && std::string(entity->GetName().c_str()).rfind(prefix, 0) == 0;
    return count;
}

} // namespace

// The bone is looked up before anything is made, so a refusal leaves no stray effect in the scene.
// With a bone missing from the model, the fifth argument chooses between refusing (true, also the
// default) and falling back to bone 0 (false).
TEST_F(CharacterAttachments, AddFXTestsTheBoneFirstThenSpawnsAttachesAndStartsTheEffect)
{
    Character* character = Enter("burner", 0);
    TestSupport::RecordingSkinModel* model = BindModel(*character, character->Model, "Model");
    ASSERT_NE(model, nullptr);
    model->SetBone("root", {0, 0, 0}, Quaternion::Identity);
    model->SetBone("head", {0, 1.7f, 0}, Quaternion::Identity);
    EffectEntityTemplate* fire = Template("FX/Fire");
    const Vector3 offset{0.0f, 0.5f, 0.0f};
    const struct {
        const char* bone;
        int arguments;  // template, bone, offset, rotation, test the bone
        bool testBone;
        int32_t attachedBone;  // -2: nothing is made
    } cases[] = {
        {"hand", 2, true, -2}, {"hand", 5, true, -2}, {"hand", 5, false, 0},
        {"head", 2, true, 1},  {"", 2, true, -1},     {"head", 1, true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bone << ", " << c.arguments << " arguments");
        SValue arguments[] = {SValue(static_cast<Scriptable*>(fire)), SValue(c.bone), SValue(offset),
                              SValue(Quaternion::Identity), SValue(c.testBone)};
        const std::size_t before = character->GetAttachments().size();
        // The same five values stand ready for each case; the count says how many of them the
        // method gets, so the defaults for the others are tested too.
        const SValue result = Scriptable::CallMethod(character, "AddFX", c.arguments, arguments);
        manager->Update();
        if (c.attachedBone == -2) {
            EXPECT_TRUE(result.IsVoid());
            EXPECT_EQ(character->GetAttachments().size(), before);
            continue;
        }
        auto* effect = dynamic_cast<EffectEntity*>(result.GetObject());
        ASSERT_NE(effect, nullptr);
        // The name is made of a prefix, the template's name and the character's name, which lets
        // the count below tell this character's effects from others.
        EXPECT_EQ(std::string(effect->GetName().c_str()).rfind("ZTempFX/Fire/burner/", 0), 0u) << effect->GetName().c_str();
        EXPECT_FALSE(effect->IsStopping());
        EXPECT_EQ(effect->GetTemplateMaster(), fire);
        ASSERT_EQ(character->GetAttachments().size(), before + 1);
        EXPECT_EQ(character->GetAttachments().back().entity, effect);
        EXPECT_EQ(character->GetAttachments().back().bone, c.attachedBone);
    }
    // Four of the six cases attach. A fifth effect here would mean that a refused case had spawned
    // one before it tested the bone.
    EXPECT_EQ(EffectsNamed(*scene, "ZTempFX/Fire/burner/"), 4);
    EXPECT_TRUE(character->HasFX(fire));
}

TEST_F(CharacterAttachments, LeavingTheSceneStopsTheEffectsWithinASecondAndReleasesThem)
{
    Character* character = Enter("leaving", 0);
    EffectEntity* effect = Effect(Template("FX/Long"));
    // The count is taken before the attachment, so the equality below shows that leaving gives
    // back exactly the reference the record took.
    const int32_t references = effect->GetRefCount();
    ASSERT_TRUE(character->AttachToBone({0, 0, 0}, effect, character, "", Quaternion::Identity, false));
    scene->RemoveObject(character);
    manager->Update();
    EXPECT_TRUE(character->GetAttachments().empty());
    EXPECT_EQ(effect->GetRefCount(), references);
    EXPECT_TRUE(effect->IsStopping());
    // The effect is not cut off together with the character: it is stopped, with at most one
    // second left to live, so it can end on its own.
    EXPECT_LE(effect->TotalLifeTime, 1.0f);
}

// At the default turn rate of 180 degrees a second a frame of 1/60 s allows 3 degrees. The share
// of 40 % is larger than that until less than 7.5 degrees remain, so 28 full steps leave 6. Seven
// more frames of 40 % leave 6 x 0.6^7 = 0.17 degrees, where the turn ends: 28 + 7 = 35.
TEST_F(CharacterLife, AQuarterTurnTakesThirtyFiveFramesOfAtMostThreeDegreesAndTheWalkEightUnitsInTwoSeconds)
{
    Character* walker = Make<Character>("walker");  // no map: the step is position + velocity x time
    Actions::ActionSet& set = walker->m_actionSet;
    set.m_translationFactor = set.m_rotationFactor = set.m_fourthFactor = 1.0f;
    set.m_moveDirection = {1.0f, 0.0f};
    set.m_facingDirection = {1.0f, 0.0f};
    const float dt = 1.0f / 60.0f;
    int turning = 0;
    for (int frame = 0; frame < 120; ++frame) {
        const float before = walker->GetYaw();
        Vector2 velocity{0.0f, 0.0f};
        EXPECT_TRUE(walker->Move(dt, velocity));
        walker->RebuildForward();
        const float turned = std::fabs(walker->GetYaw() - before);
        EXPECT_LE(turned, 3.0f + 1e-3f) << frame;
        turning += turned > 1e-4f ? 1 : 0;
        // The walk has its full speed from the first frame, while the character still faces
        // elsewhere, so 120 frames at 4 units a second give 8 units.
        EXPECT_FLOAT_EQ(velocity.x, 4.0f);
    }
    EXPECT_EQ(turning, 35);
    EXPECT_LE(std::fabs(walker->GetYaw() - 90.0f), 0.25f);
    EXPECT_NEAR(walker->Pos.x, 8.0f, 1e-3f);
}

// A turn takes 40 % of the remaining angle in a frame of 1/60 s and the same share per second at
// any step: a sixth of a second leaves 0.6^10 of a quarter turn at 144, 60 and 30 frames a second.
TEST_F(CharacterLife, ATurnLeavesTheSameAngleAfterTheSameTimeAtEveryFrameStep)
{
    // That is 0.544 degrees. At 30 frames a second each frame must take 1 - 0.6^2 = 64 % of the
    // angle. A fixed 40 % per frame would leave 7 degrees after the five frames.
    const float left = 90.0f * std::pow(0.6f, 10.0f);
    for (const int frames : {24, 10, 5}) {
        Character* walker = Make<Character>("turning");
        // At the default rate the limit of 3 degrees per frame at 1/60 s would hide the share for
        // most of the turn.
        walker->TurnRate = 100000.0f;  // no rate limit: the share alone sets the turn
        Actions::ActionSet& set = walker->m_actionSet;
        set.m_rotationFactor = set.m_fourthFactor = 1.0f;
        set.m_facingDirection = {1.0f, 0.0f};
        for (int frame = 0; frame < frames; ++frame) {
            Vector2 velocity{0.0f, 0.0f};
            // The step is a sixth of a second divided by the frames: 1/144, 1/60 and 1/30 s.
            walker->Move(1.0f / (6.0f * float(frames)), velocity);
            walker->RebuildForward();
        }
        EXPECT_NEAR(90.0f - walker->GetYaw(), left, 0.01f) << frames << " frames";
    }
}

// The push of a hit (25 units, weight 1) starts at 200 units a second and falls as 1 / (t + 0.1)
// for 0.3 s; no frame moves the character faster than its controller goes in a step of the
// longest frame (2 units in 0.033 s). The throw is then the same at every frame step: 60.6 units a
// second until the push falls below that (t = 0.23 s), then the push's own integral to 0.3 s.
TEST_F(CharacterLife, AHitThrowsTheCharacterAsFarAtEveryFrameStep)
{
    // In numbers: the limit is 60.6 units a second, and 20 / (t + 0.1) falls to it at t = 0.33 -
    // 0.1 = 0.23 s. The throw is then 60.6 x 0.23 = 13.94, plus 20 x ln(0.4 / 0.33) = 3.85, which
    // makes 17.79 units.
    const float fastest = 2.0f / 0.033f;
    const float slowing = 20.0f / fastest - 0.1f;
    const float expected = fastest * slowing + 20.0f * std::log(0.4f / (slowing + 0.1f));
    const struct {
        const char* what;
        std::vector<float> steps;
    } cases[] = {
        {"1/144", {1.0f / 144.0f}},
        {"1/60", {1.0f / 60.0f}},
        {"1/30", {0.033f}},
        {"uneven", {0.004f, 0.033f, 0.011f, 0.027f, 0.006f, 0.019f}},
    };
    for (const auto& c : cases) {
        Character* thrown = Make<Character>("thrown");  // no map: the step is position + velocity x time
        thrown->m_actionSet.m_repelEnabled = 1;
        thrown->m_knockBack = {25.0f, 0.0f};
        thrown->m_knockBackTime = 0.0f;
        // The loop goes on to 0.5 s, past the end of the push at 0.3 s, so movement after its end
        // would spoil the distance too.
        for (std::size_t frame = 0; thrown->m_knockBackTime < 0.5f; ++frame) {
            const float dt = c.steps[frame % c.steps.size()];
            // The test moves the clock of the push forward itself, before Move, which takes its
            // speed from that time.
            thrown->m_knockBackTime += dt;
            const float before = thrown->Pos.x;
            Vector2 velocity{0.0f, 0.0f};
            thrown->Move(dt, velocity);
            // The limit is checked in each frame and not just in the sum, because a long first
            // frame is where the push of 200 units a second would exceed it most. The factor
            // leaves room for rounding.
            EXPECT_LE(thrown->Pos.x - before, fastest * dt * 1.0001f) << c.what << " frame " << frame;
        }
        EXPECT_NEAR(thrown->Pos.x, expected, 0.05f) << c.what;
        EXPECT_EQ(thrown->Pos.z, 0.0f) << c.what;
    }
}

// SetYaw must also set the direction the actions want to face. If that kept an old heading, the 30
// frames of turning, at up to 3 degrees each, could take the character all the way back.
TEST_F(CharacterLife, AHeadingSetByYawIsTheOneTheTurnsKeep)
{
    Character* walker = Make<Character>("yawed");
    Actions::ActionSet& set = walker->m_actionSet;
    set.m_rotationFactor = set.m_fourthFactor = 1.0f;
    walker->SetYaw(90.0f);
    for (int frame = 0; frame < 30; ++frame) {
        Vector2 velocity{0.0f, 0.0f};
        walker->Move(1.0f / 60.0f, velocity);
        walker->RebuildForward();
    }
    EXPECT_NEAR(walker->GetYaw(), 90.0f, 1e-3f);
    EXPECT_NEAR(set.m_facingDirection.x, 1.0f, 1e-5f);
    EXPECT_NEAR(set.m_facingDirection.y, 0.0f, 1e-5f);
}

// Three headings compete here: the old yaw of -17 degrees, the identity set by code, and an
// action's direction of -0.7 rad, about -40 degrees. The rotation set last must win, even though
// UpdateTransform has already applied the change before the tick sees it.
TEST_F(CharacterLife, ARotationSetInTheFrameOfAnAttachIsTheHeadingTheNextTickKeeps)
{
    Character* walker = Enter("turned", 0);
    game->ChangeState(GS_GAME);
    walker->SetYaw(-17.0f);
    Actions::ActionSet& set = walker->m_actionSet;
    set.m_rotationFactor = set.m_fourthFactor = 1.0f;
    walker->TurnRate = 0.0f;  // whatever turn comes is the rebuild of the rotation, not a step
    // Code turns it to face +z; an instance attached in the same frame applies the change at once.
    walker->SetRotation(Quaternion::Identity);
    walker->UpdateTransform();
    set.m_facingDirection = {std::sin(-0.7f), std::cos(-0.7f)};  // an action still facing elsewhere
    walker->Tick();
    EXPECT_NEAR(walker->m_forward.x, 0.0f, 1e-6f);
    EXPECT_NEAR(walker->m_forward.y, 1.0f, 1e-6f);
    // The identity may come out as w = 1 or w = -1, which are the same rotation.
    EXPECT_NEAR(std::fabs(walker->Rot.w), 1.0f, 1e-6f);
}

// The character tree with the game renderer, whose world-GUI list the bars go to.
using CharacterWithRenderer = WithGameRenderer<CharacterFixture>;

// The bar is made in a tick and needs three things together: the game in play, a creature type
// other than -1, and ShowHealth. The first two ticks each lack one of them.
TEST_F(CharacterWithRenderer, TheHealthBarFollowsShowHealthOnlyInPlayAndForACreatureType)
{
    Character* character = Enter("shown", 0);
    character->ShowHealth = true;
    character->Tick();  // not in play
    EXPECT_EQ(character->m_healthBar, nullptr);
    game->ChangeState(GS_GAME);
    character->CreatureType = -1;
    character->Tick();
    EXPECT_EQ(character->m_healthBar, nullptr);
    character->CreatureType = 5;
    character->SetPosition({1.0f, 2.0f, 3.0f});
    character->Tick();
    ASSERT_NE(character->m_healthBar, nullptr);
    RendererTalvex* renderer = RendererTalvex::Instance();
    ASSERT_NE(renderer, nullptr);
    ASSERT_EQ(renderer->GetWorldGUIs().size(), 1u);
    EXPECT_EQ(renderer->GetWorldGUIs()[0].key, character->m_healthBar);
    EXPECT_EQ(character->m_healthBar->m_width, 128.0f);
    // The bar hangs 1.5 units above the top of the character: 2 for the position, 1.8 for the
    // height and 1.5 more give 5.3.
    ExpectNear(renderer->GetWorldGUIs()[0].position, {1.0f, 2.0f + 1.8f + 1.5f, 3.0f}, "bar");
    character->Health = 0.0f;
    character->Tick();
    // At zero health the tick switches ShowHealth off as well as removing the bar, so a later tick
    // does not bring it back. The renderer's list must let go of the bar at the same time, since
    // its entry refers to it.
    EXPECT_FALSE(character->ShowHealth);
    EXPECT_EQ(character->m_healthBar, nullptr);
    EXPECT_TRUE(renderer->GetWorldGUIs().empty());
}

// Owner and target are on the same team, so fire configuration 1 lets the area act and 0 does not.
// The target is 0.71 units from the area, inside a range of 2 and outside 0.5. Heat goes by time:
// 10 a second over 0.5 s gives 5, added by effect 1 and taken away by effect 2.
TEST_F(CharacterLife, AreaEffectsActByTheirKindWhenTheFireConfigurationAllows)
{
    Character* owner = Enter("owner", 70);
    Character* target = Enter("target", 71);
    target->SetPosition({10.0f, 0.0f, 10.0f});
    struct Case {
        int32_t effect;
        int32_t fireConfiguration;
        float range;
        // The action the case must request; -1 equals none of the ids checked below, so nothing
        // may be requested. Effect 7 is unknown and does nothing.
        float pendingHeat;
        int32_t requested;
    } cases[] = {
        {1, 1, 2.0f, 5.0f, Actions::ACTION_BODY_HEAT},   {2, 1, 2.0f, -5.0f, Actions::ACTION_BODY_HEAT},
        {3, 1, 2.0f, 0.0f, Actions::ACTION_IRRADIATED},  {4, 1, 2.0f, 0.0f, Actions::ACTION_WALK_TO},
        {1, 0, 2.0f, 0.0f, -1},  // the owner's team mate
        {1, 1, 0.5f, 0.0f, -1},  // out of range
        {7, 1, 2.0f, 0.0f, -1},
    };
    auto* area = dynamic_cast<VolatileMapObject*>(Plugins::CreateByTypeKey("VolatileMapObject"));
    ASSERT_NE(area, nullptr);
    area->Pos = {10.5f, 0.0f, 10.5f};
    area->Started = true;
    area->BodyHeat = 10.0f;
    area->Damage = 3.0f;
    area->LifeTime = 2.0f;
    for (const Case& c : cases) {
        VolatileMapObject& object = *area;
        object.SummonerId = owner->NetworkID;
        object.GameplayEffect = uint32_t(c.effect);
        object.FireConfiguration = uint32_t(c.fireConfiguration);
        object.Range = c.range;
        target->m_pendingHeat = 0.0f;
        target->m_actionSet.Reset();
        // The mask is cleared after the reset, so a request seen below can come only from
        // ApplyAreaEffects.
        target->m_actionSet.m_requestedMask = 0;
        // The area is registered just for this one call, so that it acts once in each case.
        Map::RegisterVolatileMapObject(&object);
        target->ApplyAreaEffects(0.5f);
        Map::UnregisterVolatileMapObject(&object);
        EXPECT_FLOAT_EQ(target->m_pendingHeat, c.pendingHeat) << c.effect;
        for (int32_t id : {Actions::ACTION_BODY_HEAT, Actions::ACTION_IRRADIATED, Actions::ACTION_WALK_TO})
            EXPECT_EQ(target->m_actionSet.IsRequested(id), id == c.requested) << c.effect << " " << id;
    }
    // The area at a point carries its place and life.
    area->SummonerId = -1;
    area->GameplayEffect = 4;
    area->FireConfiguration = 1;
    area->Range = 2.0f;
    target->m_actionSet.m_requestedMask = 0;
    Map::RegisterVolatileMapObject(area);
    target->ApplyAreaEffects(0.5f);
    // One not started yet acts on nobody.
    target->m_actionSet.m_requestedMask = 0;
    area->Started = false;
    target->ApplyAreaEffects(0.5f);
    EXPECT_FALSE(target->m_actionSet.IsRequested(Actions::ACTION_WALK_TO));
    area->Started = true;
    target->ApplyAreaEffects(0.5f);
    Map::UnregisterVolatileMapObject(area);
    const uint32_t* words = target->m_actionSet.FindRequestParams(Actions::ACTION_WALK_TO);
    ASSERT_NE(words, nullptr);
    // The place travels in tenths of a unit and the life in hundredths of a second: 10.5 becomes
    // 105 for x and for z, and 2.0 s becomes 200. A reader of the action has to divide by the same
    // factors.
    EXPECT_EQ(Actions::LowHalf(words[0]), 105);
    EXPECT_EQ(Actions::HighHalf(words[0]), 105);
    EXPECT_EQ(Actions::LowHalf(words[1]), 200);
    area->Delete();
}

// This runs for each character in play, so the list of areas may cost memory on the first walk but
// not in later frames.
TEST_F(CharacterLife, AreaEffectsWalkTheVolatileObjectsWithoutAllocatingOnceWarm)
{
    Character* target = Enter("warm", 72);
    target->SetPosition({10.0f, 0.0f, 10.0f});
    std::vector<VolatileMapObject*> areas;
    for (int i = 0; i < 3; ++i) {
        auto* area = dynamic_cast<VolatileMapObject*>(Plugins::CreateByTypeKey("VolatileMapObject"));
        ASSERT_NE(area, nullptr);
        area->Pos = {100.0f + float(i), 0.0f, 100.0f};  // out of range: nothing acts
        area->Started = true;
        area->Range = 1.0f;
        Map::RegisterVolatileMapObject(area);
        areas.push_back(area);
    }
    target->ApplyAreaEffects(0.5f);  // the first walk may size the copy
    long allocations = -1;
    {
        // The counter's scope ends before the check, so whatever the test framework allocates for
        // the check is not counted. The start value of -1 cannot pass as a result of zero.
        TestSupport::AllocationCounter counter;
        for (int frame = 0; frame < 5; ++frame)
            target->ApplyAreaEffects(0.5f);
        allocations = counter.Count();
    }
    EXPECT_EQ(allocations, 0);
    for (VolatileMapObject* area : areas) {
        // The map is told before the object is deleted, or its list would keep a pointer to freed
        // memory.
        Map::UnregisterVolatileMapObject(area);
        area->Delete();
    }
}

// The hostage asks the player slots in order and takes the first that is interactuable and near
// enough, not the nearest one.
TEST_F(CharacterLife, TheFirstQualifyingPlayerInSlotOrderRescuesTheHostageOnce)
{
    Character* hostage = Enter("hostage", 80, Character::kHostageType);
    hostage->Interactuable = true;
    struct Slot {
        bool interactuable;
        float distance;
        // Slot 0 is near but not interactuable, and slot 1 is too far at 3 units. Slot 2 at 1.5
        // qualifies, and slot 3 loses although it is nearer at 1 unit, because it comes later.
        bool rescues;
    } slots[] = {{false, 1.0f, false}, {true, 3.0f, false}, {true, 1.5f, true}, {true, 1.0f, false}};
    std::vector<Player*> players;
    for (int i = 0; i < 4; ++i) {
        Player* player = Enter<Player>("player", 81 + i, 96);
        player->Interactuable = slots[i].interactuable;
        player->SetPosition({slots[i].distance, 0.0f, 0.0f});
        game->GetSlot(i).player = player;
        // The slot owns a reference to its player, which ReleasePlayer gives back at the end of
        // the test. Filling the slot by hand means taking it here.
        player->AddRef();
        players.push_back(player);
    }
    game->ChangeState(GS_GAME);
    hostage->Tick();
    EXPECT_FALSE(hostage->Interactuable);
    EXPECT_TRUE(hostage->m_actionSet.IsRequested(Actions::ACTION_CARRIED));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(players[i]->Interactuable, slots[i].interactuable && !slots[i].rescues) << i;
    hostage->m_actionSet.m_requestedMask = 0;
    // Slot 3 would still qualify in this second tick. What prevents a second rescue is the
    // hostage's own flag, cleared by the first.
    hostage->Tick();
    EXPECT_FALSE(hostage->m_actionSet.IsRequested(Actions::ACTION_CARRIED));
    EXPECT_TRUE(players[3]->Interactuable);
    for (int i = 0; i < 4; ++i)
        game->GetSlot(i).ReleasePlayer();
}

// Two ways of using a bone are set side by side. With a proper rotation the hat stays bound to the
// bone and moves with it. With a rotation of four times -1 the marker is placed at the bone once
// and from then on follows the character, so its record holds bone -1.
TEST_F(CharacterAttachments, OnABoneTheEntityFollowsTheBoneThroughTheModel)
{
    Character* character = Enter("boned", 0);
    auto* master = GetPlugin<TestSupport::RecordingSkinModel>();
    character->SetResource(&character->Model, master, Scriptable::FindAttribute(character, "Model"), 0);
    master->Release();
    TestSupport::RecordingSkinModel* model = TestSupport::Recorded(character->GetSkinModel());
    ASSERT_NE(model, nullptr);
    model->SetBone("root", {0, 0, 0}, Quaternion::Identity);
    model->SetBone("head", {0, 1.5f, 0.2f}, Quaternion::Identity);
    character->SetPosition({4, 0, 4});
    manager->Update();
    Entity* hat = Make<Entity>("hat");
    Entity* marker = Make<Entity>("marker");
    ASSERT_TRUE(character->AttachToBone({0, 0.1f, 0}, hat, character, "head", Quaternion::Identity, true));
    ASSERT_TRUE(character->AttachToBone({0, 0, 0}, marker, character, "head", {-1, -1, -1, -1}, true));
    EXPECT_EQ(character->GetAttachments().at(0).bone, 1);
    EXPECT_EQ(character->GetAttachments().at(1).bone, -1);  // placed at the bone once
    // The character's (4, 0, 4) plus the bone's (0, 1.5, 0.2), right after attaching and without
    // an update.
    ExpectNear(marker->Pos, {4, 1.5f, 4.2f}, "marker at the bone");
    EXPECT_EQ(marker->Rot.w, 1.0f);
    // Both the bone and the character move, so a hat that followed just one of them would be in
    // the wrong place.
    model->SetBone("head", {0, 1.0f, 0.5f}, Quaternion::Identity);
    character->SetPosition({6, 0, 4});
    manager->Update();
    Matrix4 world;
    model->GetWorldMatrix(world);
    Vector3 expected;
    // The bone's new place (0, 1, 0.5) with the hat's own offset of 0.1 on top, taken through the
    // model's world matrix.
    Matrix4::TransformPoint(world, {0, 1.1f, 0.5f}, expected);
    ExpectNear(hat->Pos, expected, "hat on the bone");
    // The marker has lost the height of the bone: after the update it stands at the character's
    // own position, with its offset of zero.
    ExpectNear(marker->Pos, {6, 0, 4}, "marker follows the character");
    // A bone the model lacks: without mustHaveBone it takes bone 0.
    Entity* loose = Make<Entity>("loose");
    ASSERT_TRUE(character->AttachToBone({0, 0, 0}, loose, character, "tail", Quaternion::Identity, false));
    EXPECT_EQ(character->GetAttachments().at(2).bone, 0);
}

// A channel remembers the animation it plays and whether that loops. Asking for the same again
// must not stop it, or an action that asks in each frame would restart it over and over.
TEST_F(CharacterAttachments, ChannelsStopOnlyWhatTheyMustAndResetClearsThreeTimes)
{
    Character* character = Enter("animated", 0);
    auto* master = GetPlugin<TestSupport::RecordingSkinModel>();
    character->SetResource(&character->Model, master, Scriptable::FindAttribute(character, "Model"), 0);
    master->Release();
    TestSupport::RecordingSkinModel* model = TestSupport::Recorded(character->GetSkinModel());
    ASSERT_NE(model, nullptr);
    using Kind = TestSupport::RecordingSkinModel::CallKind;
    character->PlayAnimation(0, 4, 0.2f, true, 0.0f);
    // The calls up to here are dropped, so the single stop counted below can only be the one
    // caused by the changed loop flag.
    model->ClearCalls();
    character->PlayAnimation(0, 4, 0.2f, true, 0.0f);  // the same with the same loop flag
    EXPECT_TRUE(model->CallsOf(Kind::Stop).empty());
    character->BlendAnimation(0, 4, 0.5f, 0.2f, true, 0.0f);
    EXPECT_TRUE(model->CallsOf(Kind::Blend).empty());
    // A stop names the animation it means. An action that ends late can therefore not stop the
    // animation another one has started on the channel since.
    character->StopAnimation(0, 7, 0.2f, 0.0f);  // not what the channel plays
    EXPECT_EQ(character->GetChannelAnimation(0), 4);
    EXPECT_TRUE(model->CallsOf(Kind::Stop).empty());
    character->PlayAnimation(0, 4, 0.2f, false, 0.0f);  // another loop flag stops it first
    EXPECT_EQ(model->CallsOf(Kind::Stop).size(), 1u);
    character->PlayAnimation(5, 4, 0.2f, false, 0.0f);  // no such channel
    character->ResetAnimationChannels();
    EXPECT_EQ(model->CallsOf(Kind::StopAll).size(), 3u);
    for (int i = 0; i < Character::kChannelCount; ++i)
        EXPECT_EQ(character->GetChannelAnimation(i), -1);
}

// Stopping must clear the channel even when there is no model left to pass the stop to. Otherwise
// the channel would go on naming an animation of the old model.
TEST_F(CharacterAttachments, StoppingAChannelOfACharacterWhoseModelWentEndsItWithoutAnError)
{
    Character* character = Enter("unmodelled", 0);
    auto* master = GetPlugin<TestSupport::RecordingSkinModel>();
    const AttributeDescriptor* slot = Scriptable::FindAttribute(character, "Model");
    character->SetResource(&character->Model, master, slot, 0);
    master->Release();
    character->PlayAnimation(0, 4, 0.2f, true, 0.0f);
    character->PlayAnimation(1, 6, 0.2f, true, 0.0f);
    character->SetResource(&character->Model, nullptr, slot, 0);
    ASSERT_EQ(character->Model, nullptr);
    // The capture begins after the model is gone, so the lines searched are those of the two
    // stops: one that names its animation and one that ends whatever the channel plays.
    TestSupport::LogCapture log;
    character->StopAnimation(0, 4, 0.2f, 0.0f);
    character->StopAnimationChannel(1, 0.2f, 0.0f);
    EXPECT_EQ(character->GetChannelAnimation(0), -1);
    EXPECT_EQ(character->GetChannelAnimation(1), -1);
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
}

TEST_F(CharacterAttachments, BloodIsTheBloodEffectOrAFollowingParticleAndASplatOnTheGround)
{
    Character* character = Enter("bleeding", 0);
    character->SetPosition({2, 0, 3});
    // The character faces +x while the hit goes along -z, so the heading of 180 degrees expected
    // below cannot come from the character.
    character->SetYaw(90.0f);
    manager->Update();
    // The ground meshes the scene holds as volatile objects.
    auto splats = [this] {
        std::vector<GroundMesh*> found;
        for (Entity* object : scene->GetVolatileObjects())
            if (auto* mesh = dynamic_cast<GroundMesh*>(object))
                found.push_back(mesh);
        return found;
    };

    // Without BloodFX: a volatile blood particle at mid-height, turned along the hit, following the
    // character.
    character->SpawnBloodFX({0, 0, -1});
    manager->Update();
    const std::vector<BloodParticle*> bleeding = BloodParticle::InScene(scene);
    ASSERT_EQ(bleeding.size(), 1u);
    const BloodParticle& blood = *bleeding[0];
    EXPECT_STREQ(blood.Particle.c_str(), "FX/Blood");
    // Mid-height is half of the character's 1.8, which is 0.9; the same offset is kept for
    // following.
    ExpectNear(blood.Pos, {2, 0.9f, 3}, "particle");
    EXPECT_EQ(blood.GetTarget(), character);
    ExpectNear(blood.GetOffset(), {0, 0.9f, 0}, "particle offset");
    EXPECT_NEAR(HeadingOf(blood.Rot), 180.0f, 1e-2f);
    EXPECT_TRUE(splats().empty());  // no SplatMaterial
    EXPECT_TRUE(character->GetAttachments().empty());

    // With BloodFX: its effect attached at mid-height, turned along the hit whatever the character's
    // own rotation, and restarted.
    EffectEntityTemplate* bleed = Template("FX/Bleed");
    character->BloodFX = bleed;
    character->SpawnBloodFX({0, 0, -1});
    manager->Update();
    // Still one, the particle from the first hit: with BloodFX set, the effect takes the
    // particle's place and does not come on top of it.
    EXPECT_EQ(BloodParticle::InScene(scene).size(), 1u);
    ASSERT_EQ(character->GetAttachments().size(), 1u);
    const Character::Attachment attached = character->GetAttachments()[0];
    auto* effect = dynamic_cast<EffectEntity*>(attached.entity);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetTemplateMaster(), bleed);
    EXPECT_EQ(std::string(effect->GetName().c_str()).rfind("ZTempFX/BloodFX/", 0), 0u) << effect->GetName().c_str();
    EXPECT_EQ(attached.bone, -1);
    ExpectNear(attached.offset, {0, 0.9f, 0}, "effect offset");
    ExpectNear(effect->Pos, {2, 0.9f, 3}, "effect");
    // An attached entity turns with its carrier, here by 90 degrees. For the effect to face 180 in
    // the world, its record must hold the difference, another 90 degrees.
    EXPECT_NEAR(HeadingOf(effect->Rot), 180.0f, 1e-2f);
    EXPECT_FALSE(effect->IsStopping());
    character->BloodFX = nullptr;

    // With SplatMaterial: a ground mesh 1 to 2 units along the jittered direction, lasting 5 s.
    character->SplatMaterial = Make<Tessaly::Material>("blood");
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        // The test seeds the generator, draws the expected values, and seeds it again so that
        // SpawnBloodFX draws the same ones. This ties the method to the order of draws: side
        // spread in x, then in z, then distance, then size. An added or moved draw there breaks
        // this test.
        Math::SeedRandom(seed);
        // The braces guarantee that x is drawn before z; as arguments of a function call the order
        // would be open.
        const Vector3 along{1.0f + 0.5f * Math::RandomSigned(), 0.0f, 0.5f * Math::RandomSigned()};
        const float distance = Math::Random01() + 1.0f;
        const float size = Math::Random01() * 0.6f + 1.8f;
        Math::SeedRandom(seed);
        character->SpawnBloodFX({1, 0, 0});
        manager->Update();
        // The splats of earlier seeds are still in the scene, so the count grows by one each time
        // and the newest is at the back.
        ASSERT_EQ(splats().size(), seed);
        const GroundMesh& splat = *splats().back();
        EXPECT_STREQ(splat.GetName().c_str(), "FX/groundblood");
        auto* material = dynamic_cast<MaterialInstance*>(splat.Material);
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(static_cast<PluginNode*>(material->GetMaster()), character->SplatMaterial);
        ExpectNear(splat.Pos, {2 + distance * along.x, 0, 3 + distance * along.z}, "splat");
        EXPECT_GE(distance, 1.0f);
        EXPECT_LT(distance, 2.0f);
        float yaw = 0.0f;
        Quaternion::GetEulerAngles(splat.Rot, nullptr, &yaw, nullptr);
        // The mesh is turned 90 degrees less than the direction's heading: a splat along +x has
        // the heading 90 and so the yaw 0.
        const float expected = std::atan2(along.x, along.z) * Math::kRadToDeg - 90.0f;
        // remainder brings the difference into -180 to 180, so that angles such as 359.99 and 0
        // count as close.
        EXPECT_NEAR(std::remainder(yaw - expected, 360.0f), 0.0f, 1e-2f);
        EXPECT_EQ(splat.Size.x, size);
        EXPECT_EQ(splat.Size.y, size);
        EXPECT_GE(size, 1.8f);
        EXPECT_LT(size, 2.4f);
        // LifeTime may already be less than 5, as the update after the spawn can use some of it
        // up; the total stays at 5.
        EXPECT_LE(splat.LifeTime, 5.0f);
        EXPECT_EQ(splat.GetTotalLife(), 5.0f);
        EXPECT_TRUE(splat.AutoBanish);
    }
}

TEST_F(CharacterAttachments, FadingReachesTheModelsTheEffectsAndTheMiscellaneousMeshesOnlyEverFadeFurther)
{
    Character* character = Enter("fading", 0);
    TestSupport::RecordingSkinModel* model = BindModel(*character, character->Model, "Model");
    TestSupport::RecordingSkinModel* weapon = BindModel(*character, character->WeaponModel, "WeaponModel");
    ASSERT_NE(model, nullptr);
    ASSERT_NE(weapon, nullptr);
    // The models' master holds the game's surface material; each model makes its own copy.
    auto* body = Make<SkinModel>("body");
    // Both models share this master and its material. The fade must therefore work on a copy of
    // their own, or hiding one weapon would hide everything made from the same master.
    body->SetMaterialCB(SValue(static_cast<Scriptable*>(Make<QuorlMaterial>("skin"))), 0);
    model->SetMaster(body);
    weapon->SetMaster(body);
    // A mesh whose material is the game's surface material: its instance's "Alpha" fades.
    auto* cape = Make<MeshResource>("cape");
    cape->SetMaterialCB(SValue(static_cast<Scriptable*>(Make<QuorlMaterial>("cape"))), 0);
    auto* mesh = dynamic_cast<MeshResourceInstance*>(cape->CreateInstance());
    ASSERT_NE(mesh, nullptr);
    character->MiscRes[1] = mesh;
    EffectEntity* effect = Effect(Template("FX/Glow"));
    ASSERT_TRUE(character->AttachToBone({0, 0, 0}, effect, character, "", Quaternion::Identity, false));

    // Hiding the weapon first only makes its material; then it hides and shows by its alpha.
    character->HideWeapon();
    ASSERT_NE(dynamic_cast<QuorlMaterialInstance*>(weapon->GetMaterialInstance()), nullptr);
    EXPECT_NE(weapon->GetMaterialInstance(), body->Material);
    EXPECT_EQ(weapon->GetMaterialInstance()->Alpha, 1.0f);
    character->HideWeapon();
    EXPECT_EQ(weapon->GetMaterialInstance()->Alpha, 0.0f);
    character->ShowWeapon();
    EXPECT_EQ(weapon->GetMaterialInstance()->Alpha, 1.0f);

    struct Step {
        float alpha;
        // The mesh goes its own way. It stays at 1 through the first call, takes 0.3, ignores the
        // rise to 0.8 and then takes 0.1. The models and the effect take each value as it comes,
        // the rise included.
        float meshAlpha;
    } steps[] = {{0.5f, 1.0f}, {0.3f, 0.3f}, {0.8f, 0.3f}, {0.1f, 0.1f}};
    for (const Step& step : steps) {
        character->SetAlphaFactor(step.alpha);
        ASSERT_NE(model->GetMaterialInstance(), nullptr);
        EXPECT_EQ(model->GetMaterialInstance()->Alpha, step.alpha);
        EXPECT_EQ(weapon->GetMaterialInstance()->Alpha, step.alpha);
        EXPECT_EQ(effect->FadeFactor, step.alpha);
        ASSERT_NE(mesh->GetMaterialInstance(), nullptr);
        EXPECT_EQ(Scriptable::GetAttributeValue(mesh->GetMaterialInstance(), "Alpha", 0).ToFloat(), step.meshAlpha)
            << step.alpha;
    }
    // The test put the mesh into the slot without a reference, so it empties the slot before
    // deleting the mesh; otherwise the character would be left with a dead pointer.
    character->MiscRes[1] = nullptr;
    mesh->Delete();
}

TEST_F(CharacterLife, ANewModelTakesTheOffsetAndRestartsTheActionsWithTheSpawnAtTheHeading)
{
    Character* character = Enter("restarted", 0);
    // The heading is set before the model changes, since the spawn request carries the yaw of that
    // moment: 30 degrees, as a float in the first word.
    character->SetYaw(30.0f);
    character->m_modelOffset = {0.5f, 1.0f, 0.25f};
    TestSupport::RecordingSkinModel* model = BindModel(*character, character->Model, "Model");
    ASSERT_NE(model, nullptr);
    character->OnModelChanged(true);
    // x and z are taken over as they are, but y changes its sign: the offset of 1 puts the model 1
    // unit lower.
    ExpectNear(model->Pos, {0.5f, -1.0f, 0.25f}, "model offset");
    // The actions manager is not initialised here, so the set keeps the request queued.
    const uint32_t* words = character->m_actionSet.FindRequestParams(Actions::ACTION_SPAWN);
    ASSERT_NE(words, nullptr);
    EXPECT_NEAR(Actions::WordFloat(words[0]), 30.0f, 1e-3f);
    EXPECT_EQ(words[1], 0u);
    // The spawn is marked in the remote mask as well as being requested locally, so both must be
    // set by the restart.
    EXPECT_TRUE(Actions::ActionMask::Has(character->m_actionSet.m_remoteMask, Actions::ACTION_SPAWN));
}
