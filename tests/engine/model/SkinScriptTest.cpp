// The cal3d skinned-model instance as Lua reaches it through the real script manager: the script
// methods called on a scene actor's instance, and the master's time callback run in the real Lua
// state with the instance as "this".
#include "SkinTestSupport.h"

#include "engine/resource/Actor.h"
#include "engine/runtime/plugins/StartupRegistration.h"
#include "engine/script/ScriptManagerLUA.h"
#include "engine/script/ScriptRegistrations.h"

#include <functional>
#include <string>

using namespace Tessaly;

namespace {

// Boots the real Lua manager beside the skinned-model plugins and puts one loaded walker on an
// actor. SetUp leaves that actor in the Lua global "a", through which the tests reach the instance
// as a.Resource[0].
class SkinScripts : public ResourceTest::FileSystemTest {
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        ASSERT_TRUE(SkinTest::WriteWalkerFiles(tree.Base()));
        StartupRegistration registration;
        AddScriptRegistrations(registration);
        registration.RegisterEnginePlugins(root);
        RegisterPlugin<IXML>(root);
        RegisterPlugin<Actor>(root);
        manager = RegisterPlugin<SkinModelManager>(root);
        RegisterPlugin<SkinModelCal>(manager);
        RegisterPlugin<SkinModelInstanceCal>(manager);
        TypeCompatibilityTable::Build();
        StartFileSystem();
        scripts = dynamic_cast<ScriptManagerLUA*>(ScriptManager::Instance());
        ASSERT_NE(scripts, nullptr);
        scripts->PreInit();
        scripts->Start();
        scripts->onAllPluginsInit();
        walker = dynamic_cast<SkinModelCal*>(manager->GetOrCreate("SkinModel", "characters/walker"));
        ASSERT_NE(walker, nullptr);
        walker->File = "models/sample/walker.txt";
        walker->Lod1File = "models/sample/walker_lod1.txt";
        // Called directly rather than through Load, so the model is loaded on this thread by the
        // time the call returns; the instance below is loaded in the same way.
        ASSERT_TRUE(walker->onLoad());
        // The walker on an actor in the scene, named for the scripts.
        actor = static_cast<Actor*>(Plugins::CreateByTypeKey("Actor"));
        // TearDown gives this reference back with Release, after Delete.
        actor->AddRef();
        actor->Visible = true;
        actor->UpdateTransform();
        actor->OnAddToScene();
        // The master is what gets assigned, but slot 0 then holds an instance of it, which the
        // next line fetches.
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(walker)), actor, "Resource", 0);
        instance = dynamic_cast<SkinModelInstanceCal*>(actor->Resource[0]);
        ASSERT_NE(instance, nullptr);
        instance->onLoad();
        ASSERT_EQ(instance->GetLoadingState(), LS_LOADED);
        // With the actor as context, "this" is the actor; storing it in a global lets later runs
        // without a context find it.
        Run("a = this", actor);
    }
    void TearDown() override
    {
        if (actor) {
            instance->onUnload();
            actor->OnRemoveFromScene();
            actor->Delete();
            actor->Release();
        }
        scripts->Stop();
        scripts->Uninit();
        manager->Stop();
        FileSystemTest::TearDown();
    }
    // Runs the text as a plain run, not as a coroutine; the yield test calls DoString itself with
    // true to get one.
    void Run(const std::string& text, PluginNode* context = nullptr)
    {
        scripts->DoString(text.c_str(), context, false, 0.0f);
    }
    // Evaluates without a context object, so the expression can read globals such as r but has no
    // "this".
    SValue Eval(const std::string& expression) { return scripts->Evaluate(expression.c_str(), nullptr); }

    SkinModelManager* manager = nullptr;
    ScriptManagerLUA* scripts = nullptr;
    SkinModelCal* walker = nullptr;
    Actor* actor = nullptr;
    SkinModelInstanceCal* instance = nullptr;
};

} // namespace

TEST_F(SkinScripts, TheTenMethodsCalledFromLuaOnTheActorsInstance)
{
    // The first frame sizes the speed list.
    instance->Update();
    struct Case {
        const char* script;
        std::function<void()> check;
    };
    // The one live channel after a frame.
    AnimationChannel channel;
    // Steps one frame, requires exactly one unfinished channel and leaves a copy of it in
    // `channel` for the checks that follow. A failed ASSERT_EQ leaves only this lambda, not the
    // test.
    auto only = [&](int32_t id) {
        instance->Animate(1.0f / 60.0f);
        int live = 0;
        for (const AnimationChannel& each : instance->GetChannels()) {
            if (each.State != AnimationChannel::Finished) {
                channel = each;
                ++live;
            }
        }
        ASSERT_EQ(live, 1) << id;
        EXPECT_EQ(channel.AnimationId, id);
    };
    // A channel stopped at once is Finished after a frame (an only channel stays so).
    auto stopped = [&] {
        instance->Animate(1.0f / 60.0f);
        for (const AnimationChannel& each : instance->GetChannels())
            EXPECT_EQ(each.State, AnimationChannel::Finished) << each.AnimationId;
    };
    // The cases run in order on one instance and build on each other: StopAnim(3, 0) ends what
    // PlayAnim(3, 0.25) began, and the BlendAnimLoop script first stops channel 4 so that 5 is the
    // only live one. Composition tells the two kinds apart, 1 for a played animation and 2 for a
    // blended one.
    const Case cases[] = {
        {"r = a.Resource[0].GetAnim('raise')", [&] { EXPECT_EQ(Eval("r").ToInt(), 1); }},
        {"a.Resource[0].PlayAnim(3, 0.25)",
         [&] {
             only(3);
             EXPECT_FALSE(channel.Loop);
             EXPECT_EQ(channel.Composition, 1);
             EXPECT_FLOAT_EQ(channel.FadeInTime, 0.25f);
         }},
        {"a.Resource[0].StopAnim(3, 0)", stopped},
        {"a.Resource[0].PlayAnimLoop(1, 0)",
         [&] {
             only(1);
             EXPECT_TRUE(channel.Loop);
         }},
        {"a.Resource[0].StopAllAnims(0)", stopped},
        {"a.Resource[0].BlendAnim(4, 0.5, 0)",
         [&] {
             only(4);
             EXPECT_FALSE(channel.Loop);
             EXPECT_EQ(channel.Composition, 2);
             EXPECT_FLOAT_EQ(channel.Weight, 0.5f);
         }},
        {"a.Resource[0].StopAllAnims(0) a.Resource[0].BlendAnimLoop(5, 0.75, 0)",
         [&] {
             only(5);
             EXPECT_TRUE(channel.Loop);
             EXPECT_EQ(channel.Composition, 2);
             EXPECT_FLOAT_EQ(channel.Weight, 0.75f);
         }},
        {"a.Resource[0].SetTimeFactor(0.5)", [&] { EXPECT_FLOAT_EQ(instance->TimeFactor, 0.5f); }},
        {"a.Resource[0].SetAnimationTimeFactor(7, 2)",
         [&] {
             ASSERT_EQ(instance->AnimationTimeFactors.size(), 40u);
             EXPECT_FLOAT_EQ(instance->AnimationTimeFactors[7], 2.0f);
         }},
        {"a.Resource[0].SetMeshRenderFlags(1)", [&] { EXPECT_EQ(instance->MeshRenderFlags, 1); }},
    };
    // Starts recording after the set-up, so that the count at the end covers just the scripts of
    // the table.
    ResourceTest::LogRecorder log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Run(c.script);
        c.check();
    }
    EXPECT_EQ(log.CountContaining("ERROR"), 0);
}

TEST_F(SkinScripts, GetAnimOfAnUnknownNameAnswersMinusOneAndNeverYields)
{
    // A coroutine gets -1 at once, in the same run.
    scripts->DoString("r = 0 r = a.Resource[0].GetAnim('nope') done = true", nullptr, true, 0.0f);
    EXPECT_EQ(Eval("r").ToInt(), -1);
    EXPECT_FALSE(Eval("done").IsVoid());
    // A plain run, as callbacks run, gets it too, with no error.
    ResourceTest::LogRecorder log;
    // r still holds -1 from the coroutine run. Setting it to 0 first makes sure that the -1 read
    // below comes from this call.
    Run("r = 0 r = a.Resource[0].GetAnim('nope') done = false");
    EXPECT_EQ(Eval("r").ToInt(), -1);
    EXPECT_EQ(log.CountContaining("ERROR"), 0);
}

TEST_F(SkinScripts, TheRaiseCallbackCountsTwiceInTwoSecondsOfFramesInTheLuaState)
{
    // Looped, so that the animation goes on through all the frames below.
    Run("a.Resource[0].PlayAnimLoop(a.Resource[0].GetAnim('raise'), 0)");
    // 120 frames of 1/60 s make the two seconds. The test never sets gSkinCallbacks itself: the
    // callback counts in the same Lua state that Eval reads.
    for (int frame = 0; frame < 120; ++frame)
        instance->Animate(1.0f / 60.0f);
    EXPECT_EQ(Eval("gSkinCallbacks").ToInt(), 2);
}
