// The game post-process on the recording device: its key, attributes and shader resources; the
// passes Begin and Composite draw (targets, units, keys, blur offsets, pass counts) with bloom,
// depth of field and colour correction; the depth-of-field transitions; every failure path with
// its one Warning; the comparison copy and draw; and the volume handed to "PP/CC_Tex", refilled
// when the current map's preset changes.
#include "PostProcessTestSupport.h"

#include "engine/asset/TextureImage.h"
#include "engine/render/DynamicTexture.h"
#include "engine/render/ShaderDefineNames.h"
#include "engine/runtime/app/RendererResources.h"
#include "engine/runtime/plugins/ProcessLocks.h"
#include "game/render/ColorCorrectionVolume.h"
#include "game/world/Map.h"
#include "game/world/terrain/QuorlHeightmap.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Tessaly;
using namespace PostTest;

namespace {

// Each enumerator is a bit number, not a mask, so a shader key is built by OR-ing the shifted
// bits. The mix that ends bloom, for instance, is expected under kBlur | kFinalMix.
constexpr uint64_t kThreshold = 1u << QuorlPostProcess::THRESHOLD;
constexpr uint64_t kBlur = 1u << QuorlPostProcess::BLUR;
constexpr uint64_t kFinalMix = 1u << QuorlPostProcess::FINAL_MIX;
constexpr uint64_t kColorCorrection = 1u << QuorlPostProcess::COLOR_CORRECTION;
constexpr uint64_t kAmbientOcclusion = 1u << QuorlPostProcess::AMBIENT_OCCLUSION;

// A draw's target, units and pixel shader with its key.
struct PassRow {
    const char* target;
    const char* unit0;
    const char* unit1;
    const char* unit2;
    const char* shader;
    uint64_t key;
};

// A wrong number of draws is a fatal failure, which keeps the loop from indexing past the end of
// draws. A wrong field is a non-fatal one, so the remaining rows are still compared and one run
// shows the whole difference. It returns void because gtest's ASSERT macros need that.
void ExpectPassRows(const std::vector<DrawRecord>& draws, const std::vector<PassRow>& rows)
{
    ASSERT_EQ(draws.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(draws[i].target, rows[i].target) << "draw " << i;
        EXPECT_EQ(draws[i].units[0], rows[i].unit0) << "draw " << i;
        EXPECT_EQ(draws[i].units[1], rows[i].unit1) << "draw " << i;
        EXPECT_EQ(draws[i].units[2], rows[i].unit2) << "draw " << i;
        EXPECT_EQ(draws[i].pixelShader, rows[i].shader) << "draw " << i;
        EXPECT_EQ(draws[i].pixelKey, rows[i].key) << "draw " << i;
    }
}

// Stops the test when the draws do not match.
#define ExpectPasses(draws, ...) ASSERT_NO_FATAL_FAILURE(ExpectPassRows(draws, __VA_ARGS__))

using PostProcessRecording = PostFixture;

} // namespace

TEST_F(PostProcessRecording, TheGamesClassHoldsTheKeyWithItsAttributesAndShaders)
{
    BootPost();
    EXPECT_STREQ(QuorlPostProcess::StaticTypeKey(), "PostProcess");
    EXPECT_STREQ(post->GetTypeName(), "Post Process Quorl Interface");
    EXPECT_EQ(PostProcess::Instance(), post);
    // The two arrays are paired by position and the loop runs over the names, so a new attribute
    // needs its default at the same index. Later tests lean on these defaults: six bloom passes, a
    // focal plane at 16 and a DOFFactor of 0.
    const char* names[] = {"EnableBloom", "EnableColorCorrection", "EnableAO", "EnableDOF", "BloomThreshold",
                           "BloomPersistence", "BloomPasses", "BloomFactor", "BloomIntensity", "BloomSize",
                           "DOFFocalPlane", "DOFFactor", "DOFFocalPlaneFactor", "DOFScreenFactor"};
    const float defaults[] = {0, 0, 0, 0, 0.4f, 0.4f, 6, 1, 1, 1, 16, 0, 1, 1};
    for (std::size_t i = 0; i < std::size(names); ++i)
        EXPECT_FLOAT_EQ(Scriptable::GetAttributeValue(post, names[i], 0).ToFloat(), defaults[i]) << names[i];
    struct ShaderRow {
        QuorlPostProcess::ShaderSlot slot;
        const char* name;
        const char* file;
        uint32_t type;
    };
    // The file is listed apart from the resource name because they differ in one place: the colour
    // correction vertex shader comes from "PP/HDR", while its pixel shader has the file "PP/CC".
    // In this table type 0 goes with the VS slots and type 1 with the PS slots.
    const ShaderRow shaders[] = {
        {QuorlPostProcess::HDR_VS, "PP/HDR/VS", "PP/HDR", 0},
        {QuorlPostProcess::HDR_PS, "PP/HDR/PS", "PP/HDR", 1},
        {QuorlPostProcess::CC_VS, "PP/CC/VS", "PP/HDR", 0},
        {QuorlPostProcess::CC_PS, "PP/CC/PS", "PP/CC", 1},
        {QuorlPostProcess::COMPARISON_VS, "PP/Comparison/VS", "PP/Comparison", 0},
        {QuorlPostProcess::COMPARISON_PS, "PP/Comparison/PS", "PP/Comparison", 1},
        {QuorlPostProcess::AO_VS, "PP/AO/VS", "PP/AO", 0},
        {QuorlPostProcess::AO_PS, "PP/AO/PS", "PP/AO", 1},
        {QuorlPostProcess::DOF_VS, "PP/DOF/VS", "PP/DOF", 0},
        {QuorlPostProcess::DOF_PS, "PP/DOF/PS", "PP/DOF", 1},
    };
    for (const ShaderRow& row : shaders) {
        Shader* shader = post->GetShader(row.slot);
        // Fatal, because the lines below dereference the shader.
        ASSERT_NE(shader, nullptr) << row.name;
        EXPECT_STREQ(shader->GetName().c_str(), row.name);
        EXPECT_STREQ(shader->File.c_str(), row.file);
        EXPECT_EQ(shader->Type, row.type) << row.name;
        // The manager's reference and the post-process's.
        EXPECT_GE(shader->GetRefCount(), 2) << row.name;
    }
    // The name table is indexed by the same enumerators that give the key bits. Index 7 holds
    // null.
    EXPECT_STREQ(kPostProcessNames[QuorlPostProcess::TEST], "TEST");
    EXPECT_EQ(kPostProcessNames[7], nullptr);
    DynamicTexture* volume = post->GetColorTexture();
    ASSERT_NE(volume, nullptr);
    EXPECT_STREQ(volume->GetName().c_str(), "PP/CC_Tex");
    EXPECT_EQ(volume->Addressing, 1);
    EXPECT_TRUE(volume->IsKeepLoaded());
}

TEST_F(PostProcessRecording, BloomDrawsTheBrightPassTheBlurPairsTheMixAndTheFinalPass)
{
    BootPost();
    post->EnableBloom = true;
    // Four is the lowest count the clamp lets through, so the value reaches the draws unchanged: 1
    // bright pass, 2 x 4 blurs, the mix and the final pass make 11 draws.
    post->BloomPasses = 4;
    post->BloomSize = 1.0f;
    post->BloomThreshold = 0.3f;
    post->BloomIntensity = 2.0f;
    post->BloomFactor = 0.5f;
    // The recording's counters run on from boot, so a test takes the count before the frame and
    // compares the difference.
    const int clearsBefore = TestSupport::g_recording->Count("Clear");
    const std::vector<DrawRecord> draws = Frame();
    // Begin clears target 0 for the bloom layer.
    EXPECT_EQ(TestSupport::g_recording->Count("Clear") - clearsBefore, 1);
    std::vector<PassRow> rows = {{"PP/Blur0", "PP/RT", "PP/Bloom", "", "PP/HDR/PS", kThreshold}};
    // The blur bounces between two targets, since a pass cannot read the texture it writes. Each
    // pair ends in "PP/Blur0", where the next pair and then the mix pick it up.
    for (int i = 0; i < 4; ++i) {
        rows.push_back({"PP/Blur1", "PP/Blur0", "", "", "PP/HDR/PS", kBlur});
        rows.push_back({"PP/Blur0", "PP/Blur1", "", "", "PP/HDR/PS", kBlur});
    }
    // The mix reads the scene, the blurred light and the bloom layer together and writes "PP/CC".
    // The final pass then reads that on unit 0.
    rows.push_back({"PP/CC", "PP/RT", "PP/Blur0", "PP/Bloom", "PP/HDR/PS", kBlur | kFinalMix});
    rows.push_back({"", "PP/CC", "", "", "PP/CC/PS", 0});
    ExpectPasses(draws, rows);
    // The blur offsets 0, 0.25, ... 1.75; the bright pass's register holds the settings.
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(draws[1 + i].c9[2], 0.25f * i) << "blur draw " << i;
    // Threshold, intensity and factor were given three different values above, so two components
    // swapped in the register would fail here.
    EXPECT_FLOAT_EQ(draws[0].c9[0], 0.3f);
    EXPECT_FLOAT_EQ(draws[0].c9[1], 2.0f);
    EXPECT_FLOAT_EQ(draws[0].c9[2], 0.5f);
    // Begin copied the scene into "PP/RT", cleared target 0 to black; composite restored depth.
    EXPECT_EQ(renderer->GetClearColor(), 0xFF000000u);
    EXPECT_TRUE(renderer->DepthWrite);
    EXPECT_EQ(renderer->DepthFunc, 4);
}

// "PP/Bloom" at the back buffer's size takes the bloom layer itself, sharing the scene's depth
// buffer, and is then not copied into; at another size, or with multisampling, the layer goes to
// the scene's target and is copied into "PP/Bloom" as before.
TEST_F(PostProcessRecording, TheBloomLayerIsDrawnStraightIntoItsTargetWhenThatCanShareTheScenesDepth)
{
    BootPost();
    RenderTexture* bloom = post->Target(QuorlPostProcess::BLOOM);
    ASSERT_NE(bloom, nullptr);
    post->EnableBloom = true;
    post->BloomPasses = 4;
    // Gives the recording device a sample level of 4, which the multisampled case asks for further
    // down.
    TestSupport::g_recording->sampleLevels = {4};
    const struct {
        const char* name;
        bool backBufferSize;
        int32_t antiAliasing;
        bool inPlace;
    } cases[] = {
        {"16 x 16", false, 1, false},
        {"the back buffer's size", true, 1, true},
        {"multisampled", true, 4, false},
    };
    for (const auto& c : cases) {
        // The target is made again once, for the second case. The third case finds SizeType
        // already at 1 and keeps the same target, so it differs from the second in multisampling
        // alone.
        if (c.backBufferSize && bloom->SizeType != 1) {
            // Made again at the back buffer's size.
            bloom->SizeType = 1;
            bloom->Width = bloom->Height = 1.0f;
            // The changed size fields do not take effect by themselves; this call makes the target
            // again from them. It is reached through the resource interface, and a cast to a
            // reference throws if the object does not implement it.
            dynamic_cast<IRendererResource&>(*bloom).OnSettingsChanged();
        }
        uint16_t width = 0, height = 0;
        renderer->GetBackBufferSize(width, height);
        // Checks the case's own premise before anything is drawn: the first case must have a
        // different size from the back buffer, the other two the same one.
        ASSERT_EQ(bloom->GetWidth() == width && bloom->GetHeight() == height, c.backBufferSize) << c.name;
        // The device resets to the level's samples in the next frame.
        Scriptable::SetAttributeValue(SValue(c.antiAliasing), app, "AntiAliasing", 0);
        Frames(1);
        // An AntiAliasing of 1 means no multisampling and shows up as 0 samples, while 4 shows up
        // as 4.
        ASSERT_EQ(renderer->GetBackBufferSamples(), c.antiAliasing > 1 ? 4u : 0u) << c.name;
        // Begin and Composite are called by hand here so that the bound target can be looked at
        // between them. The state cache is therefore reset and the default colour and depth
        // targets bound first.
        renderer->ResetStateCache(false);
        renderer->SetRenderTarget(Renderer::DefaultTarget(), 0, 0);
        renderer->SetDepthTarget(Renderer::DefaultTarget(), 0);
        const int copies = TestSupport::g_recording->Count("StretchRect");
        const int clears = TestSupport::g_recording->Count("Clear");
        g_draws.clear();
        post->Begin();
        // Must be read before Composite, which binds other targets for its passes.
        EXPECT_EQ(renderer->Targets[0] == bloom, c.inPlace) << c.name;
        EXPECT_EQ(TestSupport::g_recording->Count("Clear") - clears, 1) << c.name;
        post->Composite();
        // The scene's copy into "PP/RT", and the layer's into "PP/Bloom" unless it was drawn there.
        EXPECT_EQ(TestSupport::g_recording->Count("StretchRect") - copies, c.inPlace ? 1 : 2) << c.name;
        // Four blur passes again give 1 + 2 x 4 + 1 + 1 = 11 draws, wherever the layer was drawn.
        // The bright pass reads "PP/Bloom" on unit 1 in every case, so the shortcut changes the
        // copies and not the passes.
        ASSERT_EQ(g_draws.size(), 11u) << c.name;
        EXPECT_EQ(g_draws[0].units[1], "PP/Bloom") << c.name;
    }
}

// Depth of field and ambient occlusion read the depth pre-pass's targets; bloom and colour
// correction do not.
TEST_F(PostProcessRecording, OnlyDepthOfFieldAndAmbientOcclusionReadTheDepthPrePass)
{
    BootPost();
    // Ambient occlusion and depth of field are switched on one at a time, so either alone has to
    // be enough for a true result. Bloom and colour correction are on together and must still give
    // false.
    const struct {
        bool bloom, colorCorrection, ao, dof, reads;
    } cases[] = {{false, false, false, false, false}, {true, true, false, false, false},
                 {false, false, true, false, true},   {false, false, false, true, true}};
    for (const auto& c : cases) {
        post->EnableBloom = c.bloom;
        post->EnableColorCorrection = c.colorCorrection;
        post->EnableAO = c.ao;
        post->EnableDOF = c.dof;
        EXPECT_EQ(post->ReadsDepthPrePass(), c.reads) << c.bloom << c.colorCorrection << c.ao << c.dof;
    }
}

TEST_F(PostProcessRecording, BloomPassesAreClampedToFourToEightAndStoredBack)
{
    BootPost();
    post->EnableBloom = true;
    struct Case {
        int32_t passes;
        int32_t runs;
    };
    // Values on both sides of each limit. With 2 asked for, 4 pairs run and the frame has 2 x 4 +
    // 3 = 11 draws; with 20 asked for, 8 pairs run and it has 19.
    for (const Case& c : {Case{2, 4}, Case{3, 4}, Case{4, 4}, Case{6, 6}, Case{8, 8}, Case{9, 8}, Case{20, 8}}) {
        post->BloomPasses = c.passes;
        const std::vector<DrawRecord> draws = Frame();
        // Bright pass, the pairs, the mix and the final pass.
        EXPECT_EQ(draws.size(), std::size_t(2 * c.runs + 3)) << c.passes;
        // The clamped number is written back to the attribute, so a value out of range does not
        // survive the frame.
        EXPECT_EQ(post->BloomPasses, c.runs) << c.passes;
    }
}

TEST_F(PostProcessRecording, DepthOfFieldBlursThreeTimesAndMixesByDepthAtQualityFour)
{
    BootPost();
    post->EnableDOF = true;
    post->DOFFactor = 1.0f;
    post->DOFFocalPlane = 12.0f;
    post->DOFScreenFactor = 0.5f;
    struct Case {
        int32_t quality;
        float factor;
        std::size_t draws;
    };
    // The effect needs both a quality of at least 4 and a factor above 0. When it runs there are 3
    // x 2 blurs, the mix and the final pass, 8 draws; otherwise the final pass is the only one.
    for (const Case& c : {Case{4, 1.0f, 8}, Case{5, 0.5f, 8}, Case{3, 1.0f, 1}, Case{4, 0.0f, 1}}) {
        SetQuality(c.quality);
        post->DOFFactor = c.factor;
        EXPECT_EQ(Frame().size(), c.draws) << "quality " << c.quality << " factor " << c.factor;
    }
    // The last case above left the factor at 0, so quality and factor are both set again before
    // the frame that is compared in full.
    SetQuality(4);
    post->DOFFactor = 1.0f;
    const std::vector<DrawRecord> draws = Frame();
    // The first blur takes the scene from "PP/CC" and the six draws then alternate, so the result
    // ends in "PP/Blur1", unlike bloom's. The mix still reads "PP/CC" and so has to write
    // elsewhere: it uses "PP/RT", which the final pass then reads.
    ExpectPasses(draws, {
                            {"PP/Blur0", "PP/CC", "", "", "PP/DOF/PS", kBlur},
                            {"PP/Blur1", "PP/Blur0", "", "", "PP/DOF/PS", kBlur},
                            {"PP/Blur0", "PP/Blur1", "", "", "PP/DOF/PS", kBlur},
                            {"PP/Blur1", "PP/Blur0", "", "", "PP/DOF/PS", kBlur},
                            {"PP/Blur0", "PP/Blur1", "", "", "PP/DOF/PS", kBlur},
                            {"PP/Blur1", "PP/Blur0", "", "", "PP/DOF/PS", kBlur},
                            {"PP/RT", "PP/CC", "PP/Blur1", "PP/ColorDepth", "PP/DOF/PS", kFinalMix},
                            {"", "PP/RT", "", "", "PP/CC/PS", 0},
                        });
    // Draw 6 is the mix, right after the six blurs at 0 to 5. Its register carries the focal plane
    // of 12 first and the screen factor of 0.5 last.
    EXPECT_FLOAT_EQ(draws[6].c20[0], 12.0f);
    EXPECT_FLOAT_EQ(draws[6].c20[1], 1.0f);
    EXPECT_FLOAT_EQ(draws[6].c20[2], 1.0f);
    EXPECT_FLOAT_EQ(draws[6].c20[3], 0.5f);
}

TEST_F(PostProcessRecording, TransitionsMoveByTheirRateEachCompositeAndStopNearTheTarget)
{
    BootPost();
    post->EnableDOF = true;
    // The first argument is the value to reach, the second the share of the remaining distance
    // covered by one Composite. Setting them does not move the focal plane, which stays at its
    // default of 16 until then.
    SValue args[2] = {SValue(30.0f), SValue(0.1f)};
    post->SetDOFFocalPlane_f(2, args);
    EXPECT_FLOAT_EQ(post->DOFFocalPlane, 16.0f);
    // DOFFactor 0: no depth-of-field pass, but the transition advances.
    post->Composite();
    // The first step covers a tenth of the way from 16 to 30: 16 + 14 x 0.1 = 17.4.
    EXPECT_NEAR(post->DOFFocalPlane, 17.4f, 1e-4f);
    int composites = 1;
    // A rate of 0 is the sign that the transition has ended. The limit of 100 keeps the test from
    // hanging if it never does.
    while (post->GetFocalRate() > 0.0f && composites < 100) {
        post->Composite();
        ++composites;
    }
    // 14 x 0.9^n < 0.5 first at n = 32.
    EXPECT_EQ(composites, 32);
    // After 31 steps the distance is 14 x 0.9^31, about 0.53, and after 32 about 0.48, which is
    // under the limit. The value rests there and does not jump to 30, which is why a lower bound
    // is checked as well.
    EXPECT_LT(30.0f - post->DOFFocalPlane, 0.5f);
    EXPECT_GT(30.0f - post->DOFFocalPlane, 0.45f);
    const float stopped = post->DOFFocalPlane;
    post->Composite();
    EXPECT_FLOAT_EQ(post->DOFFocalPlane, stopped);
    // The factor stops within 0.01.
    SValue factor[2] = {SValue(1.0f), SValue(0.5f)};
    post->SetDOFFactor_f(2, factor);
    for (int i = 0; i < 6; ++i)
        post->Composite();
    // From 0 towards 1 at rate 0.5 the distance halves each time. Six steps leave 1/64, about
    // 0.016, still above 0.01; the seventh leaves 1/128, about 0.008, and ends the transition.
    EXPECT_NEAR(post->DOFFactor, 1.0f - 1.0f / 64.0f, 1e-5f);
    EXPECT_GT(post->GetFactorRate(), 0.0f);
    post->Composite();
    EXPECT_FLOAT_EQ(post->GetFactorRate(), 0.0f);
    // One argument, or a rate 0, sets at once; no argument does nothing.
    struct Case {
        int argc;
        float value;
        float rate;
        float expected;
    };
    // The cases build on one another: the last passes 9 with an argument count of 0, so the 7 set
    // by the case before must remain.
    for (const Case& c : {Case{1, 5.0f, 0.0f, 5.0f}, Case{2, 7.0f, 0.0f, 7.0f}, Case{0, 9.0f, 0.0f, 7.0f}}) {
        SValue set[2] = {SValue(c.value), SValue(c.rate)};
        post->SetDOFFocalPlane_f(c.argc, set);
        EXPECT_FLOAT_EQ(post->DOFFocalPlane, c.expected) << c.argc;
        EXPECT_FLOAT_EQ(post->GetFocalRate(), 0.0f);
    }
}

TEST_F(PostProcessRecording, BeginCopiesTheSceneForTheFinalPassAndOnlyAmbientOcclusionReadsColourCorrectionsTarget)
{
    BootPost();
    struct Case {
        const char* what;
        bool colorCorrection;
        bool ao;
        int copies;
        PassRow final;
    };
    // Both effects are done inside the one final draw, so each adds a key bit and a texture of its
    // own: the volume on unit 1 for colour correction, "PP/ColorDepth2" on unit 2 for ambient
    // occlusion. With both on, the bits are OR-ed and both units are filled.
    const Case cases[] = {
        {"colour correction", true, false, 1, {"", "PP/CC", "PP/CC_Tex", "", "PP/CC/PS", kColorCorrection}},
        {"ambient occlusion alone: no copy", false, true, 0,
         {"", "PP/CC", "", "PP/ColorDepth2", "PP/CC/PS", kAmbientOcclusion}},
        {"both", true, true, 1,
         {"", "PP/CC", "PP/CC_Tex", "PP/ColorDepth2", "PP/CC/PS", kColorCorrection | kAmbientOcclusion}},
    };
    for (const Case& c : cases) {
        post->EnableColorCorrection = c.colorCorrection;
        post->EnableAO = c.ao;
        const int before = TestSupport::g_recording->Count("StretchRect");
        const int clearsBefore = TestSupport::g_recording->Count("Clear");
        ExpectPasses(Frame(), {c.final});
        EXPECT_EQ(TestSupport::g_recording->Count("StretchRect") - before, c.copies) << c.what;
        // The final pass covers the whole target: without a bloom layer nothing clears it first.
        EXPECT_EQ(TestSupport::g_recording->Count("Clear"), clearsBefore) << c.what;
    }
    post->EnableColorCorrection = post->EnableAO = false;
    // With every effect off there is no final pass either.
    EXPECT_TRUE(Frame().empty());
}

class PostMissingTarget : public PostFixture, public testing::WithParamInterface<const char*> {};

INSTANTIATE_TEST_SUITE_P(Essential, PostMissingTarget, testing::Values("PP/RT", "PP/CC", "PP/ColorDepth"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Skips the three characters of "PP/", because gtest does not accept
                             // a slash in a parameter's test name: "PP/RT" becomes "RT".
                             std::string name = info.param + 3;
                             return name;
                         });

TEST_P(PostMissingTarget, SwitchesTheEffectsOffWithOneWarning)
{
    const char* name = GetParam();
    BootPost({name});
    // Made after the boot, so messages written while the resources were loading are not counted.
    TestSupport::LogCapture log;
    post->EnableBloom = post->EnableColorCorrection = post->EnableAO = post->EnableDOF = true;
    EXPECT_TRUE(Frame().empty());
    EXPECT_FALSE(post->EnableBloom || post->EnableColorCorrection || post->EnableAO || post->EnableDOF);
    // Switched off for good: the next frame neither draws nor writes again.
    EXPECT_TRUE(Frame().empty());
    // Two frames have run by now, so a count of one also shows that the second stayed quiet.
    EXPECT_EQ(log.CountContaining("Warning"), 1);
    EXPECT_EQ(log.CountContaining(name), 1);
}

// The four flags are the switches expected to be left on after the frames, not the ones set at the
// start, since the test turns all four on. The draw count and the final source describe the first
// frame.
struct SwitchOffCase {
    const char* what;
    uint8_t shaderModel;
    const char* leaveOut;
    bool bloom, cc, ao, dof;
    const char* warning;
    int warnings;
    std::size_t draws;
    const char* finalSource;
};
// Depth of field adds no draws where it stays on, because DOFFactor is still at its default of 0.
// In the last row bloom runs with its default six passes: bright pass, 2 x 6 blurs, mix and final
// pass, 15 draws.
const SwitchOffCase kSwitchOffCases[] = {
    // Bloom needs model 3: Begin switches it off and copies the scene into "PP/CC".
    {"Model2", 2, "", false, true, true, true, "shader model 3", 1, 1, "PP/CC"},
    // Begin switches bloom off, then Composite the rest: one Warning each.
    {"Model1", 1, "", false, false, false, false, "below 2", 2, 0, ""},
    // Begin copied the scene into "PP/RT" for the bloom that could not run.
    {"NoBlurTarget", 3, "PP/Blur1", false, true, true, true, "PP/Blur1", 1, 1, "PP/RT"},
    {"NoSecondDepthCopy", 3, "PP/ColorDepth2", true, true, false, false, "PP/ColorDepth2", 1, 3 + 2 * 6, "PP/CC"},
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of the type.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const SwitchOffCase& c, std::ostream* out)
{
    *out << c.what;
}

class PostSwitchOff : public PostFixture, public testing::WithParamInterface<SwitchOffCase> {};

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PostSwitchOff, testing::ValuesIn(kSwitchOffCases),
                         [](const testing::TestParamInfo<SwitchOffCase>& info) { return std::string(info.param.what); });

TEST_P(PostSwitchOff, OnlyTheEffectsThatCannotRunGoOffWithOneWarning)
{
    const SwitchOffCase& c = GetParam();
    BootPost(c.leaveOut[0] ? std::set<std::string>{c.leaveOut} : std::set<std::string>{});
    // Lowered after the boot, so the shaders and targets have already been set up and the frame
    // itself has to notice the model.
    renderer->GetCaps()->ShaderModel = c.shaderModel;
    TestSupport::LogCapture log;
    post->EnableBloom = post->EnableColorCorrection = post->EnableAO = post->EnableDOF = true;
    const std::vector<DrawRecord> draws = Frame();
    // A second frame with its draws ignored: if a switched-off effect were tried again, the
    // warning count below would be too high.
    Frame();
    EXPECT_EQ(draws.size(), c.draws);
    EXPECT_EQ(post->EnableBloom, c.bloom);
    EXPECT_EQ(post->EnableColorCorrection, c.cc);
    EXPECT_EQ(post->EnableAO, c.ao);
    EXPECT_EQ(post->EnableDOF, c.dof);
    EXPECT_EQ(log.CountContaining("Warning"), c.warnings);
    EXPECT_TRUE(log.Has(c.warning));
    // The "Model1" case draws nothing, and calling back() on an empty vector is undefined.
    if (!draws.empty()) {
        EXPECT_EQ(draws.back().units[0], c.finalSource);
    }
}

// Shader and key together name one variant whose bind is made to fail, so other variants of the
// same shader still work.
struct FailedBindCase {
    const char* what;
    const char* shader;
    uint64_t key;
    std::size_t draws;
    const char* finalSource;
};
// Bloom has its default six passes. Losing the blur leaves the bright pass, mix and final pass, 3
// draws. Losing the bright pass or the mix takes away one draw of 15. Every bloom pass needs the
// vertex shader, so without it the final pass remains alone.
const FailedBindCase kFailedBindCases[] = {
    {"Blur", "PP/HDR/PS", kBlur, 3, "PP/CC"},
    {"BrightPass", "PP/HDR/PS", kThreshold, 2 + 2 * 6, "PP/CC"},
    // Without the mix the final pass reads the scene where Begin copied it.
    {"Mix", "PP/HDR/PS", kBlur | kFinalMix, 1 + 2 * 6 + 1, "PP/RT"},
    {"BloomVertexShader", "PP/HDR/VS", 0, 1, "PP/RT"},
};

void PrintTo(const FailedBindCase& c, std::ostream* out)
{
    *out << c.what;
}

class PostFailedBind : public PostFixture, public testing::WithParamInterface<FailedBindCase> {};

INSTANTIATE_TEST_SUITE_P(Cases, PostFailedBind, testing::ValuesIn(kFailedBindCases),
                         [](const testing::TestParamInfo<FailedBindCase>& info) { return std::string(info.param.what); });

TEST_P(PostFailedBind, SkipsOnlyThePassThatNeededIt)
{
    const FailedBindCase& c = GetParam();
    BootPost();
    g_failingBinds.insert({c.shader, c.key});
    post->EnableBloom = true;
    const std::vector<DrawRecord> draws = Frame();
    // Fatal, so that back() below is not called on an empty vector; the expected counts are all at
    // least 1.
    ASSERT_EQ(draws.size(), c.draws);
    EXPECT_EQ(draws.back().target, "");
    EXPECT_EQ(draws.back().units[0], c.finalSource);
    // A failed bind skips a pass but leaves the switch on, whereas a missing target turns the
    // effect off.
    EXPECT_TRUE(post->EnableBloom);
}

TEST_F(PostProcessRecording, TheComparisonIsCopiedAndDrawnWithTheBackBufferSize)
{
    BootPost();
    RenderTexture* comparison = post->Target(QuorlPostProcess::COMPARISON);
    ASSERT_NE(comparison, nullptr);
    renderer->ResetStateCache(false);
    // Binds the default target before the copy command is called; the next check looks at the
    // copy's destination, which must be the comparison target's surface.
    renderer->SetRenderTarget(Renderer::DefaultTarget(), 0, 0);
    post->CopyComparison_f(0, nullptr);
    EXPECT_EQ(TestSupport::g_recording->lastStretch[1], comparison->GetColorSurface(0));
    g_draws.clear();
    post->RenderComparison_f(0, nullptr);
    ExpectPasses(g_draws, {{"", "PP/Comparison", "", "", "PP/Comparison/PS", 0}});
    EXPECT_FLOAT_EQ(g_draws[0].c9[0], float(renderer->GetWidth()));
    EXPECT_FLOAT_EQ(g_draws[0].c9[1], float(renderer->GetHeight()));
    // TestPS3 draws the test variant with the texture given.
    g_draws.clear();
    SValue texture(static_cast<PluginNode*>(comparison));
    post->TestPS3_f(1, &texture);
    ExpectPasses(g_draws, {{"", "PP/Comparison", "", "", "PP/HDR/PS", 1u << QuorlPostProcess::TEST}});
    EXPECT_FLOAT_EQ(g_draws[0].c9[0], 0.25f);
}

TEST_F(PostProcessRecording, TheVolumeReachesTheDynamicTextureAndFollowsTheLayers)
{
    BootPost();
    // Reads one texel of the 32 x 32 x 32 staging image, four bytes each, with i running fastest
    // and k slowest. Texel (31, 0, 20) starts at byte 4 x ((20 x 32 + 0) x 32 + 31) = 82044. The
    // bytes lie in the order blue, green, red and are returned as red, green, blue. The lock is
    // held while the pixels are read.
    auto staging = [&](int i, int j, int k) {
        ScopedLock hold(GetProcessLock(ProcessLock::DynamicTexture));
        const TextureImage* image = post->GetColorTexture()->GetStagingImage();
        const uint8_t* p = image->pixels + 4 * ((k * 32 + j) * 32 + i);
        return std::array<int, 3>{p[2], p[1], p[0]};
    };
    // With no layer active the volume maps a colour to itself: index 31 gives 255, and index 20
    // gives 20 x 255 / 31, cut down to 164.
    EXPECT_EQ(staging(31, 0, 20), (std::array<int, 3>{255, 0, int(20 * 255 / 31)}));
    post->Layers[0].enabled = post->Layers[0].colorize = 1;
    post->Layers[0].opacity = 1.0f;
    // The layer fields were written directly, so the volume has to be rebuilt by hand before it
    // shows them.
    post->RebuildColorVolume();
    const std::array<int, 3> grey = staging(31, 0, 0);
    // Colorize turns full red into a grey of about 0.11 x 255 = 28, with red and green equal.
    EXPECT_NEAR(grey[0], 0.11f * 255.0f, 1.0f);
    EXPECT_EQ(grey[1], grey[0]);
    // Without a level's colour correction every layer is disabled again.
    post->UpdateColorCorrection();
    EXPECT_EQ(post->Layers[0].enabled, 0);
    EXPECT_EQ(staging(31, 0, 0), (std::array<int, 3>{255, 0, 0}));
}

TEST_F(PostProcessRecording, AChangeOfTheCurrentMapsPresetRefillsTheVolumeBeforeTheNextFrame)
{
    // The Map type is registered during the boot, since the test creates a map by its type key
    // further down.
    BootPost({}, [](PluginNode* root) { RegisterPlugin<Map>(root); });
    auto* preset = static_cast<ColorCorrection*>(Plugins::FindRegistered("ColorCorrection")->Create());
    Scriptable::SetAttributeValue(SValue(true), preset, "Enabled_0", 0);
    Scriptable::SetAttributeValue(SValue(120.0f), preset, "Hue_0", 0);
    Scriptable::SetAttributeValue(SValue(0.25f), preset, "Opacity_0", 0);
    auto* map = static_cast<Map*>(Plugins::CreateByTypeKey("Map"));
    ASSERT_NE(map, nullptr);
    Scriptable::SetAttributeValue(SValue(static_cast<PluginNode*>(preset)), map, "ColorCorrectionPreset", 0);
    // The terrain's vertex format made here, on the main thread: the terrain's load on a loader
    // thread then hands the device no format to build after the test has ended.
    QuorlHeightmap::VertexFormatId();
    // Adding the map to the scene makes it the current map, and the preset comes from that map.
    // The preset is therefore attached first.
    map->OnAddToScene();
    ASSERT_EQ(Map::GetCurrentMap(), map);
    Scriptable::SetAttributeValue(SValue(true), post, "EnableColorCorrection", 0);

    auto staging = [&](int i, int j, int k) {
        ScopedLock hold(GetProcessLock(ProcessLock::DynamicTexture));
        const uint8_t* p = post->GetColorTexture()->GetStagingImage()->pixels + 4 * ((k * 32 + j) * 32 + i);
        return Vector3{p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f};
    };
    // Works out the expected colours independently, by running CorrectColor on a layer set up like
    // the preset. An index divided by 31 is the input colour, so (31, 0, 0) is full red. The
    // tolerance of 1/255 is one step of an 8-bit channel.
    auto expectVolume = [&](float opacity) {
        ColorLayer layers[kColorLayers];
        layers[0].enabled = true;
        layers[0].hue = 120.0f;
        layers[0].opacity = opacity;
        const int texels[][3] = {{31, 0, 0}, {0, 31, 0}, {10, 20, 31}, {31, 31, 31}};
        for (const auto& t : texels) {
            const Vector3 want = CorrectColor(layers, {t[0] / 31.0f, t[1] / 31.0f, t[2] / 31.0f});
            const Vector3 got = staging(t[0], t[1], t[2]);
            EXPECT_NEAR(got.x, want.x, 1.0f / 255) << opacity << " at " << t[0] << "," << t[1] << "," << t[2];
            EXPECT_NEAR(got.y, want.y, 1.0f / 255) << opacity << " at " << t[0] << "," << t[1] << "," << t[2];
            EXPECT_NEAR(got.z, want.z, 1.0f / 255) << opacity << " at " << t[0] << "," << t[1] << "," << t[2];
        }
    };
    expectVolume(0.25f);
    // Kept from the volume at opacity 0.25, to compare with the same texel after the change.
    const Vector3 red = staging(31, 0, 0);
    // No frame runs between the change and the reads.
    Scriptable::SetAttributeValue(SValue(1.0f), preset, "Opacity_0", 0);
    expectVolume(1.0f);
    // Guards against a volume that was not refilled. A hue of 120 degrees turns red towards green,
    // so raising the opacity from 0.25 to 1 has to lift the green channel clearly.
    EXPECT_GT(std::abs(staging(31, 0, 0).y - red.y), 0.2f) << "the red turned green";

    map->OnRemoveFromScene();
    EXPECT_EQ(Map::GetCurrentMap(), nullptr);
    // The map was given the preset as an attribute, so it leaves the scene and is deleted before
    // the preset.
    map->Delete();
    preset->Delete();
}

TEST_F(PostProcessRecording, APresetsBloomValuesAndLayerRecordsAreCopiedWhole)
{
    BootPost();
    auto* prototype = Plugins::FindRegistered("ColorCorrection");
    ASSERT_NE(prototype, nullptr);
    auto* preset = static_cast<ColorCorrection*>(prototype->Create());
    // The suffix _1 is the layer's index, counted from 0. "BloomFullscreenFactor" is the attribute
    // that ends up in the plain factor field of the bloom record.
    const std::pair<const char*, float> values[] = {
        {"BloomFullscreenFactor", 0.5f}, {"BloomIntensity", 2.0f}, {"BloomSize", 3.0f}, {"BloomThreshold", 0.75f},
        {"Opacity_1", 0.5f}, {"Contrast_1", 1.5f}, {"Brightness_1", 0.1f}, {"Gamma_1", 0.8f}, {"Hue_1", 30.0f},
        {"Sat_1", -0.2f}, {"Lum_1", 0.05f}};
    for (const auto& [name, value] : values)
        Scriptable::SetAttributeValue(SValue(value), preset, name, 0);
    Scriptable::SetAttributeValue(SValue(true), preset, "Enabled_1", 0);
    ColorLayer layers[kColorLayers];
    // Every layer starts enabled, so the copy has to write the disabled state of the others too
    // and not just skip them.
    for (ColorLayer& layer : layers)
        layer.enabled = true;
    ColorCorrectionBloom bloom;
    ReadColorCorrection(*preset, layers, bloom);
    EXPECT_FLOAT_EQ(bloom.factor, 0.5f);
    EXPECT_FLOAT_EQ(bloom.intensity, 2.0f);
    EXPECT_FLOAT_EQ(bloom.size, 3.0f);
    EXPECT_FLOAT_EQ(bloom.threshold, 0.75f);
    for (int i : {0, 2, 3})
        EXPECT_FALSE(layers[i].enabled) << i;
    const ColorLayer& one = layers[1];
    EXPECT_TRUE(one.enabled);
    EXPECT_FALSE(one.colorize);
    // Listed in the same order as want, which the loop compares by index. The seven values differ
    // from one another, so a field copied into the wrong place shows up.
    const float got[] = {one.opacity, one.contrast, one.brightness, one.gamma, one.hue, one.saturation, one.luminance};
    const float want[] = {0.5f, 1.5f, 0.1f, 0.8f, 30.0f, -0.2f, 0.05f};
    for (std::size_t i = 0; i < std::size(want); ++i)
        EXPECT_FLOAT_EQ(got[i], want[i]) << i;
    preset->Delete();
}
