// The path task's pass over a small tree: when it solves, the creature batch and its timer, and
// where the pass runs with and without a renderer's frame.
#include "AITestSupport.h"

#include "game/ai/PathRenderTask.h"
#include "tests/game/online/SentPackets.h"

using namespace Tessaly;
using namespace AITest;

namespace {

class PathTaskTest : public AIFixture {
protected:
    void SetUp() override
    {
        AIFixture::SetUp();
        InstallRecorders();
        Character* character = MakeCharacter("seeker", 5.0f, 0.0f);
        seeker = Controlled(character);
        seeker->SetBehavior("Wandering", nullptr);
        seeker->GetTargets().SetPosition({0.0f, 0.0f}, AIController::kModePoint);
        game->ChangeState(GS_GAME);
    }
    // A frame that selects the seeker, with the creature-batch timer then at `timer` microseconds.
    void Select(uint64_t timer)
    {
        ai->Tick(1.0f);
        ASSERT_EQ(ai->GetSelectedCount(), 1);
        ai->SetCreatureBatchTimer(timer);
        Request().stepCount = 0;
    }
    PathRequest& Request() { return *seeker->GetPathRequest(); }
    bool Solved() { return Request().stepCount == 5; }
    // The manager hosts a started game, which its peer sees; the game stays in play.
    void HostAStartedGame()
    {
        Peer().Host();
        network->StartGame();
        game->ChangeState(GS_GAME);
        Peer().Received();
    }
    // The creature counts of the batches the peer received since the last call.
    std::vector<uint32_t> ReceivedBatches()
    {
        return TestSupport::ReadAll<uint32_t>(Peer().Received(), TestSupport::ReadCreatureCount);
    }

    AIController* seeker = nullptr;
};

} // namespace

TEST_F(PathTaskTest, ThePassSolvesOnlyInPlayWithASelectionAndRequestsOnTheHostOrOffline)
{
    // The batch leaves the machine only from the host of a started game: there the peer sees
    // whether the pass made one. The menu, loading, selection and request cases run on the host.
    struct Case {
        int32_t state;
        bool host, connected;
        bool usePathFind;
        int32_t requests;
        bool solves;
        const char* what;
    } cases[] = {
        {GS_GAME, false, false, true, 10, true, "offline in play"},
        {GS_GAME, true, true, true, 10, true, "the host"},
        {GS_GAME, false, true, true, 10, false, "a client"},
        {GS_MENU, true, true, true, 10, false, "the menu"},
        {GS_LOADING, true, true, true, 10, false, "loading"},
        {GS_GAME, true, true, false, 10, false, "nothing selected"},
        {GS_GAME, true, true, true, 0, false, "no requests"},
    };
    for (const Case& c : cases) {
        // A client selects nothing: its role comes after the selection.
        if (c.host)
            HostAStartedGame();
        game->ChangeState(GS_GAME);
        ai->UsePathFind = true;
        Select(0);
        if (!c.usePathFind) {
            ai->UsePathFind = false;
            ai->Tick(1.0f);
            ASSERT_EQ(ai->GetLastSelectedIndex(), -1);
        }
        if (c.requests == 0)
            ai->SetRequestsThisFrame(0);
        game->ChangeState(c.state);
        if (!c.host)
            Peer().SetRole(false, c.connected);
        ai->SetCreatureBatchTimer(600000);
        PathRenderTask::Pass(*ai);
        EXPECT_EQ(Solved(), c.solves) << c.what;
        // The batch goes only with a solve.
        EXPECT_EQ(ReceivedBatches(), c.solves && c.host ? std::vector<uint32_t>{1} : std::vector<uint32_t>{})
            << c.what;
        EXPECT_EQ(ai->GetCreatureBatchTimer(), c.solves ? 0u : 600000u) << c.what;
        Peer().SetRole(false, false);
    }
}

TEST_F(PathTaskTest, TheCreatureBatchGoesOnceTheTimerPassedHalfASecondAndTheTimerReturnsToZero)
{
    struct Case {
        uint64_t timer;
        bool sent;
    } cases[] = {{400000, false}, {500000, false}, {500001, true}, {3000000, true}};
    HostAStartedGame();
    for (const Case& c : cases) {
        Select(c.timer);
        PathRenderTask::Pass(*ai);
        ASSERT_TRUE(Solved()) << c.timer;
        EXPECT_EQ(ReceivedBatches(), c.sent ? std::vector<uint32_t>{1} : std::vector<uint32_t>{}) << c.timer;
        EXPECT_EQ(ai->GetCreatureBatchTimer(), c.sent ? 0u : c.timer) << c.timer;
    }
}

TEST_F(PathTaskTest, TheTaskRunsThePassOnlyInARenderersFrameAndTheManagerOtherwise)
{
    Select(0);
    PathRenderTask outside(*ai, false);
    outside.Run();
    EXPECT_FALSE(Solved());
    PathRenderTask inside(*ai, true);
    inside.Run();
    EXPECT_TRUE(Solved());
    // Without a renderer the manager's own update solves the last frame's selection first.
    ASSERT_EQ(ai->GetPathTask(), nullptr);
    Select(0);
    game->StorePaused(false);
    ai->Update();
    EXPECT_TRUE(Solved());
}
