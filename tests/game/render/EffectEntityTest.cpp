// Effect entities: slot time lines, life and fade, the script methods, and spawning from templates
// with their prototypes and instances.
#include "EffectFixture.h"

#include "engine/resource/Scene.h"
#include "engine/runtime/math/Quaternion.h"
#include "game/world/GroundMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <regex>

using namespace Tessaly;
using namespace EffectTest;

namespace {

class EffectEntities : public EffectFixture {
protected:
    // An effect in the scene with a switch in slot 0.
    EffectEntity* SwitchedEffect()
    {
        // The slot is filled before the effect enters the scene. Tests set times and life
        // afterwards, before they run their first frame.
        EffectEntity* effect = NewEffect();
        effect->SetResourceValue(0, Make<Switch>("switch"));
        return Enter(effect);
    }
    // Counts the recorded runs of the text "ended()" on this effect. The pointer is compared and
    // not followed, so the count also works once the effect has left the scene.
    int OnEndRuns(const EffectEntity* effect)
    {
        int count = 0;
        for (const auto& run : RecordingScripts::runs)
            count += run.context == effect && run.text == "ended()";
        return count;
    }
};

TEST_F(EffectEntities, ASlotSwitchesOnAtItsStartAndOffAtAnEndAfterIt)
{
    struct Case {
        float start, end;
        int onFrame, offFrame;  // 0: never
    };
    // With steps of 0.25 s, a start at 0.5 shows on frame 3 and an end at 1.0 on frame 5, the
    // frame after the one that completes that time. An end equal to the start or before it means
    // the slot stays on, as the last three cases show.
    for (const Case& c : {Case{0.5f, 1.0f, 3, 5}, Case{0.5f, 0.5f, 3, 0}, Case{0.5f, 0.25f, 3, 0}, Case{0.0f, 0.0f, 1, 0}}) {
        EffectEntity* effect = SwitchedEffect();
        effect->StartTime[0] = c.start;
        effect->EndTime[0] = c.end;
        SwitchInstance* slot = Slot(*effect, 0);
        ASSERT_NE(slot, nullptr);
        EXPECT_FALSE(slot->Enabled);
        int onFrame = 0, offFrame = 0;
        for (int frame = 1; frame <= 8; ++frame) {
            // Comparing the state before and after the frame gives the frame of the change itself;
            // a slot that does not change leaves the 0 that stands for never.
            const bool was = slot->Enabled;
            Frames(1, 0.25);
            if (!was && slot->Enabled)
                onFrame = frame;
            if (was && !slot->Enabled)
                offFrame = frame;
        }
        EXPECT_EQ(onFrame, c.onFrame) << c.start << " " << c.end;
        EXPECT_EQ(offFrame, c.offFrame) << c.start << " " << c.end;
    }
}

TEST_F(EffectEntities, AFadingLifeDisablesEmittersInItsLastSecondAndLeavesBelowZeroWithOneOnEnd)
{
    for (bool fade : {true, false}) {
        // The recorded runs are shared by all effects, and a new effect may get the address of an
        // earlier one, so old runs must go before this pass counts its own.
        RecordingScripts::runs.clear();
        EffectEntity* effect = SwitchedEffect();
        effect->FadeDeath = fade;
        effect->OnEnd = EngineString("ended()");
        effect->SetTotalLifeTime(2.5f);
        SwitchInstance* slot = Slot(*effect, 0);
        int disabledFrame = 0;
        int leftFrame = 0;
        // Twelve frames are one more than the expected eleven, so an effect that leaves late is
        // still seen as wrong. The 0.25 s steps are exact in binary, which makes the limits at 1
        // and 0 exact too: frame 6 leaves 1.0 s and does not yet fade.
        for (int frame = 1; frame <= 12 && !leftFrame; ++frame) {
            const bool was = slot->Enabled;
            Frames(1, 0.25);
            if (was && !slot->Enabled && !disabledFrame)
                disabledFrame = frame;
            if (effect->HasEnded())
                leftFrame = frame;
        }
        // Frame 7 leaves 0.75 s; frame 10 leaves exactly 0, which is not below 0.
        EXPECT_EQ(disabledFrame, fade ? 7 : 0) << fade;
        EXPECT_EQ(leftFrame, 11) << fade;
        // Further frames after the end show that the script is not run a second time.
        Frames(2, 0.25);
        EXPECT_EQ(OnEndRuns(effect), 1) << fade;
    }
}

TEST_F(EffectEntities, AnEffectKeptOnItsEndStaysInactiveWithItsSlotsOff)
{
    EffectEntity* effect = SwitchedEffect();
    effect->KeepOnEnd = true;
    // With the fade on, the slot would already be off after the first frame, with 0.75 s left, and
    // the check in mid-life below would fail.
    effect->FadeDeath = false;
    effect->SetTotalLifeTime(1.0f);
    Frames(2, 0.25);
    ASSERT_TRUE(Slot(*effect, 0)->Enabled);
    // This makes five frames, 1.25 s in all, so the life of 1 s has run below zero. The effect
    // then stays in the scene, inactive and with its progress back at 0.
    Frames(3, 0.25);
    EXPECT_FALSE(effect->HasEnded());
    EXPECT_TRUE(effect->m_inScene);
    EXPECT_FALSE(effect->EffectActive);
    EXPECT_FALSE(Slot(*effect, 0)->Enabled);
    EXPECT_EQ(effect->Progress, 0.0f);
}

TEST_F(EffectEntities, StopShortensTheLifeAndDeactivationStopsWithinASecondInTheScene)
{
    EffectEntity* finite = SwitchedEffect();
    finite->SetTotalLifeTime(10.0f);
    Frames(1, 0.25);
    ASSERT_TRUE(Slot(*finite, 0)->Enabled);
    // Without an argument the 9.75 s that are left become 5 s. The slot goes off at once, while
    // the effect itself lives on as stopping.
    Scriptable::CallMethod(finite, "Stop", 0, nullptr);
    EXPECT_FLOAT_EQ(finite->LifeTime, 5.0f);
    EXPECT_FALSE(Slot(*finite, 0)->Enabled);
    EXPECT_TRUE(finite->IsStopping());

    EffectEntity* endless = SwitchedEffect();
    SValue three(3.0f);
    // An endless effect has no life to shorten, so the argument becomes both its remaining and its
    // total life.
    Scriptable::CallMethod(endless, "Stop", 1, &three);
    EXPECT_FLOAT_EQ(endless->LifeTime, 3.0f);
    EXPECT_FLOAT_EQ(endless->TotalLifeTime, 3.0f);

    EffectEntity* deactivated = SwitchedEffect();
    // The value goes through the attribute call, as from a script, because a plain write to the
    // field could not start the stop that sets the life to 1 s.
    Scriptable::SetAttributeValue(SValue(false), deactivated, "EffectActive", 0);
    EXPECT_FALSE(deactivated->EffectActive);
    EXPECT_FLOAT_EQ(deactivated->LifeTime, 1.0f);
    // Two seconds are twice the life that was set, yet the deactivated effect has not ended and is
    // still in the scene.
    Frames(8, 0.25);
    EXPECT_FALSE(deactivated->HasEnded());
    EXPECT_TRUE(deactivated->m_inScene);
    Scriptable::SetAttributeValue(SValue(true), deactivated, "EffectActive", 0);
    EXPECT_FLOAT_EQ(deactivated->LifeTime, 1.0f);  // not restarted
}

TEST_F(EffectEntities, TheEasingsReadProgressWhichIsZeroWhenEndless)
{
    EffectEntity* effect = SwitchedEffect();
    Frames(4, 0.25);
    // Four frames have passed, but an endless life has no fraction to measure, so the progress is
    // still 0.
    EXPECT_EQ(Scriptable::CallMethod(effect, "Time_Linear", 0, nullptr).ToFloat(), 0.0f);
    struct Case {
        float t;
        const char* method;
        float expected;
    };
    // The Time_In values fit t * t * (1.35 - 0.35 t): at 0.5 that is 0.25 * 1.175 = 0.29375.
    // Time_InOut fits 3 t^2 - 2 t^3, which at 0.25 is 0.1875 - 0.03125 = 0.15625. Time_Out is not
    // the mirror of Time_In, which would give 0.70625 at 0.5.
    for (const Case& c : {Case{0.5f, "Time_Linear", 0.5f}, Case{0.5f, "Time_In", 0.29375f},
                          Case{0.5f, "Time_Out", 0.7175f}, Case{0.5f, "Time_InOut", 0.5f},
                          Case{0.25f, "Time_InOut", 0.15625f}, Case{1.0f, "Time_In", 1.0f},
                          Case{0.25f, "Time_In", 0.07890625f}}) {
        // The progress is written directly and no frame runs before the call, so the method reads
        // exactly this value.
        effect->Progress = c.t;
        EXPECT_NEAR(Scriptable::CallMethod(effect, c.method, 0, nullptr).ToFloat(), c.expected, 1e-5f)
            << c.method << " " << c.t;
    }
    // A finite effect reaches 1 when half its life is gone.
    effect->SetTotalLifeTime(2.0f);
    // The effect has already run for a second as an endless one, so it is restarted; the four
    // frames after that use 1 s of its 2 s.
    effect->Restart();
    Frames(4, 0.25);
    EXPECT_FLOAT_EQ(effect->Progress, 1.0f);
}

TEST_F(EffectEntities, RotateYTurnsTheEntityOrASlotsInstanceByItsThirdArgument)
{
    EffectEntity* effect = NewEffect();
    // Slot 2 is the one filled here, so slot 5 in the cases below is an empty slot.
    effect->SetResourceValue(2, Make<Switch>("turned"));
    Enter(effect);
    // At progress 1 the turn has reached its second argument, the full 90 degrees.
    effect->Progress = 1.0f;
    Quaternion quarter;
    Quaternion::FromEuler(90.0f, 0.0f, 0.0f, quarter);
    struct Case {
        int argc;
        int32_t slot;
        bool entity, instance;
    };
    // With two arguments the slot number is not passed on, and the entity turns. Slot 2 turns its
    // instance instead; the empty slot 5 and number 20 turn nothing, while -1 and 2049 fall back
    // to the entity.
    for (const Case& c : {Case{2, 0, true, false}, Case{3, 2, false, true}, Case{3, 20, false, false},
                          Case{3, -1, true, false}, Case{3, 2049, true, false}, Case{3, 5, false, false}}) {
        // Entity and instance both go back to no rotation, so a turn from the case before cannot
        // pass for this one's.
        effect->SetRotation(Quaternion::Identity);
        auto* slot = Slot(*effect, 2);
        slot->SetRotation(Quaternion::Identity);
        SValue args[] = {SValue(0.0f), SValue(90.0f), SValue(c.slot)};
        Scriptable::CallMethod(effect, "RotateY_Linear", c.argc, args);
        EXPECT_NEAR(effect->Rot.y, c.entity ? quarter.y : 0.0f, 1e-5f) << c.argc << " " << c.slot;
        EXPECT_NEAR(slot->Rot.y, c.instance ? quarter.y : 0.0f, 1e-5f) << c.argc << " " << c.slot;
    }
    // Scale: a number is a uniform scale.
    effect->Progress = 0.5f;
    // The uniform 1 stands for (1, 1, 1), so halfway to (3, 5, 1) is (2, 3, 1).
    SValue scale[] = {SValue(1.0f), SValue(Vector3{3.0f, 5.0f, 1.0f})};
    Scriptable::CallMethod(effect, "Scale_Linear", 2, scale);
    EXPECT_FLOAT_EQ(effect->Scale.x, 2.0f);
    EXPECT_FLOAT_EQ(effect->Scale.y, 3.0f);
    EXPECT_FLOAT_EQ(effect->Scale.z, 1.0f);
}

TEST_F(EffectEntities, AGroundMeshIsPlacedUnderTheEffectOnlyWithAllThreeArguments)
{
    // Picks the ground meshes out of the scene's volatile objects by their type, as the effect
    // itself and others may be among them.
    const auto grounds = [this] {
        std::vector<GroundMesh*> found;
        for (Entity* object : scene->GetVolatileObjects())
            if (auto* mesh = dynamic_cast<GroundMesh*>(object))
                found.push_back(mesh);
        return found;
    };
    EffectEntity* effect = SwitchedEffect();
    effect->SetName(EngineString("burn"));
    effect->SetPosition({1.0f, 0.0f, 2.0f});
    SValue args[] = {SValue("no/such/material"), SValue(Vector2{2.0f, 3.0f}), SValue(4.0f)};
    // The array holds three values, but the call announces two, so the method must do nothing.
    Scriptable::CallMethod(effect, "CreateGroundMesh", 2, args);
    Frames(1, 0.0);
    EXPECT_TRUE(grounds().empty());
    Scriptable::CallMethod(effect, "CreateGroundMesh", 3, args);
    // A frame of zero length brings the new mesh into the scene without using up any of its life,
    // which is why the life below is still exactly 4.
    Frames(1, 0.0);
    // The count must hold before the first element is used below.
    ASSERT_EQ(grounds().size(), 1u);
    const GroundMesh& ground = *grounds()[0];
    EXPECT_EQ(std::string(ground.GetName().c_str()), "burn_gm");
    EXPECT_FLOAT_EQ(ground.Pos.z, 2.0f);
    EXPECT_FLOAT_EQ(ground.Size.y, 3.0f);
    EXPECT_FLOAT_EQ(ground.LifeTime, 4.0f);
    EXPECT_TRUE(ground.AutoBanish);
}

TEST_F(EffectEntities, OnlyAnEffectOfASphericalTemplateAnswersTheSizeQueryWithHalfItsWidth)
{
    // The two templates are made alike and differ in their names, so the name alone decides the
    // answer.
    for (const char* name : {"FX/Spherical_Shield", "FX/Flat_Shield"}) {
        EffectEntity* effect = EffectEntity::Spawn(Template(name), nullptr);
        ASSERT_NE(effect, nullptr);
        Frames(1, 0.0);
        // The box is 3 wide, 2 high and 2 deep. Half the width is 1.5 and half of the others 1, so
        // an answer taken from the wrong axis fails.
        effect->BoundingBox[0] = {-1.5f, 0.0f, -1.0f};
        effect->BoundingBox[1] = {1.5f, 2.0f, 1.0f};
        const int32_t bits = effect->OnMessage(5, nullptr, nullptr);
        float radius = 0.0f;
        // The answer is a float carried in the bits of an integer, so the bits are copied; a
        // conversion of the number would give a wrong value. Zero bits read as 0.0.
        std::memcpy(&radius, &bits, sizeof(radius));
        EXPECT_FLOAT_EQ(radius, std::string(name).find("Spherical") != std::string::npos ? 1.5f : 0.0f) << name;
    }
}

// ---- Templates -----------------------------------------------------------------------------------

using EffectTemplates = EffectEntities;

// The suite name is an alias of the same fixture, so these tests are listed apart but share its
// helpers. The first spawn turns the template into a prototype, which stays out of the scene, and
// the spawned effects are copies of that.
TEST_F(EffectTemplates, TheFirstSpawnBuildsThePrototypeAndLaterSpawnsCopyIt)
{
    EffectEntityTemplate* sparks = Template("sparks");
    // This life reaches the prototype's LifeTime but not the copies, which take theirs from the
    // total life.
    sparks->LifeTime = 7.0f;
    sparks->StartTime[1] = 0.5f;
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(Make<Switch>("switch"))), sparks, "Resource", 1);
    ASSERT_NE(sparks->Resource[1], nullptr);
    EXPECT_EQ(EffectEntityTemplate::FindPrototype(sparks), nullptr);
    EffectEntity* first = EffectEntity::Spawn(sparks, nullptr);
    ASSERT_NE(first, nullptr);
    EffectEntity* prototype = EffectEntityTemplate::FindPrototype(sparks);
    ASSERT_NE(prototype, nullptr);
    EXPECT_FLOAT_EQ(prototype->LifeTime, 7.0f);
    EXPECT_FALSE(prototype->m_inScene);
    // The second argument goes straight after "ZTemp" in the name, giving "ZTemp/Sparks/" and two
    // numbers; null gives "ZTempEffect/" instead.
    EffectEntity* second = EffectEntity::Spawn(sparks, "/Sparks");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(EffectEntityTemplate::FindPrototype(sparks), prototype);
    EXPECT_TRUE(std::regex_match(first->GetName().c_str(), std::regex("ZTempEffect/[0-9]+_[0-9]+")))
        << first->GetName().c_str();
    EXPECT_TRUE(std::regex_match(second->GetName().c_str(), std::regex("ZTemp/Sparks/[0-9]+_[0-9]+")))
        << second->GetName().c_str();
    for (EffectEntity* effect : {first, second}) {
        // The prototype's TotalLifeTime (endless) reached the copy, not the template's LifeTime.
        EXPECT_EQ(effect->LifeTime, -1.0f);
        EXPECT_TRUE(effect->EffectActive);
        EXPECT_FLOAT_EQ(effect->StartTime[1], 0.5f);
        SwitchInstance* slot = Slot(*effect, 1);
        ASSERT_NE(slot, nullptr);
        // A copy needs a slot instance of its own, or switching one effect's slot would switch the
        // prototype's and every other copy's.
        EXPECT_NE(slot, Slot(*prototype, 1));
        EXPECT_FALSE(slot->Enabled);
        EXPECT_EQ(effect->GetTemplateMaster(), sparks);
    }
    // One second passes the slot's start at 0.5 s, and the effect goes on because its life is
    // endless.
    Frames(4, 0.25);
    EXPECT_TRUE(Slot(*first, 1)->Enabled);
    EXPECT_FALSE(first->HasEnded());
}

// A prototype holds its own physics bodies out while it is built; nothing else is held out.
TEST_F(EffectTemplates, APrototypeHoldsItsBodiesOutWhileItIsBuiltAndOnlyThen)
{
    EffectEntityTemplate* sparks = Template("sparks");
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(Make<Switch>("switch"))), sparks, "Resource", 0);
    EffectEntity* first = EffectEntity::Spawn(sparks, nullptr);
    ASSERT_NE(first, nullptr);
    EffectEntity* prototype = EffectEntityTemplate::FindPrototype(sparks);
    ASSERT_NE(prototype, nullptr);
    EXPECT_FALSE(prototype->m_bodiesHeldOut);
    // The prototype's slot was filled and switched off while its bodies were held out.
    SwitchInstance* built = Slot(*prototype, 0);
    ASSERT_NE(built, nullptr);
    // Without this check an empty record would let the loop below pass without testing anything.
    ASSERT_FALSE(built->heldOutAtWrites.empty());
    for (bool heldOut : built->heldOutAtWrites)
        EXPECT_TRUE(heldOut);
    // A copy of the built prototype holds nothing out.
    for (EffectEntity* effect : {first, EffectEntity::Spawn(sparks, nullptr)}) {
        ASSERT_NE(effect, nullptr);
        EXPECT_FALSE(effect->m_bodiesHeldOut);
        SwitchInstance* copied = Slot(*effect, 0);
        ASSERT_NE(copied, nullptr);
        ASSERT_FALSE(copied->heldOutAtWrites.empty());
        for (bool heldOut : copied->heldOutAtWrites)
            EXPECT_FALSE(heldOut);
    }
}

TEST_F(EffectTemplates, AnObjectTypeThatIsNoEffectClassSpawnsNothing)
{
    EffectEntityTemplate* wrong = Template("wrong");
    wrong->ObjectType = EngineString("Character");
    // Both counts are taken before the spawn, so an object that was created and then refused would
    // show up as waiting or as still alive.
    const std::size_t waiting = scene->GetWaitingObjects().size();
    const std::size_t characters = PluginNode::LiveObjects().size();
    EXPECT_EQ(EffectEntity::Spawn(wrong, nullptr), nullptr);
    EXPECT_EQ(scene->GetWaitingObjects().size(), waiting);
    EXPECT_EQ(PluginNode::LiveObjects().size(), characters);
    EXPECT_EQ(EffectEntity::Spawn(nullptr, nullptr), nullptr);
    // A template asking for a mesh bullet gets one.
    wrong->ObjectType = EngineString("MeshBullet");
    // This is the template that was refused above; with its type changed it spawns, so the refusal
    // does not stick to it.
    EXPECT_NE(dynamic_cast<MeshBullet*>(EffectEntity::Spawn(wrong, nullptr)), nullptr);
}

TEST_F(EffectTemplates, AVersionTwoTemplateRunsItsDataRewrittenOnTheEffect)
{
    EffectEntityTemplate* scripted = Template("scripted");
    scripted->Version = 2;
    // The semicolon inside the quotes becomes a space, while the one between the statements stays.
    // The quotes become double inside the brackets only, so 'a;b' keeps its single ones.
    scripted->Data = EngineString("OnEnd = 'a;b'; Resource[0] = gParticleManager['fx/x']\nTotalLifeTime = 2");
    EffectEntity* effect = EffectEntity::Spawn(scripted, nullptr);
    ASSERT_NE(effect, nullptr);
    // A single run for a spawn that both builds the prototype and copies it: the script is not run
    // again on the copy.
    ASSERT_EQ(RecordingScripts::runs.size(), 1u);
    // Run on the prototype that the first spawn built.
    EXPECT_EQ(RecordingScripts::runs[0].context, EffectEntityTemplate::FindPrototype(scripted));
    EXPECT_EQ(RecordingScripts::runs[0].text,
              "OnEnd = 'a b'; Resource[0] = gParticleManager[\"fx/x\"]\nTotalLifeTime = 2");
    struct Case {
        const char* data;
        const char* rewritten;
    };
    // Round and square brackets count alike, also when nested. A line break inside quotes becomes
    // a space like a semicolon, and in the third case the semicolon after the closed brackets is
    // left as it is.
    for (const Case& c : {Case{"f('x;y')", "f(\"x y\")"}, Case{"a = 'p\nq'", "a = 'p q'"},
                          Case{"t[('s')] = 1; u = 2", "t[(\"s\")] = 1; u = 2"}, Case{"", ""}}) {
        EXPECT_EQ(EffectEntityTemplate::RewriteData(c.data), c.rewritten) << c.data;
    }
    // A text longer than any fixed buffer runs whole.
    const std::string longText = "x = '" + std::string(20000, 'a') + "'";
    EXPECT_EQ(EffectEntityTemplate::RewriteData(longText.c_str()), longText);
}

TEST_F(EffectTemplates, TheTemplatesTestStaysFalseAndANonObjectResourceEmptiesTheSlot)
{
    EffectEntityTemplate* effectTemplate = Template("declared");
    // The right side is a std::string, so the texts are compared and not two pointers.
    EXPECT_EQ(effectTemplate->ObjectType.c_str(), std::string("EffectEntity"));
    Scriptable::SetAttributeValue(SValue(true), effectTemplate, "Test", 0);
    EXPECT_FALSE(effectTemplate->Test);
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(Make<Switch>("s"))), effectTemplate, "Resource", 3);
    // The slot must be filled first, or finding it empty after the number is set would prove
    // nothing.
    ASSERT_NE(effectTemplate->Resource[3], nullptr);
    Scriptable::SetAttributeValue(SValue(4.0f), effectTemplate, "Resource", 3);
    EXPECT_EQ(effectTemplate->Resource[3], nullptr);
}

TEST_F(EffectTemplates, ATemplateInstanceCarriesAnEffectThatFollowsItsOwnerAndGoesWithIt)
{
    EffectEntityTemplate* glow = Template("glow");
    auto* owner = Make<Actor>("owner");
    scene->AddObject(owner);
    Frames(1, 0.0);
    // Setting a template as an actor's resource does not store the template itself: the slot then
    // holds an instance that has its own effect.
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(glow)), owner, "Resource", 1);
    auto* instance = dynamic_cast<EffectEntityTemplateInstance*>(owner->Resource[1]);
    ASSERT_NE(instance, nullptr);
    EffectEntity* effect = instance->GetEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_FALSE(effect->Saveable);
    // The effect enters the scene with a frame, here one of zero length, before it can be seen
    // following its owner.
    Frames(1, 0.0);
    ASSERT_TRUE(effect->m_inScene);
    owner->SetPosition({3.0f, 0.0f, 4.0f});
    // The new position reaches the effect when a frame runs, not when the owner is moved.
    Frames(1, 0.1);
    EXPECT_FLOAT_EQ(effect->Pos.x, 3.0f);
    EXPECT_FLOAT_EQ(effect->Pos.z, 4.0f);
    // Emptying the slot ends the effect and may drop its last other reference. This extra one
    // keeps the object alive for the check below and is given back after it.
    effect->AddRef();
    Scriptable::SetAttributeValue(SValue(), owner, "Resource", 1);
    EXPECT_TRUE(effect->HasEnded());
    effect->Release();
}

} // namespace
