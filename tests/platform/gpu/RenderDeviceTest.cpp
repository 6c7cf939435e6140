// The device layer's two back ends: OpenGL headless (EGL surfaceless on llvmpipe) and recording.
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/PngFile.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/VertexAttributes.h"

#include "tests/support/Pixels.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <png.h>

using namespace platform::gpu;

namespace {

// Drives the OpenGL back end with no window, then checks the vertex attribute numbering and the
// PNG writer that sit beside it. The pixel test follows one path: create or reset the device,
// clear through the helper, read the back buffer and compare every pixel with one colour in B, G,
// R, A byte order. The clearing helper needs a created device, and the size and sample count given
// to it must be those of the last create or reset. Each test makes its own device, so no device
// state passes between tests.
PresentParameters Parameters(uint32_t width, uint32_t height, uint32_t samples)
{
    PresentParameters p;
    p.width = width;
    p.height = height;
    p.samples = samples;
    p.vsync = false;
    return p;
}

// Every pixel equals `bgra`; the first mismatch's index otherwise.

void ClearBackBuffer(RenderDevice& device, uint32_t width, uint32_t height, uint32_t samples, uint32_t argb)
{
    // The depth surface takes the back buffer's sample count, because OpenGL treats a framebuffer
    // whose attachments differ in samples as incomplete.
    SurfaceHandle depth = device.CreateDepthStencilSurface(width, height, samples);
    device.SetRenderTarget(0, device.GetBackBuffer());
    device.SetDepthStencilSurface(depth);
    Viewport viewport;
    viewport.width = int32_t(width);
    viewport.height = int32_t(height);
    device.SetViewport(viewport);
    // A failed ASSERT returns from this helper only; the calling test goes on and then meets the
    // wrong pixels.
    ASSERT_TRUE(device.BeginScene());
    device.Clear(CLEAR_TARGET | CLEAR_DEPTH | CLEAR_STENCIL, argb, 1.0f, 0);
    device.EndScene();
}

} // namespace

// The adapter is queried with no CreateDevice before it, so capabilities and sample counts must be
// available from the device object alone.
TEST(GlDevice, HeadlessQueryReportsShaderModelThreeAndItsSampleCounts)
{
    GlDevice device;
    AdapterCaps caps;
    ASSERT_TRUE(device.QueryAdapter(caps));
    EXPECT_EQ(caps.shaderModel, 3);
    EXPECT_FALSE(caps.halfTexelOffset);
    EXPECT_GE(caps.maxTextureSize, 2048u);
    // llvmpipe lists 4 samples for both formats; nothing lists 3.
    EXPECT_TRUE(device.SupportsSamples(4));
    EXPECT_FALSE(device.SupportsSamples(3));
}

TEST(GlDevice, HeadlessClearReadsBackEveryPixelAndSurvivesResets)
{
    GlDevice device;
    ASSERT_TRUE(device.CreateDevice(nullptr, Parameters(80, 60, 0)));
    EXPECT_FALSE(device.DrawsIntoWindow());
    // 0xFFFF7F3F is A=FF, R=FF, G=7F, B=3F, which reads back as the bytes 63, 127, 255, 255.
    ClearBackBuffer(device, 80, 60, 0, 0xFFFF7F3F);
    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_TRUE(device.ReadBackBuffer(pixels, width, height));
    EXPECT_EQ(width, 80u);
    EXPECT_EQ(height, 60u);
    const uint8_t expected[4] = {63, 127, 255, 255};
    EXPECT_EQ(TestSupport::FirstOtherPixel(pixels, expected), -1);

    // A multisampled back buffer of another size resolves to the same colour.
    ASSERT_TRUE(device.Reset(Parameters(64, 48, 4)));
    // An alpha of 0x80 shows that the clear's alpha reaches the buffer; an opaque colour could not
    // tell it from one forced to 255.
    ClearBackBuffer(device, 64, 48, 4, 0x80102030);
    // The vector still holds the first picture's 80 x 60 x 4 = 19200 bytes, while this one needs
    // 64 x 48 x 4 = 12288. Bytes left over from the first colour would fail the comparison.
    ASSERT_TRUE(device.ReadBackBuffer(pixels, width, height));
    EXPECT_EQ(width * height, 64u * 48u);
    const uint8_t second[4] = {0x30, 0x20, 0x10, 0x80};
    EXPECT_EQ(TestSupport::FirstOtherPixel(pixels, second), -1);
    EXPECT_TRUE(device.Present());
}

TEST(GlDevice, FakedLossHoldsUntilAResetSucceeds)
{
    GlDevice device;
    ASSERT_TRUE(device.CreateDevice(nullptr, Parameters(16, 16, 0)));
    device.SimulateDeviceLost();
    // Makes the first Reset below fail and the second succeed, so the status can be checked after
    // each: a failed reset must leave the device lost.
    device.FailNextResets(1);
    EXPECT_EQ(device.TestCooperativeLevel(), DeviceStatus::Lost);
    EXPECT_FALSE(device.Present());
    EXPECT_FALSE(device.Reset(Parameters(16, 16, 0)));
    EXPECT_EQ(device.TestCooperativeLevel(), DeviceStatus::Lost);
    EXPECT_TRUE(device.Reset(Parameters(16, 16, 0)));
    EXPECT_EQ(device.TestCooperativeLevel(), DeviceStatus::Ok);
}

TEST(GlDevice, DeclarationsAreVertexArraysAndCallsWithoutADeviceDoNothing)
{
    GlDevice device;
    // Before CreateDevice the answer is 0, the handle value that stands for no declaration.
    EXPECT_EQ(device.CreateVertexDeclaration(nullptr, 0), 0u);
    std::vector<uint8_t> pixels;
    uint32_t w = 0;
    uint32_t h = 0;
    EXPECT_FALSE(device.ReadBackBuffer(pixels, w, h));
    ASSERT_TRUE(device.CreateDevice(nullptr, Parameters(8, 8, 0)));
    // The Float3 at offset 0 fills 3 x 4 = 12 bytes, so the colour starts at 12; the third element
    // starts again at 0 because it reads from stream 1.
    const VertexElement elements[] = {{0, 0, ElementType::Float3, ElementUsage::Position, 0},
                                      {0, 12, ElementType::Color, ElementUsage::Color, 0},
                                      {1, 0, ElementType::Float4, ElementUsage::TexCoord, 3}};
    DeclarationHandle declaration = device.CreateVertexDeclaration(elements, 3);
    EXPECT_NE(declaration, 0u);
    device.ReleaseVertexDeclaration(declaration);
}

TEST(VertexAttributes, EveryUsageAndIndexHasItsOwnLocation)
{
    struct Case {
        ElementUsage usage;
        uint8_t index;
        int32_t location;
    };
    // Texture coordinate n sits at 5 + n, so index 6 gives 11. Index 8 would give 13, which
    // belongs to BlendIndices, and therefore has to be -1.
    const Case cases[] = {{ElementUsage::Position, 0, 0},     {ElementUsage::Normal, 0, 1},
                          {ElementUsage::Tangent, 0, 2},      {ElementUsage::Color, 0, 3},
                          {ElementUsage::Color, 1, 4},        {ElementUsage::TexCoord, 0, 5},
                          {ElementUsage::TexCoord, 6, 11},    {ElementUsage::BlendIndices, 0, 13},
                          {ElementUsage::BlendWeight, 0, 14}, {ElementUsage::Position, 1, -1},
                          {ElementUsage::TexCoord, 8, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(AttributeLocation(c.usage, c.index), c.location) << int(c.usage) << "/" << int(c.index);
}

TEST(PngFile, WritesTheBackBufferAsAnRgbaPicture)
{
    std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    const char* path = "png_file_test.png";
    // Two pixels of four bytes make the 8 bytes given. A width of 3 would need 12, so the next
    // call must refuse, and the read further down shows that the refusal left this picture in
    // place.
    ASSERT_TRUE(WritePngBgra(path, 2, 1, pixels));
    EXPECT_FALSE(WritePngBgra(path, 3, 1, pixels));
    png_image image{};
    // libpng's simplified API wants a zeroed structure with its version set before the read
    // begins.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path));
    // Set between the two read calls: beginning the read fills in the file's own format, and
    // PNG_IMAGE_SIZE works from whichever format is set at that point.
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> read(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, read.data(), 0, nullptr));
    EXPECT_EQ(read, pixels);
    std::remove(path);
}
