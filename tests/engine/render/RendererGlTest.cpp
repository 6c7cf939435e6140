// The device back end on OpenGL: headless (EGL surfaceless on llvmpipe), and in a window when a
// display with OpenGL is there (CI runs that one under Xvfb; it is skipped elsewhere).
#include "RendererFixture.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/PngFile.h"
#include "tests/support/Pixels.h"

#include <cstdlib>
#include <sys/wait.h>


using namespace Tessaly;

namespace {


const uint8_t kClearBgra[4] = {63, 127, 255, 255};

class RendererGl : public TestSupport::RendererFixture {};

} // namespace

TEST_F(RendererGl, TheClearColourFillsTheBackBufferAndAResizeResetsIt)
{
    Boot(false);
    auto* device = dynamic_cast<platform::gpu::GlDevice*>(renderer->GetDevice());
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(renderer->IsDeviceReady());
    EXPECT_FALSE(device->DrawsIntoWindow());
    Scriptable::SetAttributeValue(SValue(false), renderer, "VSync", 0);
    renderer->SetClearColorRGBA(1.0f, 0.5f, 0.25f, 1.0f);
    EXPECT_EQ(renderer->GetClearColor(), 0xFFFF7F3Fu);
    Frames(3);
    EXPECT_EQ(renderer->GetFramesDrawn(), 1u);

    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_TRUE(device->ReadBackBuffer(pixels, width, height));
    EXPECT_EQ(width, 800u);
    EXPECT_EQ(height, 600u);
    EXPECT_EQ(TestSupport::FirstOtherPixel(pixels, kClearBgra), -1);
    EXPECT_TRUE(platform::gpu::WritePngBgra("clear.png", width, height, pixels));

    app->GetWindow()->SetClientSize(640, 480);
    Send(platform::WindowMessageType::Resize);
    EXPECT_TRUE(renderer->IsResetRequested());
    Frames(2);
    EXPECT_EQ(renderer->GetResetCount(), 2u);
    ASSERT_TRUE(device->ReadBackBuffer(pixels, width, height));
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);
    EXPECT_EQ(TestSupport::FirstOtherPixel(pixels, kClearBgra), -1);
}

TEST_F(RendererGl, MultisampledBackBuffersResolveForTheReadBack)
{
    Boot(false);
    Scriptable::SetAttributeValue(SValue(int32_t(4)), app, "AntiAliasing", 0);
    Scriptable::SetAttributeValue(SValue(false), renderer, "VSync", 0);
    renderer->SetClearColorRGBA(1.0f, 0.5f, 0.25f, 1.0f);
    Frames(3);
    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_TRUE(renderer->GetDevice()->ReadBackBuffer(pixels, width, height));
    EXPECT_EQ(TestSupport::FirstOtherPixel(pixels, kClearBgra), -1);
}

namespace {

// The window test's child: 0 when the window showed the clear colour, kNoGlWindows when the display
// has no OpenGL windows, 1 when a check failed.
constexpr int kNoGlWindows = 2;

class RendererGlWindow : public TestSupport::RendererFixture {
protected:
    int DrawTheClearColourInAWindow()
    {
        // The program runs on the headless driver; this child wants the display's.
        unsetenv("SDL_VIDEODRIVER");
        Boot(false);
        auto* device = dynamic_cast<platform::gpu::GlDevice*>(renderer->GetDevice());
        if (!device)
            return 1;
        if (!device->DrawsIntoWindow())
            return kNoGlWindows;
        Scriptable::SetAttributeValue(SValue(false), renderer, "VSync", 0);
        renderer->SetClearColorRGBA(1.0f, 0.5f, 0.25f, 1.0f);
        Frames(4);
        std::vector<uint8_t> pixels;
        uint32_t width = 0;
        uint32_t height = 0;
        EXPECT_TRUE(device->ReadWindow(pixels, width, height));
        EXPECT_GT(width * height, 0u);
        long other = TestSupport::FirstOtherPixel(pixels, kClearBgra);
        EXPECT_EQ(other, -1) << width << "x" << height << " pixel " << other << ": "
                             << (other >= 0 ? int(pixels[other * 4]) : 0) << ","
                             << (other >= 0 ? int(pixels[other * 4 + 1]) : 0) << ","
                             << (other >= 0 ? int(pixels[other * 4 + 2]) : 0) << ","
                             << (other >= 0 ? int(pixels[other * 4 + 3]) : 0);
        return HasFailure() ? 1 : 0;
    }
};

} // namespace

// Needs a display with OpenGL: `xvfb-run -a` in .ci/run. It runs in a child of its own, started
// again for this test alone (a death test), whose environment it may change: the test process's
// environment stays as the program set it at its start.
TEST_F(RendererGlWindow, InAWindowTheWindowShowsTheClearColour)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        GTEST_SKIP() << "no display";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto drewOrHasNoGlWindows = [](int status) {
        return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == kNoGlWindows);
    };
    EXPECT_EXIT(std::_Exit(DrawTheClearColourInAWindow()), drewOrHasNoGlWindows, "");
}
