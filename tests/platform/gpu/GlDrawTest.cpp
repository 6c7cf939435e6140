// The GL device drawing through its fixed-function stand-in, headless: orientation of rows and
// rectangles, packed colours, cull winding, colour-write masks, scissor, constants and buffers.
#include "platform/gpu/GlDevice.h"

#include "tests/support/GlTestDevice.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace platform::gpu;

namespace {

// Draws small shapes in pixel coordinates and reads single pixels back to see what landed where.
// GoogleTest builds the fixture and its device afresh for each test, so a mask, scissor or cull
// mode set in one test does not reach the next. Within a test, state stays in force from draw to
// draw: a test sets it first, then draws, then reads the back buffer. No shader is set, so the
// projection and the vertex colours decide the result.
constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 120;

// Sixteen bytes with the colour at offset 12. The vertex declaration in SetUp and the stride given
// to SetStreamSource rely on this layout, so change them together.
struct ColoredVertex {
    float x, y, z;
    uint32_t argb;
};

// A device with a 160 x 120 back buffer, a position + colour declaration and a screen-space
// projection (pixels to clip space, y down), cleared to black.
class GlDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PresentParameters p;
        p.width = kWidth;
        p.height = kHeight;
        p.vsync = false;
        ASSERT_TRUE(device.CreateDevice(nullptr, p));
        const VertexElement elements[] = {{0, 0, ElementType::Float3, ElementUsage::Position, 0},
                                          {0, 12, ElementType::Color, ElementUsage::Color, 0}};
        device.SetVertexDeclaration(device.CreateVertexDeclaration(elements, 2));
        device.SetRenderTarget(0, device.GetBackBuffer());
        Viewport viewport;
        viewport.width = kWidth;
        viewport.height = kHeight;
        device.SetViewport(viewport);
        // Row vectors, with the translation in the last four values: x becomes 2x/160 - 1 and y
        // becomes 1 - 2y/120. Pixel corner (0, 0) lands at (-1, 1) and (160, 120) at (1, -1).
        const float projection[16] = {2.0f / kWidth, 0, 0, 0, 0, -2.0f / kHeight, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
        device.SetTransform(TRANSFORM_PROJECTION, projection);
        // The clears here name the colour target only, so with depth testing on a result could
        // depend on what the depth buffer holds.
        device.SetRenderState(RenderState::ZEnable, 0);
        device.Clear(CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    }

    void Draw(PrimitiveType type, const std::vector<ColoredVertex>& vertices, uint32_t primitives)
    {
        uint32_t bytes = uint32_t(vertices.size() * sizeof(ColoredVertex));
        BufferHandle buffer = device.CreateBuffer(BufferKind::Vertex, bytes, false, vertices.data());
        ASSERT_NE(buffer, 0u);
        device.SetStreamSource(0, buffer, 0, sizeof(ColoredVertex));
        device.DrawPrimitive(type, 0, primitives);
        // Stream 0 still names this buffer when it is released, so a later draw has to set its own
        // stream first.
        device.ReleaseBuffer(buffer);
    }

    // B, G, R, A of a pixel, row 0 at the top.
    std::array<int, 4> Pixel(uint32_t x, uint32_t y) { return TestSupport::BackBufferPixel(device, x, y); }

    GlDevice device;
};

using Bgra = std::array<int, 4>;
const Bgra kRed{0, 0, 255, 255};
const Bgra kBlack{0, 0, 0, 255};

TEST_F(GlDrawTest, ALineAtScreenRowTwentyLightsRowTwentyCountedFromTheTopInItsPackedColour)
{
    // The half pixels put the line through the pixel centres of row 20, away from the edge shared
    // with row 19 or 21.
    Draw(PrimitiveType::LineList, {{10.5f, 20.5f, 0, 0xFFFF0000}, {110.5f, 20.5f, 0, 0xFFFF0000}}, 1);
    EXPECT_EQ(Pixel(15, 20), kRed);
    EXPECT_EQ(Pixel(100, 20), kRed);
    EXPECT_EQ(Pixel(50, 19), kBlack);
    EXPECT_EQ(Pixel(50, 21), kBlack);
    // Row 99 is where row 20 would appear if the image were upside down (119 - 20).
    EXPECT_EQ(Pixel(50, kHeight - 21), kBlack);
}

TEST_F(GlDrawTest, ClockwiseTrianglesAreCulledByClockwiseCullingOnly)
{
    // Clockwise on screen.
    const std::vector<ColoredVertex> triangle = {
        {10, 10, 0, 0xFF0000FF}, {100, 10, 0, 0xFF0000FF}, {10, 100, 0, 0xFF0000FF}};
    const struct {
        uint32_t cull;
        Bgra expected;
    } cases[] = {{CULL_CCW, {255, 0, 0, 255}}, {CULL_CW, kBlack}, {CULL_NONE, {255, 0, 0, 255}}};
    for (const auto& c : cases) {
        // Without a clear per case, the blue left by the CULL_CCW draw would still be there when
        // CULL_CW is expected to show black.
        device.Clear(CLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device.SetRenderState(RenderState::CullMode, c.cull);
        Draw(PrimitiveType::TriangleList, triangle, 1);
        EXPECT_EQ(Pixel(30, 30), c.expected) << "cull " << c.cull;
    }
}

TEST_F(GlDrawTest, ColourWriteMaskAndScissorRectangleFromTheTopLeftLimitADraw)
{
    device.Clear(CLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    device.SetRenderState(RenderState::ColorWriteEnable, COLORWRITE_RED);
    device.SetRenderState(RenderState::ScissorTestEnable, 1);
    device.SetScissorRect(0, 0, 100, 50);
    const float w = kWidth, h = kHeight;
    Draw(PrimitiveType::TriangleStrip,
         {{0, 0, 0, 0xFFFF0000}, {w, 0, 0, 0xFFFF0000}, {0, h, 0, 0xFFFF0000}, {w, h, 0, 0xFFFF0000}}, 2);
    // Only red is written, so the red quad adds 255 to the red channel and leaves the cleared
    // green at 255: yellow inside the scissor, plain green outside.
    const Bgra yellow{0, 255, 255, 255};
    const Bgra green{0, 255, 0, 255};
    EXPECT_EQ(Pixel(0, 0), yellow);
    EXPECT_EQ(Pixel(99, 49), yellow);
    EXPECT_EQ(Pixel(100, 49), green);
    EXPECT_EQ(Pixel(99, 50), green);
    // A clear ignores the masks and the scissor, and leaves both in force.
    device.Clear(CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    EXPECT_EQ(Pixel(120, 100), kBlack);
    Draw(PrimitiveType::TriangleStrip,
         {{0, 0, 0, 0xFFFFFFFF}, {w, 0, 0, 0xFFFFFFFF}, {0, h, 0, 0xFFFFFFFF}, {w, h, 0, 0xFFFFFFFF}}, 2);
    // White passes through the red mask as red alone, which shows that the mask outlived the
    // clear; the black pixel below shows the same for the scissor.
    EXPECT_EQ(Pixel(10, 10), Bgra({0, 0, 255, 255}));
    EXPECT_EQ(Pixel(120, 100), kBlack);
}

TEST_F(GlDrawTest, IndexedInstancedDrawsAndDynamicLocks)
{
    BufferHandle vertices = device.CreateBuffer(BufferKind::Vertex, 4 * sizeof(ColoredVertex), true, nullptr);
    auto* v = static_cast<ColoredVertex*>(device.LockBuffer(vertices, 0, 4 * sizeof(ColoredVertex), LOCK_DISCARD));
    ASSERT_NE(v, nullptr);
    // The locked range is written, and a second lock of the same buffer is refused.
    EXPECT_EQ(device.LockBuffer(vertices, 0, 16, LOCK_NOOVERWRITE), nullptr);
    const ColoredVertex quad[4] = {
        {20, 20, 0, 0xFF00FF00}, {60, 20, 0, 0xFF00FF00}, {20, 60, 0, 0xFF00FF00}, {60, 60, 0, 0xFF00FF00}};
    std::memcpy(v, quad, sizeof(quad));
    ASSERT_TRUE(device.UnlockBuffer(vertices));
    // Both triangles run clockwise on screen, so a cull mode treats them alike.
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    BufferHandle index = device.CreateBuffer(BufferKind::Index16, sizeof(indices), false, indices);
    // Static buffers and ranges past the end cannot be locked.
    EXPECT_EQ(device.LockBuffer(index, 0, 2, 0), nullptr);
    // 8 + 64 bytes runs past the 64 byte buffer. It is unlocked by now, so a lock still being held
    // cannot be the reason for the refusal.
    EXPECT_EQ(device.LockBuffer(vertices, 8, 4 * sizeof(ColoredVertex), 0), nullptr);
    device.SetStreamSource(0, vertices, 0, sizeof(ColoredVertex));
    device.SetIndices(index);
    // Two instances of the indexed data. Stream 1 gets a frequency but no buffer, and both
    // instances land on the same pixels.
    device.SetStreamSourceFreq(0, STREAM_INDEXED_DATA | 2);
    device.SetStreamSourceFreq(1, STREAM_INSTANCE_DATA | 1);
    device.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2);
    // The centre (40.5, 40.5) lies just past the diagonal x + y = 80, so it is the second
    // triangle, indices 2, 1, 3, that lights it.
    EXPECT_EQ(Pixel(40, 40), Bgra({0, 255, 0, 255}));
    EXPECT_EQ(Pixel(80, 80), kBlack);
}

} // namespace
