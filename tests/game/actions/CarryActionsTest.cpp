// Carrying on players and a hostage in the weapons' scene tree: the hostage's start and the
// carrier's carry, their log lines, the hostage hidden without its bodies and given them back, each
// side stopping the other, the missing hostage, ultras kept out, the shooting slowdown only for a
// shot already running, the carrying walks, and a carried turret put down in front of its carrier.
#include "RecordingScripts.h"
#include "tests/game/combat/ShotFixture.h"
#include "tests/support/LogCapture.h"

#include "game/actions/ActionData.h"
#include "game/actions/ActionHandlers.h"
#include "game/actions/ActionWords.h"
#include "game/actions/ActionsManager.h"
#include "game/characters/Turret.h"
#include "game/online/AchievementsManager.h"
#include "tests/support/AchievementStats.h"
#include "game/online/NetworkManager.h"

#include <cmath>

using namespace Tessaly;
using namespace Actions;
using namespace WeaponTests;

namespace {

// The tests here drive action sets by hand: each makes its actors, starts or requests an action,
// steps the sets by chosen times and checks the state, positions and log lines that result. The
// fixture supplies the plugins, the action data and a script recorder, and keeps the made
// characters in a list that TearDown walks. A carry has two halves, one in each character's set,
// so the order and the number of updates are part of what is tested. Hold replaces the shoot
// handler in one test: it does nothing and returns true, so it adds no effect of its own to what
// is measured.
bool Hold(ActionSet&, Action&)
{
    return true;
}

class CarryActionsTest : public ShotFixture {
protected:
    void RegisterMore(PluginNode* sceneNode) override
    {
        ShotFixture::RegisterMore(sceneNode);
        network = RegisterPlugin<NetworkManager>(root);
        achievements = RegisterPlugin<AchievementsManager>(root);
        actions = RegisterPlugin<ActionsManager>(root);
        RegisterPlugin<Turret>(sceneNode);
    }
    void SetUp() override
    {
        ShotFixture::SetUp();
        scripts = new ActionTests::RecordingScripts();
        TestSupport::MakeAchievement(*achievements, "Stat/TurretsDeployed");
        // Saved before every test, also those that leave the handler alone, so that TearDown can
        // put it back without asking.
        savedShoot = GetHandler(HandlerTable::A, ACTION_SHOOT);
        ActionData* carry = Data(96, ACTION_CARRY, {40, 41, 42, 43, 44});
        carry->Continuous = true;
        carry->SetCouples(carry->GetCouples() | ActionMask::Bit(ACTION_SHOOT));
        ActionData* shoot = Data(96, ACTION_SHOOT, {});
        // The couples are set in both directions because one test starts the pair in either order.
        // The bit is or-ed in, which keeps couples the record already has.
        shoot->SetCouples(shoot->GetCouples() | ActionMask::Bit(ACTION_CARRY));
        Data(4, ACTION_CARRIED, {});
        // Comes after the last record is registered, so that sorting and initializing cover all
        // three.
        actions->SortActions();
        actions->Initialize();
    }
    void TearDown() override
    {
        SetHandler(HandlerTable::A, ACTION_SHOOT, savedShoot);
        // Resets the sets while the recorder and the scene still exist. A test that removes its
        // characters must clear the list first, or this loop would touch actors that have already
        // left.
        for (Character* character : characters)
            character->GetActionSet().Reset();
        delete scripts;
        ShotFixture::TearDown();
    }
    ActionData* Data(int32_t type, int32_t id, std::vector<int32_t> animations)
    {
        // Mind the order: RegisterAction takes the id first and the type second, the reverse of
        // this helper.
        ActionData* data = actions->RegisterAction(id, type);
        data->Priority = 5;
        for (int32_t animation : animations)
            data->AddAnimation(animation);
        return data;
    }
    // A character of the type with that NetworkID (known to the map's registry) and a model.
    template <typename T = Character>
    T* Actor(const char* name, int32_t type, int32_t networkId, const Vector3& position)
    {
        T* character = Make<T>(name);
        // Type, NetworkID and position are set before the character is added; the manager's update
        // then lets the scene take it in.
        character->CreatureType = type;
        character->NetworkID = networkId;
        character->Pos = position;
        scene->AddObject(character);
        manager->Update();
        // Fifty durations cover animations 0 to 49, so the carry's 40 to 44 each last 1 s.
        BindModel(*character, character->Model, "Model")->SetAnimationDurations(std::vector<float>(50, 1.0f));
        character->GetActionSet().SetOwner(character);
        character->GetActionSet().Reset();
        characters.push_back(character);
        return character;
    }
    Player* Carrier() { return Actor<Player>("carrier", 96, 60, {0.0f, 0.0f, 0.0f}); }
    // Starts one unit away from the carrier, so that being moved onto it shows in the position.
    Character* Hostage() { return Actor("hostage", 4, 50, {1.0f, 0.0f, 0.0f}); }
    void Frame(Character& a, Character& b, float dt)
    {
        // The first argument is updated first, so the second one's update already sees what the
        // first did in the same frame.
        a.GetActionSet().Update(dt, true);
        b.GetActionSet().Update(dt, true);
    }
    int32_t Stat(const char* name) const { return TestSupport::IntStat(*achievements, name); }

    NetworkManager* network = nullptr;
    AchievementsManager* achievements = nullptr;
    ActionsManager* actions = nullptr;
    ActionTests::RecordingScripts* scripts = nullptr;
    ActionHandler savedShoot = nullptr;
    std::vector<Character*> characters;
};

TEST_F(CarryActionsTest, AHostageStartsItsCarryHidesWithoutItsBodyAndIsPutDownBehindItsCarrierWhenTheCarryStops)
{
    Player* carrier = Carrier();
    Character* hostage = Hostage();
    auto* body = GetPlugin<TestSupport::RecordingSkinModel>();
    // The test gives up its own hold on the body right after handing it over. The assertion shows
    // that the hostage still has it, so a null body later on is the carry's doing.
    hostage->SetResource(&hostage->PhysicBody, body, Scriptable::FindAttribute(hostage, "PhysicBody"), 0);
    body->Delete();
    ASSERT_NE(hostage->PhysicBody, nullptr);
    hostage->Interactuable = true;
    TestSupport::LogCapture log;
    // The parameter is the carrier's NetworkID.
    hostage->RunAction(ACTION_CARRIED, {60.0});
    // Two frames without time let the two sets pass their requests on before any timer moves.
    Frame(*hostage, *carrier, 0.0f);
    Frame(*hostage, *carrier, 0.0f);
    Frame(*hostage, *carrier, 0.1f);
    ASSERT_TRUE(carrier->GetActionSet().IsRunning(ACTION_CARRY));
    EXPECT_TRUE(hostage->GetActionSet().IsRunning(ACTION_CARRIED));
    EXPECT_EQ(hostage->PhysicBody, nullptr);
    EXPECT_FALSE(hostage->Interactuable);
    const std::vector<std::string> started = {
        "Info: |Hostage_Minita_50 Running(ACTION_CARRIED, 60,...)",
        "Info: |Hostage_Minita_50 Player_Cuban_60: Run(ACTION_CARRY with 'Hostage_Minita_50')",
        "Info: |Player_Cuban_60 Run(ACTION_CARRY, 'Hostage_Minita_50')",
    };
    // Compares the whole log, so an additional line or another order fails too.
    EXPECT_EQ(log.Lines(), started);
    // Glued to the carrier; the carry's effect variant in cooperative play is 50 mod 5 + 1.
    carrier->SetPosition({3.0f, 0.0f, 4.0f});
    // The carrier has moved before this frame, so a single update must bring the hostage from its
    // old place to the new one.
    Frame(*hostage, *carrier, 0.1f);
    EXPECT_FLOAT_EQ(hostage->Pos.x, 3.0f);
    EXPECT_EQ(carrier->GetActionSet().FindRunning(ACTION_CARRY)->m_handlerWords[0], 1u);
    EXPECT_EQ(scripts->Count("LaunchActionFX(19, 'Bip01 Spine1', 1, 10.000000)"), 1);
    log.Clear();
    // No frame follows: stopping the carry must end the hostage's side and restore both characters
    // within this one call.
    carrier->GetActionSet().StopAction(ACTION_CARRY);
    const std::vector<std::string> stopped = {
        "Info: |Player_Cuban_60 Finalizing ACTION_CARRY. Stopping Hostage_Minita_50's ACTION_CARRIED",
        "Info: |Hostage_Minita_50 Stopping ACTION_CARRIED",
    };
    EXPECT_EQ(log.Lines(), stopped);
    EXPECT_FALSE(hostage->GetActionSet().IsRunning(ACTION_CARRIED));
    EXPECT_TRUE(hostage->Interactuable);
    EXPECT_TRUE(carrier->Interactuable);
    EXPECT_NE(hostage->PhysicBody, nullptr) << "its body given back";
    EXPECT_FLOAT_EQ(hostage->Pos.x, 3.0f);
    EXPECT_FLOAT_EQ(hostage->Pos.z, 4.0f);
    // The absolute difference accepts either heading as the larger one, such as 0 and 180 or 180
    // and 0.
    EXPECT_NEAR(std::fabs(hostage->GetHeading() - carrier->GetHeading()), 180.0f, 1e-2f) << "turned away";
}

TEST_F(CarryActionsTest, EachSideStopsWhenTheOtherNoLongerCarries)
{
    struct Case {
        const char* what;
        bool stopHostage;
        const char* line;
    };
    const Case cases[] = {
        {"the hostage let go", true,
         "Info: |Player_Cuban_60 Stopping ACTION_CARRY. Reason:'Hostage_Minita_50 Not being carried'"},
        {"the carrier let go", false, "Info: |Hostage_Minita_50 Stopping ACTION_CARRIED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player* carrier = Carrier();
        Character* hostage = Hostage();
        // Here the hostage's request starts both halves, and the frames take no time, so the waits
        // measured below begin near zero.
        hostage->RunAction(ACTION_CARRIED, {60.0});
        for (int i = 0; i < 3; ++i)
            Frame(*hostage, *carrier, 0.0f);
        ASSERT_TRUE(carrier->GetActionSet().IsRunning(ACTION_CARRY));
        TestSupport::LogCapture log;
        if (c.stopHostage) {
            // Taken away from outside, without its stop callback telling the carrier.
            hostage->GetActionSet().FindRunning(ACTION_CARRIED)->m_stopCallback = nullptr;
            hostage->GetActionSet().StopAction(ACTION_CARRIED);
            // Half a second is within the carrier's wait. The three further frames bring the total
            // to 2 s, well past it.
            Frame(*hostage, *carrier, 0.5f);
            EXPECT_TRUE(carrier->GetActionSet().IsRunning(ACTION_CARRY)) << "the carrier waits a second";
            for (int i = 0; i < 3; ++i)
                Frame(*hostage, *carrier, 0.5f);
            EXPECT_FALSE(carrier->GetActionSet().IsRunning(ACTION_CARRY));
        } else {
            // The carry taken away without its stop callback: the hostage notices after 2 s.
            carrier->GetActionSet().FindRunning(ACTION_CARRY)->m_stopCallback = nullptr;
            carrier->GetActionSet().StopAction(ACTION_CARRY);
            // One second is within the hostage's wait. Three frames of 0.6 s then make 2.8 s: the
            // second passes the limit at 2.2 s and the third leaves room for the end.
            Frame(*hostage, *carrier, 1.0f);
            EXPECT_TRUE(hostage->GetActionSet().IsRunning(ACTION_CARRIED));
            for (int i = 0; i < 3; ++i)
                Frame(*hostage, *carrier, 0.6f);
            EXPECT_FALSE(hostage->GetActionSet().IsRunning(ACTION_CARRIED));
        }
        EXPECT_TRUE(log.Contains(c.line)) << c.line;
        carrier->GetActionSet().Reset();
        hostage->GetActionSet().Reset();
        // Both cases use the same names and NetworkIDs, so the first pair has to leave the scene
        // before the next one enters. The update carries out the removal, and clearing the list
        // keeps TearDown away from the removed characters.
        scene->RemoveObject(carrier);
        scene->RemoveObject(hostage);
        manager->Update();
        characters.clear();
    }
}

TEST_F(CarryActionsTest, ACarryOfAnUnknownHostageLogsTheErrorAndEnds)
{
    Player* carrier = Carrier();
    TestSupport::LogCapture log;
    // The second parameter is the NetworkID looked up; 77 belongs to no one here, as the carrier
    // is 60.
    carrier->RunAction(ACTION_CARRY, {4.0, 77.0});
    carrier->GetActionSet().Update(0.0f, true);
    EXPECT_TRUE(log.Contains("ERROR: Missing carried hostage? Invalid network id or 77"));
    // The error comes in the first update, but the end is checked only after another, which gives
    // the action time to leave the set.
    carrier->GetActionSet().Update(0.0f, true);
    EXPECT_FALSE(carrier->GetActionSet().IsRunning(ACTION_CARRY));
}

TEST_F(CarryActionsTest, ACarrierKeepsUltrasOutAndIsSlowedOnlyByAShotStartedBeforeTheCarry)
{
    SetHandler(HandlerTable::A, ACTION_SHOOT, &Hold);
    struct Case {
        bool shootFirst;
        float translation;
    };
    for (const Case& c : {Case{true, 0.3f}, Case{false, 1.0f}}) {
        Player* carrier = Carrier();
        ActionSet& set = carrier->GetActionSet();
        // Only the starting order differs between the cases. With the shot first the factor drops
        // to 0.3, with the carry first it stays 1, and the ultra is suppressed in both.
        const int32_t first = c.shootFirst ? ACTION_SHOOT : ACTION_CARRY;
        const int32_t second = c.shootFirst ? ACTION_CARRY : ACTION_SHOOT;
        ASSERT_TRUE(set.StartAction(first));
        ASSERT_TRUE(set.StartAction(second));
        set.UpdateRunning(0.0f, 0);
        set.UpdateRunning(0.1f, 0);
        EXPECT_FLOAT_EQ(set.m_translationFactor, c.translation) << c.shootFirst;
        EXPECT_TRUE(ActionMask::Has(set.m_suppressedMask, ACTION_ULTRA));
        set.Reset();
        scene->RemoveObject(carrier);
        manager->Update();
        characters.clear();
    }
}

TEST_F(CarryActionsTest, TheCarryShowsTheWalkOfItsDirectionRelativeToTheFacing)
{
    struct Case {
        // The vector's x is the world's x and its y the world's z.
        Vector2 move;
        int32_t animation;
    };
    // Facing +z: standing (too short a move), forward, backward and the two sides.
    const Case cases[] = {
        {{0.0f, 0.9f}, 40}, {{0.0f, 1.0f}, 41}, {{0.0f, -1.0f}, 42}, {{1.0f, 0.0f}, 43}, {{-1.0f, 0.0f}, 44},
        {{0.7f, 0.72f}, 41}, {{0.72f, 0.7f}, 43},
    };
    Player* carrier = Carrier();
    ActionSet& set = carrier->GetActionSet();
    ASSERT_TRUE(set.StartAction(ACTION_CARRY));
    set.UpdateRunning(0.0f, 0);
    for (const Case& c : cases) {
        // The length is tested first: 0.9 counts as standing, 1.0 as walking. Beyond that the
        // larger component decides: (0.7, 0.72) has length 1.004 and leans forward, giving 41,
        // while (0.72, 0.7) leans to the side, giving 43.
        set.m_facingDirection = {0.0f, 1.0f};
        set.m_moveDirection = c.move;
        Action* carry = set.FindRunning(ACTION_CARRY);
        ASSERT_NE(carry, nullptr);
        // Updates the action itself with no time passing, so the animation follows from the
        // directions set just above.
        carry->Update(set, 0.0f);
        EXPECT_EQ(carry->m_animIndex, c.animation) << c.move.x << " " << c.move.y;
    }
}

TEST_F(CarryActionsTest, TheEndOfATurretCarryPutsTheTurretDownAheadOfItsCarrierOfItsTeamAndType)
{
    // Only the weapon's existence matters to the test, hence the unused pointer.
    Weapon* arcwell = Gun("Turret/Arcwell");
    (void)arcwell;
    Player* carrier = Carrier();
    carrier->TeamID = 2;
    carrier->SetYaw(90.0f);
    carrier->SetPosition({1.0f, 0.0f, 2.0f});
    // Fixes the id the deployed turret will get, so that it can be looked up by 300 below.
    network->SetNextNetworkID(300);
    // The second parameter comes back as the turret's type; it differs from the team, so mixing up
    // the two would show.
    carrier->RunAction(ACTION_CARRY, {22.0, 3.0});
    carrier->GetActionSet().Update(0.0f, true);
    ASSERT_TRUE(carrier->GetActionSet().IsRunning(ACTION_CARRY));
    carrier->GetActionSet().StopAction(ACTION_CARRY);
    // Counted by the stop itself, before the scene has taken the turret in.
    EXPECT_EQ(Stat("Stat/TurretsDeployed"), 1);
    manager->Update();  // the scene takes the turret in
    auto* turret = dynamic_cast<Turret*>(Map::GetGameActor(300));
    ASSERT_NE(turret, nullptr);
    EXPECT_EQ(turret->TeamID, 2);
    EXPECT_EQ(turret->TurretType, 3u);
    EXPECT_FALSE(turret->Saveable);
    // A yaw of 90 faces +x, so the turret stands 1.5 ahead: x goes from 1 to 2.5 and z stays 2.
    EXPECT_NEAR(turret->Pos.x, 2.5f, 1e-4f);
    EXPECT_NEAR(turret->Pos.z, 2.0f, 1e-4f);
    EXPECT_NEAR(turret->GetHeading(), 90.0f, 1e-3f);
    // Searching at position 0 only makes this a prefix test; the rest of the name is left open.
    EXPECT_EQ(std::string(turret->GetName().c_str()).rfind("ZTemp/turret_", 0), 0u);
}

} // namespace
