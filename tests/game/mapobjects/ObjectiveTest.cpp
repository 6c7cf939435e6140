// The objective in the program's tree with frames of 0.25 s: its attributes, groups and
// enumerations, the name-list setters, activation and deactivation with and without authority, the
// camera cut, the end, completion and failure, the update's countdown and remaining time, the reset,
// entering and leaving the scene, and which map actors it covers.
#include "ObjectiveFixture.h"

#include "engine/resource/ResourceLoader.h"
#include "game/actions/ActionIds.h"
#include "game/actions/ActionWords.h"

namespace {

const char* const kNameLists[] = {"ObjectiveCamera", "EnemySpawners", "KeepAliveSpawners", "PickupsBoxes",
                                  "MapActors",       "Spawners",      "Areas"};

} // namespace

using ObjectiveData = Objectives;
using ObjectiveStates = Objectives;
using ObjectiveLife = Objectives;

TEST_F(ObjectiveData, AttributesComeInOrderWithTheirGroupsDefaultsAndEnumerations)
{
    auto* objective = Make<Objective>("fresh");
    // A class declares a name once: the "Events" header is the entity's own, declared before.
    EXPECT_EQ(DeclaredFrom(*objective, "States"),
              (std::vector<std::string>{
                  "[States]", "Enabled", "Ended", "Completed", "Failed", "[Attributes]", "Order", "Delay", "EndDelay",
                  "Primary", "DisplayName", "DisplayTextId", "ObjectiveType", "Time", "Score",
                  "OnActivate", "OnFail", "OnComplete", "[Texts]", "StartDialog", "CompleteDialog", "FailDialog",
                  "[Camera]", "ObjectiveCamera", "ObjectiveCameraStayTime", "ObjectiveCameraItpSpeedIn",
                  "ObjectiveCameraItpSpeedOut", "[Generic Enemies]", "EnemySpawners", "[Creatures to Keep alive]",
                  "KeepAliveSpawners", "[Pickups]", "PickupsBoxes", "[Destroy - Protect]", "ShowHealth", "MapActors",
                  "[Target Enemies (to kill)]", "Spawners", "ShowInGUI", "[Stay at area]", "StayTime",
                  "RequiredCreatures", "Areas"}));
    const struct {
        const char* name;
        int count;
    } counts[] = {{"EnemySpawners", 8}, {"KeepAliveSpawners", 4}, {"PickupsBoxes", 4},
                  {"MapActors", 4},     {"Spawners", 4},          {"Areas", 4}};
    for (const auto& c : counts)
        EXPECT_EQ(Scriptable::FindAttribute(objective, c.name)->count, c.count) << c.name;
    const struct {
        const char* name;
        float value;
    } numbers[] = {{"Order", 1},
                   {"Delay", 0},
                   {"EndDelay", 0},
                   {"ObjectiveType", 0},
                   {"Time", -1},
                   {"Score", 0},
                   {"ObjectiveCameraStayTime", 1},
                   {"ObjectiveCameraItpSpeedIn", 1},
                   {"ObjectiveCameraItpSpeedOut", 1},
                   {"StayTime", 0},
                   {"RequiredCreatures", 8}};
    for (const auto& c : numbers)
        EXPECT_EQ(Get(objective, c.name).ToFloat(), c.value) << c.name;
    const struct {
        const char* name;
        bool value;
    } flags[] = {{"Enabled", false}, {"Ended", false},     {"Completed", false}, {"Failed", false},
                 {"Primary", true},  {"ShowHealth", true}, {"ShowInGUI", false}};
    for (const auto& c : flags)
        EXPECT_EQ(Get(objective, c.name).ToBool(), c.value) << c.name;
    EXPECT_EQ(objective->GetRemainingTime(), -1.0f);
    EXPECT_STREQ(objective->GetTypeName(), "Objective");
    EXPECT_TRUE(objective->GetFlags() & NODE_GAME_ACTOR);

    const struct {
        const char* attribute;
        SValue value;
        uint32_t stored;
    } enums[] = {{"Order", SValue("Random"), 0},          {"Order", SValue("9"), 9},
                 {"Order", SValue(10), 10},               {"ObjectiveType", SValue("None"), 0},
                 {"ObjectiveType", SValue("Destroy"), 1}, {"ObjectiveType", SValue("Kill"), 3},
                 {"ObjectiveType", SValue("Keep alive"), 4}, {"ObjectiveType", SValue("Keep enemies out"), 6},
                 {"ObjectiveType", SValue("Safekeep creatures"), 7}, {"ObjectiveType", SValue(5), 5},
                 {"RequiredCreatures", SValue(9), 9}};
    for (const auto& c : enums) {
        Set(objective, c.attribute, c.value);
        EXPECT_EQ(uint32_t(Get(objective, c.attribute).ToInt()), c.stored) << c.attribute << " " << c.stored;
    }
    objective->Delete();
}

// Texts name the entity (found when the reference is next resolved), entities are held with their
// name, anything else empties the element and its reference; every list takes its own index.
TEST_F(ObjectiveData, TheNameListsTakeTextsEntitiesAndNothingElse)
{
    MapActor* actor = Enter("Held");
    MapActor* later = Enter("Later");
    auto* objective = Make<Objective>("lists");
    for (const char* list : kNameLists) {
        const int index = std::strcmp(list, "ObjectiveCamera") == 0 ? 0 : 3;
        const NamedRef* ref = objective->GetListReference(list, index);
        ASSERT_NE(ref, nullptr) << list;
        Set(objective, list, SValue(static_cast<Scriptable*>(actor)), index);
        EXPECT_EQ(Get(objective, list, index).ToStdString(), "Held") << list;
        EXPECT_EQ(ref->GetTarget(), actor) << list;
        Set(objective, list, SValue("Later"), index);
        EXPECT_EQ(Get(objective, list, index).ToStdString(), "Later") << list;
        EXPECT_EQ(ref->GetTarget(), nullptr) << list;
        EXPECT_STREQ(ref->GetName().c_str(), "Later") << list;
        EXPECT_EQ(NamedRef::FindInCurrentScene(ref->GetName().c_str()), later);
        Set(objective, list, SValue(static_cast<Scriptable*>(actor)), index);
        Set(objective, list, SValue(4.0f), index);
        EXPECT_EQ(Get(objective, list, index).ToStdString(), "") << list;
        EXPECT_EQ(ref->GetTarget(), nullptr) << list;
        EXPECT_STREQ(ref->GetName().c_str(), "") << list;
        EXPECT_EQ(objective->GetListReference(list, Scriptable::FindAttribute(objective, list)->count), nullptr) << list;
    }
    EXPECT_NE(objective->GetListReference("EnemySpawners", 7), nullptr);
    EXPECT_EQ(objective->GetListReference("Enabled", 0), nullptr);
    objective->Delete();
}

// Activation: the script sees the objective enabled before its spawners are switched on; the start
// dialog comes after the spawners. Only with authority is the event sent and the dialog shown.
TEST_F(ObjectiveStates, ActivationAndDeactivationTakeTheirStepsWithAndWithoutAuthority)
{
    RecordDialogs();
    ASSERT_FALSE(HasFatalFailure());
    CreatureSpawner* enemy = EnterSpawner("E", {0, 0, 0});
    CreatureSpawner* target = EnterSpawner("T", {5, 0, 0});
    target->MaxCreaturesToSpawn = 3;
    Objective* objective = EnterObjective("Goal", 0x2ABCD);
    Set(objective, "ObjectiveType", SValue("Kill"));
    Set(objective, "EnemySpawners", SValue("E"), 0);
    Set(objective, "Spawners", SValue("T"), 0);
    Set(objective, "StartDialog", SValue("K_START"));
    Set(objective, "OnActivate",
        SValue("gSteps = gSteps .. string.format('activate %s %s %s;', tostring(this.Enabled), "
               "tostring(gSceneManager['E'].Enabled), tostring(gSceneManager['T'].Enabled))"));
    Run("function ShowDialog(text) gSteps = gSteps .. string.format('dialog %s %s %s;', text, "
        "tostring(gSceneManager['E'].Enabled), tostring(gSceneManager['T'].Enabled)) end");
    Run("gSteps = ''");
    Choose({objective});
    System().TakeListChanged();
    objective->SetState("Enabled", false);  // already off: nothing
    EXPECT_FALSE(System().TakeListChanged());
    EXPECT_EQ(Global("gSteps"), "");

    const struct {
        const char* role;
        bool host, connected, authority;
    } roles[] = {{"offline", false, false, true}, {"host", true, true, true}, {"client", false, true, false}};
    for (const auto& r : roles) {
        Peer().SetRole(r.host, r.connected);
        Run("gSteps = ''");
        objective->SetState("Enabled", true);
        EXPECT_EQ(Global("gSteps"), r.authority ? "activate true false false;dialog start text true true;"
                                                : "activate true false false;")
            << r.role;
        // Only the host has a peer to tell.
        EXPECT_EQ(GameEvents(9), r.host ? std::vector<uint64_t>{0x1ABCDu} : std::vector<uint64_t>{}) << r.role;
        EXPECT_TRUE(objective->Enabled);
        EXPECT_EQ(objective->GetRequiredCount(), 3) << r.role;
        EXPECT_EQ(objective->GetRemainingCount(), 3) << r.role;
        EXPECT_TRUE(System().TakeListChanged());
        EXPECT_EQ(System().GetActiveObjective(0), objective);

        // Enabled again: nothing more.
        objective->SetState("Enabled", true);
        EXPECT_TRUE(GameEvents(9).empty());
        EXPECT_FALSE(System().TakeListChanged());

        objective->SetState("Enabled", false);
        EXPECT_FALSE(objective->Enabled);
        EXPECT_FALSE(enemy->Enabled) << r.role;
        EXPECT_FALSE(target->Enabled) << r.role;
        EXPECT_EQ(objective->GetRequiredCount(), 0);
        EXPECT_EQ(objective->GetRemainingCount(), 0);
        EXPECT_TRUE(System().TakeListChanged());
        EXPECT_EQ(System().GetActiveObjective(0), nullptr);
        EXPECT_TRUE(GameEvents(9).empty());
    }
}

// The cut's text, run through Do: the camera goes to the named node and the AI manager off, and
// after the stay time the camera comes back and the AI manager gets its state back. Every
// character is asked for a cinematic of the stay time plus a second (c in tenths). A camera name
// that would change the script skips the whole cut.
TEST_F(ObjectiveStates, TheCameraCutRunsItsTextAndAsksEveryCharacterForACinematic)
{
    ASSERT_TRUE(StartScriptRan());
    CreatureSpawner* spawner = EnterSpawner("Maker", {0, 0, 0});
    ASSERT_NE(spawner->SpawnCreatureAt({1, 0, 1}), nullptr);
    ASSERT_NE(spawner->SpawnCreatureAt({2, 0, 1}), nullptr);
    auto* closeUp = Make<GameCameraNode>("CloseUp");
    MainScene().AddObject(closeUp);
    Frame(0.25);
    const std::vector<Character*> characters = game->GetCharacters();
    ASSERT_EQ(characters.size(), 2u);
    GameCamera* camera = game->GetGameCamera();
    ASSERT_NE(camera, nullptr);

    const char* const unsafe[] = {"it's", "back\\slash", "two\nlines", "quo\"te"};
    for (const char* name : unsafe) {
        TestSupport::LogCapture log;
        Objective* objective = EnterObjective("Cutter");
        Set(objective, "ObjectiveCamera", SValue(name));
        AIManager::Instance()->Enabled = true;
        objective->SetState("Enabled", true);
        Frame(0.01);
        EXPECT_TRUE(log.Has("Objective Cutter: ObjectiveCamera")) << name;
        EXPECT_TRUE(AIManager::Instance()->Enabled) << name;
        for (Character* character : characters)
            EXPECT_FALSE(character->GetActionSet().IsRequested(Actions::ACTION_CINEMATIC)) << name;
        SceneManager::Instance()->Remove(objective);
        Frame(0.25);
    }

    for (bool aiEnabled : {true, false}) {
        for (Character* character : characters)
            character->GetActionSet().StopAction(Actions::ACTION_CINEMATIC);
        AIManager::Instance()->Enabled = aiEnabled;
        Objective* objective = EnterObjective("Cutter");
        Set(objective, "ObjectiveCamera", SValue("CloseUp"));
        objective->ObjectiveCameraItpSpeedIn = 0.5f;
        objective->ObjectiveCameraStayTime = 2.5f;
        objective->ObjectiveCameraItpSpeedOut = 0.25f;
        EXPECT_EQ(objective->CameraCutText(aiEnabled),
                  std::string("Do(\"gGame.GetCamera().SetCamera('CloseUp', 0.500000); gAIManager.Enabled=false; "
                              "Sleep(2.500000); gGame.GetCamera().SetCamera('', 0.250000); gAIManager.Enabled=") +
                      (aiEnabled ? "true" : "false") + ";\")");
        objective->SetState("Enabled", true);
        for (Character* character : characters) {
            const uint32_t* words = character->GetActionSet().FindRequestParams(Actions::ACTION_CINEMATIC);
            ASSERT_NE(words, nullptr);
            EXPECT_EQ(Actions::HighHalf(words[0]), 0);
            EXPECT_EQ(words[1], Actions::PackHalves(0, 35));
        }
        ASSERT_TRUE(FramesUntil([&] { return camera->GetCameraNode() == closeUp; }));
        EXPECT_EQ(camera->GetBlendSpeed(), 0.5f);
        EXPECT_FALSE(AIManager::Instance()->Enabled);
        Frame(2.0);
        EXPECT_EQ(camera->GetCameraNode(), closeUp);  // still within the stay time
        // The rest of the stay in game time: frames of a millisecond would need 500 of them.
        ASSERT_TRUE(GameSecondsUntil([&] { return camera->GetCameraNode() != closeUp; }, 2.0, 0.05));
        EXPECT_EQ(camera->GetCameraNode(), game->GetGameCameraNode());
        EXPECT_EQ(camera->GetBlendSpeed(), 0.25f);
        EXPECT_EQ(AIManager::Instance()->Enabled, aiEnabled);
        SceneManager::Instance()->Remove(objective);
        Frame(0.25);
    }
}

// A dialog key that would change the script is skipped with an error; the others run.
TEST_F(ObjectiveStates, AnUnsafeDialogKeyIsSkippedWithAnError)
{
    RecordDialogs();
    ASSERT_FALSE(HasFatalFailure());
    Objective* objective = EnterObjective("Talker");
    Set(objective, "StartDialog", SValue("K_START']; os.exit(); x=Texts['"));
    Set(objective, "CompleteDialog", SValue("K_DONE"));
    TestSupport::LogCapture log;
    objective->SetState("Enabled", true);
    EXPECT_TRUE(log.Has("Objective Talker: StartDialog"));
    objective->SetState("Completed", true);
    EXPECT_EQ(Global("gDialogs"), "done text;");
}

// Completion and failure: script, the objective system told, ended and off, the dialog; the
// enemy spawners stopped (their creatures killed) and, for a primary objective, the target ones.
TEST_F(ObjectiveStates, CompletionAndFailureEndTheObjectiveAndStopItsSpawners)
{
    RecordDialogs();
    ASSERT_FALSE(HasFatalFailure());
    const struct {
        const char* state;
        const char* script;
        const char* dialog;
        const char* shown;
        bool completed;
    } cases[] = {{"Completed", "OnComplete", "CompleteDialog", "done text;", true},
                 {"Failed", "OnFail", "FailDialog", "fail text;", false}};
    int32_t id = 800;
    // The host tells its client.
    Peer().Host();
    for (const auto& c : cases) {
        CreatureSpawner* enemy = EnterSpawner("E", {0, 0, 0}, false, ++id);
        CreatureSpawner* target = EnterSpawner("T", {5, 0, 0}, false, ++id);
        Objective* objective = EnterObjective("Goal", ++id);
        Set(objective, "ObjectiveType", SValue("Kill"));
        Set(objective, "EnemySpawners", SValue("E"), 0);
        Set(objective, "Spawners", SValue("T"), 0);
        Set(objective, c.script, SValue("gSteps = gSteps .. tostring(this.Enabled) .. ';'"));
        Set(objective, c.dialog, SValue(c.completed ? "K_DONE" : "K_FAIL"));
        objective->SetState("Enabled", true);
        ASSERT_NE(enemy->SpawnCreatureAt({1, 0, 0}), nullptr);
        ASSERT_TRUE(enemy->Enabled && target->Enabled);
        Run("gSteps = '' gDialogs = ''");
        GameEvents(9);

        objective->SetState(c.state, true);
        EXPECT_EQ(Global("gSteps"), "true;") << c.state;  // the script runs before the end
        // The objective system announced the end (a failed primary objective loses the mission).
        const uint64_t ended = uint64_t(id) | (c.completed ? 0x20000u : 0x30000u);
        const std::vector<uint64_t> announced =
            c.completed ? std::vector<uint64_t>{ended} : std::vector<uint64_t>{0x50000u, ended};
        EXPECT_EQ(GameEvents(9), announced) << c.state;
        EXPECT_TRUE(Get(objective, c.state).ToBool());
        EXPECT_TRUE(objective->Ended);
        EXPECT_FALSE(objective->Enabled);
        EXPECT_EQ(Global("gDialogs"), c.shown);
        EXPECT_FALSE(enemy->Enabled);
        EXPECT_TRUE(enemy->GetLiveCreatures().empty()) << c.state;
        EXPECT_FALSE(target->Enabled);
        for (Entity* gone : std::initializer_list<Entity*>{enemy, target, objective})
            SceneManager::Instance()->Remove(gone);
        Frame(0.25);
    }

    // False, as a scene file stores it: no script, no dialog, no record.
    Objective* stored = EnterObjective("Stored", ++id);
    Set(stored, "OnComplete", SValue("gSteps = 'complete'"));
    Set(stored, "OnFail", SValue("gSteps = 'fail'"));
    Set(stored, "CompleteDialog", SValue("K_DONE"));
    Set(stored, "FailDialog", SValue("K_FAIL"));
    Run("gSteps = '' gDialogs = ''");
    GameEvents(9);
    Set(stored, "Completed", SValue(false));
    Set(stored, "Failed", SValue(false));
    EXPECT_EQ(Global("gSteps"), "");
    EXPECT_EQ(Global("gDialogs"), "");
    EXPECT_TRUE(GameEvents(9).empty());
    EXPECT_FALSE(stored->Ended);
}

// A secondary objective's end leaves running the target spawner that the first active (primary)
// objective lists at the same position under the same name; with no active objective, or for a
// primary objective, every target spawner stops.
TEST_F(ObjectiveStates, ASecondaryEndLeavesThePrimarysSpawnerAtTheSamePosition)
{
    CreatureSpawner* shared = EnterSpawner("Shared", {0, 0, 0}, false, 801);
    CreatureSpawner* other = EnterSpawner("Other", {4, 0, 0}, false, 802);
    CreatureSpawner* moved = EnterSpawner("Moved", {8, 0, 0}, false, 803);
    Objective* primary = EnterObjective("Primary", 811);
    Set(primary, "ObjectiveType", SValue("Kill"));
    Set(primary, "Spawners", SValue("Shared"), 0);
    Set(primary, "Spawners", SValue("Moved"), 2);
    Objective* secondary = EnterObjective("Secondary", 812);
    secondary->Primary = false;
    Set(secondary, "ObjectiveType", SValue("Kill"));
    Set(secondary, "Spawners", SValue("Shared"), 0);
    Set(secondary, "Spawners", SValue("Other"), 1);
    Set(secondary, "Spawners", SValue("Moved"), 3);  // listed by the primary at another position

    const struct {
        const char* how;
        bool primaryActive;
        bool sharedRuns;
    } cases[] = {{"beside the primary", true, true}, {"alone", false, false}};
    Choose({primary, secondary});
    for (const auto& c : cases) {
        secondary->Reset();
        primary->Reset();
        if (c.primaryActive)
            primary->SetState("Enabled", true);
        secondary->SetState("Enabled", true);
        ASSERT_TRUE(shared->Enabled && other->Enabled && moved->Enabled);
        secondary->SetState("Completed", true);
        EXPECT_EQ(shared->Enabled, c.sharedRuns) << c.how;
        EXPECT_FALSE(other->Enabled) << c.how;
        EXPECT_FALSE(moved->Enabled) << c.how;
    }
    secondary->Reset();
    primary->Reset();
    primary->SetState("Enabled", true);
    secondary->SetState("Enabled", true);
    primary->SetState("Completed", true);
    EXPECT_FALSE(shared->Enabled);
}

TEST_F(ObjectiveStates, TheCountdownRunsOutsidePlayAndTheRemainingTimeStaysThere)
{
    Objective* objective = EnterObjective("Waiting");
    objective->Time = 30.0f;
    objective->SetActivationCountdown(1.1920929e-7f);  // a zero delay as scheduled
    ASSERT_NE(game->GetState(), GS_GAME);
    Frame(0.25);
    EXPECT_TRUE(objective->Enabled);
    EXPECT_LE(objective->GetActivationCountdown(), 0.0f);
    EXPECT_EQ(objective->GetRemainingTime(), 30.0f);
    Frame(0.25);
    EXPECT_EQ(objective->GetRemainingTime(), 30.0f);

    Objective* later = EnterObjective("Later", 701);
    later->SetActivationCountdown(0.6f);
    Frame(0.25);
    Frame(0.25);
    EXPECT_FALSE(later->Enabled);
    EXPECT_NEAR(later->GetActivationCountdown(), 0.1f, 1e-5f);
    Frame(0.25);
    EXPECT_TRUE(later->Enabled);
}

// Reset: off, not ended (without the setters' scripts), counts and countdown 0, the remaining time
// full, the spawners off; a destroy objective's map actors invulnerable without a health bar.
TEST_F(ObjectiveLife, ResetReturnsToTheInitialState)
{
    ASSERT_TRUE(StartScriptRan());
    CreatureSpawner* enemy = EnterSpawner("E", {0, 0, 0}, false, 801);
    CreatureSpawner* keep = EnterSpawner("K", {3, 0, 0}, false, 802);
    CreatureSpawner* target = EnterSpawner("T", {6, 0, 0}, false, 803);
    MapActor* actor = Enter("Barrel", 804);
    Objective* objective = EnterObjective("Goal", 805);
    Set(objective, "ObjectiveType", SValue("Destroy"));
    Set(objective, "EnemySpawners", SValue("E"), 0);
    Set(objective, "KeepAliveSpawners", SValue("K"), 0);
    Set(objective, "Spawners", SValue("T"), 0);
    Set(objective, "MapActors", SValue("Barrel"), 0);
    Set(objective, "OnComplete", SValue("gResetScripts = (gResetScripts or 0) + 1"));
    objective->Time = 12.0f;
    objective->SetState("Enabled", true);
    EXPECT_FALSE(actor->Invulnerable);
    EXPECT_TRUE(actor->ShowHealth);
    EXPECT_EQ(objective->GetRequiredCount(), 1);
    objective->Ended = objective->Completed = objective->Failed = true;
    objective->SetActivationCountdown(3.0f);
    objective->Reset();
    EXPECT_FALSE(objective->Enabled || objective->Ended || objective->Completed || objective->Failed);
    EXPECT_EQ(objective->GetRequiredCount(), 0);
    EXPECT_EQ(objective->GetRemainingCount(), 0);
    EXPECT_EQ(objective->GetActivationCountdown(), 0.0f);
    EXPECT_EQ(objective->GetRemainingTime(), 12.0f);
    EXPECT_NE(Evaluate("gResetScripts").Type(), TYPE_FLOAT);

    // Inactive: the reset's own steps.
    for (CreatureSpawner* spawner : {enemy, keep, target})
        spawner->ApplyEnabled(true);
    actor->Invulnerable = false;
    actor->ShowHealth = true;
    objective->Reset();
    for (CreatureSpawner* spawner : {enemy, keep, target})
        EXPECT_FALSE(spawner->Enabled) << spawner->GetName().c_str();
    EXPECT_TRUE(actor->Invulnerable);
    EXPECT_FALSE(actor->ShowHealth);

    // A secondary objective leaves its enemy spawners alone.
    objective->Primary = false;
    enemy->ApplyEnabled(true);
    objective->Reset();
    EXPECT_TRUE(enemy->Enabled);
}

TEST_F(ObjectiveLife, EnteringRegistersAndLeavingDropsEveryReference)
{
    CreatureSpawner* spawner = EnterSpawner("S", {0, 0, 0}, false, 801);
    Objective* objective = EnterObjective("Goal", 4321);
    EXPECT_EQ(Map::GetGameActor(4321), objective);
    EXPECT_EQ(objective->ActivationType, uint32_t(Entity::ACTIVATION_ALWAYS));
    // A load request in flight holds its object: the count is read once the loader has let go.
    ASSERT_TRUE(FramesUntil([] { return ResourceLoader::Instance()->IsLoaderIdle(); }));
    const int32_t before = spawner->GetRefCount();
    for (const char* list : kNameLists)
        Set(objective, list, SValue(static_cast<Scriptable*>(spawner)), 0);
    EXPECT_EQ(spawner->GetRefCount(), before + 7);
    Choose({objective});
    objective->SetState("Enabled", true);
    EXPECT_EQ(System().GetActiveObjective(0), objective);
    EXPECT_EQ(System().GetActiveObjectiveCount(), 1);

    objective->AddRef();
    SceneManager::Instance()->Remove(objective);
    Frame(0.25);
    EXPECT_EQ(Map::GetGameActor(4321), nullptr);
    EXPECT_EQ(System().GetActiveObjective(0), nullptr);
    EXPECT_EQ(System().GetActiveObjectiveCount(), 0);
    EXPECT_EQ(spawner->GetRefCount(), before);
    for (const char* list : kNameLists) {
        EXPECT_EQ(Get(objective, list, 0).ToStdString(), "") << list;
        EXPECT_EQ(objective->GetListReference(list, 0)->GetTarget(), nullptr) << list;
        EXPECT_STREQ(objective->GetListReference(list, 0)->GetName().c_str(), "") << list;
    }
    objective->Release();
}

// Only an entity one of the MapActors references holds counts, and not once it is deleted.
TEST_F(ObjectiveLife, ItCoversTheMapActorsItHolds)
{
    MapActor* held = Enter("Held", 801);
    MapActor* named = Enter("Named", 802);
    MapActor* other = Enter("Other", 803);
    Objective* objective = EnterObjective("Guard", 804);
    Set(objective, "MapActors", SValue(static_cast<Scriptable*>(held)), 2);
    Set(objective, "MapActors", SValue("Named"), 0);
    Set(objective, "Spawners", SValue(static_cast<Scriptable*>(other)), 0);
    EXPECT_TRUE(objective->CoversMapActor(held));
    EXPECT_FALSE(objective->CoversMapActor(named));  // named, not resolved
    EXPECT_FALSE(objective->CoversMapActor(other));  // held by another list
    EXPECT_FALSE(objective->CoversMapActor(nullptr));
    held->AddRef();
    SceneManager::Instance()->Remove(held);
    Frame(0.25);
    ASSERT_TRUE(held->IsDeleted());
    EXPECT_FALSE(objective->CoversMapActor(held));
    held->Release();
}

using ObjectiveInPlay = Objectives;

// In play: the remaining time runs down only while the objective is on; an inactive one's countdown
// still activates it on the next frame.
TEST_F(ObjectiveInPlay, TheRemainingTimeRunsInPlayAndTheCountdownToo)
{
    PlayAsLocalPlayer(GM_COOPERATIVE);
    ASSERT_FALSE(HasFatalFailure());
    Objective* timed = EnterObjective("Timed", 801);
    Objective* untimed = EnterObjective("Untimed", 802);
    timed->Time = 30.0f;
    timed->SetActivationCountdown(1.1920929e-7f);
    untimed->SetState("Enabled", true);
    Frame(0.25);
    ASSERT_TRUE(timed->Enabled);
    EXPECT_EQ(timed->GetRemainingTime(), 30.0f);
    for (int frame = 0; frame < 4; ++frame)
        Frame(0.25);
    EXPECT_FLOAT_EQ(timed->GetRemainingTime(), 29.0f);
    EXPECT_EQ(untimed->GetRemainingTime(), -1.0f);  // no limit: never lowered
}

// Offline the local player gets Score times the difficulty's factor while it has a life or is
// alive; a network game adds nothing. A primary completion puts the effect at every live player.
TEST_F(ObjectiveInPlay, CompletionScoresOfflineAndMarksEveryLivePlayer)
{
    PlayAsLocalPlayer(GM_COOPERATIVE);
    ASSERT_FALSE(HasFatalFailure());
    Player* local = LocalPlayer();
    ASSERT_NE(local, nullptr);
    PlayerSlot& slot = game->GetSlot(game->GetLocalSlotIndex());
    const struct {
        const char* how;
        uint32_t difficulty;
        int32_t lives;
        bool dead;
        int32_t gameType;
        int32_t points;
    } cases[] = {{"normal", DIFF_NORMAL, 3, false, GAME_OFFLINE, 100},
                 {"hard", DIFF_HARD, 3, false, GAME_OFFLINE, 150},
                 {"no lives, alive", DIFF_NORMAL, 0, false, GAME_OFFLINE, 100},
                 {"no lives, dead", DIFF_NORMAL, 0, true, GAME_OFFLINE, 0},
                 {"network", DIFF_NORMAL, 3, false, GAME_NETWORK, 0}};
    const int32_t gameType = game->GameType;
    Objective* objective = EnterObjective("Scored", 801);
    objective->Score = 100;
    for (const auto& c : cases) {
        objective->Reset();
        game->GameDifficulty = c.difficulty;
        game->GameType = c.gameType;
        slot.lives = c.lives;
        local->m_dead = c.dead;
        const int32_t before = slot.score;
        objective->SetState("Enabled", true);
        objective->SetState("Completed", true);
        EXPECT_EQ(slot.score - before, c.points) << c.how;
    }
    game->GameType = gameType;
    local->m_dead = false;

    Player* second = EnterPlayer(1, 9001, {6, 0, 6});
    ASSERT_NE(second, nullptr);
    auto effects = [] {
        std::vector<Entity*> found;
        for (const auto& list : {MainScene().GetObjects(), MainScene().GetVolatileObjects()})
            for (Entity* entity : list)
                if (std::string(entity->GetName().c_str()).rfind("ZTemp/ObjectiveComplete/", 0) == 0 && !entity->IsDeleted())
                    found.push_back(entity);
        return found;
    };
    for (bool primary : {false, true}) {
        Frame(0.25);
        const std::vector<Entity*> earlier = effects();
        objective->Reset();
        objective->Primary = primary;
        objective->SetState("Enabled", true);
        objective->SetState("Completed", true);
        Frame(0.25);
        std::vector<Entity*> made;
        for (Entity* effect : effects())
            if (std::find(earlier.begin(), earlier.end(), effect) == earlier.end())
                made.push_back(effect);
        ASSERT_EQ(made.size(), primary ? 2u : 0u) << primary;
        if (!primary)
            continue;
        std::vector<float> xs;
        for (Entity* effect : made)
            xs.push_back(effect->Pos.x);
        EXPECT_EQ(std::count(xs.begin(), xs.end(), local->Pos.x), 1);
        EXPECT_EQ(std::count(xs.begin(), xs.end(), second->Pos.x), 1);
    }
}
