// Status effects in the program's tree over the sample packs (the session harness), with the
// sample's action data and materials: the action sets are stepped by hand at 1/60 s. Burning down
// to the base heat, freezing solid and thawing, a heat step landing on the base, a base of no heat,
// bleeding on the machine with authority and on a client, a refreshed radiation dose, the electric
// sparks and overlay (over, or stopped from outside), the aura's doses (to players whose type has
// dose data), and a turret that does not bleed.
#include "SessionActionsFixture.h"

#include "engine/runtime/text/Format.h"
#include "game/actions/ActionHandlers.h"
#include "game/actions/ActionIds.h"
#include "game/actions/ActionWords.h"
#include "game/render/QuorlMaterialInstance.h"

#include <string>
#include <vector>

using namespace Actions;

namespace {

// One radiation request as the listener heard it: who was asked, and the amount from word 0. The
// character is only pointed at, so it must still exist when a test compares it.
struct Dose {
    const Character* character;
    int32_t id;
    float amount;
};
// Global because the request listener is a plain function with no fixture to write to.
std::vector<Dose> g_doses;

// Hears requests of any action and keeps the radiation ones. A request may come without words,
// which is recorded as an amount of 0.
void RecordDose(const ActionSet& set, int32_t id, const uint32_t* words)
{
    if (id == ACTION_IRRADIATED)
        g_doses.push_back({set.GetOwner(), id, words ? WordFloat(words[0]) : 0.0f});
}

// Script functions replaced in SetUp log the effect calls, and a request listener logs the
// radiation doses. Tests make a creature, run an action and move it by hand with Steps at 1/60 s,
// then compare its state, material overlay, time factor and the effect log. Effects answers what
// was logged since the last call and empties the log, so each check sees new calls only.
class StatusActions : public SessionActions {
protected:
    void SetUp() override
    {
        SessionActions::SetUp();
        ASSERT_TRUE(StartScriptRan());
        // The status effects' calls (ids 17 to 25) as text: "L<id>,<value>" and "S<id>,<value>".
        Run("fx = {}\n"
            "local function Status(id) return id >= 17 and id <= 25 end\n"
            "function LaunchActionFX(id, bone, value, real)\n"
            "    if Status(id) then fx[#fx + 1] = string.format('L%d,%d', id, value) end\n"
            "end\n"
            "function StopActionFX(id, value, real)\n"
            "    if Status(id) then fx[#fx + 1] = string.format('S%d,%d', id, value) end\n"
            "end\n");
        // The list outlives a single test, so it is emptied before the listener is set.
        g_doses.clear();
        ActionSet::SetRequestListener(&RecordDose);
    }
    void TearDown() override
    {
        // The listener goes first, so requests made while the session is taken down are no longer
        // recorded.
        ActionSet::SetRequestListener(nullptr);
        SessionActions::TearDown();
    }
    // A creature of the type with the warden's model (a game surface material), in the main scene.
    Character* Creature(const char* name, int32_t networkId, int32_t type = 5)
    {
        Character* creature = EnterCreature(name, networkId, type);
        // Drops effect calls made while the creature entered the scene.
        Effects();
        // Heat at its base with no recovery stays where it is, so a test sets just the values it
        // is about.
        creature->m_baseBodyHeat = 100.0f;
        creature->BodyHeat = 100.0f;
        creature->BodyHeatRecovery = 0.0f;
        return creature;
    }
    // Bleeding of `perTick` a tick, asked for through the character's run call.
    static void Bleed(Character& character, float perTick) { character.RunAction(ACTION_BLEED, {perTick}); }
    static float TimeScale(Character& character) { return character.GetSkinModel()->TimeFactor; }
};

TEST_F(StatusActions, ABurningCharacterCoolsAtItsRecoveryStopsBurningAtTheBaseAndFinishesASecondLater)
{
    Character* victim = Creature("victim", 600);
    // The material-instance rule: a model without one gets its material again.
    victim->GetSkinModel()->SetMaterialCB(SValue(), 0);
    // 50 degrees above the base of 100: the creature burns until recovery has brought it back
    // down.
    victim->BodyHeat = 150.0f;
    victim->BodyHeatRecovery = 20.0f;
    victim->RunAction(ACTION_BODY_HEAT);
    Steps(*victim, 2);
    EXPECT_EQ(StateOf(*victim, ACTION_BODY_HEAT), STATE_ACTIVE + 3);
    EXPECT_EQ(Effects(), "L18,2");
    ASSERT_NE(Overlay(*victim), nullptr);
    EXPECT_EQ(BlendName(*victim), "FX/Character_fx/Onfire");
    // The overlay follows the excess over the base: (150 - 100) / 100 = 0.5. The tolerance allows
    // for the third of a degree that each step cools.
    EXPECT_NEAR(Overlay(*victim)->Factor, 0.5f, 0.01f);
    EXPECT_EQ(TimeScale(*victim), 1.0f);
    // Starts at 2 for the steps already made. The limit of 400 frames ends the loop if the burning
    // never does.
    int frames = 2;
    while (StateOf(*victim, ACTION_BODY_HEAT) == STATE_ACTIVE + 3 && frames < 400) {
        Steps(*victim, 1);
        ++frames;
    }
    // 50 degrees at 20 a second: 2.5 s.
    EXPECT_NEAR(float(frames) * kStep, 2.5f, 0.05f);
    // An exact comparison: the last cooling step must land on the base and not fall below it.
    EXPECT_EQ(victim->BodyHeat, 100.0f);
    EXPECT_EQ(Effects(), "S18,2");
    Steps(*victim, 1);
    EXPECT_EQ(StateOf(*victim, ACTION_BODY_HEAT), STATE_ACTIVE + 4);
    EXPECT_EQ(Effects(), "S18,1 S18,2");
    EXPECT_EQ(BlendName(*victim), "");
    EXPECT_EQ(Overlay(*victim)->Factor, 0.0f);
    // The finishing phase lasts a second, 60 steps. After 59 it still runs, and four more leave
    // room for rounding.
    Steps(*victim, 59);
    EXPECT_TRUE(victim->GetActionSet().IsRunning(ACTION_BODY_HEAT));
    Steps(*victim, 4);
    EXPECT_FALSE(victim->GetActionSet().IsRunning(ACTION_BODY_HEAT));
}

TEST_F(StatusActions, AHeatOfZeroFreezesSolidKeepsAllButFourActionsOutAndThawsThroughCooling)
{
    Character* victim = Creature("victim", 600);
    victim->BodyHeat = 0.0f;
    victim->RunAction(ACTION_BODY_HEAT);
    // Several steps are needed because the action passes through its earlier phases before it is
    // frozen solid.
    Steps(*victim, 4);
    ActionSet& set = victim->GetActionSet();
    ASSERT_EQ(StateOf(*victim, ACTION_BODY_HEAT), STATE_ACTIVE + 2);
    EXPECT_EQ(Effects(), "L18,1");
    EXPECT_EQ(set.m_translationFactor, 0.0f);
    EXPECT_EQ(set.m_rotationFactor, 0.0f);
    EXPECT_EQ(TimeScale(*victim), 0.0f);
    EXPECT_EQ(BlendName(*victim), "FX/Character_fx/Freeze_material");
    EXPECT_EQ(Overlay(*victim)->Factor, 1.0f);
    // Each of the 64 ids is checked, so an action wrongly left free is found as well as one
    // wrongly held back.
    for (int32_t id = 0; id < 64; ++id) {
        const bool free = id == ACTION_DIE || id == ACTION_BODY_HEAT || id == ACTION_RADIATION_AURA || id == ACTION_WARP;
        EXPECT_EQ(ActionMask::Has(set.m_suppressedMask, id), !free) << id;
    }
    // With a recovery of 0 the creature would stay frozen; giving it one starts the thaw in the
    // next step.
    victim->BodyHeatRecovery = 20.0f;
    Steps(*victim, 1);
    EXPECT_EQ(StateOf(*victim, ACTION_BODY_HEAT), STATE_ACTIVE + 1);
    EXPECT_EQ(Effects(), "S18,1");
    // Speed follows heat over base: one step adds 20 / 60 = 0.333 degrees, which is 0.0033 of 100.
    EXPECT_NEAR(TimeScale(*victim), 20.0f * kStep / 100.0f, 1e-4f);
    // The other actions are free again one step after the phase has changed, not in the same step.
    Steps(*victim, 1);
    EXPECT_FALSE(ActionMask::Has(set.m_suppressedMask, ACTION_MOVE));
}

TEST_F(StatusActions, AHeatStepPastTheBaseLandsOnItAndABaseOfNoHeatMakesNoLook)
{
    Character* victim = Creature("victim", 600);
    // A full step would add 0.333 and reach 100.233, so the heat has to be held at 100.
    victim->BodyHeat = 99.9f;
    victim->BodyHeatRecovery = 20.0f;
    victim->RunAction(ACTION_BODY_HEAT);
    Steps(*victim, 1);
    EXPECT_EQ(victim->BodyHeat, 100.0f);
    Character* cold = Creature("cold", 601);
    cold->m_baseBodyHeat = 0.0f;
    cold->BodyHeat = 50.0f;
    // 0.7 is neither the frozen 0 nor the normal 1, so any write to the time factor would be seen.
    // Heat over a base of 0 has no usable value, and the action must end without touching the
    // look.
    cold->GetSkinModel()->TimeFactor = 0.7f;
    cold->RunAction(ACTION_BODY_HEAT);
    Steps(*cold, 3);
    EXPECT_FALSE(cold->GetActionSet().IsRunning(ACTION_BODY_HEAT));
    EXPECT_EQ(TimeScale(*cold), 0.7f);
    EXPECT_EQ(BlendName(*cold), "");
    EXPECT_EQ(cold->BodyHeat, 50.0f);
}

TEST_F(StatusActions, BleedingDealsItsFactoredDamageEveryQuarterSecondOnlyWithAuthority)
{
    struct Case {
        bool client;
        float afterOne;
        float afterTwo;
    };
    // The client case comes last because nothing in the loop turns the session back from being a
    // client.
    for (const Case c : {Case{false, 98.0f, 96.0f}, Case{true, 100.0f, 100.0f}}) {
        if (c.client)
            Peer().Client();
        Character* victim = Creature(c.client ? "client victim" : "victim", c.client ? 601 : 600);
        // The factor halves the 4 points of a tick to 2, hence 98 after one tick and 96 after two.
        victim->DamageTypeFactors[5] = 0.5f;
        victim->Health = 100.0f;
        Bleed(*victim, 4.0f);
        Steps(*victim, 1);  // the start
        // 14 steps are 0.233 s, just short of the first tick at 0.25 s.
        Steps(*victim, 14);
        EXPECT_EQ(victim->Health, 100.0f) << c.client;
        Steps(*victim, 2);  // 0.267 s
        EXPECT_EQ(victim->Health, c.afterOne) << c.client;
        Steps(*victim, 15);  // 0.517 s
        EXPECT_EQ(victim->Health, c.afterTwo) << c.client;
    }
}

TEST_F(StatusActions, ARefreshedRadiationDoseRestartsItsFullDuration)
{
    Character* victim = Creature("victim", 600);
    victim->RunAction(ACTION_IRRADIATED, {1.0});
    Steps(*victim, 90);
    EXPECT_EQ(StateOf(*victim, ACTION_IRRADIATED), STATE_ACTIVE);
    victim->RunAction(ACTION_IRRADIATED, {1.0});
    Steps(*victim, 100);  // 2.5 s after the first dose, 1.65 s after the second
    EXPECT_EQ(StateOf(*victim, ACTION_IRRADIATED), STATE_ACTIVE);
    // 140 steps after the second dose the effect is gone, so one dose lasts less than the 190
    // steps that had passed since the first when it was still active. Only a restart explains
    // that.
    Steps(*victim, 40);
    EXPECT_FALSE(victim->GetActionSet().IsRunning(ACTION_IRRADIATED));
}

TEST_F(StatusActions, TheElectricSparksAndOverlayLastTheShockAndEndOnceWhetherItEndsOrIsStopped)
{
    for (const bool stopped : {false, true}) {
        Character* victim = Creature(stopped ? "stopped" : "shocked", stopped ? 601 : 600);
        victim->RunAction(ACTION_ELECTRIFIED);
        Steps(*victim, 2);
        ASSERT_EQ(StateOf(*victim, ACTION_ELECTRIFIED), STATE_ACTIVE) << stopped;
        EXPECT_EQ(BlendName(*victim), "FX/Character_fx/Electrified") << stopped;
        EXPECT_EQ(Overlay(*victim)->Factor, 1.0f) << stopped;
        // The sparks are found among the creature's attachments by the start of their name, so
        // anything after that prefix does not matter.
        std::vector<EffectEntity*> sparks;
        for (const Character::Attachment& attachment : victim->GetAttachments())
            if (auto* effect = dynamic_cast<EffectEntity*>(attachment.entity))
                if (std::string(effect->GetName().c_str()).rfind("ZTempFX/Electrified", 0) == 0)
                    sparks.push_back(effect);
        ASSERT_EQ(sparks.size(), 1u) << stopped;
        EXPECT_FALSE(sparks[0]->IsStopping()) << stopped;
        if (stopped)
            victim->GetActionSet().StopAction(ACTION_ELECTRIFIED);
        else
            Steps(*victim, 60);
        EXPECT_EQ(BlendName(*victim), "") << stopped;
        EXPECT_EQ(Overlay(*victim)->Factor, 0.0f) << stopped;
        // The same pointer is used again: at the end the effect is told to stop and is not removed
        // at once.
        EXPECT_TRUE(sparks[0]->IsStopping()) << stopped;
        // The shock is blocked until 2 s from its start.
        if (!stopped) {
            EXPECT_EQ(StateOf(*victim, ACTION_ELECTRIFIED), STATE_COOLDOWN);
            EXPECT_TRUE(victim->GetActionSet().IsBlocked(ACTION_ELECTRIFIED));
        }
        // For the shock that ran out this makes 132 steps, 2.2 s from its start, which is past the
        // 2 s block.
        Steps(*victim, 70);
        EXPECT_EQ(victim->GetActionSet().FindRunning(ACTION_ELECTRIFIED), nullptr) << stopped;
    }
}

TEST_F(StatusActions, TheAuraDosesEveryLivePlayerWithinItsRadiusOnceASecondWhoseTypeHasDoseData)
{
    OccupySlots(3);
    Player* near = EnterPlayer(0, 900, {3.0f, 0.0f, 0.0f});
    Player* edge = EnterPlayer(1, 901, {0.0f, 0.0f, -3.9f});
    Player* away = EnterPlayer(2, 902, {4.1f, 0.0f, 0.0f});
    ASSERT_TRUE(near && edge && away);
    Character* source = Creature("source", 600, 8);
    // Positions are written again after entering, so the distances are exact: 3 and 3.9 are inside
    // the radius and 4.1 is outside.
    source->Pos = {0.0f, 0.0f, 0.0f};
    near->Pos = {3.0f, 0.0f, 0.0f};
    edge->Pos = {0.0f, 0.0f, -3.9f};
    away->Pos = {4.1f, 0.0f, 0.0f};
    source->RunAction(ACTION_RADIATION_AURA);
    g_doses.clear();
    Steps(*source, 1);
    EXPECT_EQ(Effects(), "L24,0");
    // The sample's player type has no radiation dose data: the aura passes its players by.
    Steps(*source, 62);
    EXPECT_TRUE(g_doses.empty());
    // Parameter 0 of 2 becomes the amount of each dose. The actions are sorted again after the new
    // data is registered, while the aura keeps running.
    Run(Format("local dose = gActionsManager.RegisterAction(%d, %d); dose.SetParam(0, 2); dose.Priority = 11; "
               "gActionsManager.SortActions()",
               ACTION_IRRADIATED, kFirstPlayerType));
    // 62 steps are just over a second, so each such run holds one pulse: two doses for the two
    // players in reach, then four in total.
    Steps(*source, 62);
    ASSERT_EQ(g_doses.size(), 2u);
    EXPECT_EQ(g_doses[0].character, near);
    EXPECT_EQ(g_doses[1].character, edge);
    EXPECT_EQ(g_doses[0].amount, 2.0f);
    Steps(*source, 62);
    EXPECT_EQ(g_doses.size(), 4u);
    source->GetActionSet().StopAction(ACTION_RADIATION_AURA);
    EXPECT_EQ(Effects(), "S24,-1");
}

TEST_F(StatusActions, ASaveableTurretDoesNotBleed)
{
    // Bleeding data is registered for the turret's type first, so the refusal cannot come from
    // missing data.
    Run("local bleed = gActionsManager.RegisterAction(17, 22); bleed.SetParam(0, 1); bleed.Priority = 11; "
        "gActionsManager.SortActions()");
    Character* turret = Creature("turret", 600, 22);
    turret->Saveable = true;
    turret->Health = 100.0f;
    Bleed(*turret, 4.0f);
    // 40 steps are 0.667 s, long enough for two ticks had the bleeding started.
    Steps(*turret, 40);
    EXPECT_EQ(turret->Health, 100.0f);
    EXPECT_EQ(Effects(), "");
    EXPECT_FALSE(turret->GetActionSet().IsRunning(ACTION_BLEED));
}

} // namespace
