// The AI in the program's own tree over the sample packs: the plug-in's place, the switch at the
// start of play, registration as characters enter and leave the level, the scripted type, the
// script methods, and a selection solved on another thread as the path task will.
#include "tests/game/session/GameSessionFixture.h"

#include "game/ai/BehaviorRegistry.h"
#include "game/ai/IBehavior.h"
#include "game/ai/PathFinder.h"

#include <thread>

namespace {

class ScriptText : public IBehavior {
public:
    explicit ScriptText(AIController* controller) : IBehavior(controller, "FollowScript") {}
    void SetParams(const char* text) override { texts.push_back(text); }
    static inline std::vector<std::string> texts;
};

class AISession : public GameSession {
protected:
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

TEST_F(AISession, ACreatureHuntingThePlayerIsSelectedAndSolvedOnAnotherThread)
{
    PlayTheSampleLevel();
    PathFinder::ClearFindPathCalls();
    Character* hunter = Create("hunter", 41, "c.AIType = 'Idle'");
    ASSERT_NE(hunter, nullptr);
    hunter->m_aiController->SetBehavior("RunPeriodicAction", nullptr);
    ASSERT_TRUE(FramesUntil([&] {
        for (int32_t i = 0; i < AI().GetSelectedCount(); ++i)
            if (AI().GetSelection(i).controller == hunter->m_aiController)
                return true;
        return false;
    }));
    EXPECT_EQ(hunter->m_aiController->GetTargets().mode, AIController::kModeClosestEnemy);
    std::thread pathTask([] { AI().ProcessPathRequests(AI().GetLastSelectedIndex() + 1); });
    pathTask.join();
    const std::vector<PathFinder::FindPathCall> calls = PathFinder::GetFindPathCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().fromX, -17.5f);
    EXPECT_EQ(hunter->m_aiController->GetPathRequest()->solveTime, AI().GetClock());
}
