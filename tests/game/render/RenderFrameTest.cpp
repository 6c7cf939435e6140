// The game renderer's fixed frame on the recording device: the calls in order for the quality,
// bloom and missing-target cases, the pre-pass and refraction copies only for their readers, the
// shadow pass's skips and splits, the stencil set-ups, the shadow-camera fit,
// "SetShadowmapCamera", and the billboard pass.
#include "TalvexFixture.h"

#include "engine/runtime/math/Quaternion.h"

#include <cmath>

using namespace Tessaly;

namespace {

using Lines = std::vector<std::string>;

// Flattens the blocks into one list, keeping their order. The result is compared with a whole log,
// so a missing, extra or swapped call fails the test.
Lines Join(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The colour target is bound once and stays for both halves, while each depth map is bound and
// then cleared before its own draw. The closing "write 1" undoes the opening "write 0"; without it
// the passes that follow would start with the shadow pass's write state.
const Lines kSplitShadows = {"write 0",
                             "target ShadowmapColor",
                             "depth Shadowmap",
                             "clear depth",
                             "render 0x4 write 0 stencil off inverted near",
                             "depth ShadowmapLQ",
                             "clear depth",
                             "render 0x4 write 0 stencil off inverted far",
                             "write 1"};
// The same bracket with the Shadowmap half left out. It is expected both when splits are switched
// off and when the shader model is too low for them.
const Lines kFarShadow = {"write 0",
                          "target ShadowmapColor",
                          "depth ShadowmapLQ",
                          "clear depth",
                          "render 0x4 write 0 stencil off inverted far",
                          "write 1"};
// Runs under "write 2", which sets it apart from the 0 of the shadow pass and the 1 of the main
// pass.
const Lines kPrePass = {"target PP/ColorDepth", "depth PP/Depth", "clear", "clear depth+stencil", "write 2",
                        "render 0x1 write 2 stencil off"};
// The pass still runs when its targets are gone: null is bound in their place and the clears and
// the draw stay the same.
const Lines kPrePassWithoutTargets = {"target null", "depth null", "clear", "clear depth+stencil", "write 2",
                                      "render 0x1 write 2 stencil off"};
// "write 1" comes first because the pre-pass, when it ran, left 2 behind. The post-process's
// target line must fall between the default bindings and the clears.
const Lines kMainStart = {"write 1", "target default", "depth default", "post target", "clear", "clear depth+stencil",
                          "render 0x1 write 1 stencil scene roads"};
// A block of its own because a frame holds it twice or not at all: before the 0x10 layer and again
// before the 0x20 layer.
const Lines kRefraction = {"copy RT/Refraction"};
// Three layers in one block, since no case expects anything between them. Only the first uses the
// occluded stencil; the other two run with the stencil off.
const Lines kOccludedToPostAdditive = {"render 0x10 write 1 stencil occluded roads",
                                       "render 0x2 write 1 stencil off roads", "render 0x8 write 1 stencil off roads"};
// "begin" closes this block, so whatever the post-process changes there takes effect after the
// 0x20 layer and before the bloom layer.
const Lines kPostAdditive = {"render 0x20 write 1 stencil off roads", "begin"};
// Sits between "begin" and "composite", and is the one layer after the main pass starts that is
// drawn without "roads".
const Lines kBloom = {"render 0x80 write 1 stencil off"};
const Lines kEnd = {"composite", "gui"};

} // namespace

// Starts each test from a frame with everything present: all six targets ready, a sun, shadows and
// splits on, and a material reading both copies. The tests then take away or change one condition
// at a time, so a difference in the log points to that condition.
class TalvexFrame : public TalvexRecording {
protected:
    void SetUp() override
    {
        // Must run first: the lines below use the config, scene and renderer that the base fixture
        // provides.
        TalvexRecording::SetUp();
        for (const char* name : {"Shadowmap", "ShadowmapLQ", "ShadowmapColor", "RT/Refraction", "PP/ColorDepth",
                                 "PP/Depth"})
            ASSERT_NE(MakeReadyTarget(name), nullptr) << name;
        // The quaternion is a turn of 45 degrees about x (sine and cosine of 22.5 degrees). The
        // name matters as well: the shadow pass draws nothing once this entity is called something
        // else.
        sun = AddEntity("SunLight", {0.3826834f, 0.0f, 0.0f, 0.9238795f});
        config->EnableShadowmaps = true;
        config->EnableShadowSplits = true;
        // A material reading both the pre-pass's target and the refraction copy.
        reader = TalvexTest::FrameTargetReader::Make("reader", READS_COLOR_DEPTH | READS_REFRACTION);
        ASSERT_NE(reader, nullptr);
        PrepareFrame(3);
    }
    // A target whose device objects exist: the recording device makes none, so the test marks
    // it as the back end would.
    RenderTexture* MakeReadyTarget(const char* name)
    {
        // A null target is passed on unmarked, so the caller's ASSERT_NE reports it instead of
        // this helper crashing.
        RenderTexture* target = MakeTarget(name);
        if (target)
            target->m_deviceReady.store(1);
        return target;
    }
    // The shadow pass as the frame runs it (front faces inverted), logged.
    Lines LoggedShadowPass()
    {
        // The log is global and keeps earlier lines, so it is emptied first, and logging is on
        // only around the pass.
        TalvexTest::g_log.clear();
        TalvexTest::g_logging = true;
        // RenderShadowmaps is called here outside a frame, so the inversion is set by hand; the
        // expected blocks contain "inverted" and would not match without it. It is reset
        // afterwards so that later draws in the test are unaffected.
        talvex->SetInvertFrontFace(true);
        talvex->RenderShadowmaps();
        talvex->SetInvertFrontFace(false);
        TalvexTest::g_logging = false;
        return TalvexTest::g_log;
    }
    Entity* sun = nullptr;
    TalvexTest::FrameTargetReader* reader = nullptr;
};

TEST_F(TalvexFrame, ThePrePassAndTheRefractionCopiesAreDrawnOnlyWhenAMaterialOrThePostProcessReadsThem)
{
    // Quality 4 is needed because at quality 3 the pre-pass is absent even when a material reads
    // it, which would hide the effect of the reads.
    config->GfxQuality = 4;
    post->bloom = false;
    // A second material reading nothing: the first one's reads decide.
    ASSERT_NE(TalvexTest::FrameTargetReader::Make("plain", 0), nullptr);
    const struct {
        const char* name;
        uint32_t reads;
        bool postReadsDepth;
        Lines expected;
    } cases[] = {
        {"nothing read", 0, false,
         Join({kSplitShadows, kMainStart, kOccludedToPostAdditive, kPostAdditive, kEnd})},
        {"the pre-pass's target read", READS_COLOR_DEPTH, false,
         Join({kSplitShadows, kPrePass, kMainStart, kOccludedToPostAdditive, kPostAdditive, kEnd})},
        {"the refraction copy read", READS_REFRACTION, false,
         Join({kSplitShadows, kMainStart, kRefraction, kOccludedToPostAdditive, kRefraction, kPostAdditive, kEnd})},
        {"the post-process reads the pre-pass", 0, true,
         Join({kSplitShadows, kPrePass, kMainStart, kOccludedToPostAdditive, kPostAdditive, kEnd})},
    };
    for (const auto& c : cases) {
        // The same material object changes its reads between frames, so the renderer has to look
        // at them anew each frame; a result kept from the first case would fail the second.
        reader->reads = c.reads;
        post->readsDepth = c.postReadsDepth;
        EXPECT_EQ(LoggedFrame(), c.expected) << c.name;
    }
}

TEST_F(TalvexFrame, TheFixedOrderDrawsEachLayerWithItsTargetsAndStencils)
{
    // The fixture's reader wants both copies throughout, so here quality alone decides the
    // pre-pass: present at 4, gone at 3. Bloom adds its layer at either quality.
    const struct {
        const char* name;
        int32_t quality;
        bool bloom;
        bool beginClearsBloom;
        Lines expected;
    } cases[] = {
        {"quality 4 with bloom", 4, true, false,
         Join({kSplitShadows, kPrePass, kMainStart, kRefraction, kOccludedToPostAdditive, kRefraction, kPostAdditive,
               kBloom, kEnd})},
        {"quality 3 with bloom", 3, true, false,
         Join({kSplitShadows, kMainStart, kRefraction, kOccludedToPostAdditive, kRefraction, kPostAdditive, kBloom,
               kEnd})},
        {"quality 4 without bloom", 4, false, false,
         Join({kSplitShadows, kPrePass, kMainStart, kRefraction, kOccludedToPostAdditive, kRefraction, kPostAdditive,
               kEnd})},
        {"bloom switched off by begin", 3, true, true,
         Join({kSplitShadows, kMainStart, kRefraction, kOccludedToPostAdditive, kRefraction, kPostAdditive, kEnd})},
    };
    for (const auto& c : cases) {
        config->GfxQuality = c.quality;
        // Set again for every case, as the last one has the post-process clear it during the
        // frame. That case starts with bloom on and still expects no 0x80 layer, so the flag must
        // be read after "begin".
        post->bloom = c.bloom;
        post->beginClearsBloom = c.beginClearsBloom;
        EXPECT_EQ(LoggedFrame(), c.expected) << c.name;
        // The shadow pass inverts front faces and renders through its own cameras; both must be
        // back to normal when the frame ends, or the next frame would start wrong.
        EXPECT_FALSE(talvex->IsFrontFaceInverted()) << c.name;
        EXPECT_EQ(scene->GetCamera(), camera) << c.name;
    }
}

TEST_F(TalvexFrame, AMissingTargetSkipsItsPassOrIsBoundAsNull)
{
    config->GfxQuality = 4;
    post->bloom = false;
    // Three different outcomes: without the refraction target both copies drop out, without a
    // pre-pass target null is bound and the pass goes on, and without any one of the three shadow
    // targets the whole shadow pass is skipped, not just one half.
    const struct {
        const char* missing;
        Lines expected;
    } cases[] = {
        {"RT/Refraction",
         Join({kSplitShadows, kPrePass, kMainStart, kOccludedToPostAdditive, kPostAdditive, kEnd})},
        {"PP/ColorDepth", Join({kSplitShadows,
                                {"target null", "depth PP/Depth", "clear", "clear depth+stencil", "write 2",
                                 "render 0x1 write 2 stencil off"},
                                kMainStart, kRefraction, kOccludedToPostAdditive, kRefraction, kPostAdditive, kEnd})},
        {"Shadowmap", Join({kPrePass, kMainStart, kRefraction, kOccludedToPostAdditive, kRefraction, kPostAdditive,
                            kEnd})},
        {"ShadowmapLQ", Join({kPrePass, kMainStart, kRefraction, kOccludedToPostAdditive, kRefraction, kPostAdditive,
                              kEnd})},
        {"ShadowmapColor", Join({kPrePass, kMainStart, kRefraction, kOccludedToPostAdditive, kRefraction,
                                 kPostAdditive, kEnd})},
    };
    for (const auto& c : cases) {
        RenderTexture* target = TalvexTest::PostProcessDouble::Find(c.missing);
        ASSERT_NE(target, nullptr) << c.missing;
        target->Delete();
        TextureManager::Instance()->Update();  // the manager's step ends the resource
        EXPECT_EQ(LoggedFrame(), c.expected) << c.missing;
        // Made again so that the next case lacks only its own target.
        ASSERT_NE(MakeReadyTarget(c.missing), nullptr) << c.missing;
    }
    // Both pre-pass targets gone.
    TalvexTest::PostProcessDouble::Find("PP/ColorDepth")->Delete();
    TalvexTest::PostProcessDouble::Find("PP/Depth")->Delete();
    TextureManager::Instance()->Update();
    EXPECT_EQ(LoggedFrame(), Join({kSplitShadows, kPrePassWithoutTargets, kMainStart, kRefraction,
                                   kOccludedToPostAdditive, kRefraction, kPostAdditive, kEnd}));
}

TEST_F(TalvexFrame, TheShadowPassSkipsWithoutItsSettingsModelSunOrCameraAndSplitsAboveModelTwo)
{
    // Splits need both the setting and a shader model above 2: model 3 draws two maps, model 2
    // only the far one, model 1 none.
    const struct {
        const char* name;
        bool shadows;
        bool splits;
        uint8_t model;
        bool sunNamed;
        Lines expected;
    } cases[] = {
        {"splits on model 3", true, true, 3, true, kSplitShadows},
        {"splits on model 2", true, true, 2, true, kFarShadow},
        {"no splits on model 3", true, false, 3, true, kFarShadow},
        {"shadows off", false, true, 3, true, {}},
        {"model 1", true, true, 1, true, {}},
        {"no sun", true, true, 3, false, {}},
    };
    for (const auto& c : cases) {
        config->EnableShadowmaps = c.shadows;
        config->EnableShadowSplits = c.splits;
        talvex->GetCaps()->ShaderModel = c.model;
        // The model and its limit are set to the same value, so the outcome does not depend on
        // which of the two the renderer consults.
        talvex->GetCaps()->ShaderModelLimit = c.model;
        sun->SetName(EngineString(c.sunNamed ? "SunLight" : "Moon"));
        EXPECT_EQ(LoggedShadowPass(), c.expected) << c.name;
        EXPECT_EQ(scene->GetCamera(), camera) << c.name;
    }
    // Without an active camera nothing is drawn either.
    sun->SetName(EngineString("SunLight"));
    scene->SetCamera(nullptr);
    TalvexTest::g_log.clear();
    TalvexTest::g_logging = true;
    talvex->RenderShadowmaps();
    TalvexTest::g_logging = false;
    EXPECT_TRUE(TalvexTest::g_log.empty());
}

TEST_F(TalvexFrame, TheShadowPassWaitsForTheDeviceObjectsOfTheMapsItDraws)
{
    // Here the targets exist but their device objects do not, unlike the missing-target test. With
    // splits on, any unready map stops the pass; with splits off, Shadowmap is not needed and only
    // the other two count.
    const struct {
        const char* notMade;
        bool splits;
        Lines expected;
        int32_t drawn;
    } cases[] = {
        {"Shadowmap", true, {}, 0},
        {"ShadowmapLQ", true, {}, 0},
        {"ShadowmapColor", true, {}, 0},
        {"ShadowmapLQ", false, {}, 0},
        // Without splits the near map is not drawn: the far one is, and counts.
        {"Shadowmap", false, kFarShadow, 1},
    };
    for (const auto& c : cases) {
        RenderTexture* target = TalvexTest::PostProcessDouble::Find(c.notMade);
        ASSERT_NE(target, nullptr) << c.notMade;
        config->EnableShadowSplits = c.splits;
        target->m_deviceReady.store(0);
        EXPECT_EQ(LoggedShadowPass(), c.expected) << c.notMade << " splits " << c.splits;
        EXPECT_EQ(talvex->GetShadowMapsDrawn(), c.drawn) << c.notMade << " splits " << c.splits;
        target->m_deviceReady.store(1);
    }
    // Splits are still off from the last row, which already counted one map. Another pass reports
    // 1 again, not 2, so the count covers a single pass.
    talvex->RenderShadowmaps();
    EXPECT_EQ(talvex->GetShadowMapsDrawn(), 1);
}

// In a depth of 500 the fractions come to about 32 for the near split's end and 24 to 96 for the
// far split, so the two overlap between 24 and 32. The single split ends at about 64.
TEST_F(TalvexFrame, TheSplitsCoverTheirFractionsOfTheSceneCamerasDepth)
{
    // zFar 500: near split [0, 0.064], far split [0.048, 0.192]; without splits [0, 0.128].
    Camera* nearShadow = talvex->GetShadowCamera(false);
    Camera* farShadow = talvex->GetShadowCamera(true);
    Camera* probe = static_cast<Camera*>(Plugins::CreateByTypeKey("Camera"));
    ASSERT_NE(probe, nullptr);
    probe->Fov = 0.0f;
    auto expectFit = [&](Camera* fitted, float a, float b, const char* name) {
        // The probe is fitted by the same function with the expected fractions, so this checks
        // which slice the pass chose. The fit's own arithmetic is checked with worked numbers in
        // the next test.
        RendererTalvex::FitShadowCamera(*camera, *probe, sun->Rot, a, b);
        EXPECT_NEAR(fitted->Pos.x, probe->Pos.x, 1e-3f) << name;
        EXPECT_NEAR(fitted->Pos.y, probe->Pos.y, 1e-3f) << name;
        EXPECT_NEAR(fitted->Pos.z, probe->Pos.z, 1e-3f) << name;
        EXPECT_NEAR(fitted->OrthoWidth, probe->OrthoWidth, 1e-3f) << name;
        EXPECT_NEAR(fitted->OrthoHeight, probe->OrthoHeight, 1e-3f) << name;
    };
    talvex->RenderShadowmaps();
    expectFit(nearShadow, 0.0f, 0.064f, "near split");
    expectFit(farShadow, 0.048f, 0.192f, "far split");
    config->EnableShadowSplits = false;
    talvex->RenderShadowmaps();
    expectFit(farShadow, 0.0f, 0.128f, "single split");
    probe->Uninit();
    probe->Delete();
}

TEST_F(TalvexFrame, TheShadowCameraIsFittedAroundTheSliceAlongTheLight)
{
    // A scene camera at the origin looking along +z, 90 degrees, square, zNear 1, zFar 100: its
    // near corners (clip depth 0.01) lie at view depth 1/0.9901 with x, y = +-depth.
    camera->SetPosition({0.0f, 0.0f, 0.0f});
    camera->SetZFarCB(SValue(100.0f), 0);
    camera->SetAspectCB(SValue(1.0f), 0);
    camera->Update();
    const float nearDepth = 1.0f / (1.0f - 0.01f * 99.0f / 100.0f);
    const float s = 0.70710678f;
    // The position is the mean of the slice's eight corners, moved back 128 along the light. For
    // the whole slice, nearDepth is about 1.01, so z is (4.04 + 400) / 8 - 128, about -77.5. At 90
    // degrees the far corners lie at +-100, hence 200 by 200. Across the view the width is 100 -
    // 1.01 = 98.99.
    const struct {
        const char* name;
        Quaternion light;
        float a, b;
        Vector3 position;
        float width, height;
    } cases[] = {
        // Light along +z: the slice's far rectangle bounds x and y.
        {"along the view, whole", {0, 0, 0, 1}, 0.0f, 1.0f, {0, 0, (4 * nearDepth + 400.0f) / 8 - 128.0f}, 200, 200},
        {"along the view, far half", {0, 0, 0, 1}, 0.5f, 1.0f,
         {0, 0, (4 * (nearDepth + (100.0f - nearDepth) * 0.5f) + 400.0f) / 8 - 128.0f}, 200, 200},
        // Light along +x (a quarter turn about y): the depth range is the width.
        {"across the view", {0, s, 0, s}, 0.0f, 1.0f, {-128.0f, 0, (4 * nearDepth + 400.0f) / 8}, 100.0f - nearDepth,
         200},
    };
    Camera* shadow = talvex->GetShadowCamera(true);
    for (const auto& c : cases) {
        RendererTalvex::FitShadowCamera(*camera, *shadow, c.light, c.a, c.b);
        EXPECT_NEAR(shadow->Pos.x, c.position.x, 0.02f) << c.name;
        EXPECT_NEAR(shadow->Pos.y, c.position.y, 0.02f) << c.name;
        EXPECT_NEAR(shadow->Pos.z, c.position.z, 0.02f) << c.name;
        EXPECT_NEAR(shadow->OrthoWidth, c.width, 0.02f) << c.name;
        EXPECT_NEAR(shadow->OrthoHeight, c.height, 0.02f) << c.name;
        EXPECT_TRUE(shadow->CenteredOrtho) << c.name;
        // The fit must leave the projection up to date, not merely marked for a later rebuild.
        EXPECT_FALSE(shadow->ProjectionDirty) << c.name;
        EXPECT_FLOAT_EQ(shadow->Rot.y, c.light.y) << c.name;
    }
}

TEST_F(TalvexFrame, TheStencilSetUpsAndTheirScriptMethods)
{
    // The rows depend on their order: each call works on the state the previous one left, and the
    // last row expects the occluded values to survive while only the enable flag drops.
    const struct {
        const char* method;
        bool enable;
        int32_t front, back;
        int32_t pass;
    } cases[] = {
        {"SetSceneStencil", true, 8, 8, 1},
        {"SetOccludedStencil", true, 5, 8, 3},
        {"RestoreStencil", false, 5, 8, 3},  // the rest stays as the occluded set-up left it
    };
    for (const auto& c : cases) {
        Scriptable::CallMethod(talvex, c.method, 0, nullptr);
        EXPECT_EQ(talvex->StencilEnable, c.enable) << c.method;
        EXPECT_FALSE(talvex->StencilTwoSided) << c.method;
        EXPECT_EQ(talvex->StencilFunc[0], c.front) << c.method;
        EXPECT_EQ(talvex->StencilFunc[1], c.back) << c.method;
        EXPECT_EQ(talvex->StencilRef, 0x128) << c.method;
        // -1 sets every bit, so neither reading nor writing masks anything out.
        EXPECT_EQ(talvex->StencilReadMask, -1) << c.method;
        EXPECT_EQ(talvex->StencilWriteMask, -1) << c.method;
        EXPECT_EQ(talvex->StencilFail[0], 1) << c.method;
        EXPECT_EQ(talvex->StencilDepthFail[0], 1) << c.method;
        EXPECT_EQ(talvex->StencilPass[0], c.pass) << c.method;
    }
}

TEST_F(TalvexFrame, SetShadowmapCameraTakesExactlyOneArgument)
{
    SValue far(1);
    // Two zeros: had the call been accepted, the first would have selected the near shadow camera,
    // so an unchanged scene camera shows that it was ignored.
    SValue two[2] = {SValue(0), SValue(0)};
    Scriptable::CallMethod(talvex, "SetShadowmapCamera", 2, two);
    EXPECT_EQ(scene->GetCamera(), camera);
    Scriptable::CallMethod(talvex, "SetShadowmapCamera", 0, nullptr);
    EXPECT_EQ(scene->GetCamera(), camera);
    Scriptable::CallMethod(talvex, "SetShadowmapCamera", 1, &far);
    EXPECT_EQ(scene->GetCamera(), talvex->GetShadowCamera(true));
    // The scene-camera flag moves with the choice: cleared on the camera that is replaced, set on
    // the new one. A non-zero argument picks the far camera and 0 the near one.
    EXPECT_FALSE(camera->m_sceneCamera);
    EXPECT_TRUE(talvex->GetShadowCamera(true)->m_sceneCamera);
    SValue nearArgument(0);
    Scriptable::CallMethod(talvex, "SetShadowmapCamera", 1, &nearArgument);
    EXPECT_EQ(scene->GetCamera(), talvex->GetShadowCamera(false));
    EXPECT_FALSE(talvex->GetShadowCamera(true)->m_sceneCamera);
    scene->SetCamera(camera);
}

TEST_F(TalvexFrame, BillboardsAgeRiseAndGoOnceTheirLifeIsOutEvenWithoutTheirMaterial)
{
    talvex->AddBillboard({1, 2, 3}, "half", {1, 1, 1, 1}, 0.5f, 1.0f);
    talvex->AddBillboard({0, 0, 0}, "long", {1, 1, 1, 1}, 10.0f, 1.0f);
    // "half" starts at y 2 and rises 1 per second: 2.25, then 2.375. The third step brings its
    // life to 0.5 - 0.25 - 0.125 - 0.125 = 0 and removes it, so the first entry is now "long",
    // risen from 0 to 0.5. These steps are exact in binary, so the life really reaches zero.
    const struct {
        float dt;
        std::size_t left;
        float firstY;
    } steps[] = {{0.25f, 2, 2.25f}, {0.125f, 2, 2.375f}, {0.125f, 1, 0.5f}};  // life exactly 0: gone
    for (const auto& step : steps) {
        talvex->RenderBillboards(step.dt);
        const std::vector<RendererTalvex::Billboard> left = talvex->GetBillboards();
        // An ASSERT, since left[0] below must not be read from an empty list.
        ASSERT_EQ(left.size(), step.left) << step.dt;
        EXPECT_NEAR(left[0].position.y, step.firstY, 1e-5f);
    }
    // With the material the pass sets its states and draws the world GUI.
    Resource* material = MaterialManager::Instance()->GetOrCreate("Material", "_infoBillboard");
    ASSERT_NE(material, nullptr);
    TalvexTest::CountingWorldGUI element;
    talvex->AddWorldGUI({0, 0, 0}, &element);
    talvex->RenderBillboards(0.1f);
    EXPECT_EQ(element.updates, 1);
    EXPECT_EQ(element.draws, 1);
    EXPECT_EQ(talvex->DepthFunc, 4);
    EXPECT_FALSE(talvex->DepthWrite);
    EXPECT_EQ(talvex->CullMode, 0);
    EXPECT_EQ(talvex->BlendMode, 1);
    // Without an active camera nothing happens at all.
    scene->SetCamera(nullptr);
    talvex->RenderBillboards(5.0f);
    EXPECT_EQ(element.draws, 1);
    EXPECT_EQ(talvex->GetBillboards().size(), 1u);
    // The element lives on this test's stack and the renderer was given its address, so it is
    // taken out before it goes out of scope.
    talvex->RemoveWorldGUI(&element);
}
