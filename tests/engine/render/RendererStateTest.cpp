// The renderer's state cache, overrides, bindings, colours and layers, on a renderer with a
// device marked ready and no device behind it.
#include "engine/render/Renderer.h"
#include "engine/render/RenderTexture.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

using namespace Tessaly;

namespace {

// A render texture that counts the loads asked for and is ready when the test says.
class TestTarget : public RenderTexture {
public:
    // Ready from construction, so a test that only needs something bindable can pass the target
    // straight to a setter.
    TestTarget() { SetReady(true); }
    // Only counts the call. Asking for a load never makes the target ready by itself, so a test
    // can watch the state between the request and readiness.
    void Load() override { ++uses; }
    void SetReady(bool ready) { m_deviceReady.store(ready ? 1 : 0); }
    int uses = 0;
};

class TestRenderer : public Renderer {
    TESSALY_CLASS_AS(TestRenderer, "Renderer")

public:
    // Started, with a device marked ready and a shader model 3 adapter.
    void Ready()
    {
        // The order matters. The device must be marked ready before the full reset, because the
        // reset then applies the frame defaults instead of leaving the int states at -1. Clearing
        // `Changed` comes last and drops the marks made on the way, so a test sees only those its
        // own calls cause.
        Start();
        Caps->ShaderModel = 3;
        DeviceReady = true;
        ResetStateCache(true);
        Changed = 0;
    }
    // Takes the bit position of each channel in a packed colour, as `PackColor` uses it.
    void SetShifts(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
    {
        ChannelShift[0] = r;
        ChannelShift[1] = g;
        ChannelShift[2] = b;
        ChannelShift[3] = a;
    }
    // Undoes only the ready mark. The cached states keep their values until the next
    // `ResetStateCache`.
    void MakeNotReady() { DeviceReady = false; }
};

// A renderer registered under a plug-in root and made ready.
class RendererState : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = new Plugins();
        renderer = RegisterPlugin<TestRenderer>(root);
        BuildTypeCompatibilityTable();
        renderer->Ready();
    }
    void TearDown() override
    {
        // The renderer was started on its own through `Ready`, not through the root, so it is also
        // uninitialised directly, and before the root is deleted.
        renderer->Uninit();
        root->Delete();
    }
    Plugins* root = nullptr;
    TestRenderer* renderer = nullptr;
};

} // namespace

// Each case starts from a full reset with all marks cleared, so the first set must mark its own
// group and no other. The second set passes the same values and must mark nothing. A new case
// therefore needs a value that differs from the frame default: depth func 2 works because the
// reset leaves 4, while 4 itself would mark nothing.
TEST_F(RendererState, ASetterMarksItsGroupOnlyWhenTheValueChanges)
{
    struct Case {
        const char* name;
        void (*set)(Renderer&);
        uint32_t group;
    };
    const Case cases[] = {
        {"depth func", [](Renderer& r) { r.SetDepthFunc(2); }, GROUP_DEPTH_STENCIL},
        {"depth bias", [](Renderer& r) { r.SetDepthBias(1.0f, 2.0f); }, GROUP_RASTER},
        {"stencil enable", [](Renderer& r) { r.SetStencilEnable(true, false); }, GROUP_DEPTH_STENCIL},
        {"stencil ops", [](Renderer& r) { r.SetStencilOps(2, 3, 4, 1); }, GROUP_DEPTH_STENCIL},
        {"colour write", [](Renderer& r) { r.SetColorWrite(2); }, GROUP_BLEND},
        {"blend", [](Renderer& r) { r.SetBlendMode(2); }, GROUP_BLEND},
        {"alpha ref", [](Renderer& r) { r.SetAlphaRef(3); }, GROUP_BLEND},
        {"fill", [](Renderer& r) { r.SetFillMode(1); }, GROUP_RASTER},
        {"cull", [](Renderer& r) { r.SetCullMode(2); }, GROUP_RASTER},
        {"primitive", [](Renderer& r) { r.SetPrimitiveType(4); }, GROUP_RASTER},
        {"vertex format", [](Renderer& r) { r.SetVertexFormat(8, 2, 1); }, GROUP_VERTEX_FORMAT},
    };
    TestRenderer& renderer = *this->renderer;
    for (const Case& c : cases) {
        renderer.ResetStateCache(true);
        renderer.ClearChanged(~0u);
        c.set(renderer);
        EXPECT_TRUE(renderer.IsChanged(c.group)) << c.name;
        EXPECT_EQ(renderer.IsChanged(~c.group), false) << c.name;
        renderer.ClearChanged(c.group);
        c.set(renderer);
        EXPECT_FALSE(renderer.IsChanged(c.group)) << c.name << ": set twice";
    }
}

// Without a device the int states go to -1, which matches no real mode, so the first set
// afterwards counts as a change. Depth func 4 shows it: that is the default a reset with a device
// would already hold, yet here it still marks the group.
TEST_F(RendererState, AFullResetWithoutADeviceLeavesEveryIntStateUnset)
{
    TestRenderer& renderer = *this->renderer;
    renderer.MakeNotReady();
    renderer.ResetStateCache(true);
    EXPECT_EQ(renderer.DepthFunc, -1);
    EXPECT_EQ(renderer.BlendMode, -1);
    EXPECT_EQ(renderer.CullMode, -1);
    EXPECT_EQ(renderer.StencilPass[1], -1);
    EXPECT_EQ(renderer.AlphaRef, 255);
    renderer.SetDepthFunc(4);
    EXPECT_TRUE(renderer.IsChanged(GROUP_DEPTH_STENCIL));
}

// Makes no call of its own: the values checked are those the reset in `Ready` left during `SetUp`.
TEST_F(RendererState, AResetWithADeviceAppliesTheFrameDefaults)
{
    TestRenderer& renderer = *this->renderer;
    EXPECT_EQ(renderer.DepthFunc, 4);
    EXPECT_TRUE(renderer.DepthWrite);
    EXPECT_EQ(renderer.BlendMode, 1);
    EXPECT_EQ(renderer.AlphaFunc, 8);
    EXPECT_EQ(renderer.AlphaRef, 128);
    EXPECT_EQ(renderer.CullMode, 0);
    EXPECT_EQ(renderer.PrimitiveType, 3);
    EXPECT_EQ(renderer.VertexFormat, 5);
}

TEST_F(RendererState, CullModeFollowsTheInversionAndTheOverride)
{
    TestRenderer& renderer = *this->renderer;
    // With the inversion on, mode 1 is stored as 2, while mode 0 has no opposite and stays 0.
    Scriptable::SetAttributeValue(SValue(true), &renderer, "InvertFrontFace", 0);
    renderer.SetCullMode(1);
    EXPECT_EQ(renderer.CullMode, 2);
    renderer.SetCullMode(0);
    EXPECT_EQ(renderer.CullMode, 0);
    renderer.SetForceCullMode(SValue(int32_t(1)));
    renderer.SetCullMode(2);
    EXPECT_EQ(renderer.CullMode, 1);
    // Passing -1 takes effect at once: the mode reads 0 without another `SetCullMode`.
    renderer.SetForceCullMode(SValue(int32_t(-1)));
    EXPECT_EQ(renderer.CullMode, 0);
    renderer.SetForceDepthWrite(SValue(int32_t(0)));
    renderer.SetDepthWrite(true);
    EXPECT_FALSE(renderer.DepthWrite);
}

// Units run from 0 to 31 and targets from 0 to 7, so 32 and 8 are the first values refused. The
// log lines are compared as exact text, including the number in brackets.
TEST_F(RendererState, OutOfRangeUnitsTargetsAndFacesChangeNothing)
{
    TestSupport::LogCapture log;
    TestRenderer& renderer = *this->renderer;
    TestTarget target;
    BaseTexture* texture = &target;
    renderer.SetTexture(32, texture);
    EXPECT_TRUE(log.Has("Tessaly::Renderer::SetTexture(599)->ERROR: Unit >= 32"));
    renderer.SetRenderTarget(nullptr, 8, 0);
    EXPECT_TRUE(log.Has("Tessaly::Renderer::SetRenderTarget(637)->ERROR: Target >= 8"));
    // The low byte of 0x101 is 1, a valid face, so the call would change face 1 if the argument
    // were cut to a byte. Its fail operation must still be -1.
    renderer.SetStencilOps(2, 2, 2, 0x101);
    renderer.ClearTextures(40, 2);
    EXPECT_EQ(renderer.StencilFail[1], -1);
    EXPECT_FALSE(renderer.IsChanged(GROUP_TEXTURES | GROUP_TARGETS | GROUP_DEPTH_STENCIL));
}

TEST_F(RendererState, TextureBindingsKeepTheirCount)
{
    TestRenderer& renderer = *this->renderer;
    TestTarget target;
    BaseTexture* texture = &target;
    renderer.SetTexture(5, texture);
    renderer.SetTexture(5, nullptr);
    // The count is the highest unit bound plus one, 5 + 1 here, and unbinding that unit does not
    // lower it.
    EXPECT_EQ(renderer.TextureCount, 6u);
    renderer.SetTexture(0, texture);
    renderer.SetTexture(14, texture);
    renderer.SetTexture(20, texture);
    // A count of 0 does not mean no units: from unit 1 the clearing reaches 14 but stops short of
    // 20. Unit 0 lies before the start and keeps its texture.
    renderer.ClearTextures(1, 0);
    EXPECT_EQ(renderer.GetTexture(0), texture);
    EXPECT_EQ(renderer.GetTexture(14), nullptr);
    EXPECT_EQ(renderer.GetTexture(20), texture);
    // Units 29-31 only, not past the last one.
    renderer.ClearTextures(29, 10);
    EXPECT_EQ(renderer.GetTexture(20), texture);
}

TEST_F(RendererState, ATargetThatIsNotReadyIsNotBoundButAskedFor)
{
    TestRenderer& renderer = *this->renderer;
    TestTarget target;
    target.SetReady(false);
    renderer.SetRenderTarget(&target, 0, 0);
    EXPECT_EQ(renderer.Targets[0], nullptr);
    // The refused bind still asks for the load, once, and leaves both the slot and the change mark
    // alone. The caller has to bind again once the target is ready.
    EXPECT_EQ(target.uses, 1);
    EXPECT_FALSE(renderer.IsChanged(GROUP_TARGETS));
    target.SetReady(true);
    renderer.SetRenderTarget(&target, 2, 3);
    EXPECT_EQ(renderer.Targets[2], &target);
    // Binding index 2 gives a count of 3, although slots 0 and 1 are empty.
    EXPECT_EQ(renderer.TargetCount, 3u);
    EXPECT_TRUE(renderer.IsChanged(GROUP_TARGETS));
}

TEST_F(RendererState, TheSetTextureScriptMethodAsksForTheTexturesLoadAndBindsIt)
{
    TestRenderer& renderer = *this->renderer;
    TestTarget texture;
    // Starts away from zero so that the reset of the idle time by the script call can be seen.
    texture.SetIdleTime(30.0f);
    SValue args[2] = {SValue(int32_t(3)), SValue(static_cast<Scriptable*>(&texture))};
    Scriptable::CallMethod(&renderer, "SetTexture", 2, args);
    EXPECT_EQ(renderer.GetTexture(3), &texture);
    EXPECT_EQ(texture.uses, 1);
    EXPECT_EQ(texture.GetIdleTime(), 0.0f);
    EXPECT_TRUE(renderer.IsChanged(GROUP_TEXTURES));
    // Anything but an object unbinds; fewer than two arguments change nothing.
    Scriptable::CallMethod(&renderer, "SetTexture", 1, args);
    EXPECT_EQ(renderer.GetTexture(3), &texture);
    args[1] = SValue(int32_t(7));
    Scriptable::CallMethod(&renderer, "SetTexture", 2, args);
    EXPECT_EQ(renderer.GetTexture(3), nullptr);
}

TEST_F(RendererState, ColoursPackByTheirShiftsAndClampTheirChannels)
{
    TestRenderer& renderer = *this->renderer;
    renderer.SetShifts(16, 8, 0, 24);
    EXPECT_EQ(renderer.PackColor(0x11, 0x22, 0x33, 0x44), 0x44112233u);
    // A shift of 48 acts as 48 - 32 = 16, so red lands in the same place as before.
    renderer.SetShifts(48, 8, 0, 24);
    EXPECT_EQ(renderer.PackColor(0x11, 0, 0, 0), 0x00110000u);
    struct Case {
        float r, g, b, a;
        uint32_t packed;
    };
    // Channels are clamped to 0..1, scaled by 255 and truncated: 0.5 gives 127.5, kept as 0x7F,
    // and 0.25 gives 63.75, kept as 0x3F. The shifts set above still apply, which puts alpha in
    // the top byte.
    const Case cases[] = {{1.0f, 0.5f, 0.25f, 1.0f, 0xFFFF7F3F},
                          {2.0f, 0.0f, 0.0f, 0.0f, 0x00FF0000},
                          {-1.0f, -0.5f, 0.0f, 1.0f, 0xFF000000}};
    for (const Case& c : cases) {
        renderer.SetClearColorRGBA(c.r, c.g, c.b, c.a);
        EXPECT_EQ(renderer.GetClearColor(), c.packed) << std::hex << c.packed;
    }
    // The attribute takes two forms: a vector is packed like the float channels, while an integer
    // is stored as the packed colour unchanged.
    Scriptable::SetAttributeValue(SValue(Vector4{0.0f, 0.0f, 1.0f, 1.0f}), &renderer, "ClearColor", 0);
    EXPECT_EQ(renderer.GetClearColor(), 0xFF0000FFu);
    Scriptable::SetAttributeValue(SValue(int32_t(0x123)), &renderer, "ClearColor", 0);
    EXPECT_EQ(renderer.GetClearColor(), 0x123u);
}

TEST_F(RendererState, MaxShaderModelIsKeptWithinTheAdapters)
{
    TestRenderer& renderer = *this->renderer;
    // The adapter's model is 3, set in `Ready`. 255 is lowered to 3, 1 selects 0, and 0x102 counts
    // by its low byte, giving 2 and not the 3 that clamping 258 would give.
    const std::pair<int32_t, uint8_t> cases[] = {{255, 3}, {1, 0}, {2, 2}, {0x102, 2}};
    for (const auto& [written, selected] : cases) {
        Scriptable::SetAttributeValue(SValue(written), &renderer, "MaxShaderModel", 0);
        EXPECT_EQ(renderer.GetCaps()->ShaderModelLimit, selected) << written;
        EXPECT_EQ(Scriptable::GetAttributeValue(&renderer, "MaxShaderModel", 0).ToInt(), selected);
    }
}

TEST_F(RendererState, BlendModeNamesAreExact)
{
    TestRenderer& renderer = *this->renderer;
    // The cases share one renderer, so each starts from the mode the previous one left. Lower-case
    // "add" does not match "Add": the mode reads 0, not 2.
    const std::pair<const char*, int32_t> cases[] = {{"Replace", 0}, {"add", 0}, {"Add", 2}, {"Subtract", 2}, {"Blend", 1}};
    for (const auto& [name, mode] : cases) {
        SValue argument(name);
        Scriptable::CallMethod(&renderer, "SetBlendMode", 1, &argument);
        EXPECT_EQ(renderer.BlendMode, mode) << name;
    }
}

TEST_F(RendererState, RenderLayersOwnOneMaskBitEachUpToThirtyTwo)
{
    TestSupport::LogCapture log;
    // Layers are reached through static functions and are not tied to this test's renderer, so
    // some may exist already. The loop fills only the remaining places, and the layer at index i
    // gets bit i, up to 1u << 31. Nothing here removes them again.
    uint32_t first = Renderer::GetRenderLayerCount();
    for (uint32_t i = first; i < Renderer::kMaxRenderLayers; ++i)
        EXPECT_EQ(Renderer::AddRenderLayer("Layer"), 1u << i);
    // With all 32 bits taken the result is 0, a mask that selects no layer, and the count stays at
    // 32.
    EXPECT_EQ(Renderer::AddRenderLayer("Thirty-third"), 0u);
    EXPECT_TRUE(log.Has("ERROR: No room for render layer \"Thirty-third\""));
    EXPECT_EQ(Renderer::GetRenderLayerCount(), 32u);
    EXPECT_EQ(Renderer::GetRenderLayerName(32), nullptr);
}
