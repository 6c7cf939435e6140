// Targets: references that drop deleted actors, reselection by mode and the three collectors.
#include "AITestSupport.h"

using namespace Tessaly;
using namespace AITest;

namespace {

using TargetsTest = AIFixture;

} // namespace

TEST_F(TargetsTest, ADeletedActorIsReleasedOnTheNextReadAndTheReferenceReadsInvalid)
{
    Character* actor = MakeCharacter("actor", 1.0f, 2.0f);
    // Others may hold references already, so the test compares with this count and not with a
    // fixed number.
    const int32_t references = actor->GetRefCount();
    TargetRef ref;
    ref.Set(actor);
    EXPECT_EQ(actor->GetRefCount(), references + 1);
    // The order of these reads matters: the first gives 1 and the one after IsValid gives -1, with
    // the same live actor throughout. The word is therefore not a plain true or false.
    EXPECT_EQ(ref.GetValidWord(), 1);
    EXPECT_TRUE(ref.IsValid());
    EXPECT_EQ(ref.GetValidWord(), -1);
    actor->Pos = {3.0f, 0.0f, 4.0f};
    // The position follows the live actor: it was moved after Set, and the read gives the new x.
    EXPECT_EQ(ref.GetLastPosition().x, 3.0f);
    actor->AddRef();  // the memory outlives the deletion for the test's checks
    actor->Delete();
    // This read is what drops the deleted actor, so PeekActor finds null afterwards.
    EXPECT_FALSE(ref.IsValid());
    EXPECT_EQ(ref.PeekActor(), nullptr);
    EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_EQ(ref.GetLastPosition().x, 3.0f);  // the last position stays
    // A deleted actor is never taken; a point is valid without an actor.
    ref.Set(actor);
    EXPECT_FALSE(ref.IsValid());
    // Pairs with the AddRef above; the actor must not be touched after this.
    actor->Release();
    ref.SetPoint({5.0f, 6.0f});
    EXPECT_TRUE(ref.IsValid());
    EXPECT_EQ(ref.GetLastPosition().y, 6.0f);
}

TEST_F(TargetsTest, ModeZeroBecomesClosestPlayerAndModeEightKeepsOnlyEnemyTeams)
{
    Character* owner = MakeCharacter("owner", 0.0f, 0.0f, 2);
    AIController* controller = Controlled(owner);
    Player* sameTeam = SlotPlayer(0, "same", 0.0f, 1.0f, 2);
    Player* noTeam = SlotPlayer(1, "none", 0.0f, 2.0f, -1);
    Player* enemy = SlotPlayer(2, "enemy", 0.0f, 6.0f, 1);
    Player* nearerEnemy = SlotPlayer(3, "nearer", 0.0f, 5.0f, 3);
    controller->GetTargets().mode = 0;
    controller->SelectTarget();
    EXPECT_EQ(controller->GetTargets().mode, AIController::kModeClosestPlayer);
    // Teams do not matter in this mode, so the teammate at distance 1 wins.
    EXPECT_EQ(controller->GetTargets().GetCurrentActor(), sameTeam);
    controller->GetTargets().mode = AIController::kModeClosestEnemy;
    controller->SelectTarget();
    // The teammate at 1 and the player without a team at 2 are passed over; of the enemies at 6
    // and 5, the one at 5 is taken.
    EXPECT_EQ(controller->GetTargets().GetCurrentActor(), nearerEnemy);
    nearerEnemy->m_dead = true;
    controller->SelectTarget();
    EXPECT_EQ(controller->GetTargets().GetCurrentActor(), enemy);
    enemy->UnTargeteable = true;
    controller->SelectTarget();
    // No enemy is left, and the mode does not fall back to the closest player, though two other
    // players are nearer.
    EXPECT_EQ(controller->GetTargets().GetCurrentActor(), nullptr);
    EXPECT_EQ(controller->GetTargets().mode, AIController::kModeClosestEnemy);
    (void)noTeam;
    // An owner without a team has no enemies.
    enemy->UnTargeteable = false;
    owner->TeamID = -1;
    controller->SelectTarget();
    EXPECT_EQ(controller->GetTargets().GetCurrentActor(), nullptr);
    owner->LeaveAI();
}

TEST_F(TargetsTest, APlayerTypeOwnerInModeSevenTakesTheNearestOtherPlayerNeverItself)
{
    Player* self = SlotPlayer(0, "self", 0.0f, 0.0f, 1);
    Player* other = SlotPlayer(1, "other", 0.0f, 3.0f, 1);
    AIController* controller = Controlled(self);
    controller->GetTargets().mode = AIController::kModeClosestFriend;
    controller->SelectTarget();
    // The owner itself is at distance 0 and would win if it were not left out.
    EXPECT_EQ(controller->GetTargets().GetCurrentActor(), other);
    // A creature in mode 7 looks among the active enemies instead.
    Character* creature = MakeCharacter("creature", 10.0f, 0.0f);
    Character* friendly = MakeCharacter("friend", 12.0f, 0.0f);
    game->RegisterActiveEnemy(creature);
    game->RegisterActiveEnemy(friendly);
    AIController* creatureAI = Controlled(creature);
    creatureAI->GetTargets().mode = AIController::kModeClosestFriend;
    creatureAI->SelectTarget();
    // The creature is registered too and must skip itself; its friend is 2 away.
    EXPECT_EQ(creatureAI->GetTargets().GetCurrentActor(), friendly);
    self->LeaveAI();
    creature->LeaveAI();
}

TEST_F(TargetsTest, NineFriendsInRangeKeepTheEightNearestInArrivalOrderAndTheMeanOfWhatWasSummed)
{
    Character* owner = MakeCharacter("owner");
    // The owner is among the enemies it collects from, yet must appear neither in the list nor in
    // the mean.
    game->RegisterActiveEnemy(owner);
    AIController* controller = Controlled(owner);
    // Arrival order: distances 9, 1, 4, 4, 8, 7, 6, 5, then 2 (replaces the eighth, 9).
    const float distances[] = {9.0f, 1.0f, 4.0f, 4.0f, 8.0f, 7.0f, 6.0f, 5.0f, 2.0f};
    std::vector<Character*> friends;
    for (float x : distances) {
        friends.push_back(MakeCharacter("friend", x, 0.0f));
        game->RegisterActiveEnemy(friends.back());
    }
    AIController::Collected found;
    controller->CollectActiveEnemies(found);
    ASSERT_EQ(found.count, 8);
    // Distances 1, 2, 4, 4, 5, 6, 7, 8: nearest first, and the two at 4 keep their order of
    // arrival.
    const std::vector<Character*> expected = {friends[1], friends[8], friends[2], friends[3],
                                              friends[7], friends[6], friends[5], friends[4]};
    EXPECT_EQ(std::vector<Character*>(found.actors, found.actors + 8), expected);
    // All nine were summed (the ninth before the first dropped out).
    EXPECT_FLOAT_EQ(found.mean.x, 46.0f / 9.0f);
    // A tenth no nearer than the eighth is not summed.
    game->RegisterActiveEnemy(MakeCharacter("far", 8.0f, 0.0f));
    controller->CollectActiveEnemies(found);
    EXPECT_FLOAT_EQ(found.mean.x, 46.0f / 9.0f);
    controller->GetTargets().mode = AIController::kModeFriendsCentre;
    controller->SelectTarget();
    EXPECT_EQ(controller->GetTargets().mode, AIController::kModeFriendsCentre);
    // This mode aims at a place, so there is a position but no actor.
    EXPECT_EQ(controller->GetTargets().GetCurrentActor(), nullptr);
    EXPECT_FLOAT_EQ(controller->GetTargets().GetCurrentPosition().x, 46.0f / 9.0f);
    owner->LeaveAI();
}

TEST_F(TargetsTest, ConeModesKeepTheirModeAndScriptModesAreLeftAlone)
{
    Character* owner = MakeCharacter("owner", 0.0f, 0.0f, 0);
    AIController* controller = Controlled(owner);
    Character* ahead = MakeCharacter("ahead", 0.0f, 5.0f, 1);
    game->RegisterCharacter(ahead);
    for (int32_t mode : {4, 5}) {
        controller->GetTargets().mode = mode;
        controller->SelectTarget();
        EXPECT_EQ(controller->GetTargets().mode, mode);
        // The same character ahead is found in mode 4 and not in mode 5, and neither result
        // changes the mode.
        EXPECT_EQ(controller->GetTargets().GetCurrentActor(), mode == 4 ? ahead : nullptr) << mode;
    }
    // Taken off the game's list so that a fresh search could not find it; the target below must be
    // the one that was set.
    game->UnregisterCharacter(ahead);
    controller->SetTargetActor(ahead, AIController::kModeActor);
    controller->SelectTarget();
    EXPECT_EQ(controller->GetTargets().GetCurrentActor(), ahead);
    controller->GetTargets().SetPosition({1.0f, 2.0f}, AIController::kModePoint);
    controller->SelectTarget();
    EXPECT_EQ(controller->GetTargets().GetCurrentPosition().y, 2.0f);
    // Modes 2 and 3 keep reference 1 and drop the others.
    controller->SetTargetActor(ahead, AIController::kModeSpawner);
    controller->GetTargets().refs[2].Set(owner);
    // Points the index away from reference 1 on purpose, so that SelectTarget has something to put
    // back.
    controller->GetTargets().currentIndex = 3;
    controller->SelectTarget();
    EXPECT_EQ(controller->GetTargets().currentIndex, 1);
    EXPECT_EQ(controller->GetTargets().refs[2].PeekActor(), nullptr);
    EXPECT_EQ(controller->GetTargets().GetCurrentActor(), ahead);
    owner->LeaveAI();
}
