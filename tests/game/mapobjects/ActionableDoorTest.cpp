// Actionable actors and doors: the attribute table, Use, the automatic opening with and without a
// key, the close countdown, ForceClosed, reset, the body's collision mask and compound refusal, and
// the leaves gliding 5 % of the way a frame until they are within the tolerances.
#include "MapObjectsFixture.h"

#include "game/mapobjects/ActionableDoor.h"
#include "game/players/Inventory.h"

#include <cmath>

namespace {

class Doors : public MapObjects {
protected:
    // A door at `position` with the slab body and one leaf; automatic when asked.
    ActionableDoor* Door(const char* name, const Vector3& position, bool automatic = true, float openedTime = 1.0f)
    {
        auto* door = Make<ActionableDoor>(name);
        door->SetPosition(position);
        door->Automatic = automatic;
        door->OpenedTime = openedTime;
        // Bound before it enters, as a scene file binds them.
        Set(door, "Body", SValue(static_cast<Scriptable*>(PhysicManager::Instance()->FindResource("Adaptables/Body/Door"))));
        auto* meshes = dynamic_cast<ResourceManager*>(Plugins::FindRegistered("MeshResourceManager"));
        Set(door, "Dynamics", SValue(static_cast<Scriptable*>(meshes->FindResource("props/crate"))), 0);
        MainScene().AddObject(door);
        Frame(0.25);
        return door;
    }
    static int32_t Mask(const ActionableDoor* door) { return Get(door->Body, "ColMask").ToInt(); }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            Frame(1.0 / 60.0);
    }
};

TEST_F(Doors, TheDoorsAttributesReplaceTheResourcesAndUseToggles)
{
    ActionableDoor* door = Make<ActionableDoor>("table");
    EXPECT_EQ(DeclaredFrom(*door, "Door"),
              (std::vector<std::string>{"[Door]", "Automatic", "OpenedTime", "Open", "InitialState", "ForceClosed",
                                        "[Keys]", "Key", "[StaticsObjects]", "Statics", "[DynamicObjects]",
                                        "Dynamics", "[PhysicObject]", "Body", "[Angles]", "OpenedP", "OpenedR",
                                        "ClosedP", "ClosedR"}));
    EXPECT_EQ(Scriptable::FindAttribute(door, "Resource"), nullptr);
    EXPECT_EQ(Scriptable::FindAttribute(door, "Statics")->count, 4);
    EXPECT_EQ(Scriptable::FindAttribute(door, "Dynamics")->count, 2);
    EXPECT_EQ(door->OpenedTime, 3.0f);
    Quaternion heading;
    Quaternion::FromEuler(90.0f, 0.0f, 0.0f, heading);
    EXPECT_NEAR(door->OpenedR[1].y, heading.y, 1e-6f);
    EXPECT_EQ(door->ClosedR[0].w, 1.0f);
    door->Delete();
    // An actionable actor keeps its resources and does nothing when used.
    auto* lever = Enter<ActionableActor>("lever");
    EXPECT_NE(Scriptable::FindAttribute(lever, "Resource"), nullptr);
    Run("gSceneManager['lever'].Use(0)");

    ActionableDoor* gate = Door("gate", {30.0f, 0.0f, 30.0f}, false);
    EXPECT_FALSE(gate->Open);
    EXPECT_EQ(Mask(gate), 58);
    Run("gSceneManager['gate'].Use(0)");
    EXPECT_TRUE(gate->Open);
    EXPECT_EQ(Mask(gate), 0);
    Run("gSceneManager['gate'].Use(0)");
    EXPECT_FALSE(gate->Open);
    EXPECT_EQ(Mask(gate), 58);
}

TEST_F(Doors, AnAutomaticDoorOpensForANearPlayerAndClosesAfterOpenedTime)
{
    ActionableDoor* door = Door("Door", {20.0f, 0.0f, 20.0f});
    Player* player = EnterPlayer(0, 901, {21.5f, 0.0f, 20.0f});  // 1.5 units away
    ASSERT_NE(player, nullptr);
    Frames(1);
    EXPECT_TRUE(door->Open);
    Frames(300);  // five seconds near it: the countdown is refilled every frame
    EXPECT_TRUE(door->Open);
    EXPECT_NEAR(door->GetCloseCountdown(), 1.0f - 1.0f / 60.0f, 1e-4f);
    player->SetPosition({40.0f, 0.0f, 20.0f});
    Frames(57);  // the countdown's last second
    EXPECT_TRUE(door->Open);
    Frames(4);
    EXPECT_FALSE(door->Open);
    // Exactly 2 units away does not count as near.
    player->SetPosition({22.0f, 0.0f, 20.0f});
    Frames(2);
    EXPECT_FALSE(door->Open);
}

TEST_F(Doors, AKeyedDoorOpensOnlyForAPlayerHoldingItsKey)
{
    ActionableDoor* door = Door("KeyedDoor", {24.0f, 0.0f, 20.0f});
    door->Key = EngineString("red_key");
    Player* first = EnterPlayer(0, 911, {24.0f, 0.0f, 21.0f});
    ASSERT_NE(first, nullptr);
    Frames(2);
    EXPECT_FALSE(door->Open);
    // Opened by Use, it stays open while the player without the key is near.
    Run("gSceneManager['KeyedDoor'].Use(0)");
    Frames(120);
    EXPECT_TRUE(door->Open);
    first->SetPosition({60.0f, 0.0f, 60.0f});
    Frames(70);
    EXPECT_FALSE(door->Open);
    // Two players near it, the second with the key: it opens.
    Player* second = EnterPlayer(1, 912, {60.0f, 0.0f, 60.0f});
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second->GetInventory(), nullptr);
    second->GetInventory()->AddItem(EngineString("red_key"));
    first->SetPosition({24.0f, 0.0f, 21.0f});
    second->SetPosition({23.0f, 0.0f, 20.0f});
    Frames(1);
    EXPECT_TRUE(door->Open);
}

TEST_F(Doors, AForceClosedDoorStaysShutThroughUseOpenAndReset)
{
    ActionableDoor* door = Door("vault", {0.0f, 0.0f, 40.0f}, false);
    Run("gSceneManager['vault'].Use(0)");
    ASSERT_TRUE(door->Open);
    Set(door, "ForceClosed", SValue(true));
    EXPECT_FALSE(door->Open);
    EXPECT_EQ(Mask(door), 58);
    Run("gSceneManager['vault'].Use(0)");
    Set(door, "Open", SValue(true));
    EXPECT_FALSE(door->Open);
    // A reset while force-closed keeps it shut even with InitialState, and clears ForceClosed.
    door->InitialState = true;
    door->ForceClosed = true;
    door->Reset();
    EXPECT_FALSE(door->Open);
    EXPECT_FALSE(door->ForceClosed);
    door->Reset();
    EXPECT_TRUE(door->Open);
}

TEST_F(Doors, ACompoundBodyIsRefusedAndADoorWithoutLeavesStillSwitches)
{
    TestSupport::LogCapture log;
    auto* door = Enter<ActionableDoor>("bare");
    Run("gSceneManager['bare'].Body = gPhysicManager['Adaptables/Body/Box']");
    EXPECT_EQ(door->Body, nullptr);
    EXPECT_TRUE(log.Contains("ActionableDoor::SetBodyCB(205)->Warning: Door body shouldn't be a compound shape, this "
                             "won't work"));
    Run("gSceneManager['bare'].Body = gPhysicManager['Adaptables/Body/Door']");
    ASSERT_NE(door->Body, nullptr);
    Set(door, "Open", SValue(true));
    EXPECT_TRUE(door->Open);
    EXPECT_EQ(Mask(door), 0);
    Frames(2);
    EXPECT_FALSE(door->IsMoving());
}

TEST_F(Doors, ALeafGlidesFivePercentOfTheWayAFrameAndStopsWithinTheTolerances)
{
    ActionableDoor* door = Door("glide", {-30.0f, 0.0f, 0.0f}, false);
    Set(door, "OpenedP", SValue(Vector3{2.0f, 0.0f, 0.0f}), 0);
    Set(door, "OpenedR", SValue(Quaternion{0.0f, 0.0f, 0.0f, 2.0f}), 0);  // normalised when stored
    EXPECT_EQ(door->OpenedR[0].w, 1.0f);  // the leaf only slides
    auto* leaf = dynamic_cast<TransformableEntityResourceInstance*>(door->Dynamics[0]);
    ASSERT_NE(leaf, nullptr);
    Frames(400);
    ASSERT_FALSE(door->IsMoving());
    Run("gSceneManager['glide'].Use(0)");
    float gap = 2.0f - leaf->Pos.x;
    int frames = 0;
    while (door->IsMoving() && frames < 1000) {
        Frames(1);
        ++frames;
        const float next = 2.0f - leaf->Pos.x;
        if (door->IsMoving()) {
            EXPECT_NEAR(next, gap * 0.95f, 1e-4f) << frames;
        }
        gap = next;
    }
    EXPECT_FALSE(door->IsMoving());
    EXPECT_LE(std::fabs(2.0f - leaf->Pos.x), 0.05f);
    EXPECT_GT(std::fabs(2.0f - leaf->Pos.x), 0.05f * 0.95f);  // stopped on the first frame within
    // Turning toward the default heading of 90 degrees, it stops within 0.01 of it.
    Set(door, "OpenedR", SValue(Quaternion{0.0f, 0.70710678f, 0.0f, 0.70710678f}), 0);
    Frames(400);
    EXPECT_FALSE(door->IsMoving());
    EXPECT_LE(std::fabs(leaf->Rot.y - 0.70710678f), 0.01f);
    EXPECT_GT(std::fabs(leaf->Rot.y - 0.70710678f), 0.0001f);
}

} // namespace
