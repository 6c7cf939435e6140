// Effect entities in the game session over the sample level (recording device, frames of 0.25 s):
// the prototypes the game's first running frame builds from the sample templates, spawns that copy
// them, the Version 2 sample's data run by the script manager, and an effect's time lines, life,
// end script and script methods run through the game's scripts.
#include "tests/game/session/GameSessionFixture.h"

#include "engine/resource/UserData.h"
#include "engine/runtime/math/Quaternion.h"
#include "game/render/EffectEntity.h"
#include "game/render/EffectEntityTemplate.h"

#include <regex>
#include <string>

namespace {

class EffectSession : public GameSession {
protected:
    void SetUp() override
    {
        GameSession::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        PlayTheSampleLevel();
    }
    static EffectEntityTemplate* SampleTemplate(const char* name)
    {
        return dynamic_cast<EffectEntityTemplate*>(UserDataManager::Instance()->FindResource(name));
    }
    // A spawned effect, taken into the scene by a frame of 0 s. A frame's objects tick with the
    // length of the frame before (the application measures it after the scene's update), so a
    // second frame, which the effect ticks as 0 s, makes the next frames tick with their own 0.25 s.
    EffectEntity* Spawned(const char* templateName, const char* prefix = nullptr)
    {
        EffectEntity* effect = EffectEntity::Spawn(SampleTemplate(templateName), prefix);
        Frame(0.0);
        Frame(0.25);
        return effect;
    }
    static bool SlotEnabled(EffectEntity& effect, int index)
    {
        return Scriptable::GetAttributeValue(effect.Resource[index], "Enabled", 0).ToBool();
    }
    static void RunOn(EffectEntity* effect, const char* text) { ScriptManager::Instance()->RunNow(text, effect); }
};

} // namespace

TEST_F(EffectSession, TheFirstRunningFrameBuiltTheSamplePrototypesWhichSpawnsCopy)
{
    EffectEntityTemplate* glow = SampleTemplate("FX/Weapons/Glow");
    ASSERT_NE(glow, nullptr);
    EffectEntity* prototype = EffectEntityTemplate::FindPrototype(glow);
    ASSERT_NE(prototype, nullptr);
    EXPECT_FLOAT_EQ(prototype->LifeTime, 30.0f);  // the Version 1 template's LifeTime
    EffectEntity* first = Spawned("FX/Weapons/Glow");
    EffectEntity* second = Spawned("FX/Weapons/Glow", "/Sparks");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(EffectEntityTemplate::FindPrototype(glow), prototype);
    EXPECT_TRUE(std::regex_match(first->GetName().c_str(), std::regex("ZTempEffect/[0-9]+_[0-9]+")))
        << first->GetName().c_str();
    EXPECT_TRUE(std::regex_match(second->GetName().c_str(), std::regex("ZTemp/Sparks/[0-9]+_[0-9]+")))
        << second->GetName().c_str();
    for (EffectEntity* effect : {first, second}) {
        EXPECT_EQ(effect->LifeTime, -1.0f);  // endless, as the prototype's total life
        EXPECT_EQ(effect->GetTemplateMaster(), glow);
        auto* slot = dynamic_cast<ResourceInstance*>(effect->Resource[0]);
        ASSERT_NE(slot, nullptr);
        EXPECT_NE(slot, prototype->Resource[0]);
        EXPECT_STREQ(slot->GetMaster()->GetName().c_str(), "fx_embers");
        EXPECT_TRUE(effect->m_inScene);
    }
}

TEST_F(EffectSession, TheVersionTwoSampleRunsItsDataAndEndsOnceAfterItsLife)
{
    Run("effectEnds = 0");
    EffectEntity* effect = Spawned("FX/Misc/Player_objective_complete_fx");
    ASSERT_NE(effect, nullptr);
    EXPECT_FLOAT_EQ(effect->TotalLifeTime, 2.0f);
    auto* sparks = dynamic_cast<ResourceInstance*>(effect->Resource[0]);
    ASSERT_NE(sparks, nullptr);
    EXPECT_STREQ(sparks->GetMaster()->GetName().c_str(), "fx/sample_sparks");
    // The sample's sparks are one burst: once loaded, their own update turns their slot off, so the
    // last-second rule is watched on a second slot of steady embers.
    RunOn(effect, "this.Resource[1] = gParticleManager['fx_embers']");
    RunOn(effect, "this.Test = true");  // starts its life again: the frame that took it in ticked 0.02 s
    ASSERT_FLOAT_EQ(effect->LifeTime, 2.0f);
    effect->OnEnd = EngineString("effectEnds = effectEnds + 1");
    ASSERT_TRUE(effect->FadeDeath);
    effect->AddRef();  // read after it has left the scene
    int disabledFrame = 0, leftFrame = 0;
    for (int frame = 1; frame <= 12 && !leftFrame; ++frame) {
        const bool was = SlotEnabled(*effect, 1);
        Frame(0.25);
        if (was && !SlotEnabled(*effect, 1) && !disabledFrame)
            disabledFrame = frame;
        if (effect->HasEnded())
            leftFrame = frame;
    }
    // Frame 5 leaves 0.75 s, below the last second; frame 8 leaves exactly 0, which is not below 0.
    EXPECT_EQ(disabledFrame, 5);
    EXPECT_EQ(leftFrame, 9);
    Frame(0.25);
    EXPECT_EQ(Evaluate("effectEnds").ToInt(), 1);
    effect->Release();
}

TEST_F(EffectSession, ScriptsSetAnEffectsTimeLinesAndStopAndTurnIt)
{
    EffectEntity* effect = Spawned("FX/Weapons/Target");
    ASSERT_NE(effect, nullptr);
    RunOn(effect, "this.StartTime[0] = 0.5; this.EndTime[0] = 1.0; this.Test = true");
    int onFrame = 0, offFrame = 0;
    for (int frame = 1; frame <= 8; ++frame) {
        const bool was = SlotEnabled(*effect, 0);
        Frame(0.25);
        if (!was && SlotEnabled(*effect, 0))
            onFrame = frame;
        if (was && !SlotEnabled(*effect, 0))
            offFrame = frame;
    }
    EXPECT_EQ(onFrame, 3);
    EXPECT_EQ(offFrame, 5);

    RunOn(effect, "timeNow = this.Time_Linear()");
    EXPECT_EQ(Evaluate("timeNow").ToFloat(), 0.0f);  // endless: no progress
    effect->Progress = 1.0f;
    RunOn(effect, "this.RotateY_Linear(0, 90)");
    Quaternion quarter;
    Quaternion::FromEuler(90.0f, 0.0f, 0.0f, quarter);
    EXPECT_NEAR(effect->Rot.y, quarter.y, 1e-5f);
    RunOn(effect, "this.TotalLifeTime = 10; this.Stop()");
    EXPECT_FLOAT_EQ(effect->LifeTime, 5.0f);
    EXPECT_FALSE(SlotEnabled(*effect, 0));
}
