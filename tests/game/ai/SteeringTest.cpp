// Steering over a small tree: moving to a point, the ring slots around a target, following a
// path, its staleness, and the aim direction.
#include "AITestSupport.h"

#include "game/actions/ActionIds.h"

#include <cmath>

using namespace Tessaly;
using namespace AITest;

namespace {

class SteeringTest : public AIFixture {
protected:
    void SetUp() override
    {
        AIFixture::SetUp();
        InstallRecorders();
        owner = MakeCharacter("walker", 0.5f, 0.3f);
        controller = Controlled(owner);
        controller->SetBehavior("Wandering", nullptr);
        prey = MakeCharacter("prey", 10.5f, 0.5f);
        controller->SetTargetActor(prey, AIController::kModeActor);
        // The manager's clock is 10 s on.
        ai->Tick(10.0f);
        Set().m_requestedMask = 0;
    }
    Actions::ActionSet& Set() { return owner->GetActionSet(); }
    // A path from the owner's cell to the prey's: ten steps along +x, solved `age` seconds ago.
    PathRequest& FreshPath(float age)
    {
        PathRequest& path = *controller->GetPathRequest();
        path = PathRequest();
        path.cellSize = 1.0f;
        path.startX = 0.5f;
        path.startZ = 0.5f;
        path.stepCount = 10;
        for (int32_t i = 0; i < 10; ++i)
            path.steps[i] = 2;
        path.length = 10.0f;
        path.endX = 10.5f;
        path.endZ = 0.5f;
        path.solveTime = ai->GetClock() - uint64_t(age * 1000000.0f);
        return path;
    }
    void ExpectMove(float x, float z, const char* what)
    {
        EXPECT_NEAR(Set().m_moveDirection.x, x, 1e-5f) << what;
        EXPECT_NEAR(Set().m_moveDirection.y, z, 1e-5f) << what;
    }

    Character* owner = nullptr;
    AIController* controller = nullptr;
    Character* prey = nullptr;
};

} // namespace

TEST_F(SteeringTest, MoveToStopsInsideTheArrivalRadiusAndElseRequestsTheMoveTowardThePoint)
{
    struct Case {
        Vector2 point;
        float range;
        bool arrived;
        const char* what;
    } cases[] = {
        {{0.8f, 0.6f}, 0.2f, true, "inside half the width + 0.2"},
        {{0.9f, 0.6f}, 0.2f, false, "just outside"},
        {{1.0f, 0.8f}, 1.0f, true, "inside range - 0.2"},
        {{3.5f, -1.7f}, 0.2f, false, "far"},
    };
    for (const Case& c : cases) {
        Set().m_moveDirection = {0.0f, 0.0f};
        Set().m_requestedMask = 0;
        EXPECT_EQ(controller->MoveTo(c.point, c.range), c.arrived) << c.what;
        if (c.arrived) {
            ExpectMove(0.0f, 0.0f, c.what);
            EXPECT_FALSE(Set().IsRequested(Actions::ACTION_MOVE)) << c.what;
        } else {
            ExpectMove(c.point.x - 0.5f, c.point.y - 0.3f, c.what);
            EXPECT_TRUE(Set().IsRequested(Actions::ACTION_MOVE)) << c.what;
        }
    }
}

// Arrival is judged where the frame's physics step takes the owner (its controller's step still
// to come), and the walk heads from there: a point half a step beyond the reach (range 2, reach
// 1.8) is reached already, at 60 and at 30 frames a second of a walk at 4 units a second.
TEST_F(SteeringTest, MoveToJudgesArrivalWhereTheFramesStepTakesTheOwner)
{
    for (const float dt : {1.0f / 60.0f, 1.0f / 30.0f}) {
        const float step = 4.0f * dt;
        owner->m_stepAhead = {step, 0.0f};
        Set().m_moveDirection = {0.0f, 0.0f};
        EXPECT_TRUE(controller->MoveTo({0.5f + 1.8f + step * 0.5f, 0.3f}, 2.0f)) << dt;
        EXPECT_FALSE(controller->MoveTo({0.5f + 1.8f + step * 1.5f, 0.3f}, 2.0f)) << dt;
        ExpectMove(1.8f + step * 0.5f, 0.0f, "from where the step ends");
    }
    owner->m_stepAhead = {0.0f, 0.0f};
}

TEST_F(SteeringTest, WithoutAPathEachNetworkIdTakesItsRingSlotAndTheAimIsLeftAlone)
{
    // Ids 0-7 spread over the eight 45-degree slots; 11 shares slot 3 with 3.
    const int32_t ids[] = {0, 1, 2, 3, 4, 5, 6, 7, 11};
    for (int32_t id : ids) {
        owner->NetworkID = id;
        Set().m_facingDirection = {0.25f, -1.0f};
        EXPECT_FALSE(controller->MoveToTarget(true, true)) << id;
        const float angle = float(id % 8) * 0.7853982f;
        const float radius = owner->MeleeRange * 0.75f;
        ExpectMove(10.5f + std::cos(angle) * radius - 0.5f, 0.5f + std::sin(angle) * radius - 0.3f,
                   std::to_string(id).c_str());
        EXPECT_EQ(Set().m_facingDirection.x, 0.25f) << id;
        EXPECT_EQ(Set().m_facingDirection.y, -1.0f) << id;
    }
}

TEST_F(SteeringTest, AUsablePathIsFollowedByTheLookAheadAndTheProjectionIsKept)
{
    FreshPath(0.5f);
    owner->PFTargetOffset = 1.5f;
    Set().m_facingDirection = {0.25f, -1.0f};
    EXPECT_FALSE(controller->MoveToTarget(false, false));
    EXPECT_EQ(controller->GetPathProjection().index, 0);
    EXPECT_EQ(controller->GetPathProjection().path, controller->GetPathRequest());
    // The foot (0.5, 0.5) plus 1.5 along the path.
    ExpectMove(2.0f - 0.5f, 0.5f - 0.3f, "along the path");
    EXPECT_TRUE(Set().IsRequested(Actions::ACTION_MOVE));
    // With aim false the caller's aim survives; with aim true it follows the steering point.
    EXPECT_EQ(Set().m_facingDirection.x, 0.25f);
    EXPECT_EQ(Set().m_facingDirection.y, -1.0f);
    EXPECT_FALSE(controller->MoveToTarget(false, true));
    EXPECT_NEAR(Set().m_facingDirection.x, 1.5f, 1e-5f);
    EXPECT_NEAR(Set().m_facingDirection.y, 0.2f, 1e-5f);
    EXPECT_EQ(controller->GetPathRequest()->unusable, 0);
}

TEST_F(SteeringTest, APathOlderThanItsTravelTimeIsMarkedUnusableAndTheWalkGoesStraight)
{
    struct Case {
        float age;
        Vector2 end;
        bool stale;
        const char* what;
    } cases[] = {
        // Length 10 at Speed 4: 2.5 s of travel.
        {2.4f, {10.5f, 0.5f}, false, "younger than its travel"},
        {2.6f, {10.5f, 0.5f}, true, "older than its travel"},
        {1.3f, {30.5f, 0.5f}, true, "past half, and the owner nearer the target than the end"},
        {1.2f, {30.5f, 0.5f}, false, "before half"},
    };
    for (const Case& c : cases) {
        PathRequest& path = FreshPath(c.age);
        path.endX = c.end.x;
        path.endZ = c.end.y;
        EXPECT_FALSE(controller->MoveToTarget(false, false)) << c.what;
        EXPECT_EQ(path.unusable, c.stale ? 1 : 0) << c.what;
        // Straight at the target, or one unit along the path (PFTargetOffset 1).
        if (c.stale)
            ExpectMove(10.0f, 0.2f, c.what);
        else
            ExpectMove(1.0f, 0.2f, c.what);
    }
    // A short path still counts a whole second of travel.
    PathRequest& path = FreshPath(0.9f);
    path.length = 1.0f;
    controller->MoveToTarget(false, false);
    EXPECT_EQ(path.unusable, 0);
    // Until a new path arrives the walk goes straight at the target.
    FreshPath(3.0f);
    controller->MoveToTarget(false, false);
    prey->Pos = {10.5f, 0.0f, 5.5f};
    EXPECT_FALSE(controller->MoveToTarget(false, false));
    ExpectMove(10.0f, 5.2f, "straight after the stale path");
}

TEST_F(SteeringTest, ReachingTheTargetOnAPathAimsAtItAndLetsThePathGo)
{
    PathRequest& path = FreshPath(0.1f);
    prey->Pos = {0.9f, 0.0f, 0.3f};
    EXPECT_TRUE(controller->MoveToTarget(false, true));
    EXPECT_EQ(path.unusable, 1);
    EXPECT_NEAR(Set().m_facingDirection.x, 0.4f, 1e-5f);
    EXPECT_NEAR(Set().m_facingDirection.y, 0.0f, 1e-5f);
    EXPECT_FALSE(Set().IsRequested(Actions::ACTION_MOVE));
    // Without a target there is nothing to steer to.
    controller->ClearTargets();
    EXPECT_FALSE(controller->MoveToTarget(false, true));
}
