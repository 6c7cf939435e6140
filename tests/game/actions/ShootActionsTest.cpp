// Shooting actions on characters holding weapons in the weapons' scene tree: the dispatcher's
// choice, the creature attack's wind-up, sweep and timed script, the blocked muzzle, replayed shot
// ids, the player types' walks in their weapon's pose, empty clip, blocked muzzle, carrying and pose
// speed, the shot datum, the weapon's factors, and a dying player's revenge explosion and death count.
#include "ShooterFixture.h"

#include "game/render/MeshBullet.h"

#include <cmath>

using namespace ShooterTests;

namespace {

class ShootActionsTest : public ShooterFixture {};

// Calls ChooseShootPath directly on a bare Action that has nothing but its data, so no shooting
// runs here. The rows vary the type, the class of the character, the number of animations, the
// slot parameter and a secondary weapon.
TEST_F(ShootActionsTest, TheDispatcherChoosesByKindOfCharacterAndDataAndTheBossesKeepTheirVolley)
{
    Weapon* gun = Gun("gun");
    struct Case {
        int32_t type;
        bool player;
        int32_t animations;
        float slot;
        bool secondary;
        ShootPath path;
    };
    // Rows that differ in little show what decides: type 5 with slot -1 takes the multi-weapon
    // path only while it has a secondary weapon, and with slot 0 three animations give the
    // three-phase path where one gives the creature path. Type 96 as a plain Character with two
    // animations shoots as a creature.
    const Case cases[] = {
        {5, false, 2, -1.0f, true, ShootPath::MultiWeapon}, {5, false, 2, -1.0f, false, ShootPath::Creature},
        {96, true, 3, 0.0f, false, ShootPath::Player},      {96, false, 2, 0.0f, false, ShootPath::Creature},
        {17, false, 2, 0.0f, false, ShootPath::Type17},     {22, false, 2, 0.0f, false, ShootPath::Turret},
        {26, false, 2, 0.0f, false, ShootPath::Turret},     {5, false, 3, 0.0f, false, ShootPath::ThreePhase},
        {5, false, 1, 0.0f, false, ShootPath::Creature},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The slot goes into parameter 3. The animations are all number 1, since the rows differ
        // only in how many there are.
        ActionData* data = Data(c.type, ACTION_SHOOT, std::vector<int32_t>(std::size_t(c.animations), 1), {0, 0, 0, c.slot});
        const std::string name = "shooter" + std::to_string(n++);
        Character* character = c.player ? Shooter<Player>(name.c_str(), c.type, {}, nullptr)
                                         : Shooter(name.c_str(), c.type, {}, nullptr);
        character->SecondaryWeapons[4] = c.secondary ? gun : nullptr;
        Action action;
        action.m_data = data;
        EXPECT_EQ(ChooseShootPath(character->GetActionSet(), action), c.path) << c.type << " " << c.animations;
        character->SecondaryWeapons[4] = nullptr;
    }
    // The loop includes both ends and relies on the secondary shoot ids being consecutive.
    for (int32_t id = ACTION_SHOOT_SECONDARY_1; id <= ACTION_SHOOT_SECONDARY_10; ++id)
        EXPECT_EQ(GetHandler(HandlerTable::A, id), &ShootAction) << id;
    EXPECT_EQ(GetHandler(HandlerTable::A, ACTION_SHOOT), &ShootAction);
    // Table B sends the same ids, primary and secondary, to the boss volley, so the table a
    // character uses settles the handler before any path is chosen.
    EXPECT_EQ(GetHandler(HandlerTable::B, ACTION_SHOOT), &BossVolleyAction);
    for (int32_t id = ACTION_SHOOT_SECONDARY_1; id <= ACTION_SHOOT_SECONDARY_10; ++id)
        EXPECT_EQ(GetHandler(HandlerTable::B, id), &BossVolleyAction) << id;
}

TEST_F(ShootActionsTest, TheCreatureWindsUpShootsOnceAndShootsItsPhaseOutWithTheCurrentWeaponWhenItsSlotIsEmpty)
{
    Weapon* gun = Gun("gun");
    // 60 s / 600 shots is 0.1 s, shorter than the 0.25 s steps below, so the weapon is ready again
    // at each step and every step of the phase gives one shot.
    gun->SetRateOfFire(600.0f);  // 0.1 s
    // Parameter 0 is the phase's length, 1.5 s, and parameter 3 names slot 2, which holds no
    // weapon, so the shots must come from the weapon in hand.
    Data(5, ACTION_SHOOT, {0, 1}, {1.5f, 0.0f, 0.0f, 2.0f});
    Ready();
    Character* creature = Shooter("creature", 5, {0.5f, 1.0f}, gun);
    Ready(*creature);
    // The second word, 500, is the id of the first shot; later shots count up from it.
    Request(*creature, ACTION_SHOOT, FloatWord(0.0f), 500);
    // A step of no length starts the action without using up any of its time, so the steps after
    // it measure the wind-up from zero.
    Step(*creature, 0.0f);
    EXPECT_EQ(StateOf(*creature, ACTION_SHOOT), STATE_ACTIVE);
    Step(*creature, 0.25f);
    EXPECT_TRUE(g_shots.empty());
    // The wind-up lasts as long as animation 0, 0.5 s: the first quarter second brings no shot,
    // the second one ends it and shoots.
    Step(*creature, 0.25f);
    ASSERT_EQ(g_shots.size(), 1u);  // the wind-up's end
    EXPECT_EQ(g_shots[0].id, 500u);
    const Action* shoot = creature->GetActionSet().FindRunning(ACTION_SHOOT);
    EXPECT_EQ(shoot->m_state, STATE_ACTIVE + 1);
    EXPECT_FLOAT_EQ(shoot->m_duration, 1.5f);
    // Six steps of 0.25 s fill the 1.5 s phase and add shots 501 to 506 to the wind-up's 500,
    // seven in all.
    for (int i = 0; i < 6; ++i)
        Step(*creature, 0.25f);
    EXPECT_EQ(g_shots.size(), 7u);
    for (std::size_t i = 0; i < g_shots.size(); ++i)
        EXPECT_EQ(g_shots[i].id, 500u + i);
    EXPECT_EQ(StateOf(*creature, ACTION_SHOOT), STATE_ENDING);
    // The end of the phase must also release the weapon's trigger and stop the shooting animation,
    // number 1; otherwise the creature would go on firing or stay in its pose.
    EXPECT_FALSE(dynamic_cast<WeaponInstance*>(creature->Weapon)->IsFiring());
    auto stops = TestSupport::Recorded(creature->GetSkinModel())->CallsOf(TestSupport::RecordingSkinModel::CallKind::Stop);
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(stops.back().animation, 1);
}

TEST_F(ShootActionsTest, ASweepTurnsTheFacingToOneSideAtAQuarterToTheOtherAtThreeQuartersAndBack)
{
    // Parameter 0 is a phase of 2 s and parameter 1, being positive, the sweep's angle to each
    // side in degrees.
    Data(5, ACTION_SHOOT, {0, 1}, {2.0f, 30.0f});
    Ready();
    Character* creature = Shooter("sweeper", 5, {0.0f, 2.0f}, nullptr);
    ActionSet& set = creature->GetActionSet();
    Request(*creature, ACTION_SHOOT, FloatWord(0.0f), 0);
    Step(*creature, 0.0f);
    // The time of this step is not carried over into the phase, so the sweep starts at zero and
    // the 0.5 s steps below land on its exact quarters.
    Step(*creature, 0.125f);  // the zero-length wind-up ends
    const float expected[] = {30.0f, 0.0f, -30.0f, 0.0f};
    for (float heading : expected) {
        Step(*creature, 0.5f);
        // atan2 takes x first, which measures the heading from +z towards +x, and 57.29578 turns
        // radians into degrees.
        const float degrees = std::atan2(set.m_facingDirection.x, set.m_facingDirection.y) * 57.29578f;
        EXPECT_NEAR(degrees, heading, 0.01f);
    }
}

TEST_F(ShootActionsTest, TrackingFacesTheAITargetAndShootsOnlyWithinTheConeOfItsParameter)
{
    Weapon* gun = Gun("gun");
    // A negative parameter 1 selects tracking instead of a sweep, and its size, 0.5, sets the
    // cone.
    Data(5, ACTION_SHOOT, {0, 1}, {2.0f, -0.5f});
    Ready();
    const struct {
        // One target is 1 across at 4 ahead, inside the cone; the next is 2.1 across, outside it;
        // the last is straight behind.
        Vector3 target;
        bool shoots;
    } cases[] = {{{1.0f, 0.0f, 4.0f}, true}, {{2.1f, 0.0f, 4.0f}, false}, {{0.0f, 0.0f, -4.0f}, false}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "tracker" + std::to_string(n++);
        Character* creature = Shooter(name.c_str(), 5, {0.0f, 2.0f}, gun);
        Character* target = Target(("mark" + name).c_str(), c.target);
        auto* controller = new AIController();
        controller->GetTargets().SetSingle(target, 0);
        creature->m_aiController = controller;
        Ready(*creature);
        Request(*creature, ACTION_SHOOT, FloatWord(0.0f), 0);
        Step(*creature, 0.0f);
        Step(*creature, 0.125f);
        Step(*creature, 0.25f);
        // Shots are counted for this creature alone, so those of the earlier trackers do not enter
        // the result.
        EXPECT_EQ(ShotsOf(creature), c.shoots ? 1 : 0) << c.target.x << " " << c.target.z;
        const Vector2 facing = creature->GetActionSet().m_facingDirection;
        // Facing the target as seen from the weapon's muzzle.
        const Vector3 muzzle = dynamic_cast<WeaponInstance*>(creature->Weapon)->GetMuzzlePoint();
        // The direction is taken from the muzzle and not from the creature's position; this close
        // to the target the two differ by more than the tolerance allows if the muzzle sits off
        // centre. The facing is checked in all three cases, so the creature turns to its target
        // even when it holds its fire.
        const Vector2 toTarget{c.target.x - muzzle.x, c.target.z - muzzle.z};
        const float length = std::hypot(toTarget.x, toTarget.y);
        EXPECT_NEAR(facing.x, toTarget.x / length, 1e-3f);
        EXPECT_NEAR(facing.y, toTarget.y / length, 1e-3f);
        // The set is reset first, while the controller it may consult is still there; then the
        // controller is detached, its targets cleared, and it is deleted last.
        creature->GetActionSet().Reset();
        creature->m_aiController = nullptr;
        controller->GetTargets().Clear();
        controller->Delete();
    }
}

TEST_F(ShootActionsTest, ATimedScriptReplacesTheShotsAndRunsOnceAtItsTime)
{
    auto* scripts = new ActionTests::RecordingScripts();
    // Parameter 2 is the script's time within the 3 s phase, 1.5 s.
    ActionData* data = Data(5, ACTION_SHOOT, {0, 1}, {3.0f, 0.0f, 1.5f});
    data->Script = EngineString("Volley()");
    Ready();
    Character* creature = Shooter("scripted", 5, {0.0f, 0.0f}, Gun("gun"));
    Ready(*creature);
    Request(*creature, ACTION_SHOOT, FloatWord(0.0f), 0);
    Step(*creature, 0.0f);
    // Ends the zero-length wind-up, so `t` in the loop below is the time since the phase began.
    Step(*creature, 0.125f);
    int runs = 0;
    // Quarter seconds add up exactly in floats, so the loop makes twelve steps and the script has
    // to appear at the sixth, t = 1.5. The count must then stay at 1 through the remaining six.
    for (float t = 0.25f; t <= 3.0f; t += 0.25f) {
        Step(*creature, 0.25f);
        runs = scripts->Count("Volley()");
        EXPECT_EQ(runs, t >= 1.5f ? 1 : 0) << t;
    }
    // The creature holds a gun, yet with a script set not even the wind-up's end may shoot.
    EXPECT_TRUE(g_shots.empty());
    scripts->Delete();
}

TEST_F(ShootActionsTest, ABlockedMuzzleNeverShoots)
{
    Data(5, ACTION_SHOOT, {0, 1}, {1.0f});
    Ready();
    Character* creature = Shooter("walled", 5, {0.0f, 1.0f}, MakeWeapon("walled gun", true));
    Wall(0.0f, 0.0f);
    Ready(*creature);
    Request(*creature, ACTION_SHOOT, FloatWord(0.0f), 0);
    // Twelve steps make 3 s, well past the zero-length wind-up and the 1 s phase, so a late shot
    // would be seen too.
    for (int i = 0; i < 12; ++i)
        Step(*creature, 0.25f);
    EXPECT_TRUE(g_shots.empty());
}

TEST_F(ShootActionsTest, TwoMachinesReplayingOneShootActionMakeTheSameShotIds)
{
    Weapon* gun = Gun("gun");
    gun->SetRateOfFire(600.0f);
    Data(5, ACTION_SHOOT, {0, 1}, {0.75f});
    Ready();
    Character* driving = Shooter("driving", 5, {0.0f, 0.0f}, gun);
    Character* remote = Shooter("remote", 5, {0.0f, 0.0f}, gun);
    // Marks the set as driven from elsewhere, with shooting among the actions it takes from there;
    // the request and the steps are the same as for the driving one.
    remote->GetActionSet().m_remoteDriven = 1;
    remote->GetActionSet().m_remoteMask = ActionMask::Bit(ACTION_SHOOT);
    for (Character* character : {driving, remote}) {
        Ready(*character);
        Request(*character, ACTION_SHOOT, FloatWord(0.0f), 7000);
        // Start, the wind-up's shot, then two shots of the phase.
        for (int i = 0; i < 4; ++i)
            Step(*character, 0.25f);
    }
    // Asserted and not just expected, because the loop below indexes six shots.
    ASSERT_EQ(ShotsOf(driving), 3);
    ASSERT_EQ(ShotsOf(remote), 3);
    for (int i = 0; i < 3; ++i) {
        // The characters ran one after the other, so entries 0 to 2 belong to the driving one and
        // 3 to 5 to the remote one. Both count 7000, 7001, 7002 from the requested id, so the shot
        // ids need nothing but the request.
        EXPECT_EQ(g_shots[std::size_t(i)].id, 7000u + uint32_t(i));
        EXPECT_EQ(g_shots[std::size_t(i + 3)].id, 7000u + uint32_t(i));
    }
}

TEST_F(ShootActionsTest, APlayersWalksTakeThePoseOfItsWeapon)
{
    // The slots hold each pose's first walk: default 20, "Desert_Eagle" 24, "Minigun" 28.
    Data(96, ACTION_MOVE, {20, 24, 28, 3}, {4.0f})->Continuous = true;
    Ready();
    const struct {
        const char* weapon;
        int32_t forward;
    } cases[] = {{nullptr, 20}, {"AK47", 20}, {"Desert_Eagle", 24}, {"Minigun", 28}, {"Minigun2", 20}};
    for (const auto& c : cases) {
        const std::string name = std::string("walker ") + (c.weapon ? c.weapon : "unarmed");
        Player* player = Shooter<Player>(name.c_str(), 96, std::vector<float>(40, 1.0f), c.weapon ? Gun(c.weapon) : nullptr);
        ActionSet& set = player->GetActionSet();
        set.m_facingDirection = {0.0f, 1.0f};
        for (const float along : {1.0f, -1.0f}) {
            set.m_moveDirection = {0.0f, along};
            set.Request(ACTION_MOVE);
            Step(*player, 0.1f, true);
            // Walking backward is the pose's first walk plus one, so "Desert_Eagle" gives 24
            // forward and 25 backward.
            EXPECT_EQ(player->GetChannelAnimation(0), c.forward + (along > 0.0f ? 0 : 1)) << name << " " << along;
        }
        set.Reset();
    }
}

class PlayerShootingTest : public ShootActionsTest {
protected:
    // Registers the three shooting poses, then makes a player of type 96 aiming straight ahead.
    // The weapon has to be set up before the call, because the player is given it here.
    Player* Gunner(Weapon* weapon, std::vector<float> animations = std::vector<float>(40, 0.15f))
    {
        Data(96, ACTION_SHOOT, {30, 31, 32}, {}, 5)->Continuous = true;
        Ready();
        Player* player = Shooter<Player>("gunner", 96, std::move(animations), weapon);
        player->SetTargetPos({0.0f, 1.0f, 8.0f});
        Ready(*player);
        return player;
    }
    // Null when the character holds no WeaponInstance; the tests use the result unchecked, so they
    // call it only after giving the player a weapon.
    WeaponInstance* Held(Character& character) { return dynamic_cast<WeaponInstance*>(character.Weapon); }
};

TEST_F(PlayerShootingTest, AnEmptyClipEndsTheActionInItsFirstShootingUpdateWithoutAShot)
{
    Weapon* pistol = Gun("Desert_Eagle");
    // Gives the weapon a clip before the player gets it, so that there is ammo to empty below.
    pistol->ClipAmmo = 12;
    Player* player = Gunner(pistol);
    ASSERT_NE(Held(*player)->GetAmmo(), nullptr);
    Held(*player)->GetAmmo()->clip = 0;
    Request(*player, ACTION_SHOOT, FloatWord(0.0f), 10);
    Step(*player, 0.0f, true);
    EXPECT_EQ(StateOf(*player, ACTION_SHOOT), STATE_ACTIVE);
    // The trigger is pulled by hand so that the check after the next step proves the action
    // released it.
    Held(*player)->SetFiring(true);
    Step(*player, 0.02f, true);
    EXPECT_TRUE(g_shots.empty());
    EXPECT_FALSE(Held(*player)->IsFiring());
    EXPECT_NE(StateOf(*player, ACTION_SHOOT), STATE_ACTIVE);
}

TEST_F(PlayerShootingTest, ABlockedMuzzleAsksForTheSecondMeleeStopsFireAndEnds)
{
    Player* player = Gunner(MakeWeapon("Desert_Eagle", true));
    Wall(0.0f, 0.0f);
    Request(*player, ACTION_SHOOT, FloatWord(0.0f), 10);
    Held(*player)->SetFiring(true);
    // The wall is found in the very update that starts the action: within this zero-length step
    // the melee is requested, the trigger released and the shooting ended.
    Step(*player, 0.0f, true);
    bool melee = false;
    for (const Requested& request : g_requests)
        if (request.id == ACTION_MELEE_2) {
            melee = true;
            EXPECT_NEAR(WordFloat(request.words[0]), player->GetHeading(), 1e-4f);
            // The second word is a float stored by its bits, hence WordFloat; a whole-number
            // reading of it would be meaningless.
            EXPECT_FLOAT_EQ(WordFloat(request.words[1]), -0.2f);
        }
    EXPECT_TRUE(melee);
    EXPECT_FALSE(Held(*player)->IsFiring());
    EXPECT_TRUE(g_shots.empty());
    EXPECT_EQ(player->GetActionSet().FindRunning(ACTION_SHOOT), nullptr);
}

TEST_F(PlayerShootingTest, ThePoseOfTheWeaponPlaysAtItsLengthOverThePhaseUnlessTheTriggerIsSemiAutomatic)
{
    for (int32_t trigger : {Weapon::kAutomaticTrigger, Weapon::kSemiAutomaticTrigger}) {
        Weapon* pistol = Gun("Desert_Eagle");
        // 60 s / 200 shots is 0.3 s, twice the 0.15 s of the animations. The automatic trigger
        // stretches the pose over it, 0.15 / 0.3 = 0.5 of its speed, while the semi-automatic one
        // plays it at 1; the phase lasts 0.3 s for both.
        pistol->SetRateOfFire(200.0f);  // 0.3 s
        pistol->TriggerType = trigger;
        Player* player = Gunner(pistol);
        Request(*player, ACTION_SHOOT, FloatWord(0.0f), 10);
        Step(*player, 0.0f, true);
        auto plays = TestSupport::Recorded(player->GetSkinModel())->CallsOf(TestSupport::RecordingSkinModel::CallKind::Play);
        ASSERT_FALSE(plays.empty());
        // "Desert_Eagle" takes the second of the three poses, 31.
        EXPECT_EQ(plays.back().animation, 31);
        EXPECT_NEAR(TestSupport::Recorded(player->GetSkinModel())->GetAnimationSpeed(31),
                    trigger == Weapon::kAutomaticTrigger ? 0.5f : 1.0f, 1e-5f);
        EXPECT_NEAR(player->GetActionSet().FindRunning(ACTION_SHOOT)->m_duration, 0.3f, 1e-5f);
        Step(*player, 0.02f, true);
        EXPECT_EQ(ShotsOf(player), 1);
        player->GetActionSet().Reset();
    }
}

TEST_F(PlayerShootingTest, WhileCarryingItShootsWithoutThePoseAtThreeTenthsOfItsSpeed)
{
    Player* player = Gunner(Gun("Desert_Eagle"));
    Data(96, ACTION_CARRY, {}, {}, 9)->Continuous = true;
    ActionData* carry = actions->GetActionData(96, ACTION_CARRY);
    // Shooting is added to the actions that carrying couples with, keeping the bits already set,
    // so that both can run together. Ready is called again because the data changed after Gunner's
    // own call.
    carry->SetCouples(carry->GetCouples() | ActionMask::Bit(ACTION_SHOOT));
    Ready();
    player->GetActionSet().Request(ACTION_CARRY);
    Step(*player, 0.02f, true);
    ASSERT_TRUE(player->GetActionSet().IsRunning(ACTION_CARRY));
    // Drops the calls recorded so far, so that a Play found at the end can come only from the
    // updates with the shooting.
    TestSupport::Recorded(player->GetSkinModel())->ClearCalls();
    // Carrying is continuous, so it is requested anew before each step; if it ended, the player
    // would shoot in its usual pose and speed.
    player->GetActionSet().Request(ACTION_CARRY);
    Request(*player, ACTION_SHOOT, FloatWord(0.0f), 10);
    Step(*player, 0.02f, true);
    player->GetActionSet().Request(ACTION_CARRY);
    Step(*player, 0.02f, true);
    EXPECT_EQ(ShotsOf(player), 1);
    EXPECT_FLOAT_EQ(player->GetActionSet().m_translationFactor, 0.3f);
    EXPECT_TRUE(TestSupport::Recorded(player->GetSkinModel())->CallsOf(TestSupport::RecordingSkinModel::CallKind::Play).empty());
}

TEST_F(ShootActionsTest, TheHostPreparesTheShotDatumFromTheSlotOrForCreaturesFromSlotEightAndOfflineNothing)
{
    Weapon* gun = Gun("gun");
    gun->NetworkID = 10;
    Data(5, ACTION_SHOOT, {0, 1}, {1.0f});
    Data(96, ACTION_SHOOT, {0, 1}, {1.0f});
    Ready();
    struct Case {
        int32_t type;
        bool network;
        bool local;
        uint32_t word1;
    };
    // From a counter at zero the first id is 64 (0x40). A player's datum holds just that, a
    // creature's has bit 30 set as well, and offline the requested 77 stays as it was.
    const Case cases[] = {{96, true, true, 0x40u}, {5, true, false, (1u << 30) + 64u}, {5, false, false, 77u}};
    int n = 0;
    for (const Case& c : cases) {
        // All nine counters go back to zero for each case; otherwise the ids would depend on the
        // cases before.
        for (uint32_t slot = 0; slot < 9; ++slot)
            game->ShotIdCounter(slot) = 0;
        const std::string name = "host" + std::to_string(n++);
        Character* character = Shooter(name.c_str(), c.type, {1.0f, 1.0f}, gun);
        ActionSet& set = character->GetActionSet();
        set.m_networkGame = c.network ? 1 : 0;
        set.m_localPlayer = c.local ? 1 : 0;
        set.m_remoteDriven = 0;
        Request(*character, ACTION_SHOOT, FloatWord(123.7f), 77);
        Step(*character, 0.0f);
        const Action* shoot = set.FindRunning(ACTION_SHOOT);
        ASSERT_NE(shoot, nullptr);
        EXPECT_EQ(shoot->m_params[1], c.word1) << c.type << c.network;
        // In a network game word 0 is repacked: 123.7 is cut to 123 in the low half and the
        // weapon's NetworkID, 10, goes into the high half. Offline it remains the float as
        // requested.
        EXPECT_EQ(shoot->m_params[0], c.network ? PackHalves(123, 10) : FloatWord(123.7f)) << c.type;
        set.Reset();
    }
}

TEST_F(ShootActionsTest, TheWeaponTurnsAndSlowsByItsFactorsOnFireWhileShootingAndByItsPlainOnesOtherwise)
{
    Weapon* gun = Gun("gun");
    gun->TurnRateFactor = 0.5f;
    gun->TurnRateFactorOnFire = 0.25f;
    gun->TraslationFactor = 0.8f;
    gun->TraslationFactorOnFire = 0.4f;
    Data(5, ACTION_SHOOT, {0, 1}, {2.0f});
    Data(5, ACTION_IDLE, {0}, {}, 0);
    Ready();
    Character* creature = Shooter("factors", 5, {1.0f, 1.0f}, gun);
    ActionSet& set = creature->GetActionSet();
    // Only the idle runs in this step, so the weapon's plain factors apply.
    Step(*creature, 0.125f);
    EXPECT_FLOAT_EQ(set.m_rotationFactor, 0.5f);
    EXPECT_FLOAT_EQ(set.m_translationFactor, 0.8f);
    Request(*creature, ACTION_SHOOT, FloatWord(0.0f), 0);
    // The wind-up takes 1 s and this step is 0.125 s, so the on-fire factors hold from the start
    // of the action, before any shot.
    Step(*creature, 0.125f);
    ASSERT_TRUE(set.IsRunning(ACTION_SHOOT));
    EXPECT_FLOAT_EQ(set.m_rotationFactor, 0.25f);
    EXPECT_FLOAT_EQ(set.m_translationFactor, 0.4f);
}

TEST_F(ShootActionsTest, ADyingPlayerWithTheRevengePowerUpExplodesCreditedToItselfAndTheLocalDeathCounts)
{
    Weapon* revenge = dynamic_cast<Weapon*>(weapons->GetOrCreate("Weapon", "Player/RevengeExplosion"));
    ASSERT_NE(revenge, nullptr);
    revenge->WeaponType = Weapon::kExplosionWeapon;
    Data(96, ACTION_DIE, {0}, {1.0f, 0.5f});
    Ready();
    Player* player = Shooter<Player>("revenger", 96, {1.0f}, nullptr);
    // Stands by to hear the explosion; it has to be active and registered with the map.
    auto* hearing = Make<HearingActor>("hearing");
    hearing->SetActive(true);
    Map::RegisterGameActor(hearing);
    ASSERT_TRUE(player->AddPowerUp(7));
    player->GetActionSet().m_localPlayer = 1;
    HearingActor::heard.clear();
    player->GetActionSet().Request(ACTION_DIE);
    // A step of no length is enough: the explosion and the death count belong to the update that
    // starts the dying, not to its later course.
    Step(*player, 0.0f, true);
    bool credited = false;
    // Other actors may hear it too, so one matching entry suffices: heard by this actor, of kind 0
    // and with the player itself as the shooter.
    for (const HearingActor::Heard& heard : HearingActor::heard)
        credited |= heard.actor == hearing && heard.kind == 0 && heard.shooter == player->NetworkID;
    EXPECT_TRUE(credited);
    EXPECT_EQ(AchievementsManager::Instance()->m_deaths, 1);
    // Taken off the map's list before the fixture tears the actor down.
    Map::UnregisterGameActor(hearing);
}

} // namespace
