// The AI in the program's own tree over the sample packs: the plug-in's place, the switch at the
// start of play, registration as characters enter and leave the level, the scripted type, the
// script methods, and paths the path task solves for creatures that walk them on the sample level.
#include "tests/game/session/GameSessionFixture.h"

#include "game/ai/BehaviorRegistry.h"
#include "game/ai/IBehavior.h"
#include "game/ai/PathFollowing.h"
#include "game/ai/PathRenderTask.h"

namespace {

class ScriptText : public IBehavior {
public:
    explicit ScriptText(AIController* controller) : IBehavior(controller, "FollowScript") {}
    void SetParams(const char* text) override { texts.push_back(text); }
    static inline std::vector<std::string> texts;
};

// "RunPeriodicAction" steering its owner toward its target along the path after each AI update.
class PathWalker : public IBehavior {
public:
    explicit PathWalker(AIController* controller) : IBehavior(controller, "RunPeriodicAction")
    {
        made.push_back(this);
    }
    void Update(float) override { arrived = m_controller->MoveToTarget(false, true) || arrived; }
    static IBehavior* Make(AIController* controller) { return new PathWalker(controller); }

    bool arrived = false;
    // Every walker made in the test, in order.
    static inline std::vector<PathWalker*> made;
};

class AISession : public GameSession {
protected:
    Player* LocalPlayer() { return game->GetSlot(game->GetLocalSlotIndex()).GetPlayer(); }
    // The navigation byte under a world point; 0 outside the grid.
    static uint8_t CellByte(float x, float z)
    {
        const int32_t cell = Map::GetCellIndex(x, z);
        return cell == Map::kOutsideGrid ? 0 : NavigationGrid::GetCell(cell);
    }
    // Whether the point lies more than `graze` inside blocked cells: every point within that
    // distance along both axes is in a cell with bit 7.
    static bool InsideBlockedCells(float x, float z, float graze)
    {
        for (float dx : {-graze, 0.0f, graze})
            for (float dz : {-graze, 0.0f, graze})
                if (!(CellByte(x + dx, z + dz) & NavigationGrid::kBlocked))
                    return false;
        return true;
    }
    // Whether any cell the path steps through has bit 7.
    static bool CrossesBlockedCell(const PathRequest& path)
    {
        float x = path.startX;
        float z = path.startZ;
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
        for (int32_t i = 0; i + 1 < AIManager::kPathSlots; ++i)
            if (&AI().GetSlot(i).request == request)
                return &AI().GetSlot(i + 1).request;
        return nullptr;
    }
    // A character made by script in the current scene and taken in by the next frames.
    Character* Create(const char* name, int32_t networkId, const char* more = "")
    {
        Run(Format("local c = gSceneManager.Create('%s', 'Character'); c.NetworkID = %d; "
                   "c.Pos = Vector3(-17.5, 0, 18.5); %s",
                   name, networkId, more));
        Character* character = nullptr;
        EXPECT_TRUE(FramesUntil([&] {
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
    ASSERT_NE(renderer + 1, keys.end());
    EXPECT_EQ(*(renderer + 1), "AIManager");
    EXPECT_NE(PluginNode::FindChild(root, "AIController"), nullptr);
    ASSERT_TRUE(StartScriptRan());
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
    EXPECT_EQ(second->m_aiController->GetPathRequest(), NextSlot(firstSlot));
    EXPECT_EQ(AI().FindController(first), first->m_aiController);
    // Death lets the controller go; the slot is free for the next one, unusable.
    first->Die(true, false, false);
    EXPECT_EQ(first->m_aiController, nullptr);
    EXPECT_EQ(AI().FindController(first), nullptr);
    Character* third = Create("third", 43);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->m_aiController->GetPathRequest(), firstSlot);
    // The mission's stop lets every creature go.
    Map::StopAllEnemies();
    EXPECT_EQ(AI().FindController(second), nullptr);
    EXPECT_EQ(AI().FindController(third), nullptr);
    for (const AIManager::Entry& entry : AI().GetEntries())
        EXPECT_TRUE(entry.controller->GetOwner()->IsPlayerOrHostage())
            << entry.controller->GetOwner()->GetName().c_str();
}

TEST_F(AISession, TheScriptedTypeQueuesItsScriptOnceAndTheScriptMethodsAnswer)
{
    PlayTheSampleLevel();
    Character* lurker = Create("lurker", 41, "c.AIType = 'Idle'");
    ASSERT_NE(lurker, nullptr);
    AIController* controller = lurker->m_aiController;
    EXPECT_EQ(Evaluate("gSceneManager.Find('lurker').GetAI().GetBehaviorName()").ToStdString(), "Idle");
    // The script behaviour is not built: a stand-in keeps the text it is given.
    BehaviorRegistry::SetFactory("FollowScript", [](AIController* c) -> IBehavior* { return new ScriptText(c); });
    Run("AI.Script[5] = 'Sleep(2)'");
    controller->Setup(18, 5);
    controller->Setup(18, 5);
    ASSERT_TRUE(FramesUntil([&] { return controller->GetStackSize() > 1; }));
    for (int frame = 0; frame < 20; ++frame)
        Frame(0.05);
    EXPECT_EQ(controller->GetStackSize(), 2u);
    EXPECT_EQ(ScriptText::texts, std::vector<std::string>{"Sleep(2)"});
    EXPECT_EQ(Evaluate("gAIManager.PushBehavior(gSceneManager.Find('lurker'), 'RunPeriodicAction', '')").ToInt(), 1);
    EXPECT_EQ(Evaluate("gAIManager.SetBehavior(gSceneManager.Find('lurker'), 'Flying', '')").ToInt(), 0);
    EXPECT_EQ(Evaluate("gSceneManager.Find('lurker').GetAI().GetBehaviorName()").ToStdString(), "<DUMB>");
    EXPECT_EQ(Evaluate("gAIManager.RunScript(gSceneManager.Find('lurker'), 'Sleep(1)')").ToInt(), 1);
    EXPECT_EQ(ScriptText::texts.back(), "Sleep(1)");
    EXPECT_EQ(Evaluate("gAIManager.RunScript(gGame, 'Sleep(1)')").ToInt(), 0);
    EXPECT_EQ(Evaluate("gAIManager.PushBehavior(gGame, 'Idle', '')").ToInt(), 0);
    Run("gSceneManager.Find('lurker').GetAI().SetTarget(Vector3(1, 2, 3))");
    EXPECT_EQ(controller->GetTargets().mode, AIController::kModePoint);
    EXPECT_EQ(controller->GetTargets().GetCurrentPosition().y, 3.0f);
}

TEST_F(AISession, TheLurkerGetsItsPathAroundTheBoxWithinASecondAndWalksItToThePlayer)
{
    PlayTheSampleLevel();
    BehaviorRegistry::SetFactory("RunPeriodicAction", &PathWalker::Make);
    Character* lurker = Create("lurker", 41, "c.AIType = 'Idle'; c.Model = 'characters/walker'");
    ASSERT_NE(lurker, nullptr);
    Player* player = LocalPlayer();
    ASSERT_NE(player, nullptr);
    AIController* controller = lurker->m_aiController;
    const PathRequest& request = *controller->GetPathRequest();
    ASSERT_TRUE(controller->SetBehavior("RunPeriodicAction", nullptr));
    ASSERT_EQ(PathWalker::made.size(), 1u);
    PathWalker* walker = PathWalker::made.back();
    ASSERT_TRUE(PathWithinASecond(request, 0));
    // Around RampBoxA: 22 steps (one more or less as the player drifts), about 27.8 long.
    EXPECT_NEAR(request.stepCount, 22, 1);
    EXPECT_NEAR(request.length, 27.8f, 1.5f);
    EXPECT_FALSE(CrossesBlockedCell(request));
    // Walked to the player within 12 s, never standing in a blocked cell: a diagonal step past a
    // blocked cell's corner runs through that corner, so a graze of a fifth of a cell is allowed.
    double walked = 0.0;
    while (!walker->arrived && walked < 12.0) {
        Frame(1.0 / 30.0);
        walked += 1.0 / 30.0;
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
    const int32_t playerCell = Map::GetCellIndex(player->Pos.x, player->Pos.z);
    ASSERT_TRUE(PathWithinASecond(request, request.solveTime));
    EXPECT_EQ(Map::GetCellIndex(request.endX, request.endZ), playerCell);
}

TEST_F(AISession, TheTaskSolvesPathsForTenCreaturesWhileTheirWalksReadThem)
{
    PlayTheSampleLevel();
    ASSERT_NE(AI().GetPathTask(), nullptr);
    EXPECT_TRUE(AI().GetPathTask()->IsInRendererFrame());
    BehaviorRegistry::SetFactory("RunPeriodicAction", &PathWalker::Make);
    std::vector<AIController*> controllers;
    for (int32_t i = 0; i < 10; ++i) {
        const std::string name = "creature" + std::to_string(i);
        Character* creature = Create(name.c_str(), 50 + i, "c.AIType = 'Idle'");
        ASSERT_NE(creature, nullptr);
        creature->SetPosition({-20.0f + 4.0f * float(i % 5), 0.0f, 18.0f + 3.0f * float(i / 5)});
        controllers.push_back(creature->m_aiController);
        ASSERT_TRUE(creature->m_aiController->SetBehavior("RunPeriodicAction", nullptr));
    }
    for (int frame = 0; frame < 150; ++frame)
        Frame(1.0 / 30.0);
    for (AIController* controller : controllers)
        EXPECT_GT(controller->GetPathRequest()->solveTime, 0u) << controller->GetOwner()->GetName().c_str();
    EXPECT_FALSE(NetworkManager::Instance()->GetSentCreatureStates().empty());
}
