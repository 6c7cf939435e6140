// The AI in the program's own tree over the sample packs: the plug-in's place, the switch at the
// start of play, registration as characters enter and leave the level, the scripted type, the
// script methods, a spawner's rally walk, and paths the path task solves for creatures that walk them on the sample level.
#include "tests/game/session/GameSessionFixture.h"
#include "tests/game/online/SentPackets.h"

#include "game/ai/BehaviorRegistry.h"
#include "game/ai/IBehavior.h"
#include "game/ai/PathFollowing.h"
#include "game/ai/PathRenderTask.h"
#include "game/ai/ScriptBehavior.h"
#include "game/mapobjects/CreatureSpawner.h"
#include "game/actions/ActionIds.h"
#include "game/actions/ActionWords.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponInstance.h"

namespace {

// "RunPeriodicAction" steering its owner toward its target along the path after each AI update.
class PathWalker : public IBehavior {
public:
    // Records itself so that a test can reach the object the registry built from a name. The list
    // holds plain pointers and owns none of them.
    explicit PathWalker(AIController* controller) : IBehavior(controller, "RunPeriodicAction")
    {
        made.push_back(this);
    }
    // MoveToTarget stands left of the ||, so it runs on each update even after arrival. With the
    // operands swapped, a walker that had once arrived would stop steering.
    void Update(float) override { arrived = m_controller->MoveToTarget(false, true) || arrived; }
    // Has the shape SetFactory takes, so a test can put this class behind the built-in name before
    // SetBehavior asks for it.
    static IBehavior* Make(AIController* controller) { return new PathWalker(controller); }

    // Stays true once a single update has reported arrival, so a test may read it some frames
    // later.
    bool arrived = false;
    // Every walker made in the test, in order.
    static inline std::vector<PathWalker*> made;
};

// The melee and shot requests of one character, each with where its target stood relative to it.
struct AttackSeen {
    int32_t id;
    // The first word of the request: the heading the attack was asked with, compared with
    // ownHeading.
    uint32_t heading;
    // The second word of the request: 0 is expected for a melee strike and the weapon's NetworkID
    // for a shot.
    uint32_t parameter;
    // The character's own heading word when it asked, and the target's offset ahead and aside.
    uint32_t ownHeading;
    // World units on the ground plane; along is negative when the target stands behind the
    // character.
    float along, across, distance;
};

// Records attacks at the moment they are requested, through the action sets' request listener. The
// state is static because Listen receives no object of its own, so one attacker and target pair is
// watched at a time.
class AttackWatch {
public:
    // The pointers are set and old records cleared before the listener goes in, so a request
    // cannot meet a stale pair. Neither character is kept alive by this.
    static void Watch(Character* attacker, Character* target)
    {
        attacker_ = attacker;
        target_ = target;
        seen.clear();
        Actions::ActionSet::SetRequestListener(&Listen);
    }
    // Leaves the records and both pointers as they were; just the listener goes.
    static void Stop() { Actions::ActionSet::SetRequestListener(nullptr); }
    static inline std::vector<AttackSeen> seen;

private:
    static void Listen(const Actions::ActionSet& set, int32_t id, const uint32_t* words)
    {
        // The listener hears requests from other characters' sets too, so the set is matched by
        // address. Null words are turned away because words[0] and words[1] are read below.
        if (!attacker_ || &set != &attacker_->GetActionSet() || !words)
            return;
        if (id != Actions::ACTION_MELEE && id != Actions::ACTION_SHOOT)
            return;
        const float dx = target_->Pos.x - attacker_->Pos.x;
        const float dz = target_->Pos.z - attacker_->Pos.z;
        // The forward vector is two-dimensional: its y is the world's z.
        const Vector2 f = attacker_->m_forward;
        // Dot and cross products with the forward vector. Facing (0, 1) with the target at dx = 1,
        // dz = 3 gives along 3, across 1 and distance about 3.16. The heading is stored as a word
        // so that it can be compared with the request's exactly, without a tolerance.
        seen.push_back({id, words[0], words[1], Actions::FloatWord(attacker_->GetHeading()), f.x * dx + f.y * dz,
                        f.y * dx - f.x * dz, std::sqrt(dx * dx + dz * dz)});
    }
    static inline Character* attacker_ = nullptr;
    static inline Character* target_ = nullptr;
};

class AISession : public GameSession {
protected:
    void TearDown() override
    {
        // Comes before the session is torn down, so that no request made while it closes reaches
        // Listen with pointers to characters already gone. It also runs when an ASSERT ended the
        // test early.
        AttackWatch::Stop();
        GameSession::TearDown();
    }

    // Goes through the local slot, which may hold no player; the tests check the result for null
    // before using it.
    Player* LocalPlayer() { return game->GetSlot(game->GetLocalSlotIndex()).GetPlayer(); }
    // The navigation byte under a world point; 0 outside the grid.
    static uint8_t CellByte(float x, float z)
    {
        // kOutsideGrid is not a cell index, so it must be caught before GetCell. The 0 returned
        // for it lacks the blocked bit, so points off the grid count as open.
        const int32_t cell = Map::GetCellIndex(x, z);
        return cell == Map::kOutsideGrid ? 0 : NavigationGrid::GetCell(cell);
    }
    // Whether the point lies more than `graze` inside blocked cells: every point within that
    // distance along both axes is in a cell with bit 7.
    static bool InsideBlockedCells(float x, float z, float graze)
    {
        // Samples a three by three pattern around the point, and one open sample is enough to
        // answer false. With a graze of 0.2, a point 0.1 inside a blocked cell beside an open one
        // is still allowed, since the sample 0.2 that way lies in the open cell.
        for (float dx : {-graze, 0.0f, graze})
            for (float dz : {-graze, 0.0f, graze})
                if (!(CellByte(x + dx, z + dz) & NavigationGrid::kBlocked))
                    return false;
        return true;
    }
    // Whether any cell the path steps through has bit 7.
    static bool CrossesBlockedCell(const PathRequest& path)
    {
        // Steps are directions, not positions, so the walk is rebuilt from the start point, one
        // cell size at a time. From (0, 0) with cells 1 wide, a step of (1, 0) leads to (1, 0).
        // Cells whose corner a diagonal step merely touches are not tested.
        float x = path.startX;
        float z = path.startZ;
        // The start cell counts too, so a path of no steps can still be reported as blocked.
        bool blocked = (CellByte(x, z) & NavigationGrid::kBlocked) != 0;
        for (int32_t i = 0; i < path.stepCount; ++i) {
            x += PathStepDirection(path.steps[i]).x * path.cellSize;
            z += PathStepDirection(path.steps[i]).y * path.cellSize;
            blocked = blocked || (CellByte(x, z) & NavigationGrid::kBlocked) != 0;
        }
        return blocked;
    }
    // Frames of 1/60 s until the request holds a path newer than `after`, within a second.
    bool PathWithinASecond(const PathRequest& request, uint64_t after)
    {
        // Sixty frames of 1/60 s make the second. The solve time must pass `after`, or a path
        // already held would satisfy the wait at once; passing 0 accepts the first path solved.
        for (int frame = 0; frame < 60; ++frame) {
            Frame(1.0 / 60.0);
            if (request.solveTime > after && !request.unusable && request.stepCount > 0)
                return true;
        }
        return false;
    }
    static AIManager& AI() { return *AIManager::Instance(); }
    // The record of the slot after the one holding `request`.
    static const PathRequest* NextSlot(const PathRequest* request)
    {
        // Slots are recognised by the address of their request. The loop ends one short so that i
        // + 1 stays in range; the last slot, or a request from elsewhere, gives null.
        for (int32_t i = 0; i + 1 < AIManager::kPathSlots; ++i)
            if (&AI().GetSlot(i).request == request)
                return &AI().GetSlot(i + 1).request;
        return nullptr;
    }
    // A character made by script in the current scene and taken in by the next frames.
    Character* Create(const char* name, int32_t networkId, const char* more = "")
    {
        // The extra script text runs after the defaults and before the next frame, so it can
        // replace them: the gunner's own c.Pos overrides the one set here.
        Run(Format("local c = gSceneManager.Create('%s', 'Character'); c.NetworkID = %d; "
                   "c.Pos = Vector3(-17.5, 0, 18.5); %s",
                   name, networkId, more));
        Character* character = nullptr;
        // EXPECT rather than ASSERT, since ASSERT may not be used in a function that returns a
        // value. If the wait runs out, the result may be null or a character without a controller.
        EXPECT_TRUE(FramesUntil([&] {
            // Looked up anew on each try, and waited for until it has its controller, because the
            // tests use m_aiController straight away.
            character = dynamic_cast<Character*>(MainScene().FindObject(name));
            return character && character->m_aiController;
        }));
        return character;
    }
};

} // namespace

TEST_F(AISession, TheManagerFollowsTheRendererInThePluginListAndSwitchesOnWhenPlayBegins)
{
    const std::vector<PluginRecord*>& list = PluginNode::PluginList();
    std::vector<std::string> keys;
    for (const PluginRecord* record : list)
        keys.push_back(record->node->GetTypeKey());
    auto renderer = std::find(keys.begin(), keys.end(), "Renderer");
    ASSERT_NE(renderer, keys.end());
    // The renderer must not be the last plug-in, or the next line would read past the end.
    ASSERT_NE(renderer + 1, keys.end());
    EXPECT_EQ(*(renderer + 1), "AIManager");
    EXPECT_NE(PluginNode::FindChild(root, "AIController"), nullptr);
    ASSERT_TRUE(StartScriptRan());
    // Read after the start script but before play, so the later true shows that starting to play
    // is what switched the manager on.
    EXPECT_FALSE(Evaluate("gAIManager.Enabled").ToBool());
    PlayTheSampleLevel();
    EXPECT_TRUE(Evaluate("gAIManager.Enabled").ToBool());
    EXPECT_TRUE(Evaluate("AI.Script ~= nil").ToBool());
}

TEST_F(AISession, CharactersRegisterAsTheyEnterAndLeaveByRemovalDeathAndTheMissionsStop)
{
    PlayTheSampleLevel();
    Character* first = Create("first", 41);
    Character* second = Create("second", 42);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The lowest free slots, in order.
    PathRequest* firstSlot = first->m_aiController->GetPathRequest();
    ASSERT_NE(firstSlot, nullptr);
    // Shows that the two creatures took neighbouring slots, whatever slots other characters hold.
    EXPECT_EQ(second->m_aiController->GetPathRequest(), NextSlot(firstSlot));
    EXPECT_EQ(AI().FindController(first), first->m_aiController);
    // Death lets the controller go; the slot is free for the next one, unusable.
    first->Die(true, false, false);
    // The character object is still there to be asked; its controller pointer must be cleared so
    // that nothing follows it to a released controller.
    EXPECT_EQ(first->m_aiController, nullptr);
    EXPECT_EQ(AI().FindController(first), nullptr);
    Character* third = Create("third", 43);
    ASSERT_NE(third, nullptr);
    // The second creature still holds the slot after this one, so the match shows that the lowest
    // gap is filled and not the next unused slot.
    EXPECT_EQ(third->m_aiController->GetPathRequest(), firstSlot);
    // The mission's stop lets every creature go.
    Map::StopAllEnemies();
    EXPECT_EQ(AI().FindController(second), nullptr);
    EXPECT_EQ(AI().FindController(third), nullptr);
    // Players and hostages may stay registered after the stop, so the list need not be empty; it
    // may just hold no other characters.
    for (const AIManager::Entry& entry : AI().GetEntries())
        EXPECT_TRUE(entry.controller->GetOwner()->IsPlayerOrHostage())
            << entry.controller->GetOwner()->GetName().c_str();
}

TEST_F(AISession, TheScriptedTypeRunsItsCreatureTypesScriptOnceAndTheScriptMethodsAnswer)
{
    PlayTheSampleLevel();
    Character* lurker = Create("lurker", 41, "c.AIType = 'Idle'");
    ASSERT_NE(lurker, nullptr);
    AIController* controller = lurker->m_aiController;
    EXPECT_EQ(Evaluate("gSceneManager.Find('lurker').GetAI().GetBehaviorName()").ToStdString(), "Idle");
    // The doubled backslash leaves \n for the script language, which turns it into a line break:
    // the stored text has two lines, hence two instructions below.
    Run("AI.Script[5] = 'SLEEP,30\\nEND'");
    // Called twice on purpose: one script may be pushed, giving a stack of 2 (Idle and the
    // script). A second push would give 3.
    controller->Setup(18, 5);
    controller->Setup(18, 5);
    ASSERT_TRUE(FramesUntil([&] { return controller->GetStackSize() > 1; }));
    // One second in all, far less than the 30 s sleep, so the script must still be on top, and a
    // late second push would have time to show.
    for (int frame = 0; frame < 20; ++frame)
        Frame(0.05);
    EXPECT_EQ(controller->GetStackSize(), 2u);
    auto* script = dynamic_cast<BehaviorFollowScript*>(controller->GetTopBehavior());
    ASSERT_NE(script, nullptr);
    ASSERT_EQ(script->GetInstructions().size(), 2u);
    EXPECT_EQ(script->GetInstructions()[0].opcode, BehaviorFollowScript::AIOP_SLEEP);
    // Expected at the full 30 after a second of frames, so it is read as the length asked for and
    // not as the time left.
    EXPECT_EQ(script->GetSleep(), 30.0f);
    EXPECT_TRUE(controller->IsScriptRunning());
    EXPECT_EQ(Evaluate("gAIManager.PushBehavior(gSceneManager.Find('lurker'), 'RunPeriodicAction', '')").ToInt(), 1);
    // The call answers 0, yet the earlier behaviours are gone: the name reads <DUMB> and the
    // script no longer runs. A failed SetBehavior therefore does not leave the old stack in place.
    EXPECT_EQ(Evaluate("gAIManager.SetBehavior(gSceneManager.Find('lurker'), 'Flying', '')").ToInt(), 0);
    EXPECT_EQ(Evaluate("gSceneManager.Find('lurker').GetAI().GetBehaviorName()").ToStdString(), "<DUMB>");
    EXPECT_FALSE(controller->IsScriptRunning());
    EXPECT_EQ(Evaluate("gAIManager.RunScript(gSceneManager.Find('lurker'), 'SLEEP,1')").ToInt(), 1);
    EXPECT_EQ(Evaluate("gSceneManager.Find('lurker').GetAI().GetBehaviorName()").ToStdString(), "FollowScript");
    // gGame is not a character, so both calls must answer 0.
    EXPECT_EQ(Evaluate("gAIManager.RunScript(gGame, 'SLEEP,1')").ToInt(), 0);
    EXPECT_EQ(Evaluate("gAIManager.PushBehavior(gGame, 'Idle', '')").ToInt(), 0);
    Run("gSceneManager.Find('lurker').GetAI().SetTarget(Vector3(1, 2, 3))");
    EXPECT_EQ(controller->GetTargets().mode, AIController::kModePoint);
    // Targets are two-dimensional: from Vector3(1, 2, 3) the height 2 is dropped and y holds the
    // world's z, 3.
    EXPECT_EQ(controller->GetTargets().GetCurrentPosition().y, 3.0f);
}

// A spawner with a rally point sends each creature it makes there through the default spawn
// script's rally walk; once there, the creature takes up its start behaviour ("Idle" here) again.
TEST_F(AISession, ASpawnersCreatureWalksToItsRallyPointAndThenTakesUpItsStartBehaviour)
{
    PlayTheSampleLevel();
    auto* spawner = static_cast<CreatureSpawner*>(Plugins::CreateByTypeKey("CreatureSpawner"));
    spawner->SetName(EngineString("Rally"));
    spawner->NetworkID = 950;
    spawner->Pos = {-6.0f, 0.0f, 6.0f};
    spawner->TeamID = 0;
    // The type is set ahead of the default script's text, so Idle is the start behaviour beneath
    // the rally walk.
    spawner->SpawnScript = EngineString((std::string("AIType = 'Idle'\n") + CreatureSpawner::kDefaultSpawnScript).c_str());
    Scriptable::SetAttributeValue(SValue("CrateA"), spawner, "RallyPoint", 0);
    MainScene().AddObject(spawner);
    Frame(0.25);
    Character* creature = spawner->SpawnCreatureAt({-6.0f, 0.0f, 6.0f});
    ASSERT_NE(creature, nullptr);
    AIController* controller = nullptr;
    // The controller is read afresh on each try and may be null at first. Goto on top means that
    // the script has begun its walk.
    ASSERT_TRUE(FramesUntil([&] {
        controller = creature->m_aiController;
        const IBehavior* top = controller ? controller->GetTopBehavior() : nullptr;
        return top && top->GetName() == "Goto";
    }));
    EXPECT_EQ(controller->GetStackSize(), 3u);  // Idle, the script, its walk
    // Wider creatures count as arrived from further off: a radius of 0.5 gives 0.7, raised to 0.8,
    // while a radius of 0.7 gives 0.9.
    const float arrival = std::max(0.8f, creature->GetRadius() + 0.2f);
    bool arrived = false;
    const bool back = GameSecondsUntil(
        [&] {
            const float dx = creature->Pos.x - 4.0f;
            const float dz = creature->Pos.z - 4.0f;
            // Latched, because reaching the point and the stack's return to one entry need not
            // fall in the same frame. Squares are compared, so no root is needed.
            arrived = arrived || dx * dx + dz * dz < arrival * arrival;
            return controller->GetStackSize() == 1;
        },
        20.0, 1.0 / 60.0);
    EXPECT_TRUE(arrived) << creature->Pos.x << ", " << creature->Pos.z;
    ASSERT_TRUE(back) << controller->GetStackSize();
    EXPECT_EQ(controller->GetTopBehavior()->GetName(), "Idle");
    EXPECT_FALSE(controller->IsScriptRunning());
    MainScene().RemoveObject(spawner);
}

TEST_F(AISession, TheLurkerGetsItsPathAroundTheBoxWithinASecondAndWalksItToThePlayer)
{
    PlayTheSampleLevel();
    // Must come before SetBehavior, which is what asks the registry for an object under this name.
    BehaviorRegistry::SetFactory("RunPeriodicAction", &PathWalker::Make);
    Character* lurker = Create("lurker", 41, "c.AIType = 'Idle'; c.Model = 'characters/walker'");
    ASSERT_NE(lurker, nullptr);
    Player* player = LocalPlayer();
    ASSERT_NE(player, nullptr);
    AIController* controller = lurker->m_aiController;
    // A reference into the controller's slot, so it shows each newer path without being fetched
    // again.
    const PathRequest& request = *controller->GetPathRequest();
    ASSERT_TRUE(controller->SetBehavior("RunPeriodicAction", nullptr));
    ASSERT_EQ(PathWalker::made.size(), 1u);
    PathWalker* walker = PathWalker::made.back();
    ASSERT_TRUE(PathWithinASecond(request, 0));
    // Around RampBoxA: 22 steps (one more or less as the player drifts), about 27.8 long.
    EXPECT_NEAR(request.stepCount, 22, 1);
    // With cells 1 wide, 14 diagonal and 8 straight steps would give 14 × 1.414 + 8, about 27.8.
    EXPECT_NEAR(request.length, 27.8f, 1.5f);
    EXPECT_FALSE(CrossesBlockedCell(request));
    // Walked to the player within 12 s, never standing in a blocked cell: a diagonal step past a
    // blocked cell's corner runs through that corner, so a graze of a fifth of a cell is allowed.
    double walked = 0.0;
    while (!walker->arrived && walked < 12.0) {
        Frame(1.0 / 30.0);
        walked += 1.0 / 30.0;
        // Checked on each frame, since a walker could cut through the box between two good
        // positions.
        ASSERT_FALSE(InsideBlockedCells(lurker->Pos.x, lurker->Pos.z, 0.2f))
            << lurker->Pos.x << ", " << lurker->Pos.z << " after " << walked << " s";
    }
    EXPECT_TRUE(walker->arrived) << lurker->Pos.x << ", " << lurker->Pos.z;
    EXPECT_LT(walked, 12.0);
}

TEST_F(AISession, AfterThePlayerMovesTheNextPathEndsInThePlayersNewCell)
{
    PlayTheSampleLevel();
    Character* lurker = Create("lurker", 41, "c.AIType = 'Idle'");
    ASSERT_NE(lurker, nullptr);
    Player* player = LocalPlayer();
    ASSERT_NE(player, nullptr);
    AIController* controller = lurker->m_aiController;
    const PathRequest& request = *controller->GetPathRequest();
    ASSERT_TRUE(controller->SetBehavior("RunPeriodicAction", nullptr));
    ASSERT_TRUE(PathWithinASecond(request, 0));
    player->SetPosition({player->Pos.x + 10.0f, player->Pos.y, player->Pos.z});
    // Taken before any frame runs, so it names the cell the player was put in.
    const int32_t playerCell = Map::GetCellIndex(player->Pos.x, player->Pos.z);
    // The solve time is passed by value, so it stays at the old path's time while the request is
    // updated; the old path cannot pass for the new one.
    ASSERT_TRUE(PathWithinASecond(request, request.solveTime));
    EXPECT_EQ(Map::GetCellIndex(request.endX, request.endZ), playerCell);
}

TEST_F(AISession, TheTaskSolvesPathsForTenCreaturesWhileTheirWalksReadThem)
{
    // Hosted, so that the creature batches the task makes reach the peer.
    HostAsLocalPlayer(game->GameMode, "testlevel");
    ASSERT_NE(AI().GetPathTask(), nullptr);
    // The task has to be part of the renderer's frame as well as exist, since that is where it is
    // given its turn to solve.
    EXPECT_TRUE(AI().GetPathTask()->IsInRendererFrame());
    BehaviorRegistry::SetFactory("RunPeriodicAction", &PathWalker::Make);
    std::vector<AIController*> controllers;
    for (int32_t i = 0; i < 10; ++i) {
        const std::string name = "creature" + std::to_string(i);
        Character* creature = Create(name.c_str(), 50 + i, "c.AIType = 'Idle'");
        ASSERT_NE(creature, nullptr);
        // Create puts each creature at the same point, so they are spread over two rows of five:
        // number 7 goes to x = -20 + 4 × 2 = -12, z = 18 + 3 × 1 = 21.
        creature->SetPosition({-20.0f + 4.0f * float(i % 5), 0.0f, 18.0f + 3.0f * float(i / 5)});
        controllers.push_back(creature->m_aiController);
        ASSERT_TRUE(creature->m_aiController->SetBehavior("RunPeriodicAction", nullptr));
    }
    // Five seconds in which the walks read their paths while others are solved.
    for (int frame = 0; frame < 150; ++frame)
        Frame(1.0 / 30.0);
    for (AIController* controller : controllers)
        EXPECT_GT(controller->GetPathRequest()->solveTime, 0u) << controller->GetOwner()->GetName().c_str();
    const std::vector<uint32_t> batches =
        TestSupport::ReadAll<uint32_t>(Peer().Received(), TestSupport::ReadCreatureCount);
    ASSERT_FALSE(batches.empty());
    // At least ten and not exactly ten, because other characters may share the batch.
    EXPECT_GE(batches.back(), 10u);
}

TEST_F(AISession, TheWalkingLurkerGoesAroundTheBoxToThePlayerAndStrikesItInsideItsWedge)
{
    PlayTheSampleLevel();
    Player* player = LocalPlayer();
    ASSERT_NE(player, nullptr);
    Character* lurker = Create("lurker", 41, "c.Model = 'characters/walker'; c.AIType = 'Melee - Walking'");
    ASSERT_NE(lurker, nullptr);
    AttackWatch::Watch(lurker, player);
    const PathRequest& request = *lurker->m_aiController->GetPathRequest();
    double walked = 0.0;
    bool near = false;
    bool pathSeen = false;
    while (!near && walked < 12.0) {
        Frame(1.0 / 30.0);
        walked += 1.0 / 30.0;
        ASSERT_FALSE(InsideBlockedCells(lurker->Pos.x, lurker->Pos.z, 0.2f))
            << lurker->Pos.x << ", " << lurker->Pos.z << " after " << walked << " s";
        // A request may hold no usable path between solves, so those frames are skipped; pathSeen
        // then shows that the check was made at least once.
        if (!request.unusable && request.stepCount > 0) {
            pathSeen = true;
            EXPECT_FALSE(CrossesBlockedCell(request));
        }
        const float dx = lurker->Pos.x - player->Pos.x;
        const float dz = lurker->Pos.z - player->Pos.z;
        // Within 3 units, compared as squares.
        near = dx * dx + dz * dz < 9.0f;
    }
    EXPECT_TRUE(pathSeen);
    ASSERT_TRUE(near) << lurker->Pos.x << ", " << lurker->Pos.z;
    EXPECT_LT(walked, 12.0);
    EXPECT_EQ(lurker->m_aiController->GetTopBehavior()->GetName(), "AttackMelee");
    // In reach it turns to the player and strikes with its own heading, the player in its wedge.
    for (int frame = 0; frame < 90 && AttackWatch::seen.empty(); ++frame)
        Frame(1.0 / 30.0);
    ASSERT_FALSE(AttackWatch::seen.empty());
    for (const AttackSeen& attack : AttackWatch::seen) {
        EXPECT_EQ(attack.id, Actions::ACTION_MELEE);
        EXPECT_EQ(attack.heading, attack.ownHeading);
        EXPECT_EQ(attack.parameter, 0u);
        // Ahead by more than it is aside means within 45 degrees of the heading: along 2 and
        // across 1 passes, along 1 and across 2 fails, and so does any target behind.
        EXPECT_GT(attack.along, std::fabs(attack.across));
    }
}

TEST_F(AISession, TheGunnerClosesToItsShootingRangeAndShootsWithItsWeaponsId)
{
    PlayTheSampleLevel();
    Player* player = LocalPlayer();
    ASSERT_NE(player, nullptr);
    Character* gunner =
        Create("gunner", 42,
               "c.Pos = Vector3(12.5, 0, -12.5); c.Model = 'characters/walker'; c.AIType = 'Ranged - Waves'; "
               "c.ShootRange = 8; c.Weapon = gWeaponManager['Desert_Eagle']");
    ASSERT_NE(gunner, nullptr);
    auto* instance = dynamic_cast<WeaponInstance*>(gunner->Weapon);
    ASSERT_NE(instance, nullptr);
    ASSERT_NE(instance->GetWeapon(), nullptr);
    const uint32_t weaponId = uint32_t(instance->GetWeapon()->NetworkID);
    // Keeps the test's premise: the gunner's own range of 8 must not exceed what the weapon can
    // reach.
    EXPECT_LE(gunner->ShootRange, instance->GetWeapon()->Range);
    AttackWatch::Watch(gunner, player);
    // Up to 20 seconds, ending at the first shot.
    for (int frame = 0; frame < 20 * 30 && AttackWatch::seen.empty(); ++frame)
        Frame(1.0 / 30.0);
    ASSERT_FALSE(AttackWatch::seen.empty());
    const AttackSeen& shot = AttackWatch::seen.front();
    EXPECT_EQ(shot.id, Actions::ACTION_SHOOT);
    EXPECT_EQ(shot.parameter, weaponId);
    EXPECT_EQ(shot.heading, shot.ownHeading);
    // The distance was measured when the shot was requested, so movement later in the frame cannot
    // blur it.
    EXPECT_LT(shot.distance, gunner->ShootRange);
    EXPECT_EQ(gunner->m_aiController->GetTopBehavior()->GetName(), "AttackRanged");
    // The shots land: the first hit takes the weapon's damage off the player's health.
    const float health = player->Health;
    // Stops at the first change in health, so the difference below is that of one hit and not a
    // sum over several.
    for (int frame = 0; frame < 20 * 30 && player->Health == health; ++frame)
        Frame(1.0 / 30.0);
    EXPECT_FLOAT_EQ(health - player->Health, instance->GetWeapon()->Damage);
}

TEST_F(AISession, TenWalkingCreaturesChaseThePlayerForFiveSeconds)
{
    PlayTheSampleLevel();
    std::vector<Character*> creatures;
    for (int32_t i = 0; i < 10; ++i) {
        const std::string name = "chaser" + std::to_string(i);
        Character* creature = Create(name.c_str(), 60 + i, "c.AIType = 'Melee - Walking'");
        ASSERT_NE(creature, nullptr);
        // The same two rows of five as in the path task's test, so the chase starts from separate
        // places.
        creature->SetPosition({-20.0f + 4.0f * float(i % 5), 0.0f, 18.0f + 3.0f * float(i / 5)});
        creatures.push_back(creature);
    }
    for (int frame = 0; frame < 150; ++frame)
        Frame(1.0 / 30.0);
    for (Character* creature : creatures) {
        // A creature that lost its controller during the chase ends the test here, before the
        // pointer is used.
        ASSERT_NE(creature->m_aiController, nullptr);
        EXPECT_EQ(creature->m_aiController->GetTopBehavior()->GetName(), "AttackMelee")
            << creature->GetName().c_str();
        EXPECT_GT(creature->m_aiController->GetPathRequest()->solveTime, 0u) << creature->GetName().c_str();
    }
}
