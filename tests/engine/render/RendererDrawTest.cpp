// The back end's state send, draws, constant registers, immediate renderer and post-process quad on
// the recording device.
#include "tests/support/LogCapture.h"
#include "RendererFixture.h"
#include "engine/render/BaseTexture.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/LightManager.h"
#include "engine/render/PostProcess.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/RendererFixedFunction.h"
#include "engine/render/dx9/IDeviceShader.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>
#include <thread>

using namespace Tessaly;
using namespace platform::gpu;

namespace {

// A texture whose device objects the test sets; it counts as holding them from the start.
class BoundTexture : public BaseTexture {
public:
    BoundTexture() { m_deviceReady.store(1); }
    // Hands out the member itself, so a test chooses the device handle the draw will bind by
    // writing surfaces.texture.
    RenderSurfaces* GetDeviceSurfaces() override { return &surfaces; }
    RenderSurfaces surfaces;
};

class RendererDraw : public TestSupport::RendererFixture {
protected:
    void SetUp() override
    {
        BootRecordingWithPostProcess();
        device = TestSupport::g_recording;
        immediate = ImmediateRenderer::Instance();
        // A fatal failure in SetUp keeps the test body from running, so the tests may use the
        // immediate renderer unchecked. Its vertex buffer must be ready because most of them draw
        // from it as ready-made geometry.
        ASSERT_NE(immediate, nullptr);
        ASSERT_TRUE(immediate->GetVertexBuffer()->IsReady());
    }

    // A frame's state reset, as the frame cycle does it, then a clean call log.
    void NewFrame()
    {
        // The reset comes before the clearing, so whatever calls it makes are not counted against
        // the test.
        renderer->ResetStateCache(false);
        device->ClearLog();
        device->draws.clear();
        device->locks.clear();
    }

    // The positions hardly matter, since the tests look at counts, offsets and flags. The colour
    // is set once and holds for all the vertices of the batch.
    void Batch(int32_t type, uint32_t vertices)
    {
        immediate->Begin(type);
        immediate->Color(1, 0, 0, 1);
        for (uint32_t i = 0; i < vertices; ++i)
            immediate->Vertex(float(i), 0, 0);
        immediate->End();
    }

    RecordingDevice* device = nullptr;
    ImmediateRenderer* immediate = nullptr;
};

// Sets a vector attribute of the renderer as a script does.
void SetVector(DX9::RendererDX& renderer, const char* name, const Vector4& value)
{
    Scriptable::SetAttributeValue(SValue(value), &renderer, name, 0);
}

// Answers every key with one device shader, or none.
class ShaderDouble : public DX9::IDeviceShader {
public:
    uint32_t FindVariant(const uint32_t key[4], const char* const*) override
    {
        // The size is taken from lastKey because the array parameter is really a pointer, whose
        // size would copy too little. Each lookup overwrites the last, so a test sees the key of
        // the latest one.
        std::memcpy(lastKey, key, sizeof(lastKey));
        return variant;
    }
    // Any number but 0 stands for a built variant; a test sets 0 to act out one that could not be
    // built.
    uint32_t variant = 7;
    uint32_t lastKey[4] = {};
};

} // namespace

TEST_F(RendererDraw, TwoIdenticalDrawsSendEachStateOnceAndTheSecondCostsOneCall)
{
    RenderBuffer* buffer = immediate->GetVertexBuffer();
    NewFrame();
    renderer->SetVertexFormat(4, 0, 0);
    renderer->SetVertexBuffer(buffer, 0);
    renderer->Draw(3, 0);
    const std::size_t first = device->Calls().size();
    // The first draw has to send a good number of states, or the single call of the second would
    // show no saving.
    EXPECT_GT(first, 10u);
    EXPECT_EQ(device->Count("DrawPrimitive"), 1);
    // Binding the same buffer again must not count as a change, or the second draw would send its
    // stream once more.
    renderer->SetVertexBuffer(buffer, 0);
    renderer->Draw(3, 0);
    ASSERT_EQ(device->Calls().size(), first + 1);
    EXPECT_EQ(device->Calls().back(), "DrawPrimitive");
    EXPECT_EQ(device->CallsOffThread(std::this_thread::get_id()), 0);
}

TEST_F(RendererDraw, EachValueTheFixedFunctionSendReadsIsSentAgainWhenItChangesBetweenTwoDraws)
{
    using FF = RendererFixedFunction;
    // The ambient case writes through LightManager::Instance() while the loop restores through
    // this object, so the test relies on both being the same light manager.
    LightManager lights;  // the fixed-function ambient is the light manager's
    lights.Ambient = {0.0f, 0.0f, 0.0f};
    struct Case {
        const char* name;
        void (*change)(DX9::RendererDX&, FF&);
        uint32_t state;  // a render state, or a stage-0 state when `stage`
        bool stage;
        uint32_t value;
    };
    // Each value is what the device must hold after the change. Colours are packed as ARGB with
    // full alpha whatever the fourth component: {1, 0, 0, 0} becomes 0xFFFF0000. Floats are sent
    // as their bit pattern, so a fog start of 2.0 is 0x40000000. A power of 4 shows up as specular
    // being switched on, and the stage operation 2 becomes the device's 4.
    const Case cases[] = {
        {"fog colour", [](DX9::RendererDX& r, FF&) { SetVector(r, "FogColor", {1.0f, 0.0f, 0.0f, 0.0f}); },
         RenderState::FogColor,
         false, 0xFFFF0000u},
        {"fog start", [](DX9::RendererDX& r, FF&) { SetVector(r, "FogOptions", {2.0f, 200.0f, -20.0f, 0.0f}); },
         RenderState::FogStart, false, 0x40000000u},
        {"fog on", [](DX9::RendererDX&, FF& f) { f.FogEnabled = true; }, RenderState::FogEnable, false, 1u},
        {"lighting", [](DX9::RendererDX&, FF& f) { f.Lighting = true; }, RenderState::Lighting, false, 1u},
        {"ambient", [](DX9::RendererDX&, FF&) { LightManager::Instance()->Ambient = {0.0f, 0.0f, 1.0f}; }, RenderState::Ambient,
         false, 0xFF0000FFu},
        {"specular", [](DX9::RendererDX&, FF& f) { f.Power = 4.0f; }, RenderState::SpecularEnable, false, 1u},
        {"alpha test", [](DX9::RendererDX& r, FF&) { r.SetAlphaFunc(5); }, RenderState::AlphaFunc, false, 5u},
        {"stage", [](DX9::RendererDX&, FF& f) { f.SetStageState(0, FF::COLOR_OP, 2); }, StageState::ColorOp, true,
         4u},
    };
    for (const Case& c : cases) {
        NewFrame();
        renderer->SetAlphaFunc(1);
        renderer->SetVertexBuffer(immediate->GetVertexBuffer(), 0);
        // This draw sends the starting values and leaves the cache settled, so the second draw
        // sends the new value only if the change itself is noticed.
        renderer->Draw(3, 0);
        c.change(*renderer, *renderer->GetFixedFunction());
        renderer->Draw(3, 0);
        // Reads what the device holds instead of counting calls, because other states may go out
        // along with the changed one.
        const uint32_t sent = c.stage ? device->stageStates[0][c.state] : device->renderStates[c.state];
        EXPECT_EQ(sent, c.value) << c.name;
        renderer->ResetStateCache(true);  // the next case starts from the defaults
        *renderer->GetFixedFunction() = FF();
        lights.Ambient = {0.0f, 0.0f, 0.0f};
        // The fog attributes and the ambient are not part of the state cache, so they are put back
        // by hand; otherwise one case's colour would still be there in the next.
        SetVector(*renderer, "FogColor", {0.0f, 0.0f, 0.0f, 0.0f});
        SetVector(*renderer, "FogOptions", {100.0f, 200.0f, -20.0f, 0.0f});
    }
}

// The fog attributes have no setter: writing one, as a script or an object file does, marks the
// fixed-function send, so the next draw without shaders sends the value although nothing else
// changed; an unchanged draw sends nothing but itself. With a shader bound in between, the draw
// that follows the unbinding sends it.
TEST_F(RendererDraw, AFogAttributeWrittenBetweenUnchangedDrawsStillReachesTheDevice)
{
    // The values are packed as above: green with full alpha is 0xFF00FF00, and the second fog
    // option, 300.0, has the bit pattern 0x43960000. The first option is the fog start, the second
    // the fog end.
    const struct {
        const char* attribute;
        Vector4 value;
        bool asObjectFile;  // StoreAttributeValue, as an object file's value; else as a script
        bool shaderBetween;
        uint32_t state;
        uint32_t sent;
    } cases[] = {
        {"FogColor", {0.0f, 1.0f, 0.0f, 0.0f}, false, false, RenderState::FogColor, 0xFF00FF00u},
        {"FogOptions", {100.0f, 300.0f, -20.0f, 0.0f}, true, false, RenderState::FogEnd, 0x43960000u},
        {"FogColor", {0.0f, 0.0f, 1.0f, 0.0f}, true, true, RenderState::FogColor, 0xFF0000FFu},
    };
    ShaderDouble shader;
    for (const auto& c : cases) {
        NewFrame();
        renderer->SetVertexBuffer(immediate->GetVertexBuffer(), 0);
        renderer->Draw(3, 0);
        device->ClearLog();
        renderer->Draw(3, 0);
        EXPECT_EQ(device->Calls(), std::vector<std::string>{"DrawPrimitive"}) << c.attribute;
        // The two ways of writing are tried separately, since both must mark the fixed-function
        // send.
        if (c.asObjectFile)
            Scriptable::StoreAttributeValue(SValue(c.value), *Scriptable::FindAttribute(renderer, c.attribute),
                                            renderer, 0);
        else
            SetVector(*renderer, c.attribute, c.value);
        if (c.shaderBetween) {
            renderer->SetShader(0, &shader, 1, 2, nullptr);
            renderer->SetShader(1, &shader, 3, 4, nullptr);
            // This draw goes through the shaders and must not use up the mark, or the value would
            // be lost for the draw after the unbinding.
            renderer->Draw(3, 0);
            renderer->SetShader(0, nullptr, 0, 0, nullptr);
            renderer->SetShader(1, nullptr, 0, 0, nullptr);
        }
        renderer->Draw(3, 0);
        EXPECT_EQ(device->renderStates[c.state], c.sent) << c.attribute;
        // Puts the fog values back so that the next case's write is again a real change.
        SetVector(*renderer, "FogColor", {0.0f, 0.0f, 0.0f, 0.0f});
        SetVector(*renderer, "FogOptions", {100.0f, 200.0f, -20.0f, 0.0f});
    }
}

TEST_F(RendererDraw, EngineValuesBecomeDeviceStates)
{
    NewFrame();
    // The arguments are the engine's own numbers, not the device's: colour write 2 is red alone,
    // blend mode 2 adds source to destination, and depth function 8 switches the depth test off.
    renderer->SetCullMode(2);
    renderer->SetColorWrite(2);
    renderer->SetBlendMode(2);
    renderer->SetDepthFunc(8);
    renderer->SetDepthBias(16.0f, 1.5f);
    renderer->SetVertexBuffer(immediate->GetVertexBuffer(), 0);
    renderer->Draw(3, 0);
    const auto& rs = device->renderStates;
    EXPECT_EQ(rs[RenderState::CullMode], CULL_CCW);
    EXPECT_EQ(rs[RenderState::ColorWriteEnable], COLORWRITE_RED);
    EXPECT_EQ(rs[RenderState::AlphaBlendEnable], 1u);
    EXPECT_EQ(rs[RenderState::SrcBlend], BLEND_ONE);
    EXPECT_EQ(rs[RenderState::DestBlend], BLEND_ONE);
    EXPECT_EQ(rs[RenderState::ZEnable], 0u);
    float bias = 0;
    // Render states are stored as 32-bit integers, so the float has to be copied out bit by bit
    // and not converted.
    std::memcpy(&bias, &rs[RenderState::DepthBias], 4);
    // One engine unit of depth bias is 6.25e-8 on the device, so 16 units become 0.000001.
    EXPECT_FLOAT_EQ(bias, float(16.0 * 6.25e-8));
    // Scissoring off sends an empty rectangle with the test off.
    EXPECT_EQ(rs[RenderState::ScissorTestEnable], 0u);
    EXPECT_EQ(device->scissor[2], 0);
    // Setting the same blend mode again sends nothing.
    device->ClearLog();
    renderer->SetBlendMode(2);
    renderer->Draw(3, 0);
    EXPECT_EQ(device->Count("SetRenderState"), 0);
}

TEST_F(RendererDraw, TheScissorRectangleIsClampedIntoAViewportAwayFromTheCorner)
{
    NewFrame();
    renderer->SetVertexBuffer(immediate->GetVertexBuffer(), 0);
    // This viewport covers x from 400 to 800 and y from 100 to 400. The rectangle's far corner of
    // 2000, 2000 is pulled in to 800, 400, while its near corner stays at 0, 0 and is not moved to
    // 400, 100.
    renderer->SetViewport(400, 100, 400, 300);
    const ScissorRect wide{0, 0, 2000, 2000};
    renderer->SetScissorRect(&wide);
    renderer->Draw(3, 0);
    // The viewport's right and bottom edges: x + width, y + height.
    EXPECT_EQ(device->scissor[0], 0);
    EXPECT_EQ(device->scissor[1], 0);
    EXPECT_EQ(device->scissor[2], 800);
    EXPECT_EQ(device->scissor[3], 400);
    renderer->SetScissorRect(nullptr);
    renderer->SetFullViewport();
}

TEST_F(RendererDraw, ViewProjectionAndWorldReachRegistersFiveToSixteenAsStored)
{
    ShaderDouble shader;
    NewFrame();
    DX9::RendererDX* dx = renderer;
    dx->SetShader(0, &shader, 11, 12, nullptr);
    dx->SetShader(1, &shader, 21, 22, nullptr);
    Matrix4 view = Matrix4::Identity, projection = Matrix4::Identity, world = Matrix4::Identity;
    // Each matrix gets one odd value off the diagonal, at a different place, so that a transposed
    // or swapped matrix fails the comparison below.
    view.m[3][0] = 5.0f;
    projection.m[0][1] = 9.0f;
    world.m[2][3] = 13.0f;
    // The first argument picks the matrix: 0 is the world, 1 the view, 2 the projection.
    dx->SetTransform(1, view);
    dx->SetTransform(2, projection);
    dx->SetTransform(0, world);
    dx->SetColorWrite(2);
    dx->SetVertexFormat(4, 0, 0);
    dx->SetVertexBuffer(immediate->GetVertexBuffer(), 0);
    dx->Draw(3, 0);
    ASSERT_EQ(device->Count("DrawPrimitive"), 1);
    // Index 0 is the vertex stage and 1 the pixel stage. A register holds four floats, so register
    // n starts at float n * 4, and a matrix of 64 bytes fills four registers: 5 to 8, 9 to 12 and
    // 13 to 16.
    const float* registers = reinterpret_cast<const float*>(device->constants[0].data());
    EXPECT_EQ(std::memcmp(&registers[5 * 4], &view.m[0][0], 64), 0);
    EXPECT_EQ(std::memcmp(&registers[9 * 4], &projection.m[0][0], 64), 0);
    EXPECT_EQ(std::memcmp(&registers[13 * 4], &world.m[0][0], 64), 0);
    // The camera position is the inverse view's translation, in both stages' register 4.
    EXPECT_FLOAT_EQ(registers[4 * 4], -5.0f);
    const float* pixel = reinterpret_cast<const float*>(device->constants[1].data());
    EXPECT_FLOAT_EQ(pixel[4 * 4], -5.0f);
    // The variant key: format 4's element mask, colour-write word 4 (red only), the key words.
    EXPECT_EQ(shader.lastKey[0], 0x69u);
    EXPECT_EQ(shader.lastKey[1], 4u);
    // 21 is the first key word given with the pixel shader, so the pixel stage's lookup came after
    // the vertex stage's and left its key here.
    EXPECT_EQ(shader.lastKey[2], 21u);
    EXPECT_EQ(device->shaders[0], 7u);
    // Without a built variant the draw is dropped.
    shader.variant = 0;
    // The shader object is the same as before; it is the new key words that set this binding apart
    // from the last.
    dx->SetShader(0, &shader, 1, 2, nullptr);
    device->ClearLog();
    dx->Draw(3, 0);
    EXPECT_EQ(device->Count("DrawPrimitive"), 0);
    // A dropped draw does not count as having sent its states, so they are still invalid
    // afterwards.
    EXPECT_FALSE(dx->StatesValid());
    dx->SetShader(0, nullptr, 0, 0, nullptr);
    dx->SetShader(1, nullptr, 0, 0, nullptr);
    // The draw that follows the unbinding needs no variant and goes through, so a missing one does
    // not block later draws.
    dx->Draw(3, 0);
    EXPECT_EQ(device->Count("DrawPrimitive"), 1);
}

TEST_F(RendererDraw, ScreenSpaceMatricesGoOncePerViewportSizeAndTheRealViewReturnsAfterThem)
{
    // With shaders the matrices are registers 5-12 of the vertex stage; without, device transforms.
    for (const bool shaders : {true, false}) {
        ShaderDouble shader;
        NewFrame();
        DX9::RendererDX* dx = renderer;
        if (shaders) {
            dx->SetShader(0, &shader, 1, 2, nullptr);
            dx->SetShader(1, &shader, 3, 4, nullptr);
        }
        Matrix4 view = Matrix4::Identity;
        view.m[3][0] = 5.0f;
        dx->SetTransform(1, view);
        dx->SetVertexFormat(4, 0, 0);
        dx->SetVertexBuffer(immediate->GetVertexBuffer(), 0);
        dx->Draw(3, 0);
        // Returns a copy, since later draws overwrite the device's values. A register is 16 bytes,
        // so register 5 starts at byte 80 and the 64 bytes from there are the whole matrix.
        const auto matrix = [&](uint32_t reg, uint32_t transform) {
            std::array<float, 16> m{};
            if (shaders)
                std::memcpy(m.data(), device->constants[0].data() + reg * 16, 64);
            else
                m = device->transforms[transform];
            return m;
        };
        // The fields are written directly, without SetViewport, so the draw itself has to notice
        // that the size has changed.
        dx->ViewportExplicit = true;
        dx->Viewport[0] = dx->Viewport[1] = 0;
        dx->Viewport[2] = 800;
        dx->Viewport[3] = 600;
        dx->SetScreenSpace(true);
        dx->Draw(3, 0);
        // Clip space is 2 wide, so 800 pixels need a scale of 2 / 800 = 0.0025 a pixel.
        EXPECT_FLOAT_EQ(matrix(9, TRANSFORM_PROJECTION)[0], 2.0f / 800.0f) << shaders;
        // Element 12 is row 3, column 0, where the real view holds its 5; screen space must
        // replace it with 0.
        EXPECT_FLOAT_EQ(matrix(5, TRANSFORM_VIEW)[12], 0.0f) << shaders;
        // A second screen-space draw, also after screen space is set again, sends only the draw.
        device->ClearLog();
        dx->SetScreenSpace(true);
        dx->Draw(3, 0);
        EXPECT_EQ(device->Calls(), std::vector<std::string>{"DrawPrimitive"}) << shaders;
        // A new viewport size brings a new projection.
        dx->Viewport[2] = 400;
        dx->Draw(3, 0);
        EXPECT_FLOAT_EQ(matrix(9, TRANSFORM_PROJECTION)[0], 2.0f / 400.0f) << shaders;
        // A viewport away from the corner (a split screen's right half) spans its own width and
        // height: the viewport is x, y, width, height.
        dx->Viewport[0] = 400;
        dx->Viewport[1] = 100;
        dx->Viewport[3] = 300;
        dx->Draw(3, 0);
        // The scale depends on the width of 400 alone. Had the right edge at x = 800 been taken
        // for the width, it would be 2 / 800.
        EXPECT_FLOAT_EQ(matrix(9, TRANSFORM_PROJECTION)[0], 2.0f / 400.0f) << shaders;
        // The sign is negative because screen y grows downwards while clip-space y grows upwards.
        EXPECT_FLOAT_EQ(matrix(9, TRANSFORM_PROJECTION)[5], -2.0f / 300.0f) << shaders;
        // Leaving screen space puts the real view back.
        dx->SetScreenSpace(false);
        dx->Draw(3, 0);
        EXPECT_FLOAT_EQ(matrix(5, TRANSFORM_VIEW)[12], 5.0f) << shaders;
        // A scale of 1 is that of the ordinary projection, back in place of the screen-space 2 /
        // 400.
        EXPECT_FLOAT_EQ(matrix(9, TRANSFORM_PROJECTION)[0], 1.0f) << shaders;
        // The shader double ends with this pass of the loop, so it must be unbound before the next
        // pass starts.
        dx->SetShader(0, nullptr, 0, 0, nullptr);
        dx->SetShader(1, nullptr, 0, 0, nullptr);
        dx->ViewportExplicit = false;
        dx->ResetStateCache(true);
    }
}

TEST_F(RendererDraw, ClearingEmptyUnitsSendsNothingAndATextureMatrixChangeReachesTheDevice)
{
    NewFrame();
    renderer->SetVertexFormat(4, 0, 0);
    renderer->SetVertexBuffer(immediate->GetVertexBuffer(), 0);
    renderer->Draw(3, 0);
    device->ClearLog();
    renderer->ClearTextures(1, 0);  // nothing bound there
    renderer->Draw(3, 0);
    EXPECT_EQ(device->Calls(), std::vector<std::string>{"DrawPrimitive"});
    // Without a vertex shader the matrix is a device transform, its translation row in the third.
    Matrix4 matrix = Matrix4::Identity;
    matrix.m[3][0] = 0.25f;
    renderer->SetTextureMatrix(0, &matrix);
    renderer->Draw(3, 0);
    // Element 8 is row 2, column 0. For two-dimensional coordinates the device takes the
    // translation from the third row, so the 0.25 stored in the fourth row has to move up.
    EXPECT_FLOAT_EQ(device->transforms[TRANSFORM_TEXTURE0][8], 0.25f);
    // Null means no matrix: the next draw must send a transform without the offset and not leave
    // the old one in place.
    renderer->SetTextureMatrix(0, nullptr);
    renderer->Draw(3, 0);
    EXPECT_FLOAT_EQ(device->transforms[TRANSFORM_TEXTURE0][8], 0.0f);
}

TEST_F(RendererDraw, AHundredBatchesCostAMapUnmapAndDrawEachGoingRoundTheRing)
{
    NewFrame();
    // A first small batch sends the states, so the hundred that follow cost just their three calls
    // each, 300 in all. It also moves the ring on by three vertices, which the first offset below
    // shows.
    Batch(3, 3);
    device->ClearLog();
    device->locks.clear();
    for (int i = 0; i < 100; ++i)
        Batch(3, 699);
    // The arithmetic of the loop: after 3 + 699 x 93 = 65,010 vertices the next batch would end at
    // 65,709, so the 94th starts at the front and six more follow it.
    EXPECT_EQ(device->Count("LockBuffer"), 100);
    EXPECT_EQ(device->Count("UnlockBuffer"), 100);
    EXPECT_EQ(device->Count("DrawPrimitive"), 100);
    EXPECT_EQ(device->Calls().size(), 300u);
    // 3 + 699 x 94 passes 65,534: the batch that would cross starts again at the front with
    // discard; the others write on without overwriting.
    int discards = 0;
    for (const auto& lock : device->locks) {
        if (lock.flags == LOCK_DISCARD) {
            ++discards;
            EXPECT_EQ(lock.offset, 0u);
        } else {
            EXPECT_EQ(lock.flags, LOCK_NOOVERWRITE);
        }
    }
    EXPECT_EQ(discards, 1);
    // A vertex of the ring is 32 bytes, so the first counted batch starts at byte 96, right behind
    // the three vertices.
    EXPECT_EQ(device->locks.front().offset, 3u * 32u);
    // The last batch starts at vertex 6 x 699 = 4,194 and draws 233 triangles, so it ends at
    // 4,893, where the next batch will begin.
    EXPECT_EQ(device->draws.back().start + device->draws.back().primitives * 3, immediate->GetRingOffset());
}

TEST_F(RendererDraw, ImmediateBatchesPackColoursRepeatVerticesAndDropWhatOverflows)
{
    immediate->Begin(4);
    // Components are clamped, then packed as ARGB with the fraction cut off: 2 becomes ff, -1
    // becomes 00, 0.5 gives 127.5 and so 7f, alpha 1 becomes ff, together 0xFFFF007F.
    immediate->Color(2, -1, 0.5f, 1);
    // The repeat is asked for before the vertex it applies to: the single Vertex call after it
    // fills three places, so index 2 has the same position.
    immediate->EmitVertexRepeat();
    immediate->Vertex(1, 2, 3);
    EXPECT_EQ(immediate->GetCount(), 3u);
    EXPECT_EQ(immediate->GetBatch()[0].color, 0xFFFF007Fu);
    EXPECT_EQ(immediate->GetBatch()[2].x, 1.0f);
    immediate->End();
    EXPECT_FALSE(immediate->IsInBatch());

    TestSupport::LogCapture log;
    NewFrame();
    immediate->Begin(0);
    // Ten vertices more than the ring can hold. The surplus is dropped and logged, and what fits
    // is still drawn in a single draw.
    for (uint32_t i = 0; i < ImmediateRenderer::kRingVertices + 10; ++i)
        immediate->Vertex(0, 0, 0);
    immediate->End();
    EXPECT_TRUE(log.Has("10 dropped"));
    ASSERT_EQ(device->draws.size(), 1u);
    // With type 0 each vertex is a primitive of its own, so the primitive count equals the ring's
    // capacity.
    EXPECT_EQ(device->draws[0].primitives, ImmediateRenderer::kRingVertices);
}

TEST_F(RendererDraw, TheQuadIsSixVerticesOfFormatThreeDrawnWithoutDepthTestAndGoesAtStop)
{
    PostProcess* post = PostProcess::Instance();
    ASSERT_NE(post, nullptr);
    RenderBuffer* quad = post->QuadBuffer;
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(quad->GetCount(), 6u);
    EXPECT_EQ(quad->GetVertexFormat(), 3u);
    EXPECT_EQ(quad->GetStride(), 28u);
    const auto& stored = device->buffers.at(quad->GetDeviceHandle()).bytes;
    float last[3];
    // The sixth vertex starts at byte 5 x 28 = 140, and its first three floats are the position.
    std::memcpy(last, stored.data() + 5 * 28, sizeof(last));
    EXPECT_EQ(last[0], 1.0f);
    EXPECT_EQ(last[1], 1.0f);
    EXPECT_EQ(last[2], 0.5f);
    NewFrame();
    // This call also draws: the six vertices go out as two triangles without a separate Draw.
    post->SetupFullscreenPass();
    EXPECT_EQ(renderer->DepthFunc, 8);
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_EQ(device->draws[0].primitives, 2u);
    EXPECT_EQ(device->draws[0].type, platform::gpu::PrimitiveType::TriangleList);
    post->Stop();
    EXPECT_EQ(post->QuadBuffer, nullptr);
}

TEST_F(RendererDraw, InstancedDrawsOfNoneOrOneInstanceStayInsideTheInstanceBuffer)
{
    const uint16_t indices[3] = {0, 1, 2};
    RenderBuffer* index = renderer->CreateIndexBuffer(3, 0, indices);
    // The frame gives the index buffer its device object; before that, an indexed draw would have
    // nothing to bind.
    Frames(1);
    NewFrame();
    renderer->SetVertexBuffer(immediate->GetVertexBuffer(), 0);
    renderer->SetVertexBuffer(immediate->GetInstanceBuffer(), 1);
    renderer->SetIndexBuffer(index);
    // The first argument is the instance count. With none, the draw must not reach the device at
    // all.
    renderer->DrawIndexedInstanced(0, 3, 0, 0);
    EXPECT_EQ(device->draws.size(), 0u);
    renderer->DrawIndexedInstanced(1, 3, 0, 0);
    ASSERT_EQ(device->draws.size(), 1u);
    // Stream 0 carries the geometry and its frequency holds the number of instances; stream 1
    // carries the instance data and moves on by one element for each instance.
    EXPECT_EQ(device->frequencies[0], STREAM_INDEXED_DATA | 1);
    EXPECT_EQ(device->frequencies[1], STREAM_INSTANCE_DATA | 1);
    renderer->DrawIndexed(3, 0, 10);
    // The frequency stays set on the device until it is changed, so an ordinary draw has to put it
    // back to 1 or it would still be treated as instanced.
    EXPECT_EQ(device->frequencies[0], 1u);
    // Starting at vertex 10 leaves ten fewer vertices in the buffer, and the range given to the
    // device shrinks by as many.
    EXPECT_EQ(device->draws.back().vertexCount, ImmediateRenderer::kRingVertices - 10);
    TestSupport::LogCapture log;
    renderer->DrawInstanced();
    EXPECT_TRUE(log.Has("Tessaly::DX9::RendererDX::DrawInstanced(2596)->ERROR: Non-Indexed Instanced isn't supported on DX9"));
    index->Destroy();
}

TEST_F(RendererDraw, TexturesSetTheirSamplersAndTheAlphaTestUsesReference128WithoutAPixelShader)
{
    auto* anisotropic = new BoundTexture;
    anisotropic->m_samplerFilter = 4;
    anisotropic->m_mipCount = 3;
    anisotropic->m_samplerAddressing = 2;
    // The two handles differ, so that a texture bound to the wrong unit shows up below.
    anisotropic->surfaces.texture = 41;
    auto* point = new BoundTexture;
    point->m_samplerFilter = 0;
    point->m_samplerAddressing = 3;
    point->surfaces.texture = 42;
    // Lowered before the draw so that the expected anisotropy of 2 comes from the device limit set
    // here.
    renderer->GetCaps()->MaxAnisotropy = 2;
    NewFrame();
    renderer->SetTexture(0, anisotropic);
    renderer->SetTexture(1, point);
    renderer->SetAlphaFunc(5);
    renderer->SetVertexBuffer(immediate->GetVertexBuffer(), 0);
    renderer->Draw(3, 0);
    using namespace platform::gpu;
    // Addressing 2 wraps U and clamps V, and 3 does the reverse. Filter 4 is anisotropic when
    // minifying but linear when magnifying; filter 0 is point sampling without mip levels.
    const struct {
        uint32_t unit, state, value;
    } expected[] = {
        {0, SamplerState::MipFilter, FILTER_LINEAR}, {0, SamplerState::MinFilter, FILTER_ANISOTROPIC},
        {0, SamplerState::MagFilter, FILTER_LINEAR}, {0, SamplerState::MaxAnisotropy, 2},
        {0, SamplerState::AddressU, ADDRESS_WRAP},   {0, SamplerState::AddressV, ADDRESS_CLAMP},
        {1, SamplerState::MipFilter, FILTER_NONE},   {1, SamplerState::MinFilter, FILTER_POINT},
        {1, SamplerState::AddressU, ADDRESS_CLAMP},  {1, SamplerState::AddressV, ADDRESS_WRAP},
        {1, SamplerState::AddressW, ADDRESS_CLAMP},
    };
    for (const auto& e : expected)
        EXPECT_EQ(device->samplerStates[e.unit][e.state], e.value) << "unit " << e.unit << " state " << e.state;
    EXPECT_EQ(device->textures[0], 41u);
    EXPECT_EQ(device->textures[1], 42u);
    EXPECT_EQ(device->renderStates[RenderState::AlphaTestEnable], 1u);
    EXPECT_EQ(device->renderStates[RenderState::AlphaFunc], 5u);
    EXPECT_EQ(device->renderStates[RenderState::AlphaRef], 128u);
    // The units are emptied before the textures are deleted, so the renderer keeps no pointer to
    // either.
    renderer->SetTexture(0, nullptr);
    renderer->SetTexture(1, nullptr);
    anisotropic->Delete();
    point->Delete();
}

// Until its device object is made, a texture's load may still write its size and levels on a
// loader thread: the draw binds no texture and reads none of its fields, and a later draw binds it
// once it is ready, though the renderer was not asked again.
TEST_F(RendererDraw, ATextureWithoutItsDeviceObjectBindsAsNoneUntilItIsReady)
{
    auto* loading = new BoundTexture;
    loading->m_deviceReady.store(0);
    // Point filtering serves as a marker: if the draw read the fields of the unready texture, the
    // sampler would show it.
    loading->m_samplerFilter = 0;
    loading->surfaces.texture = 43;
    NewFrame();
    renderer->SetTexture(0, loading);
    renderer->SetVertexBuffer(immediate->GetVertexBuffer(), 0);
    renderer->Draw(3, 0);
    EXPECT_EQ(device->textures[0], 0u);
    EXPECT_NE(device->samplerStates[0][SamplerState::MinFilter], uint32_t(FILTER_POINT));
    loading->m_deviceReady.store(1);
    renderer->Draw(3, 0);
    EXPECT_EQ(device->textures[0], 43u);
    EXPECT_EQ(device->samplerStates[0][SamplerState::MinFilter], uint32_t(FILTER_POINT));
    renderer->SetTexture(0, nullptr);
    loading->Delete();
}

TEST_F(RendererDraw, DrawBuffersBindsTheFormatAndBothBuffersOnlyWhenBothAreReady)
{
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    RenderBuffer* index = renderer->CreateIndexBuffer(6, 0, indices);
    // Four vertices of format 2 without initial data; the indices above make two triangles from
    // them that share the edge 1-2.
    RenderBuffer* vertices = renderer->CreateVertexBuffer(4, 2, 0, nullptr);
    NewFrame();
    // Neither is ready before the main thread made their device buffers.
    renderer->DrawBuffers(vertices, index, 6);
    EXPECT_EQ(device->draws.size(), 0u);
    // Mapping already works before the device buffer exists, so a caller can fill the vertices
    // early.
    void* fill = vertices->Map(0, 4, 0);
    ASSERT_NE(fill, nullptr);
    vertices->Unmap();
    // Makes the device buffers without running a frame, so the list of draws stays empty for the
    // checks below.
    renderer->ProcessNotifications(true);
    renderer->DrawBuffers(vertices, index, 6);
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_TRUE(device->draws[0].indexed);
    EXPECT_EQ(device->draws[0].primitives, 2u);
    // The vertex count comes from the buffer, not from the caller, who passes just the six
    // indices; these become the two triangles above.
    EXPECT_EQ(device->draws[0].vertexCount, 4u);
    // No vertex format was set by this test: DrawBuffers takes it from the vertex buffer.
    EXPECT_EQ(renderer->VertexFormat, 2);
    EXPECT_EQ(device->streams[0], vertices->GetDeviceHandle());
    EXPECT_EQ(device->indices, index->GetDeviceHandle());
    index->Destroy();
    vertices->Destroy();
}
