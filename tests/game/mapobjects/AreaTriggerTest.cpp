// Area triggers in play on the sample level with frames of 0.25 s: players walking in and out,
// the cooldown, the player conditions, the spawner mode with the carried hostage's drop, the
// attribute callbacks and script methods, the outline, the camera switch and the members scripts
// see, and the gates of play.
#include "MapObjectsFixture.h"

#include "game/actions/ActionHandlers.h"
#include "game/mapobjects/AreaTrigger.h"
#include "game/world/GroundMesh.h"
#include "tests/support/GroundQuadReading.h"

#include <cmath>

namespace {

// Each run writes its count and what it saw into globals.
constexpr const char* kCountingEnter =
    "Enters = (Enters or 0) + 1; EnterWithin = this.CreaturesWithin; "
    "EnterName = this.Player and this.Player.Name or 'none'";
constexpr const char* kCountingLeave = "Leaves = (Leaves or 0) + 1";

} // namespace

class Triggers : public MapObjects {
protected:
    // The test level in cooperative play with the local player in the scene.
    Player* Play()
    {
        PlayAsLocalPlayer(GM_COOPERATIVE);
        Player* player = LocalPlayer();
        EXPECT_NE(player, nullptr);
        return player;
    }
    // An enabled round trigger of `radius` at `position` in the scene, counting its runs; not yet
    // evaluated (no frame has run).
    AreaTrigger* Place(const char* name, const Vector3& position, uint32_t condition, float radius = 2.0f)
    {
        auto* trigger = Make<AreaTrigger>(name);
        trigger->SetPosition(position);
        trigger->Radius = radius;
        trigger->ConditionToCheck = condition;
        trigger->OnEnterScript = EngineString(kCountingEnter);
        trigger->OnLeaveScript = EngineString(kCountingLeave);
        Set(trigger, "Enabled", SValue(true));
        MainScene().AddObject(trigger);
        return trigger;
    }
    static int32_t Count(const char* global) { return Evaluate((std::string(global) + " or 0").c_str()).ToInt(); }
    static std::string Text(const char* global) { return Evaluate(global).ToStdString(); }
    static Resource* FindMaterial(const char* name)
    {
        auto* materials = dynamic_cast<ResourceManager*>(Plugins::FindRegistered("MaterialManager"));
        return materials ? materials->FindResource(name) : nullptr;
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            Frame(0.25);
    }
};

TEST_F(Triggers, DefaultsStartAndTheEnabledSwitch)
{
    auto* trigger = Make<AreaTrigger>("fresh");
    EXPECT_STREQ(trigger->GetTypeName(), "AreaTrigger");
    EXPECT_EQ(Get(trigger, "ConditionToCheck").ToInt(), 8);
    EXPECT_FALSE(Get(trigger, "Enabled").ToBool());
    EXPECT_TRUE(Get(trigger, "Attach").ToBool());
    EXPECT_EQ(Get(trigger, "Cooldown").ToFloat(), 0.0f);
    EXPECT_EQ(Get(trigger, "OnEnter").ToStdString(), "");
    EXPECT_FALSE(trigger->IsActivated());
    Set(trigger, "Enabled", SValue(true));
    EXPECT_EQ(trigger->ActivationType, uint32_t(Entity::ACTIVATION_ALWAYS));
    Set(trigger, "Enabled", SValue(false));
    EXPECT_EQ(trigger->ActivationType, uint32_t(Entity::ACTIVATION_VISIBILITY));
    trigger->InitialState = true;
    trigger->ReloadScripts();
    EXPECT_TRUE(trigger->Enabled);
    EXPECT_EQ(trigger->ActivationType, uint32_t(Entity::ACTIVATION_ALWAYS));
    trigger->Delete();
}

// The player walks with W (towards +z) through a trigger ahead of it.
TEST_F(Triggers, APlayerWalkingInRunsOnEnterOnceAndWalkingOutOnLeaveOnce)
{
    Player* player = Play();
    ASSERT_NE(player, nullptr);
    const Vector3 start = player->Pos;
    AreaTrigger* gate = Place("gate", {start.x, start.y, start.z + 4.0f}, 0, 1.5f);
    PushKey(SDLK_w, SDL_SCANCODE_W, true);
    ASSERT_TRUE(FramesUntil([&] { return Count("Enters") > 0; }, 0.25));
    EXPECT_EQ(Count("Enters"), 1);
    EXPECT_EQ(Count("EnterWithin"), 1);
    EXPECT_EQ(Text("EnterName"), player->GetName().c_str());
    EXPECT_EQ(gate->CreaturesWithin, 1);
    EXPECT_TRUE(gate->IsActivated());
    ASSERT_TRUE(FramesUntil([&] { return Count("Leaves") > 0; }, 0.25));
    PushKey(SDLK_w, SDL_SCANCODE_W, false);
    EXPECT_GT(player->Pos.z, start.z + 5.5f);
    EXPECT_EQ(Count("Enters"), 1);
    EXPECT_EQ(Count("Leaves"), 1);
    EXPECT_EQ(gate->CreaturesWithin, 0);
    EXPECT_EQ(gate->GetLastPlayerSlot(), 0);
    // "Player" names slot 0's live player, and a null object once that player is dead.
    EXPECT_EQ(gate->GetDynamicMemberValue(AreaTrigger::kPlayerMemberId, 0).GetObject(), static_cast<Scriptable*>(player));
    player->m_dead = true;
    const SValue gone = gate->GetDynamicMemberValue(AreaTrigger::kPlayerMemberId, 0);
    EXPECT_EQ(gone.Type(), uint32_t(TYPE_OBJECT));
    EXPECT_EQ(gone.GetObject(), nullptr);
}

TEST_F(Triggers, TheCooldownRepeatsOnEnterWhileThePlayerStays)
{
    Player* player = Play();
    ASSERT_NE(player, nullptr);
    AreaTrigger* trigger = Place("repeating", player->Pos, 0);
    trigger->Cooldown = 1.0f;
    ASSERT_TRUE(FramesUntil([&] { return trigger->IsActivated(); }, 0.25));
    // The flag drops, without OnLeave, in the frame that takes the timer to 1 s; the next frame
    // enters again.
    uint64_t before = 0;
    for (int frame = 0; frame < 8 && trigger->IsActivated(); ++frame) {
        before = trigger->GetTimer();
        Frame(0.25);
    }
    EXPECT_FALSE(trigger->IsActivated());
    EXPECT_LT(before, 1000000u);
    EXPECT_GE(trigger->GetTimer(), 1000000u);
    Frame(0.25);
    EXPECT_TRUE(trigger->IsActivated());
    EXPECT_LE(trigger->GetTimer(), 250000u);
    Frame(0.25);  // a script run from within a frame may wait for the next one
    EXPECT_EQ(Count("Enters"), 2);
    EXPECT_EQ(Count("Leaves"), 0);
}

TEST_F(Triggers, PlayerConditionsCountLiveAndInsidePlayersAsTheyAre)
{
    Player* player = Play();
    ASSERT_NE(player, nullptr);
    const struct {
        const char* what;
        uint32_t condition;
        bool dead;
        float health;
        bool holds;
        int32_t within;
    } cases[] = {
        {"one player inside, one needed", 0, false, 100.0f, true, 1},
        {"two needed", 1, false, 100.0f, false, 1},
        {"four needed", 3, false, 100.0f, false, 1},
        {"five needed: never", 4, false, 100.0f, false, 1},
        {"eight needed: never", 7, false, 100.0f, false, 1},
        {"every live player", 8, false, 100.0f, true, 1},
        {"dead: no live player, none needed", 8, true, 100.0f, true, 0},
        {"dead: not inside", 0, true, 100.0f, false, 0},
        {"no health but not dead: live yet not inside", 8, false, 0.0f, false, 0},
    };
    int index = 0;
    for (const auto& c : cases) {
        player->m_dead = c.dead;
        player->Health = c.health;
        Run("Enters = 0");
        AreaTrigger* trigger = Place(("case" + std::to_string(index++)).c_str(), player->Pos, c.condition);
        Frame(0.25);
        player->m_dead = c.dead;  // the player's own frame may have changed neither; hold them anyway
        player->Health = c.health;
        Frame(0.25);
        EXPECT_EQ(trigger->IsActivated(), c.holds) << c.what;
        EXPECT_EQ(Count("Enters"), c.holds ? 1 : 0) << c.what;
        EXPECT_EQ(trigger->CreaturesWithin, c.within) << c.what;
        SceneManager::Instance()->Remove(trigger);
    }
}

TEST_F(Triggers, SpawnerModeWaitsForEveryListedCreatureInside)
{
    ASSERT_NE(Play(), nullptr);
    CreatureSpawner* spawner = EnterSpawner("herd", {20, 0, 20});
    AreaTrigger* pen = Place("pen", {20, 0, 20}, 0, 3.0f);
    Set(pen, "Spawner", SValue("herd"));
    EXPECT_EQ(pen->ConditionToCheck, uint32_t(AreaTrigger::CONDITION_SPAWNER_CREATURES));
    Frame(0.25);
    EXPECT_FALSE(pen->IsActivated());  // an empty list never holds
    EXPECT_EQ(pen->GetBoundSpawner(), spawner);
    Character* a = spawner->SpawnCreatureAt({20, 0, 21});
    Character* b = spawner->SpawnCreatureAt({30, 0, 20});
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Frame(0.25);
    EXPECT_FALSE(pen->IsActivated());
    EXPECT_EQ(pen->CreaturesWithin, 1);
    b->SetPosition({21, 0, 19});
    Frame(0.25);
    EXPECT_TRUE(pen->IsActivated());
    EXPECT_EQ(pen->CreaturesWithin, 2);
    EXPECT_EQ(Count("Enters"), 1);
    // A dead creature still on the list keeps the condition from holding.
    b->m_dead = true;
    Frame(0.25);
    EXPECT_FALSE(pen->IsActivated());
    EXPECT_EQ(pen->CreaturesWithin, 1);
    EXPECT_EQ(Count("Leaves"), 1);
}

// The carry is started by hand with the game's own handlers in place, and the count is taken at
// once, with no frame between that could advance the two actions.
TEST_F(Triggers, ACarriedHostageIsPutDownWithinTwoThirdsOfTheExtent)
{
    Player* carrier = Play();
    ASSERT_NE(carrier, nullptr);
    CreatureSpawner* spawner = EnterSpawner("hostages", {20, 0, 20});
    AreaTrigger* safety = Place("safety", {20, 0, 20}, 0, 3.0f);
    Set(safety, "Spawner", SValue(static_cast<Scriptable*>(spawner)));
    Frame(0.25);
    Character* hostage = spawner->SpawnCreatureAt({20, 0, 20});
    ASSERT_NE(hostage, nullptr);
    Frame(0.25);  // the scene takes the creature in
    for (const auto& [id, type] : {std::pair{Actions::ACTION_CARRY, carrier->CreatureType},
                                   std::pair{Actions::ACTION_CARRIED, hostage->CreatureType}})
        Run(("gActionsManager.RegisterAction(" + std::to_string(id) + ", " + std::to_string(type) + ")").c_str());
    auto carry = [&] {
        carrier->GetActionSet().Reset();
        hostage->GetActionSet().Reset();
        ASSERT_TRUE(carrier->GetActionSet().StartAction(Actions::ACTION_CARRY));
        ASSERT_TRUE(hostage->GetActionSet().StartAction(Actions::ACTION_CARRIED));
        hostage->GetActionSet().FindRunning(Actions::ACTION_CARRIED)->m_params[0] = uint32_t(carrier->NetworkID);
        hostage->Interactuable = true;
    };
    bool all = false;
    // Local 2.5 of radius 3: inside, but 3.75 once scaled by 1.5; carried on.
    carry();
    hostage->SetPosition({22.5f, 0, 20});
    EXPECT_EQ(safety->CountSpawnerCreaturesInside(all), 1);
    EXPECT_TRUE(all);
    EXPECT_TRUE(hostage->GetActionSet().IsRunning(Actions::ACTION_CARRIED));
    EXPECT_TRUE(carrier->GetActionSet().IsRunning(Actions::ACTION_CARRY));
    EXPECT_TRUE(hostage->Interactuable);
    // Local 1.9: 2.85 scaled, within the radius: put down for good.
    hostage->SetPosition({20, 0, 21.9f});
    EXPECT_EQ(safety->CountSpawnerCreaturesInside(all), 1);
    EXPECT_FALSE(hostage->GetActionSet().IsRunning(Actions::ACTION_CARRIED));
    EXPECT_FALSE(carrier->GetActionSet().IsRunning(Actions::ACTION_CARRY));
    EXPECT_FALSE(hostage->Interactuable);
    // Not carried: nothing is stopped.
    carry();
    hostage->GetActionSet().StopAction(Actions::ACTION_CARRIED);
    EXPECT_EQ(safety->CountSpawnerCreaturesInside(all), 1);
    EXPECT_TRUE(carrier->GetActionSet().IsRunning(Actions::ACTION_CARRY));
    EXPECT_TRUE(hostage->Interactuable);
}

TEST_F(Triggers, SpawnerBindingActivationDisablingAndRestart)
{
    ASSERT_NE(Play(), nullptr);
    CreatureSpawner* spawner = EnterSpawner("bound", {40, 0, 40});
    AreaTrigger* trigger = Place("switching", {-30, 0, -30}, 2);
    // By name, then "" (the condition stays 9 and never holds), by object, and objects of other classes.
    Set(trigger, "Spawner", SValue("bound"));
    EXPECT_EQ(trigger->ConditionToCheck, 9u);
    EXPECT_EQ(trigger->GetBoundSpawner(), spawner);
    Set(trigger, "Spawner", SValue(""));
    EXPECT_EQ(trigger->ConditionToCheck, 9u);
    EXPECT_EQ(trigger->GetBoundSpawner(), nullptr);
    trigger->ConditionToCheck = 2;
    Set(trigger, "Spawner", SValue(static_cast<Scriptable*>(trigger)));
    EXPECT_EQ(trigger->ConditionToCheck, 2u);
    Set(trigger, "Spawner", SValue(static_cast<Scriptable*>(spawner)));
    EXPECT_EQ(trigger->ConditionToCheck, 9u);
    EXPECT_EQ(std::string(trigger->Spawner.c_str()), "bound");
    EXPECT_EQ(trigger->GetBoundSpawner(), spawner);
    Set(trigger, "Spawner", SValue(3));
    EXPECT_EQ(trigger->GetBoundSpawner(), spawner);
    // A player condition drops the binding at its evaluation.
    trigger->ConditionToCheck = 2;
    Frame(0.25);
    EXPECT_EQ(trigger->GetBoundSpawner(), nullptr);
    EXPECT_EQ(std::string(trigger->Spawner.c_str()), "bound");

    // SetAsActivated: the flag without OnEnter; with a true argument OnEnter now.
    Scriptable::CallMethod(trigger, "SetAsActivated", 0, nullptr);
    EXPECT_TRUE(trigger->IsActivated());
    EXPECT_EQ(Count("Enters"), 0);
    SValue yes[] = {SValue("true")};
    Scriptable::CallMethod(trigger, "SetAsActivated", 1, yes);
    EXPECT_EQ(Count("Enters"), 1);
    // Disabled: the flag stays and nothing runs.
    Set(trigger, "Enabled", SValue(false));
    Frames(2);
    EXPECT_TRUE(trigger->IsActivated());
    EXPECT_EQ(Count("Leaves"), 0);
    // Enabled again, the condition does not hold: OnLeave at the next evaluation.
    Set(trigger, "Enabled", SValue(true));
    Frame(0.25);
    EXPECT_FALSE(trigger->IsActivated());
    EXPECT_EQ(Count("Leaves"), 1);
    // Restart: Enabled from InitialState, not activated.
    Scriptable::CallMethod(trigger, "SetAsActivated", 0, nullptr);
    trigger->InitialState = false;
    Scriptable::CallMethod(trigger, "Restart", 0, nullptr);
    EXPECT_FALSE(trigger->Enabled);
    EXPECT_FALSE(trigger->IsActivated());
    EXPECT_EQ(trigger->GetTimer(), 0u);
}

TEST_F(Triggers, TheOutlineIsQueuedWithItsFormsExtentHeadingAndColour)
{
    Player* player = Play();
    ASSERT_NE(player, nullptr);
    Resource* squareMaterial = FindMaterial(AreaTrigger::kSquareOutlineMaterial);
    Resource* roundMaterial = FindMaterial(AreaTrigger::kRoundOutlineMaterial);
    ASSERT_NE(squareMaterial, nullptr);
    ASSERT_NE(roundMaterial, nullptr);
    // The quads of the outline materials queued by one frame (the player's marker queues its own).
    const uint32_t squareId = GroundMesh::MaterialId(squareMaterial);
    const uint32_t roundId = GroundMesh::MaterialId(roundMaterial);
    ASSERT_NE(squareId, 0u);
    GroundQuadReading::KeepQueued();
    auto outlines = [&] {
        GroundMesh::ClearBatches();
        Frame(0.25);
        std::vector<GroundQuadReading::Queued> found;
        for (const GroundQuadReading::Queued& queued : GroundQuadReading::All())
            if (queued.materialId == squareId || queued.materialId == roundId)
                found.push_back(queued);
        return found;
    };
    // Without the square's material nothing is queued for the square form.
    squareMaterial->Delete();
    AreaTrigger* square = Place("square", {10, 0, -10}, 0);
    square->FormType = 1;
    square->AreaSize = 16.0f;
    square->EnableGroundMesh = true;
    EXPECT_TRUE(outlines().empty());
    SceneManager::Instance()->Remove(square);
    Frame(0.25);

    AreaTrigger* round = Place("round", player->Pos, 0, 3.0f);
    round->EnableGroundMesh = true;
    round->SetScale({4, 4, 4});  // not applied to the outline (but to the inside test: 12 units)
    Quaternion turn;
    Quaternion::FromEuler(30.0f, 0.0f, 0.0f, turn);
    round->SetRotation(turn);
    std::vector<GroundQuadReading::Queued> quads = outlines();
    ASSERT_EQ(quads.size(), 1u);
    const GroundQuad& outline = quads[0].quad;
    EXPECT_FLOAT_EQ(outline.min.x, player->Pos.x - 3.0f);
    EXPECT_FLOAT_EQ(outline.min.y, player->Pos.z - 3.0f);
    EXPECT_FLOAT_EQ(outline.max.x, player->Pos.x + 3.0f);
    EXPECT_FLOAT_EQ(outline.max.y, player->Pos.z + 3.0f);
    EXPECT_NEAR(GroundQuadReading::RotationDegrees(outline), 30.0f, 1e-3f);
    EXPECT_EQ(quads[0].materialId, roundId);
    EXPECT_FALSE(outline.hasHeight);
    EXPECT_EQ(outline.color.x, 0.0f);  // green while activated
    EXPECT_EQ(outline.color.y, 1.0f);
    player->m_dead = true;
    quads = outlines();
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].quad.color.x, 1.0f);  // red otherwise
    EXPECT_EQ(quads[0].quad.color.y, 0.0f);
    // The square form's half-width is the full root of AreaSize; its material went.
    round->FormType = 1;
    round->AreaSize = 9.0f;
    EXPECT_TRUE(outlines().empty());
}

TEST_F(Triggers, SetCameraAndTheMembersScriptsSee)
{
    ASSERT_NE(Play(), nullptr);
    AreaTrigger* trigger = Place("director", {-30, 0, -30}, 0);
    Frame(0.25);
    GameCamera* camera = game->GetGameCamera();
    ASSERT_NE(camera, nullptr);
    auto* node = Make<GameCameraNode>("shot");
    MainScene().AddObject(node);
    Frame(0.25);
    // An object, with a speed.
    SValue byObject[] = {SValue(static_cast<Scriptable*>(node)), SValue(0.5f)};
    EXPECT_EQ(Scriptable::CallMethod(trigger, "SetCamera", 2, byObject).ToInt(), 0);
    EXPECT_EQ(camera->GetCameraNode(), node);
    EXPECT_TRUE(node->IsInUse());
    EXPECT_EQ(camera->GetBlendSpeed(), 0.5f);
    EXPECT_EQ(camera->GetBlendFactor(), 0.0f);
    // A name that finds nothing: the session's node, speed 0.
    SValue byName[] = {SValue("nowhere")};
    Scriptable::CallMethod(trigger, "SetCamera", 1, byName);
    EXPECT_EQ(camera->GetCameraNode(), game->GetGameCameraNode());
    EXPECT_FALSE(node->IsInUse());
    EXPECT_TRUE(game->GetGameCameraNode()->IsInUse());
    EXPECT_EQ(camera->GetBlendSpeed(), 0.0f);
    // A serial id.
    SValue byId[] = {SValue(float(node->GetSerial())), SValue(2.0f)};
    Scriptable::CallMethod(trigger, "SetCamera", 2, byId);
    EXPECT_EQ(camera->GetCameraNode(), node);
    // Nothing: no change, the result 0.
    EXPECT_EQ(Scriptable::CallMethod(trigger, "SetCamera", 0, nullptr).ToInt(), 0);
    EXPECT_EQ(camera->GetCameraNode(), node);
    // Something that is no camera node: the error, and the camera keeps its node.
    TestSupport::LogCapture log;
    SValue wrong[] = {SValue(static_cast<Scriptable*>(trigger))};
    Scriptable::CallMethod(trigger, "SetCamera", 1, wrong);
    EXPECT_TRUE(log.Contains("Tessaly::GameCamera::SetCamera(254)->ERROR: Invalid camera node"));
    EXPECT_EQ(camera->GetCameraNode(), node);
    // The game camera's own method: a name, speed 1 when absent.
    Run("gGame.GetCamera().SetCamera('')");
    EXPECT_EQ(camera->GetCameraNode(), game->GetGameCameraNode());
    EXPECT_EQ(camera->GetBlendSpeed(), 1.0f);

    // Members: "Camera" reads the game camera and ignores writes, other names reach scene objects.
    trigger->OnEnterScript = EngineString(
        "CameraName = this.Camera.Name; this.Camera = nil; NodeName = shot and shot.Name or 'none'");
    SValue now[] = {SValue(true)};
    Scriptable::CallMethod(trigger, "SetAsActivated", 1, now);
    EXPECT_EQ(Text("CameraName"), "GameCam");
    EXPECT_EQ(Text("NodeName"), "shot");
    EXPECT_EQ(game->GetGameCamera(), camera);
    EXPECT_EQ(trigger->GetDynamicMemberByName("Camera").id, -1);
    EXPECT_EQ(trigger->GetDynamicMemberValue(-1, 0).GetObject(), static_cast<Scriptable*>(camera));
    trigger->SetDynamicMemberValue(-1, SValue(), 0);
    EXPECT_EQ(MainScene().GetCamera(), static_cast<Camera*>(camera));
    EXPECT_EQ(trigger->GetDynamicMemberByName("shot").id, int32_t(node->GetSerial()));
    EXPECT_TRUE(trigger->GetDynamicMemberByName("nothing here").IsEmpty());
}

TEST_F(Triggers, NothingIsEvaluatedWhilePausedOrOutsidePlay)
{
    // In the menu, with a player standing inside.
    OccupySlots(1);
    Player* walker = EnterPlayer(0, 501, {0, 0, 0});
    ASSERT_NE(walker, nullptr);
    ASSERT_EQ(game->GetState(), GS_MENU);
    game->StorePaused(false);
    AreaTrigger* idle = Place("menu", {0, 0, 0}, 0);
    Frames(2);
    idle->CheckCondition();
    EXPECT_EQ(Count("Enters"), 0);
    EXPECT_EQ(idle->CreaturesWithin, 0);
    // In play, paused.
    Player* player = Play();
    ASSERT_NE(player, nullptr);
    game->StorePaused(true);
    AreaTrigger* trigger = Place("waiting", player->Pos, 0);
    Frames(2);
    trigger->CheckCondition();
    EXPECT_EQ(Count("Enters"), 0);
    EXPECT_EQ(trigger->CreaturesWithin, 0);
    game->StorePaused(false);
    trigger->CheckCondition();
    EXPECT_EQ(Count("Enters"), 1);
}
