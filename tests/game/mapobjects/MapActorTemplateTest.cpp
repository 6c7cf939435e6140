// Map-actor templates: the Data pass and split, the statements run on the actor, the refusal of an
// oversized Data, spawning by ObjectType, and the instance whose actor follows its owner.
#include "MapObjectsFixture.h"

#include "engine/resource/Actor.h"
#include "game/mapobjects/TemplateData.h"

using MapActorTemplates = MapObjects;

// Semicolons cut the text, and so must not cut a quoted string: inside quotes a semicolon or
// newline turns into a space. Single quotes inside round brackets come out as double quotes,
// however deeply nested, while those outside, or after square brackets, stay as they are. Empty
// pieces are dropped, so ";;;" adds nothing, but the space after a separator stays at the head of
// the next statement. An unclosed bracket and quote still yield their statement.
TEST(MapActorTemplateData, QuotesBracketsAndSeparatorsSplitAsStatements)
{
    const struct {
        const char* data;
        std::vector<std::string> statements;
    } cases[] = {
        {"InitialHealth = 50; ShowHealth = true", {"InitialHealth = 50", " ShowHealth = true"}},
        {"Name = 'a;b'", {"Name = 'a b'"}},
        {"Print('x;y')", {"Print(\"x y\")"}},
        {"Name = 'a\nb';;;X = 1;", {"Name = 'a b'", "X = 1"}},
        {"A[1] = 'q'", {"A[1] = 'q'"}},
        {"", {}},
        {";", {}},
        {"F(G('a'))", {"F(G(\"a\"))"}},
        {"Unbalanced = ('", {"Unbalanced = (\""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TemplateData::Split(c.data, std::strlen(c.data)), c.statements) << c.data;
}

// Statements are skipped by their text: the last one holds the word Template only in its trailing
// script comment, and that is enough to keep Explodable at its default of false.
TEST_F(MapActorTemplates, TheDataRunsOnTheActorExceptStatementsNamingTemplate)
{
    MapActor* actor = Enter("barrel");
    MapActorTemplate* made = NewTemplate("templates/test", "MapActor",
                                         "InitialHealth = 50; ShowHealth = true; Name = 'a;b'; "
                                         "Explodable = true -- Template");
    Set(actor, "Template", SValue(static_cast<Scriptable*>(made)));
    EXPECT_EQ(actor->InitialHealth, 50.0f);
    // Data never mentions Health; it follows because setting InitialHealth through the attribute
    // sets Health as well.
    EXPECT_EQ(actor->Health, 50.0f);
    EXPECT_TRUE(actor->ShowHealth);
    EXPECT_FALSE(actor->Explodable);
    // The split has already replaced the quoted semicolon with a space before the name is set.
    EXPECT_STREQ(actor->GetName().c_str(), "a b");
    ASSERT_NE(actor->Template, nullptr);
    made->Delete();
}

TEST_F(MapActorTemplates, ATextNamesATemplateOfTheUserData)
{
    MapActor* actor = Enter("named");
    // A string value is looked up by name, where the test above hands over the template object
    // itself.
    Set(actor, "Template", SValue("templates/barrel"));
    EXPECT_EQ(actor->InitialHealth, 50.0f);
    EXPECT_TRUE(actor->ShowHealth);
    ASSERT_NE(actor->Template, nullptr);
    MapActor* unknown = Enter("unknown");
    Set(unknown, "Template", SValue("templates/none"));
    // A name that finds nothing leaves the actor without a template and its health at the default.
    EXPECT_EQ(unknown->Template, nullptr);
    EXPECT_EQ(unknown->InitialHealth, 100.0f);
}

TEST_F(MapActorTemplates, DataOfTheBufferSizeIsRefusedWhole)
{
    TestSupport::LogCapture log;
    MapActor* actor = Enter("big");
    for (std::size_t length : {MapActor::kTemplateDataLimit - 1, MapActor::kTemplateDataLimit}) {
        // The effective statement comes first and the rest is padding: 19 characters, then length
        // - 20 spaces, then the closing semicolon. Had an oversized text merely been cut short,
        // InitialHealth would still become 50, so a value left at 100 shows that nothing ran.
        std::string data = "InitialHealth = 50;";
        data.append(length - data.size() - 1, ' ');
        data += ";";
        ASSERT_EQ(data.size(), length);
        // The accepted round leaves 50 behind, so the value must go back to 100 for the refused
        // round to prove anything.
        actor->InitialHealth = 100.0f;
        MapActorTemplate* made = NewTemplate("templates/big", "MapActor", data);
        log.Clear();
        actor->ApplyTemplate(*made);
        // The limit itself is already too long; the longest accepted text is one character
        // shorter.
        const bool refused = length >= MapActor::kTemplateDataLimit;
        EXPECT_EQ(actor->InitialHealth, refused ? 100.0f : 50.0f) << length;
        EXPECT_EQ(log.Has("ERROR") && log.Has("templates/big"), refused) << length;
        made->Delete();
    }
}

TEST_F(MapActorTemplates, OnlyAMapActorClassIsSpawned)
{
    const struct {
        const char* objectType;
        bool spawns;
    } cases[] = {{"MapActor", true}, {"NoSuchClass", false}, {"EffectEntity", false}, {"", false}};
    for (const auto& c : cases) {
        MapActorTemplate* made = NewTemplate("templates/kind", c.objectType, "InitialHealth = 20");
        // A class name that does not produce a MapActor, the empty one included, gives null
        // instead of an actor of another kind.
        MapActor* actor = MapActor::SpawnFromTemplate(made, "spawned");
        EXPECT_EQ(actor != nullptr, c.spawns) << c.objectType;
        if (actor) {
            Frame(0.25);
            EXPECT_EQ(actor->InitialHealth, 20.0f);
            EXPECT_STREQ(actor->GetName().c_str(), "spawned");
            SceneManager::Instance()->Remove(actor);
        }
        made->Delete();
    }
    EXPECT_EQ(MapActor::SpawnFromTemplate(nullptr, "none"), nullptr);
}

TEST_F(MapActorTemplates, AnInstanceSpawnsAnUnsavedFollowerThatLeavesWithIt)
{
    Actor* owner = Enter<Actor>("owner", 0, "Actor");
    // Assigning a template to a resource slot puts an instance of it there, not the template, as
    // the cast below relies on.
    Run("gSceneManager['owner'].Resource[1] = gUserDataManager['templates/barrel']");
    auto* instance = dynamic_cast<MapActorTemplateInstance*>(owner->Resource[1]);
    ASSERT_NE(instance, nullptr);
    Frame(0.25);
    // The follower is looked for only after a frame has run, and it carries the instance's name,
    // not the owner's.
    MapActor* follower = instance->GetSpawned();
    ASSERT_NE(follower, nullptr);
    EXPECT_STREQ(follower->GetName().c_str(), instance->GetName().c_str());
    EXPECT_FALSE(follower->IsSaveable());
    EXPECT_EQ(follower->InitialHealth, 50.0f);

    owner->SetPosition({3.0f, 0.0f, -2.0f});
    Frame(0.25);
    Frame(0.25);
    EXPECT_FLOAT_EQ(follower->Pos.x, 3.0f);
    EXPECT_FLOAT_EQ(follower->Pos.z, -2.0f);

    // The extra reference keeps the follower alive through its removal, until the Release at the
    // end.
    follower->AddRef();
    SceneManager::Instance()->Remove(follower);
    Frame(0.25);
    Frame(0.25);
    // The link works in this direction too: taking the follower out of the scene empties the
    // owner's slot.
    EXPECT_EQ(owner->Resource[1], nullptr);
    follower->Release();
}

using MissionLevel = MapObjects;

// The level loads on a loader thread, which sets the barrel's template and so runs its statements
// there, under the script manager's lock.
TEST_F(MissionLevel, LoadsItsSpawnerAndTheBarrelBuiltFromItsTemplate)
{
    LoadUntilTheWaitBegins("gGame.Load('mission')");
    ASSERT_TRUE(FramesUntil([this] { return game->GetState() == GS_GAME; }, 0.02));
    auto* barrel = dynamic_cast<MapActor*>(MainScene().FindObject("Barrel"));
    ASSERT_NE(barrel, nullptr);
    EXPECT_EQ(barrel->InitialHealth, 50.0f);
    EXPECT_EQ(barrel->Health, 50.0f);
    EXPECT_TRUE(barrel->ShowHealth);
    EXPECT_NE(barrel->Template, nullptr);
    auto* spawner = dynamic_cast<CreatureSpawner*>(MainScene().FindObject("SpawnerA"));
    ASSERT_NE(spawner, nullptr);
    EXPECT_EQ(spawner->MaxCreaturesAtOnce, 3);
    EXPECT_EQ(spawner->MinSpawnedThreshold, 1);  // listed after MaxCreaturesAtOnce
    EXPECT_EQ(spawner->MaxCreaturesToSpawn, 3);
    EXPECT_EQ(spawner->CreatureType, 5u);
    EXPECT_EQ(spawner->TeamID, 2);
    // Being enabled and being active are separate: the spawner loads switched off although its
    // activation type is Always.
    EXPECT_FALSE(spawner->Enabled);
    EXPECT_EQ(spawner->ActivationType, uint32_t(Entity::ACTIVATION_ALWAYS));
}
