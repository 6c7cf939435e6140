// The game's renderer on the recording device: its key, layers, shadow cameras and colour
// textures from initialisation, the aspect table and a full-screen camera's aspect from it, the
// dynamic vertex ring, the billboard and world-GUI lists, the script members and "ComparisonCopy".
#include "TalvexFixture.h"

#include "engine/render/ColorTexture.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/TextureManager.h"
#include "engine/resource/Camera.h"
#include "engine/runtime/object/SValue.h"
#include "game/render/RendererTalvex.h"
#include "platform/gpu/DeviceStates.h"
#include "tests/support/LogCapture.h"

#include <cmath>
#include <string>
#include <vector>

using namespace Tessaly;

// Drives the game renderer through the TalvexRecording fixture, which boots it on a recording
// device, and compares what it reports with literal numbers. The aspect tests write the shared
// Config and, through SetDisplay, the renderer's own display fields, then call Update before they
// read a result. Table rows run in order on one renderer, so the state left by one row can decide
// the next, as it does in the vertex ring and the aspect table. ASSERT guards pointers and sizes
// that later lines use, while EXPECT lets the remaining checks run.
TEST_F(TalvexRecording, TheGameRendererHoldsTheRendererKeyWithTheNineLayersAndItsScript)
{
    EXPECT_EQ(RendererTalvex::Instance(), talvex);
    EXPECT_STREQ(talvex->GetTypeName(), "RendererTalvex");
    EXPECT_EQ(talvex->GetPriority(), -1);
    EXPECT_EQ(talvex->GetShaderCacheVersion(), 20);
    EXPECT_TRUE(talvex->IsRunning());
    EXPECT_EQ(Scriptable::GetAttributeValue(talvex, "RenderScript", 0).ToStdString(), "Render/Default");
    // The position of a row is its layer index, and its mask is the single bit at that index: row
    // 0 gives 0x1 and row 8 gives 1 << 8 = 0x100. A layer inserted in the middle would shift the
    // masks of those after it.
    const struct {
        const char* name;
        uint32_t mask;
    } layers[] = {{"Default", 0x1},   {"Transparent", 0x2},   {"Shadowmap", 0x4},
                  {"Additive", 0x8},  {"Occluded", 0x10},     {"Post-Additive", 0x20},
                  {"Minimap", 0x40},  {"Bloom", 0x80},        {"Depth", 0x100}};
    // Stops on any other count, because the loop below asks for nine names by index.
    ASSERT_EQ(Renderer::GetRenderLayerCount(), 9u);
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_STREQ(Renderer::GetRenderLayerName(i), layers[i].name);
        EXPECT_EQ(1u << i, layers[i].mask) << layers[i].name;
    }
    EXPECT_EQ(RendererTalvex::kMaskBloom, 0x80u);
    EXPECT_EQ(RendererTalvex::kMaskDepth, 0x100u);
    // Each vertex format must report the same elements as its mask constant, so a change to one
    // needs the same change to the other.
    EXPECT_EQ(VertexFormat::GetElements(RendererTalvex::DynamicVertexFormat()), RendererTalvex::kDynamicFormatMask);
    EXPECT_EQ(VertexFormat::GetElements(RendererTalvex::SecondVertexFormat()), RendererTalvex::kSecondFormatMask);
}

TEST_F(TalvexRecording, TheShadowCamerasAreOrthographicWithTheirExtents)
{
    // `far` is the argument to GetShadowCamera. One extent serves for both width and height, so
    // each camera covers a square: 64 units for the near one, 256 for the far one.
    const struct {
        bool far;
        float extent;
    } cases[] = {{false, 64.0f}, {true, 256.0f}};
    for (const auto& c : cases) {
        Camera* camera = talvex->GetShadowCamera(c.far);
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera->Fov, 0.0f);
        EXPECT_EQ(camera->zNear, 1.0f);
        EXPECT_EQ(camera->zFar, 500.0f);
        EXPECT_EQ(camera->OrthoWidth, c.extent);
        EXPECT_EQ(camera->OrthoHeight, c.extent);
        EXPECT_FALSE(camera->CenteredOrtho);
    }
    // There must be two camera objects rather than one that is resized: PassRecorder in the
    // fixture tells a near pass from a far one by comparing the active camera's address with these
    // two.
    EXPECT_NE(talvex->GetShadowCamera(false), talvex->GetShadowCamera(true));
}

TEST_F(TalvexRecording, TheColourTexturesArePinnedWithTheirColours)
{
    // The index is the argument to GetColorTexture. The named accessors at the end of the test
    // rely on the same numbering, so reordering the textures means changing both.
    const struct {
        uint32_t index;
        const char* name;
        Vector4 color;
    } cases[] = {{0, "_colorTex/black", {0, 0, 0, 1}},
                 {1, "_colorTex/white", {1, 1, 1, 1}},
                 {2, "_colorTex/normal", {0.5f, 0.5f, 1.0f, 0.0f}}};
    for (const auto& c : cases) {
        auto* texture = dynamic_cast<ColorTexture*>(talvex->GetColorTexture(c.index));
        ASSERT_NE(texture, nullptr) << c.name;
        EXPECT_STREQ(texture->GetName().c_str(), c.name);
        EXPECT_EQ(texture->Color.x, c.color.x) << c.name;
        EXPECT_EQ(texture->Color.z, c.color.z) << c.name;
        EXPECT_EQ(texture->Color.w, c.color.w) << c.name;
        EXPECT_TRUE(texture->IsKeepLoaded()) << c.name;
    }
    // Compares addresses, not colours: the static accessors must hand out the very objects that
    // the index gives.
    EXPECT_EQ(RendererTalvex::WhiteTexture(), talvex->GetColorTexture(1));
    EXPECT_EQ(RendererTalvex::NormalTexture(), talvex->GetColorTexture(2));
    EXPECT_EQ(RendererTalvex::BlackTexture(), talvex->GetColorTexture(0));
}

TEST_F(TalvexRecording, TheAspectRatioFollowsTheSettingAndTheFullScreenBackBuffer)
{
    // In full screen a non-zero setting yields the back buffer's aspect divided by the setting's
    // factor. For setting 2 at 800x600 that is 1.3333 / 1.7778 = 0.75, and for setting 3 at
    // 1280x800 it is 1.6 / 1.6 = 1. Setting 0 gives 1 at both sizes. The last row depends on the
    // one before it: it divides 1.7778 by the 1.6 left from setting 3, giving about 1.1111, so the
    // rows can't be reordered freely.
    const struct {
        int32_t setting;
        uint16_t width, height;
        float expected;
    } cases[] = {
        {0, 800, 600, 1.0f},
        {0, 1280, 720, 1.0f},
        {2, 800, 600, (800.0f / 600.0f) / 1.7777778f},
        {1, 1280, 720, (1280.0f / 720.0f) / 1.3333334f},
        {3, 1280, 800, 1.0f},
        // An unknown setting keeps the factor of the case before (16:10).
        {7, 1280, 720, (1280.0f / 720.0f) / 1.6f},
    };
    for (const auto& c : cases) {
        config->AspectRatio = c.setting;
        // SetDisplay writes the renderer's fields directly. It is called on both sides of Update
        // so that the update and the query after it both see this row's size and mode, whatever
        // Update leaves in those fields.
        talvex->SetDisplay(c.width, c.height, true);
        talvex->Update();
        talvex->SetDisplay(c.width, c.height, true);
        EXPECT_FLOAT_EQ(talvex->GetAspectRatio(), c.expected) << c.setting << " " << c.width << "x" << c.height;
    }
    // A known setting must replace the factor kept through the unknown one: 1.3333 / 1.7778 = 0.75
    // again.
    config->AspectRatio = 2;
    talvex->SetDisplay(800, 600, true);
    talvex->Update();
    talvex->SetDisplay(800, 600, true);
    EXPECT_FLOAT_EQ(talvex->GetAspectRatio(), 0.75f);
    // Windowed with the automatic setting the ratio is exactly 1, whatever the screen.
    config->AspectRatio = 0;
    talvex->SetDisplay(640, 480, false);
    talvex->Update();
    talvex->SetDisplay(640, 480, false);
    EXPECT_EQ(talvex->GetAspectRatio(), 1.0f);
}

TEST_F(TalvexRecording, ACameraOfAutomaticAspectTakesTheAspectSettingInFullScreenAndTheBackBuffersInAWindow)
{
    // This local camera hides the fixture's scene camera of the same name, so the scene's own
    // camera is left alone.
    Camera camera;
    camera.Start();
    // Unlike the renderer's ratio above, the expected value here is the aspect itself. Setting 0
    // takes it from the back buffer, 1280 / 1024 = 1.25, while setting 1 gives 1.3333 even though
    // 1920x1080 is 1.7778.
    const struct {
        int32_t setting;
        uint16_t width, height;
        bool fullScreen;
        float aspect;
    } cases[] = {
        {0, 1280, 1024, true, 1.25f},
        {1, 1920, 1080, true, 1.3333334f},
        {2, 1280, 1024, true, 1.7777778f},
        {3, 1920, 1080, true, 1.6f},
        // Windowed the camera keeps to the back buffer whatever the setting.
        {2, 800, 600, false, 800.0f / 600.0f},
    };
    for (const auto& c : cases) {
        config->AspectRatio = c.setting;
        talvex->SetDisplay(c.width, c.height, c.fullScreen);
        talvex->Update();
        talvex->SetDisplay(c.width, c.height, c.fullScreen);
        // The setting was written straight into the config, so the test itself tells the camera of
        // the change, and does so before the Update whose projection is checked.
        camera.OnSettingsChanged();
        camera.Update();
        EXPECT_FLOAT_EQ(camera.GetEffectiveAspect(), c.aspect) << c.setting << " " << c.width << "x" << c.height;
        // The projection must agree with the reported aspect: the horizontal scale is the vertical
        // one divided by it. At 1.25 the x scale is 0.8 of the y scale.
        EXPECT_NEAR(camera.Projection.m[0][0] * c.aspect, camera.Projection.m[1][1], 1e-4f) << c.setting;
    }
}

TEST_F(TalvexRecording, TheDynamicRingMapsWithDiscardAtItsStartAndNoOverwriteAfter)
{
    RenderBuffer* buffer = talvex->GetDynamicBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetCount(), 8192u);
    // The ring was made before the device: its device buffer comes with the queued device work.
    talvex->ProcessNotifications(true);
    ASSERT_NE(buffer->GetDeviceHandle(), 0u);
    // Requests and ring offsets count vertices, but the recorded locks count bytes, so the checks
    // below multiply by this stride.
    const uint32_t stride = VertexFormat::GetSize(RendererTalvex::DynamicVertexFormat());
    // Each row starts where the one before it ended: 100 vertices from 0, then 8000 from 100, then
    // 92 from 8100, which reaches 8192. A request that doesn't fit in the rest starts again at 0
    // and discards, as old vertices there may still be in use by the device; the others promise
    // not to overwrite.
    const struct {
        uint32_t count;
        uint32_t first;
        uint32_t lockFlags;
    } cases[] = {
        {100, 0, platform::gpu::LOCK_DISCARD},
        {8000, 100, platform::gpu::LOCK_NOOVERWRITE},
        {92, 8100, platform::gpu::LOCK_NOOVERWRITE},  // ends exactly at the buffer's end
        {1, 0, platform::gpu::LOCK_DISCARD},          // the buffer is full: back to 0
        {8192, 0, platform::gpu::LOCK_DISCARD},       // does not fit after 1
    };
    for (const auto& c : cases) {
        // Starts from a value that no row expects, so a call that failed to write the offset would
        // show.
        uint32_t first = 12345;
        void* mapped = talvex->AllocDynamicVertices(c.count, &first);
        ASSERT_NE(mapped, nullptr) << c.count;
        // Each mapping is closed before the next row maps the same buffer again.
        buffer->Unmap();
        EXPECT_EQ(first, c.first) << c.count;
        const auto& lock = TestSupport::g_recording->locks.back();
        EXPECT_EQ(lock.flags, c.lockFlags) << c.count;
        EXPECT_EQ(lock.offset, c.first * stride) << c.count;
        EXPECT_EQ(lock.bytes, c.count * stride) << c.count;
    }
    // The last row filled the whole buffer from 0, so the offset stands at the end and not back at
    // 0.
    EXPECT_EQ(talvex->GetRingOffset(), 8192u);
    // A frame puts the ring back to 0: the next request discards.
    talvex->Update();
    EXPECT_EQ(talvex->GetRingOffset(), 0u);

    // More than the buffer holds: null and one Warning, the ring untouched.
    TestSupport::LogCapture log;
    // The 7 must survive: a refused request leaves the caller's offset unwritten. 8193 is one more
    // than the ring's 8192, so not even an empty ring could serve it.
    uint32_t first = 7;
    EXPECT_EQ(talvex->AllocDynamicVertices(8193, &first), nullptr);
    EXPECT_EQ(first, 7u);
    EXPECT_EQ(log.CountContaining("Warning"), 1);
    EXPECT_EQ(talvex->GetRingOffset(), 0u);

    // The low-memory profile has no ring.
    app->LowMemoryProfile = true;
    EXPECT_EQ(talvex->AllocDynamicVertices(1, &first), nullptr);
}

TEST_F(TalvexRecording, WorldGUIMovesAndRemovalsTouchTheFirstRecordOfTheKey)
{
    TalvexTest::CountingWorldGUI a, b;
    // The same key may be added twice; each call appends its own record, which is what lets the
    // test tell the first record from a later one.
    talvex->AddWorldGUI({1, 2, 3}, &a);
    talvex->AddWorldGUI({4, 5, 6}, &b);
    talvex->AddWorldGUI({7, 8, 9}, &a);
    talvex->SetWorldGUIPosition(&a, {10, 11, 12});
    // A reference to the renderer's list, so the size checks after each removal see the live
    // contents.
    const auto& list = talvex->GetWorldGUIs();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].position.x, 10.0f);
    EXPECT_EQ(list[2].position.x, 7.0f);
    EXPECT_EQ(list[0].scale, 1.0f);
    // A key that was never added: removing or moving it must change nothing.
    TalvexTest::CountingWorldGUI stranger;
    talvex->RemoveWorldGUI(&stranger);
    talvex->SetWorldGUIPosition(&stranger, {0, 0, 0});
    ASSERT_EQ(list.size(), 3u);
    // Only the first record of `a` goes and the order of the rest holds, so `b` moves up to index
    // 0 and the second `a`, still at x = 7, to index 1.
    talvex->RemoveWorldGUI(&a);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].key, &b);
    EXPECT_EQ(list[1].key, &a);
    EXPECT_EQ(list[1].position.x, 7.0f);
}

TEST_F(TalvexRecording, TheScriptMembersFollowTheEngineRenderersInOrder)
{
    // The order matters here: a new script member has to be inserted at the place where the class
    // declares it.
    const char* members[] = {"Rendering",        "RenderGUI",         "RenderShadowmaps",
                             "SetShadowmapCamera", "SetSceneStencil", "SetOccludedStencil",
                             "RestoreStencil",   "RenderBillboards",  "Dev",
                             "ComparisonCopy",   "EnableComparison",  "CompShaderModel",
                             "CompShaderQuality", "CompEnableBloom",  "CompEnableColorCorrection",
                             "CompEnableOutlines", "CompEnableShadows", "CompEnableShadowSplits",
                             "CompEnableGrass"};
    // Attributes and methods share one id counter: declaration order is id order.
    const MethodDescriptor* last = Scriptable::FindMethod(talvex, "SetBlendMode");
    ASSERT_NE(last, nullptr);
    // The id of the engine renderer's "SetBlendMode" is the lower bound for the first game member.
    // After that each id must exceed the one before it; gaps are allowed.
    int32_t previous = last->id;
    for (const char* member : members) {
        const AttributeDescriptor* attribute = Scriptable::FindAttribute(talvex, member);
        const MethodDescriptor* method = Scriptable::FindMethod(talvex, member);
        ASSERT_TRUE(attribute || method) << member;
        // A name may be an attribute or a method. Either id will do, because both kinds draw from
        // the same counter.
        const int32_t id = attribute ? attribute->id : method->id;
        EXPECT_GT(id, previous) << member;
        previous = id;
    }
    EXPECT_EQ(Scriptable::FindAttribute(talvex, "Dev")->type, TYPE_GROUP);
    EXPECT_EQ(Scriptable::FindMethod(talvex, "SetShadowmapCamera")->argumentCount, 1u);
    EXPECT_EQ(Scriptable::GetAttributeValue(talvex, "CompShaderModel", 0).ToInt(), 3);
    EXPECT_EQ(Scriptable::GetAttributeValue(talvex, "CompShaderQuality", 0).ToInt(), 2);
}

TEST_F(TalvexRecording, ComparisonCopyTakesTheCurrentConfigurationButNotTheOutlines)
{
    // Model 2 and quality 1 differ from the initial 3 and 2 checked in the test above, so the
    // comparison fields can only match if the copy really wrote them.
    Scriptable::SetAttributeValue(SValue(2), talvex, "MaxShaderModel", 0);
    ShaderManager::Instance()->Quality = 1;
    config->EnableShadowmaps = true;
    config->EnableShadowSplits = false;
    config->EnableGrass = true;
    // Set before the copy so that a copy which cleared the outlines flag would be caught by the
    // last check.
    talvex->CompEnableOutlines = true;
    Scriptable::CallMethod(talvex, "ComparisonCopy", 0, nullptr);
    EXPECT_EQ(talvex->CompShaderModel, int32_t(talvex->GetCaps()->ShaderModelLimit));
    EXPECT_EQ(talvex->CompShaderModel, 2);
    EXPECT_EQ(talvex->CompShaderQuality, 1);
    EXPECT_TRUE(talvex->CompEnableShadows);
    EXPECT_FALSE(talvex->CompEnableShadowSplits);
    EXPECT_TRUE(talvex->CompEnableGrass);
    EXPECT_TRUE(talvex->CompEnableOutlines);
}
