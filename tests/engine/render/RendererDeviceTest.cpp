// The device back end's life on the recording device: creation, the frame cycle, resets and the
// start-up capability check.
#include "engine/render/IRendererResource.h"
#include "engine/render/RenderRegistrations.h"
#include "engine/runtime/threads/IRendererTask.h"
#include "RendererFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ProfileSamples.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WaitUntil.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace Tessaly;
using platform::WindowMessageType;
using TestSupport::g_recording;

namespace {

// Each callback appends one letter to a single string, so a test compares the order and the number
// of the calls at once: "LRS" is lost, then reset, then settings changed.
class RecordingResource : public IRendererResource {
public:
    void OnDeviceLost() override { calls += "L"; }
    void OnDeviceReset() override { calls += "R"; }
    void OnSettingsChanged() override { calls += "S"; }
    void OnDeviceRelease() override { calls += "X"; }
    std::string calls;
};

class RendererDevice : public TestSupport::RendererFixture {
protected:
    // Each test starts from a booted renderer that has run no frame and still has a reset pending.
    // That is why most tests begin with two frames: one for the reset, one that draws.
    void SetUp() override { Boot(true); }
};

} // namespace

TEST_F(RendererDevice, TheFirstFrameResetsAndDrawsNothingTheSecondDraws)
{
    ASSERT_TRUE(renderer->IsDeviceReady());
    EXPECT_EQ(g_recording->Count("CreateDevice"), 1);
    // Booting creates the device but leaves this request behind; it is what makes the frame below
    // a reset frame.
    EXPECT_TRUE(renderer->IsResetRequested());
    EXPECT_EQ(renderer->GetCaps()->ShaderModelLimit, 3);
    Frames(1);
    EXPECT_EQ(g_recording->Count("Reset"), 1);
    EXPECT_EQ(g_recording->Count("BeginScene"), 0);
    EXPECT_EQ(g_recording->Count("Clear"), 0);
    EXPECT_EQ(g_recording->parameters.width, 800u);
    EXPECT_EQ(g_recording->parameters.height, 600u);
    Frames(1);
    EXPECT_EQ(g_recording->Count("BeginScene"), 1);
    EXPECT_EQ(g_recording->Count("EndScene"), 1);
    // Colour, then depth and stencil, both inside the back buffer's viewport.
    EXPECT_EQ(g_recording->Count("Clear"), 2);
    EXPECT_EQ(g_recording->lastViewport.width, 800);
    ASSERT_NE(renderer->GetMainScene(), nullptr);
    EXPECT_EQ(renderer->GetMask(), 2);
}

TEST_F(RendererDevice, TheFrameIsAProfilerSample)
{
    TestSupport::StartProfileSamples();
    // The first frame resets the device and draws nothing; the second draws.
    Frames(1);
    EXPECT_TRUE(TestSupport::HasProfileSample("Tessaly::RendererDX::Update"));
    // The base class's sample is missing while the derived one is there, so the reset frame leaves
    // RendererDX::Update before it reaches the drawing part.
    EXPECT_FALSE(TestSupport::HasProfileSample("Tessaly::Renderer::Update"));
    Frames(1);
    EXPECT_TRUE(TestSupport::HasProfileSample("Tessaly::Renderer::Update"));
}

TEST_F(RendererDevice, MinimisingSuspendsAndRequestsAResetRestoringResumes)
{
    // These two frames use up the reset left by the boot, so the request seen after minimising can
    // come from the minimising alone.
    Frames(2);
    Send(WindowMessageType::Minimize);
    EXPECT_TRUE(renderer->IsSuspended());
    EXPECT_TRUE(renderer->IsResetRequested());
    g_recording->ClearLog();
    Frames(2);
    // The pending reset is held back while suspended: neither frame resets or draws, and the
    // request waits for the restore.
    EXPECT_EQ(g_recording->Count("BeginScene"), 0);
    EXPECT_EQ(g_recording->Count("Reset"), 0);
    Send(WindowMessageType::Restore);
    EXPECT_FALSE(renderer->IsSuspended());
    // The first of the two frames carries out the waiting reset, the second draws, hence one of
    // each below.
    Frames(2);
    EXPECT_EQ(g_recording->Count("Reset"), 1);
    EXPECT_EQ(g_recording->Count("BeginScene"), 1);
}

TEST_F(RendererDevice, AntiAliasingResetsWithTheSupportedSamplesAndTellsEveryResource)
{
    g_recording->sampleLevels = {2, 4};
    RecordingResource resource;
    renderer->AddRendererResource(&resource);
    Frames(2);
    // Drops the letters of the boot's own reset, so that the string compared below belongs to the
    // anti-aliasing change.
    resource.calls.clear();
    Scriptable::SetAttributeValue(SValue(int32_t(4)), app, "AntiAliasing", 0);
    EXPECT_TRUE(renderer->IsResetRequested());
    Frames(1);
    EXPECT_EQ(g_recording->parameters.samples, 4u);
    EXPECT_EQ(resource.calls, "LRS");
    // A level the adapter lacks falls back to the highest below it.
    Scriptable::SetAttributeValue(SValue(int32_t(8)), app, "AntiAliasing", 0);
    Frames(1);
    EXPECT_EQ(g_recording->parameters.samples, 4u);
    // A single sample counts as no multisampling, so 1 gives 0. A request of 17 gives 1, not the 4
    // that falling back to the adapter's highest level would give.
    EXPECT_EQ(renderer->ChooseMultisample(1), 0u);
    EXPECT_EQ(renderer->ChooseMultisample(17), 1u);
    // The resource is a local of this test while the renderer belongs to the fixture, so it must
    // be taken off the list before it goes out of scope.
    renderer->RemoveRendererResource(&resource);
}

TEST_F(RendererDevice, ALostDeviceIsResetOnceAResetSucceeds)
{
    TestSupport::LogCapture log;
    RecordingResource resource;
    renderer->AddRendererResource(&resource);
    Frames(2);
    resource.calls.clear();
    g_recording->SimulateDeviceLost();
    // One failure is enough for exactly one unsuccessful attempt: the second frame's reset fails
    // and the third frame's succeeds.
    g_recording->FailNextResets(1);
    g_recording->ClearLog();
    Frames(1);
    EXPECT_TRUE(renderer->IsDeviceLost());
    Frames(1);
    EXPECT_EQ(g_recording->Count("Reset"), 1);
    EXPECT_TRUE(renderer->IsDeviceLost());
    // The third frame resets and the fourth draws, which makes two resets and one scene over the
    // four frames.
    Frames(2);
    EXPECT_FALSE(renderer->IsDeviceLost());
    EXPECT_EQ(g_recording->Count("Reset"), 2);
    EXPECT_EQ(g_recording->Count("BeginScene"), 1);
    // Two attempts give two L's but a single R and S: a failed reset announces the loss again and
    // leaves the resources waiting for the one that works.
    EXPECT_EQ(resource.calls, "LLRS");
    EXPECT_TRUE(log.Has("Info: Device reset: 800x600, 0 samples, full screen 0, VSync 1"));
    renderer->RemoveRendererResource(&resource);
}

TEST_F(RendererDevice, ChangingVSyncLeavesOnlyTheResetFrameUndrawn)
{
    Frames(2);
    g_recording->ClearLog();
    Scriptable::SetAttributeValue(SValue(false), renderer, "VSync", 0);
    Frames(1);  // the frame that sees the change is drawn: the device is not lost
    EXPECT_EQ(g_recording->Count("Reset"), 0);
    EXPECT_EQ(g_recording->Count("BeginScene"), 1);
    Frames(1);  // the reset frame
    EXPECT_EQ(g_recording->Count("Reset"), 1);
    EXPECT_EQ(g_recording->Count("BeginScene"), 1);
    EXPECT_FALSE(g_recording->parameters.vsync);
    Frames(1);
    // Of the three frames the first and the third are drawn, so the count is 2.
    EXPECT_EQ(g_recording->Count("BeginScene"), 2);
}

TEST_F(RendererDevice, ReleasingTellsTheResourcesAndFreesTheDeviceObjects)
{
    RecordingResource resource;
    renderer->AddRendererResource(&resource);
    Frames(2);
    // There must be declarations to begin with, or the zero after the release would prove nothing.
    EXPECT_GT(g_recording->liveDeclarations, 0u);
    app->Uninit();
    EXPECT_FALSE(renderer->IsDeviceReady());
    // Just the last letter is compared, because the string still holds what the two frames added
    // before the release.
    EXPECT_EQ(resource.calls.back(), 'X');
    EXPECT_EQ(g_recording->liveDeclarations, 0u);
    EXPECT_EQ(g_recording->liveSurfaces, 0u);
    EXPECT_EQ(g_recording->Count("ReleaseDevice"), 1);
    renderer->RemoveRendererResource(&resource);
}

TEST_F(RendererDevice, AWindowCloseReleasesTheDeviceObjectsBeforeTheWindowGoes)
{
    Frames(2);
    ASSERT_GT(g_recording->liveDeclarations, 0u);
    // The close is handled inside this call: the window and the device objects are gone when it
    // returns, without a frame in between.
    Send(WindowMessageType::Close);
    EXPECT_EQ(app->GetWindow(), nullptr);
    EXPECT_FALSE(renderer->IsDeviceReady());
    EXPECT_EQ(g_recording->liveDeclarations, 0u);
    EXPECT_EQ(g_recording->Count("ReleaseDevice"), 1);
    Frames(1);  // the frame that ends the run draws nothing
    // The count stays at 1, so neither the frame nor the ending run releases the device a second
    // time.
    EXPECT_EQ(g_recording->Count("ReleaseDevice"), 1);
}

TEST_F(RendererDevice, AFormatRegisteredOffTheMainThreadIsDeclaredByTheNextFrame)
{
    Frames(2);
    const uint32_t before = g_recording->liveDeclarations;
    std::thread loader([] { VertexFormat::Register(0x12345); });
    // Joining first means the registration is complete when the count is read, so an unchanged
    // count shows that the work was left for the frame and not that the thread was late.
    loader.join();
    EXPECT_EQ(g_recording->liveDeclarations, before);
    Frames(1);
    // One registered format adds twelve declarations. The loader's format brings the count to
    // before + 12, the second format to before + 24.
    EXPECT_EQ(g_recording->liveDeclarations, before + 12);
    // On the main thread no frame is needed: the declarations exist as soon as the call returns.
    VertexFormat::Register(0x23456);
    EXPECT_EQ(g_recording->liveDeclarations, before + 24);
}

TEST_F(RendererDevice, TasksRunOnceAFrameAlsoWhileSuspended)
{
    struct CountingTask : IRendererTask {
        void Run() override { ++runs; }
        std::atomic<int> runs{0};
    };
    auto* task = new CountingTask();
    renderer->AddRenderTask(task);
    Frames(2);
    Send(WindowMessageType::Minimize);
    const uint64_t time = renderer->GetFrameTime();
    Frames(1);
    // Three runs for three frames: the reset frame, the drawn one and the suspended one. A task
    // therefore must not assume that its frame draws.
    EXPECT_EQ(task->runs.load(), 3);
    // Tasks go on while suspended, but the frame time stands still, so a task cannot measure a
    // suspension with it.
    EXPECT_EQ(renderer->GetFrameTime(), time);
}

namespace {
void ShaderModelOne(platform::gpu::RecordingDevice& device)
{
    device.caps.shaderModel = 1;
}
} // namespace

// The message box waits for a click when a display shows it (under xvfb-run, for one), and no test
// clicks: the start-up runs headless, as every renderer fixture does, whatever the environment.
TEST(RendererStartup, AnAdapterBelowShaderModelTwoEndsTheProgram)
{
    // The statement runs in a child process, so the factory and the configuration set in it do not
    // reach the other tests. This is a plain TEST because the fixture would boot in this process
    // first.
    EXPECT_EXIT(
        {
            TestSupport::g_configure = &ShaderModelOne;
            platform::gpu::SetRenderDeviceFactory(&TestSupport::MakeRecordingDevice);
            auto* root = new Plugins();
            RegisterRendererDX(root);
        },
        ::testing::ExitedWithCode(5), "Unsupported graphics card.");
}

namespace {

// A render script host whose one script loads after a number of asks.
class ScriptHost : public IRenderScriptHost {
public:
    PluginNode* AcquireScript(const char* name) override
    {
        acquired = name;
        return std::string(name) == "Render/Default" ? &script : nullptr;
    }
    void ReleaseScript(PluginNode*) override { ++released; }
    // The count goes down before it is compared. Starting from 1, the first ask gives 0 and
    // answers no, the second gives -1 and answers yes, as do the asks after it.
    bool IsScriptLoaded(PluginNode*) override { return --asksUntilLoaded < 0; }
    void RunScript(PluginNode* s, PluginNode* context) override
    {
        ++runs;
        EXPECT_EQ(s, &script);
        EXPECT_EQ(context, Renderer::Instance());
    }
    PluginNode script;
    std::string acquired;
    int asksUntilLoaded = 1;
    int runs = 0;
    int released = 0;
};

void TwoDisplayModes(platform::gpu::RecordingDevice& device)
{
    // The repeated 800x600 is deliberate: the test collects the modes in a set and expects two
    // entries from these three.
    device.displayModes = {{1024, 768}, {800, 600}, {800, 600}};
}

} // namespace

TEST_F(RendererDevice, ALoadedRenderScriptDrawsInsteadOfTheFixedOrder)
{
    ScriptHost host;
    SetRenderScriptHost(&host);
    Scriptable::SetAttributeValue(SValue("Render/Missing"), renderer, "RenderScript", 0);
    Frames(2);
    // No script was acquired for the missing name, so the fixed order draws: nothing in the reset
    // frame, two clears in the second.
    EXPECT_EQ(g_recording->Count("Clear"), 2);
    Scriptable::SetAttributeValue(SValue("Render/Default"), renderer, "RenderScript", 0);
    // The script is acquired while the attribute is written, before any frame asks whether it has
    // loaded.
    EXPECT_EQ(host.acquired, "Render/Default");
    // Still loading: the fixed order draws; loaded: only the script.
    Frames(1);
    EXPECT_EQ(g_recording->Count("Clear"), 4);
    EXPECT_EQ(host.runs, 0);
    Frames(1);
    EXPECT_EQ(host.runs, 1);
    // The script's frame adds no clear of its own, so the count staying at 4 shows that the fixed
    // order was skipped.
    EXPECT_EQ(g_recording->Count("Clear"), 4);
    Scriptable::SetAttributeValue(SValue(""), renderer, "RenderScript", 0);
    // One release for one acquired script: the missing name gave nothing to hold, so nothing was
    // released for it.
    EXPECT_EQ(host.released, 1);
    // The host is a local object, so the global pointer to it must be cleared before the test
    // returns.
    SetRenderScriptHost(nullptr);
}

TEST_F(RendererDevice, TheRenderScriptIsLetGoWhenTheRendererIsUninitialised)
{
    ScriptHost host;
    SetRenderScriptHost(&host);
    Scriptable::SetAttributeValue(SValue("Render/Default"), renderer, "RenderScript", 0);
    ASSERT_EQ(host.released, 0);
    // Before the loader's last passes, which count what is still held as leaks.
    renderer->Uninit();
    EXPECT_EQ(host.released, 1);
    SetRenderScriptHost(nullptr);
}

class RendererModes : public TestSupport::RendererFixture {
protected:
    void SetUp() override
    {
        // The configuration must be in place before the boot, which is when the device is created
        // and its modes matter.
        TestSupport::g_configure = &TwoDisplayModes;
        Boot(true);
    }
};

TEST_F(RendererModes, OnlyAFullScreenSizeTheDisplayLacksIsReplaced)
{
    std::set<std::pair<uint16_t, uint16_t>> modes;
    renderer->GetDisplayModes(&modes);
    EXPECT_EQ(modes.size(), 2u);
    EXPECT_FLOAT_EQ(Renderer::GetDisplayAspect(), 1024.0f / 768.0f);
    // 700x500 is not among the display's modes, yet it is kept, because a window may have any
    // size.
    app->GetWindow()->SetClientSize(700, 500);
    renderer->CheckResolution();
    EXPECT_EQ(renderer->GetWidth(), 700);
    TestSupport::LogCapture log;
    Scriptable::SetAttributeValue(SValue(true), app, "Fullscreen", 0);
    EXPECT_TRUE(log.Has("Tessaly::Renderer::CheckResolution(461)->Warning: Unsupported resolution 1280x720, switching to"));
    EXPECT_TRUE(renderer->IsFullScreen());
    // The size checked for full screen is 1280x720, as the warning says. The display lacks it, so
    // 1024x768 takes its place.
    EXPECT_EQ(renderer->GetWidth(), 1024);
    EXPECT_EQ(renderer->GetHeight(), 768);
    EXPECT_TRUE(renderer->IsResetRequested());
    // The full-screen flag reaches the device with the reset, not when the attribute is written.
    Frames(1);
    EXPECT_TRUE(g_recording->parameters.fullscreen);
}

namespace {
void NoDevice(platform::gpu::RecordingDevice& device)
{
    // The renderer tries twice, the second time with software vertex processing, so both attempts
    // have to fail for it to end up without a device.
    device.failCreates = 2;
}
} // namespace

class RendererNoDevice : public TestSupport::RendererFixture {
protected:
    void SetUp() override
    {
        TestSupport::g_configure = &NoDevice;
        Boot(true);
    }
};

TEST_F(RendererNoDevice, ADeviceThatCannotBeCreatedLeavesTheRendererSuspended)
{
    EXPECT_EQ(g_recording->Count("CreateDevice"), 2);
    EXPECT_EQ(renderer->GetCaps()->SoftwareVertexProcessing, 1);
    EXPECT_FALSE(renderer->IsDeviceReady());
    EXPECT_TRUE(renderer->IsSuspended());
    Frames(2);
    EXPECT_EQ(g_recording->Count("BeginScene"), 0);
}

TEST_F(RendererDevice, ScriptMethodsBindTheDefaultTargetsAndClearThem)
{
    Frames(2);
    renderer->ResetStateCache(true);
    g_recording->ClearLog();
    Scriptable::CallMethod(renderer, "SetRenderTarget", 0, nullptr);
    // An empty value unbinds the depth target, whereas the call without arguments above binds the
    // default colour target.
    SValue none;
    Scriptable::CallMethod(renderer, "SetDepthTarget", 1, &none);
    EXPECT_NE(renderer->Targets[0], nullptr);
    EXPECT_EQ(renderer->DepthTarget, nullptr);
    SValue index(int32_t(0x100));
    Scriptable::CallMethod(renderer, "ClearTarget", 1, &index);
    EXPECT_EQ(g_recording->Count("Clear"), 1);
    EXPECT_EQ(g_recording->lastClearFlags, platform::gpu::CLEAR_TARGET);
    // No depth target bound: nothing to clear.
    Scriptable::CallMethod(renderer, "ClearDepthStencil", 0, nullptr);
    EXPECT_EQ(g_recording->Count("Clear"), 1);
    // An integer binds a depth target again, so the same kind of clear that was dropped a moment
    // ago now reaches the device.
    SValue other(int32_t(3));
    Scriptable::CallMethod(renderer, "SetDepthTarget", 1, &other);
    Scriptable::CallMethod(renderer, "ClearStencil", 0, nullptr);
    EXPECT_EQ(g_recording->Count("Clear"), 2);
    EXPECT_EQ(g_recording->lastClearFlags, platform::gpu::CLEAR_STENCIL);
}

namespace {

// The RGBA pixels of a PNG file; empty when it cannot be read.
std::vector<uint8_t> ReadPngRgba(const std::string& path)
{
    // libpng's simplified interface needs the structure zeroed and its version set before the
    // first call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint8_t> pixels;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return pixels;
    // The format must be chosen before the size is computed, since PNG_IMAGE_SIZE depends on it:
    // four bytes a pixel, 1,920,000 bytes for 800x600.
    image.format = PNG_FORMAT_RGBA;
    pixels.resize(PNG_IMAGE_SIZE(image));
    // A failed decode can leave part of the pixels written; clearing them keeps the rule that an
    // unreadable file gives an empty vector.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        pixels.clear();
    return pixels;
}

class RendererScreenshot : public TestSupport::RendererFixture {
protected:
    void SetUp() override
    {
        // One file a process: runs of this program side by side must not read each other's.
        path = testing::TempDir() + "renderer_screenshot-" + std::to_string(getpid()) + ".png";
        std::remove(path.c_str());
        // This object ends with SetUp, before the test runs a frame, so the boot has to happen
        // within its lifetime.
        TestSupport::ScopedVariable screenshot("TESSALY_SCREENSHOT", path);
        screenshot.Set("TESSALY_SCREENSHOT_FRAME", "1");
        Boot(true);
    }
    void TearDown() override
    {
        RendererFixture::TearDown();
        std::remove(path.c_str());
    }
    std::string path;
};

} // namespace

TEST_F(RendererScreenshot, AScreenshotIsOpaqueWhateverTheClearColoursAlpha)
{
    // With a clear alpha of 0, a screenshot that copied the back buffer's alpha would be fully
    // transparent; the colour 0, 1, 1 gives the bytes 00, ff, ff.
    renderer->SetClearColorRGBA(0.0f, 1.0f, 1.0f, 0.0f);
    Frames(2);  // the reset frame, then the first drawn one
    const std::vector<uint8_t> pixels = ReadPngRgba(path);
    // This also catches a missing or unreadable file, whose vector is empty, before the first
    // pixels are indexed.
    ASSERT_EQ(pixels.size(), 800u * 600u * 4u);
    EXPECT_EQ(pixels[0], 0x00);
    EXPECT_EQ(pixels[1], 0xff);
    EXPECT_EQ(pixels[2], 0xff);
    std::size_t transparent = 0;
    // Starts at 3 and steps by 4 to visit the alpha byte of each RGBA pixel.
    for (std::size_t i = 3; i < pixels.size(); i += 4)
        transparent += pixels[i] != 0xff;
    EXPECT_EQ(transparent, 0u);
}
