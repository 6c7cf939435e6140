// The special moments in the program's tree over the sample packs (the session harness), with the
// sample's action data, camera paths, materials and weapons: the local player's ultra over its
// camera path with the far plane, the input, the statistic and the ultra charge restored once
// whichever way it ends; the warp's overlay and move of a physics character (and of none), with
// fade times of 0; the scripted attack's shots with and without authority.
#include "SessionActionsFixture.h"

#include "game/actions/ActionHandlers.h"
#include "game/actions/ActionIds.h"
#include "game/actions/ActionWords.h"
#include "tests/support/AchievementStats.h"

#include <string>

using namespace Actions;

namespace {

// The ultra's stop callback, counted.
int g_ultraStops = 0;
void CountedUltraStop(ActionSet& set, Action& action)
{
    ++g_ultraStops;
    UltraStopCallback(set, action);
}

// A game actor in the map's registry that counts the shot notices it hears, active wherever it
// stands.
class ShotHearer : public GameActor {
    TESSALY_CLASS(ShotHearer)

public:
    void OnAddToScene() override
    {
        GameActor::OnAddToScene();
        SetActivationType(ACTIVATION_ALWAYS);
        Map::RegisterGameActor(this);
    }
    void OnRemoveFromScene() override
    {
        Map::UnregisterGameActor(this);
        GameActor::OnRemoveFromScene();
    }
    int32_t OnMessage(int32_t kind, void*, void*) override
    {
        heard += kind == ShootManager::MSG_SHOT_NOTICE ? 1 : 0;
        return 0;
    }
    int heard = 0;
};

class SpecialMoments : public SessionActions {
protected:
    void RegisterMore() override
    {
        SessionActions::RegisterMore();
        RegisterPlugin<ShotHearer>(root);
    }
    void SetUp() override
    {
        SessionActions::SetUp();
        ASSERT_TRUE(StartScriptRan());
        // The warp's effect calls (id 26) as text: "L<value>".
        Run("fx = {}\n"
            "function LaunchActionFX(id, bone, value, real)\n"
            "    if id == 26 then fx[#fx + 1] = string.format('L%d', value) end\n"
            "end\n");
    }
    // A creature of the type with the warden's model (a game surface material), in the main scene.
    Character* Creature(const char* name, int32_t networkId, const Vector3& position, int32_t team = 0)
    {
        Character* creature = EnterCreature(name, networkId, 5);
        creature->TeamID = team;
        creature->SetPosition(position);
        creature->Health = 100.0f;
        creature->GetActionSet().Reset();
        return creature;
    }
    static int32_t Stat(const char* name) { return TestSupport::IntStat(*AchievementsManager::Instance(), name); }
    static float FarPlane() { return Map::GetCurrentMap()->OverrideFarPlane; }
    // A map in the main scene, which keeps the registry of game actors the shots notify.
    void EnterLevel()
    {
        if (!Map::GetCurrentMap())
            Enter<Map>("Level");
        ASSERT_NE(Map::GetCurrentMap(), nullptr);
    }
};

TEST_F(SpecialMoments, TheLocalPlayersUltraPlaysItsCameraPathAndIsUndoneOnceWhicheverWayItEnds)
{
    PlayAsLocalPlayer(GM_COOPERATIVE);
    // The far plane is the current map's: the sample "test" level has none.
    EnterLevel();
    enum class End { Over, Stopped, Died };
    TestSupport::MakeAchievement(*AchievementsManager::Instance(), "Stat/UltrasLaunched");
    for (const End end : {End::Over, End::Stopped, End::Died}) {
        const int what = int(end);
        Player* player = LocalPlayer();
        ASSERT_NE(player, nullptr) << what;
        ASSERT_NE(player->GetInput(), nullptr);
        ActionSet& set = player->GetActionSet();
        PlayerSlot& slot = game->GetSlot(game->GetLocalSlotIndex());
        slot.ultraCharge = 100.0f;
        const int32_t launched = Stat("Stat/UltrasLaunched");
        Run("ULTRA_CAM_EVENTS = 0");
        player->RunAction(ACTION_ULTRA);
        Frame(kStep);
        Action* ultra = set.FindRunning(ACTION_ULTRA);
        ASSERT_NE(ultra, nullptr) << what;
        ASSERT_EQ(ultra->m_stopCallback, &UltraStopCallback) << what;
        ultra->m_stopCallback = &CountedUltraStop;
        g_ultraStops = 0;
        // The sample camera path of type 96 lasts 3 s and the ultra camera took it.
        EXPECT_FLOAT_EQ(ultra->m_duration, 3.0f) << what;
        EXPECT_NE(game->GetUltraCameraNode()->instance, nullptr) << what;
        EXPECT_EQ(FarPlane(), 50.0f) << what;
        EXPECT_FALSE(player->GetInput()->enabled) << what;
        switch (end) {
        case End::Over:
            EXPECT_TRUE(FramesUntil([&] { return slot.ultraCharge == 0.0f; }, kStep)) << what;
            EXPECT_EQ(Evaluate("ULTRA_CAM_EVENTS").ToInt(), 11);
            break;
        case End::Stopped:
            Frame(kStep);
            set.StopAction(ACTION_ULTRA);
            break;
        case End::Died:
            Frame(kStep);
            player->RunAction(ACTION_DIE);
            Frame(kStep);
            break;
        }
        EXPECT_EQ(g_ultraStops, 1) << what;
        EXPECT_EQ(slot.ultraCharge, 0.0f) << what;
        EXPECT_EQ(FarPlane(), 0.0f) << what;
        EXPECT_TRUE(player->GetInput()->enabled) << what;
        EXPECT_EQ(game->GetUltraCameraNode()->instance, nullptr) << what;
        EXPECT_EQ(Stat("Stat/UltrasLaunched"), launched + (end == End::Over ? 1 : 0)) << what;
        // Nothing is undone again while the action goes.
        slot.ultraCharge = 50.0f;
        Map::GetCurrentMap()->OverrideFarPlane = 7.0f;
        for (int i = 0; i < 10 && set.FindRunning(ACTION_ULTRA); ++i)
            Frame(kStep);
        EXPECT_EQ(set.FindRunning(ACTION_ULTRA), nullptr) << what;
        EXPECT_EQ(g_ultraStops, 1) << what;
        EXPECT_EQ(slot.ultraCharge, 50.0f) << what;
        EXPECT_EQ(FarPlane(), 7.0f) << what;
        Map::GetCurrentMap()->OverrideFarPlane = 0.0f;
    }
}

TEST_F(SpecialMoments, AWarpFadesOutMovesAPhysicsCharacterFadesInAndLeavesOthersWhereTheyStand)
{
    struct Case {
        const char* what;
        bool physics;
        float fadeOut, fadeIn;
    };
    const Case cases[] = {{"physics body", true, 0.5f, 0.5f}, {"no physics body", false, 0.5f, 0.5f},
                          {"fades of 0", true, 0.0f, 0.0f}};
    int32_t id = 600;
    for (const Case& c : cases) {
        Run(Format("local w = gActionsManager.GetAction(26, 5); w.SetParam(0, %f); w.SetParam(1, %f)",
                   double(c.fadeOut), double(c.fadeIn)));
        Character* jumper = Creature(c.what, ++id, {4.0f, 0.0f, 4.0f});
        if (!c.physics)
            Set(jumper, "PhysicBody", SValue());
        ASSERT_EQ(dynamic_cast<PhysicCharacterInstance*>(jumper->PhysicBody) != nullptr, c.physics) << c.what;
        Effects();
        jumper->RunAction(ACTION_WARP, {-6.0, 9.0});
        Steps(*jumper, 1);
        ASSERT_EQ(StateOf(*jumper, ACTION_WARP), STATE_ACTIVE) << c.what;
        EXPECT_EQ(BlendName(*jumper), "FX/Character_fx/Warp") << c.what;
        if (c.fadeOut > 0.0f) {
            Steps(*jumper, 15);
            EXPECT_NEAR(Overlay(*jumper)->Factor, 0.5f, 0.02f) << c.what;
            EXPECT_NEAR(jumper->Pos.x, 4.0f, 1e-4f) << c.what;
            Steps(*jumper, 16);
        } else {
            Steps(*jumper, 1, 0.0f);  // no time over no fade: the end value, not 0 / 0
        }
        // Moved at the full overlay, which then fades.
        EXPECT_EQ(Overlay(*jumper)->Factor, 1.0f) << c.what;
        EXPECT_NEAR(jumper->Pos.x, c.physics ? -6.0f : 4.0f, 1e-4f) << c.what;
        EXPECT_NEAR(jumper->Pos.z, c.physics ? 9.0f : 4.0f, 1e-4f) << c.what;
        if (c.physics) {
            EXPECT_EQ(dynamic_cast<PhysicCharacterInstance*>(jumper->PhysicBody)->GetPlanarPosition().x, -6.0f);
        }
        Steps(*jumper, 1);
        EXPECT_EQ(Effects(), "L1 L2") << c.what;
        if (c.fadeIn > 0.0f) {
            Steps(*jumper, 14);
            ASSERT_EQ(StateOf(*jumper, ACTION_WARP), STATE_ACTIVE + 2) << c.what;
            const float elapsed = jumper->GetActionSet().FindRunning(ACTION_WARP)->m_elapsed;
            EXPECT_NEAR(Overlay(*jumper)->Factor, 1.0f - elapsed / c.fadeIn, 1e-5f) << c.what;
            Steps(*jumper, 17);
        } else {
            Steps(*jumper, 1, 0.0f);
        }
        EXPECT_EQ(Overlay(*jumper)->Factor, 0.0f) << c.what;
        EXPECT_EQ(BlendName(*jumper), "") << c.what;
        EXPECT_NE(StateOf(*jumper, ACTION_WARP), STATE_ACTIVE + 2) << c.what;
    }
}

TEST_F(SpecialMoments, AScriptedAttackShootsItsSecondaryWeaponAtTheStartAndEveryIntervalOfTheSecondPhaseWithAuthority)
{
    struct Case {
        bool client;
        int laters;
    };
    EnterLevel();
    auto* hearer = Enter<ShotHearer>("hearer", 599);
    int32_t id = 600;
    for (const Case c : {Case{false, 3}, Case{true, 0}}) {
        if (c.client)
            Peer().Client();
        Character* striker = Creature(c.client ? "client striker" : "striker", ++id, {0.0f, 0.0f, 0.0f}, 2);
        Weapon* shockwave = WeaponManager::Instance()->FindWeaponByName("Shockwave");
        ASSERT_NE(shockwave, nullptr);
        Set(striker, "SecondaryWeapons", SValue(static_cast<Scriptable*>(shockwave)), 3);
        ASSERT_NE(dynamic_cast<WeaponInstance*>(striker->SecondaryWeapons[3]), nullptr);
        hearer->heard = 0;
        striker->RunAction(ACTION_SCRIPTED_ATTACK);
        Steps(*striker, 1);
        ASSERT_EQ(StateOf(*striker, ACTION_SCRIPTED_ATTACK), STATE_ACTIVE) << c.client;
        // The start shoots on every machine.
        EXPECT_EQ(hearer->heard, 1) << c.client;
        // Shots by the phase they were made in: only the second phase (parameter 0: 2 s) shoots
        // again, every parameter 3 (0.5 s), on the machine with authority.
        int laters = 0;
        int elsewhere = 0;
        for (int frame = 0; frame < 600; ++frame) {
            const int32_t state = StateOf(*striker, ACTION_SCRIPTED_ATTACK);
            if (state < STATE_ACTIVE || state >= STATE_ENDING)
                break;
            const int before = hearer->heard;
            Steps(*striker, 1);
            (state == STATE_ACTIVE + 1 ? laters : elsewhere) += hearer->heard - before;
        }
        EXPECT_EQ(laters, c.laters) << c.client;
        EXPECT_EQ(elsewhere, 0) << c.client;
    }
}

} // namespace
