// Render textures on the recording device: the device objects of every format at their sizes, the
// back-buffer-relative size following a resize, the device reset, a load overtaken by the
// notification run, the renderer binding their surfaces, ResolveTo, ReadPixels and its refusals,
// and the attributes' values.
#include "RendererFixture.h"
#include "TextureTestSupport.h"

#include "engine/render/dx9/InternalRenderTextureDX.h"
#include "engine/render/dx9/RenderTextureDX.h"
#include "engine/resource/FileSystem.h"
#include "engine/resource/ResourceLoader.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Tessaly;
using platform::gpu::RecordingDevice;
using platform::gpu::TextureFormat;
using platform::gpu::TextureKind;
using platform::gpu::TextureUsage;

namespace {

// The registration function receives only the plugin root, so the base path reaches it through
// this global. SetUp must fill it before Boot.
std::string g_renderTextureBase;

void WithTextureManager(PluginNode* root)
{
    // The file system goes in first, then the loader, then the texture classes, so each is
    // registered after what it builds on.
    RegisterPluginObject(new FileSystem(g_renderTextureBase.c_str()), root);
    RegisterPlugin<ResourceLoader>(root);
    TextureTest::RegisterTextureClasses(root);
}

// An adapter with cube, depth and floating-point targets.
void FullAdapter(RecordingDevice& device)
{
    // Applied to the recording device through g_configure, which is set before Boot. Tests that
    // need a poorer adapter lower the renderer's copy of the caps afterwards.
    device.caps.maxCubeSize = 4096;
    device.caps.depthTextures = true;
    device.caps.floatTargets = true;
}

// A render texture loaded here as a loader thread loads it, the main thread running the
// renderer's queued notifications midway, before the load is marked done: what a busy machine
// does to a load on a loader thread.
class OvertakenLoad : public DX9::RenderTextureDX {
public:
    bool LoadHere()
    {
        // Stands in for the state change of a normal Load, since onLoad is called directly on this
        // thread and the result is onLoad's own.
        ExchangeLoadingState(LS_LOADING);
        return onLoad();
    }

protected:
    void MaintainInstanceCache() override
    {
        // The queue is run before the base class continues, so a notification already queued meets
        // a texture whose state is still loading. That is the overlap the test needs, without
        // relying on thread timing.
        Renderer::Instance()->ProcessNotifications(true);
        DX9::RenderTextureDX::MaintainInstanceCache();
    }
};

class RenderTextureDevice : public TestSupport::RendererFixture {
protected:
    void SetUp() override
    {
        // The path, the registration hook and the device configuration are all read while booting,
        // so they're set first; the device and the manager exist only afterwards.
        g_renderTextureBase = tree.Base();
        registerFirst = &WithTextureManager;
        TestSupport::g_configure = &FullAdapter;
        Boot(true);
        Scriptable::SetAttributeValue(SValue(false), renderer, "VSync", 0);
        device = TestSupport::g_recording;
        manager = TextureManager::Instance();
        ASSERT_NE(manager, nullptr);
    }
    // A render texture with its settings, loaded and made on the device.
    DX9::RenderTextureDX* Make(const char* name, const char* format, int32_t sizeType, float width, float height)
    {
        // The manager looks textures up by name, so each test gives its textures different names
        // to get fresh ones. The cast checks that the plain type key yields the DX9 class.
        auto* texture = dynamic_cast<DX9::RenderTextureDX*>(manager->GetOrCreate("RenderTexture", name));
        EXPECT_NE(texture, nullptr);
        if (!texture)
            return nullptr;
        // The settings go in before the load, since the device objects are made from them.
        // SizeType 1 takes width and height as fractions of the back buffer, 0 as pixels.
        Scriptable::SetAttributeValue(SValue(format), texture, "Format", 0);
        Scriptable::SetAttributeValue(SValue(sizeType), texture, "SizeType", 0);
        Scriptable::SetAttributeValue(SValue(width), texture, "Width", 0);
        Scriptable::SetAttributeValue(SValue(height), texture, "Height", 0);
        Load(texture);
        return texture;
    }
    // Loads on the loader's threads, then runs the queued notifications here.
    void Load(RenderTexture* texture)
    {
        texture->Load();
        // Loaded isn't the same as ready: the loader thread only finishes the load, and the device
        // objects are made by the notification run that follows on this thread.
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return texture->GetLoadingState() == LS_LOADED; }));
        renderer->ProcessNotifications(true);
    }
    // Idle once the loader's main-thread step has let go of it.
    bool IdleSoon(RenderTexture* texture)
    {
        return TestSupport::WaitUntil([&] {
            // The loader's main-thread step has to be run inside the wait; nothing else calls it
            // here, and the texture would stay held until the time ran out.
            ResourceLoader::Instance()->Update();
            return texture->IsIdle();
        });
    }
    const RecordingDevice::Texture* DeviceTexture(BaseTexture* texture) const
    {
        // A texture without a device texture, such as a depth surface, isn't found and gives null.
        // The result points into the device's live list, so it mustn't be kept past a reset or an
        // unload.
        auto it = device->liveTextures.find(texture->GetDeviceTexture());
        return it == device->liveTextures.end() ? nullptr : &it->second;
    }
    // Resizes the window and runs the frames the reset takes.
    void Resize(int32_t width, int32_t height)
    {
        app->GetWindow()->SetClientSize(width, height);
        renderer->CheckResolution();
        Frames(2);
        // A fatal failure here leaves only this helper; the calling test carries on.
        ASSERT_EQ(renderer->GetWidth(), width);
        ASSERT_EQ(renderer->GetHeight(), height);
    }

    ResourceTest::TempTree tree;
    RecordingDevice* device = nullptr;
    TextureManager* manager = nullptr;
};

} // namespace

TEST_F(RenderTextureDevice, EveryFormatGetsItsDeviceObjectsAtItsSize)
{
    // Fixes the back buffer for the relative cases: 0.5 by 0.5 of 800 x 600 gives the expected 400
    // x 300.
    Resize(800, 600);
    // Requested sizes are adjusted. For "Color", a width of 0 becomes 1, 9000 becomes 4096, and a
    // height of 4096 becomes 2048. Shadow maps and cube maps come out square with a power-of-two
    // edge: 1000 x 700 gives 512, 300 x 200 gives 256.
    const struct {
        const char* format;
        int32_t sizeType;
        float width, height;
        // Whether the adapter offers floating-point targets. Without them the last two cases,
        // Float_16 and HDR_128, fall back to A8R8G8B8 and still become ready.
        bool floats;
        // False for the two DepthStencil formats, which get a bare depth surface and no texture.
        // Their kind, format and usage columns are then not checked.
        bool texture;
        TextureKind kind;
        TextureFormat deviceFormat;
        TextureUsage usage;
        // Colours counts the colour surfaces, one for each face, so 6 for a cube map. ShadowMap
        // has none: its single surface is a depth one even though it is also a texture.
        uint32_t expectWidth, expectHeight, colours, depths;
    } cases[] = {
        {"Color", 1, 0.5f, 0.5f, true, true, TextureKind::Plain, TextureFormat::A8R8G8B8, TextureUsage::RenderTarget, 400, 300, 1, 0},
        {"Color", 0, 0.0f, 4096.0f, true, true, TextureKind::Plain, TextureFormat::A8R8G8B8, TextureUsage::RenderTarget, 1, 2048, 1, 0},
        {"Color", 0, 9000.0f, 10.0f, true, true, TextureKind::Plain, TextureFormat::A8R8G8B8, TextureUsage::RenderTarget, 4096, 10, 1, 0},
        {"DepthStencil", 0, 100.0f, 50.0f, true, false, TextureKind::Plain, TextureFormat::D24S8, TextureUsage::DepthStencil, 100, 50, 0, 1},
        {"DepthStencil Cube", 0, 64.0f, 64.0f, true, false, TextureKind::Plain, TextureFormat::D24S8, TextureUsage::DepthStencil, 64, 64, 0, 1},
        {"ShadowMap", 0, 1000.0f, 700.0f, true, true, TextureKind::Plain, TextureFormat::D16, TextureUsage::DepthStencil, 512, 512, 0, 1},
        {"Color Cubemap", 0, 300.0f, 200.0f, true, true, TextureKind::Cube, TextureFormat::A8R8G8B8, TextureUsage::RenderTarget, 256, 256, 6, 0},
        {"Shadow Cubemap", 1, 0.5f, 0.5f, true, true, TextureKind::Cube, TextureFormat::R32F, TextureUsage::RenderTarget, 256, 256, 6, 0},
        {"HDR_64", 0, 8.0f, 4.0f, true, true, TextureKind::Plain, TextureFormat::A16B16G16R16F, TextureUsage::RenderTarget, 8, 4, 1, 0},
        {"HDR_128", 0, 8.0f, 4.0f, true, true, TextureKind::Plain, TextureFormat::A32B32G32R32F, TextureUsage::RenderTarget, 8, 4, 1, 0},
        {"Float_16", 0, 8.0f, 4.0f, true, true, TextureKind::Plain, TextureFormat::R16F, TextureUsage::RenderTarget, 8, 4, 1, 0},
        {"Float_32", 0, 8.0f, 4.0f, true, true, TextureKind::Plain, TextureFormat::R32F, TextureUsage::RenderTarget, 8, 4, 1, 0},
        {"Float2_16", 0, 8.0f, 4.0f, true, true, TextureKind::Plain, TextureFormat::G16R16F, TextureUsage::RenderTarget, 8, 4, 1, 0},
        {"Float2_32", 0, 8.0f, 4.0f, true, true, TextureKind::Plain, TextureFormat::G32R32F, TextureUsage::RenderTarget, 8, 4, 1, 0},
        {"Float_16", 0, 8.0f, 4.0f, false, true, TextureKind::Plain, TextureFormat::A8R8G8B8, TextureUsage::RenderTarget, 8, 4, 1, 0},
        {"HDR_128", 0, 8.0f, 4.0f, false, true, TextureKind::Plain, TextureFormat::A8R8G8B8, TextureUsage::RenderTarget, 8, 4, 1, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string label = std::string(c.format) + " case " + std::to_string(n);
        // Changed before the texture is made, so each case loads and creates under its own
        // capability.
        renderer->GetCaps()->FloatTargets = c.floats ? 1 : 0;
        // Counts all live surfaces before the texture is made, so the surface-only cases can be
        // checked as exactly one more.
        const uint32_t depthSurfaces = device->liveSurfaces;
        // The name takes the number already used in the label and then advances it, which keeps
        // names unique and the messages in step.
        DX9::RenderTextureDX* texture = Make(("t" + std::to_string(n++)).c_str(), c.format, c.sizeType, c.width, c.height);
        ASSERT_NE(texture, nullptr);
        EXPECT_TRUE(texture->IsReady()) << label;
        EXPECT_EQ(texture->GetWidth(), c.expectWidth) << label;
        EXPECT_EQ(texture->GetHeight(), c.expectHeight) << label;
        RenderSurfaces* surfaces = texture->GetDeviceSurfaces();
        EXPECT_EQ(surfaces->colorCount, c.colours) << label;
        EXPECT_EQ(surfaces->depthCount, c.depths) << label;
        for (uint32_t face = 0; face < c.colours; ++face)
            EXPECT_NE(texture->GetColorSurface(uint8_t(face)), 0u) << label << " face " << face;
        if (c.depths) {
            EXPECT_NE(texture->GetDepthSurface(0), 0u) << label;
        }
        // A face far beyond the last must give 0 for each format, not read past the end of the
        // surface table.
        EXPECT_EQ(texture->GetColorSurface(255), 0u) << label;
        const RecordingDevice::Texture* made = DeviceTexture(texture);
        if (!c.texture) {
            EXPECT_EQ(made, nullptr) << label;
            EXPECT_EQ(device->liveSurfaces, depthSurfaces + 1) << label;
            // There is no device texture to describe, so the remaining checks don't apply.
            continue;
        }
        ASSERT_NE(made, nullptr) << label;
        EXPECT_EQ(made->description.kind, c.kind) << label;
        EXPECT_EQ(made->description.format, c.deviceFormat) << label;
        EXPECT_EQ(made->description.usage, c.usage) << label;
        EXPECT_EQ(made->description.width, c.expectWidth) << label;
        EXPECT_EQ(made->description.height, c.expectHeight) << label;
        // A single level: render textures are made without a mip chain.
        EXPECT_EQ(made->description.levels, 1u) << label;
    }
    // The loads ran on the loader's threads, yet all device calls must have come from this one.
    EXPECT_EQ(device->CallsOffThread(std::this_thread::get_id()), 0);
}

TEST_F(RenderTextureDevice, FormatsTheAdapterCannotMakeStayWithoutDeviceObjects)
{
    // Both cube formats depend on the cube size and ShadowMap on depth textures, so taking these
    // two away rules out all three formats below.
    renderer->GetCaps()->MaxCubeSize = 0;
    renderer->GetCaps()->DepthTextures = 0;
    TestSupport::LogCapture log;
    for (const char* format : {"Color Cubemap", "Shadow Cubemap", "ShadowMap"}) {
        DX9::RenderTextureDX* texture = Make(format, format, 0, 16.0f, 16.0f);
        // The load itself succeeds; only the device objects are missing. A user must therefore ask
        // IsReady and not rely on the loading state.
        EXPECT_EQ(texture->GetLoadingState(), LS_LOADED) << format;
        EXPECT_FALSE(texture->IsReady()) << format;
        EXPECT_EQ(texture->GetDeviceTexture(), 0u) << format;
    }
    // A format refused because of the adapter is skipped quietly, unlike the late failure below.
    EXPECT_FALSE(log.Has("ERROR"));
    // Depth textures gone between the load and the creation: the format has no device form.
    renderer->GetCaps()->DepthTextures = 1;
    auto* late = dynamic_cast<DX9::RenderTextureDX*>(manager->GetOrCreate("RenderTexture", "late"));
    Scriptable::SetAttributeValue(SValue("ShadowMap"), late, "Format", 0);
    late->Load();
    // The fixture's Load isn't used, because it would run the notifications at once. The
    // capability may be withdrawn only after the load has finished with it and before the creation
    // asks for it.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return late->GetLoadingState() == LS_LOADED; }));
    renderer->GetCaps()->DepthTextures = 0;
    renderer->ProcessNotifications(true);
    EXPECT_TRUE(log.Has("Tessaly::DX9::RenderTextureDX::Notify(225)->ERROR: Unsupported format"));
    EXPECT_FALSE(late->IsReady());
    // The failed creation must still release its hold on the texture, or it could never become
    // idle.
    EXPECT_TRUE(IdleSoon(late));
}

TEST_F(RenderTextureDevice, ALoadOvertakenByTheNotificationRunStillGetsItsDeviceObjects)
{
    // Made with new and not through the manager, so the test itself has to unload and delete it at
    // the end.
    auto* texture = new OvertakenLoad;
    texture->SetFormatCB(SValue("ShadowMap"), 0);
    texture->SizeType = 0;
    texture->Width = texture->Height = 256.0f;
    ASSERT_TRUE(texture->LoadHere());
    // By now the first run has already passed during the load. This second one stands for the next
    // run on the main thread, after which the objects must exist.
    renderer->ProcessNotifications(true);
    EXPECT_TRUE(texture->IsReady());
    EXPECT_NE(texture->GetDepthSurface(0), 0u);
    EXPECT_NE(DeviceTexture(texture), nullptr);
    // Unloaded before it is deleted, so that the device objects are given up while the texture can
    // still release them.
    ASSERT_TRUE(texture->onUnload());
    texture->Delete();
}

TEST_F(RenderTextureDevice, AScreenRelativeTextureFollowsTheBackBufferAndADeviceReset)
{
    Resize(800, 600);
    DX9::RenderTextureDX* half = Make("half", "Color", 1, 0.5f, 0.5f);
    DX9::RenderTextureDX* fixed = Make("fixed", "Color", 0, 32.0f, 32.0f);
    // Kept so that the test can show below that this very texture was destroyed; afterwards the
    // handle serves only as a lookup key.
    const platform::gpu::TextureHandle fixedTexture = fixed->GetDeviceTexture();
    EXPECT_EQ(half->GetWidth(), 400u);
    EXPECT_EQ(half->GetHeight(), 300u);
    // Taken once both textures are on the list. Equal counts after the resize and the reset prove
    // that remaking the objects doesn't list a texture twice or drop it.
    const std::size_t resources = renderer->GetResourceCount();
    Resize(1024, 768);
    // Half of 1024 x 768. The device texture is checked as well, since updating only the reported
    // size would leave an old 400 x 300 surface behind.
    EXPECT_EQ(half->GetWidth(), 512u);
    EXPECT_EQ(half->GetHeight(), 384u);
    ASSERT_NE(DeviceTexture(half), nullptr);
    EXPECT_EQ(DeviceTexture(half)->description.width, 512u);
    EXPECT_EQ(fixed->GetWidth(), 32u);
    EXPECT_EQ(renderer->GetResourceCount(), resources);
    // A lost device: released, then made again at the current size by the reset.
    device->SimulateDeviceLost();
    // One reset is made to fail so that the device is still lost after two frames and the released
    // state can be seen; the next frame's reset succeeds.
    device->FailNextResets(1);
    Frames(2);
    EXPECT_FALSE(half->IsReady());
    EXPECT_EQ(device->liveTextures.count(fixedTexture), 0u);
    Frames(1);
    EXPECT_TRUE(half->IsReady());
    EXPECT_TRUE(fixed->IsReady());
    EXPECT_EQ(half->GetWidth(), 512u);
    EXPECT_NE(DeviceTexture(fixed), nullptr);
    EXPECT_EQ(renderer->GetResourceCount(), resources);
    // Unloaded: the device objects go and the texture leaves the resource list.
    ASSERT_TRUE(half->onUnload());
    ASSERT_TRUE(fixed->onUnload());
    // These two were the only textures left on the device, so an empty list shows that neither
    // leaked its objects through the resets.
    EXPECT_TRUE(device->liveTextures.empty());
    EXPECT_EQ(renderer->GetResourceCount(), resources - 2);
    EXPECT_TRUE(IdleSoon(half));
}

TEST_F(RenderTextureDevice, TheRendererBindsTheSurfacesOfTheFaceAndTheDepthTarget)
{
    DX9::RenderTextureDX* color = Make("color", "Color", 0, 64.0f, 64.0f);
    DX9::RenderTextureDX* cube = Make("cube", "Color Cubemap", 0, 64.0f, 64.0f);
    DX9::RenderTextureDX* shadow = Make("shadow", "ShadowMap", 0, 64.0f, 64.0f);
    renderer->ResetStateCache(false);
    renderer->SetRenderTarget(color, 0, 0);
    // Slot 1 gets face 3 of the cube, so a renderer that ignored the face and bound the first one
    // would be caught.
    renderer->SetRenderTarget(cube, 1, 3);
    renderer->SetDepthTarget(shadow, 0);
    // The bindings are checked after the clear, which also supplies the viewport and the clear
    // colour tested below.
    renderer->ClearTarget(0);
    EXPECT_EQ(device->targets[0], color->GetColorSurface(0));
    EXPECT_EQ(device->targets[1], cube->GetColorSurface(3));
    // Without this the check on face 3 would also pass if the faces shared one surface.
    EXPECT_NE(cube->GetColorSurface(3), cube->GetColorSurface(2));
    EXPECT_EQ(device->depthSurface, shadow->GetDepthSurface(0));
    EXPECT_EQ(device->lastViewport.width, 64);
    EXPECT_EQ(device->surfaceColors[color->GetColorSurface(0)], renderer->GetClearColor());
    // Puts the default targets back and empties slot 1, so the renderer isn't left bound to this
    // test's textures at teardown.
    renderer->SetRenderTarget(nullptr, 1, 0);
    renderer->SetRenderTarget(Renderer::DefaultTarget(), 0, 0);
    renderer->SetDepthTarget(Renderer::DefaultTarget(), 0);
}

TEST_F(RenderTextureDevice, ResolveToCopiesTargetZeroAndReadPixelsReadsTheCopy)
{
    Resize(800, 600);
    // A fraction of 1 gives the full back buffer, 800 x 600, so the copy has the source's size.
    DX9::RenderTextureDX* copy = Make("copy", "Color", 1, 1.0f, 1.0f);
    renderer->ResetStateCache(false);
    renderer->SetClearColorRGBA(1.0f, 0.5f, 0.0f, 1.0f);
    renderer->SetRenderTarget(Renderer::DefaultTarget(), 0, 0);
    renderer->ClearTarget(0);
    renderer->ResolveTo(copy);
    EXPECT_EQ(device->lastStretch[0], device->GetBackBuffer());
    EXPECT_EQ(device->lastStretch[1], copy->GetColorSurface(0));
    // Two by three pixels at four bytes each, 24 bytes in all.
    std::vector<uint8_t> rectangle(2 * 3 * 4);
    // The rectangle ends exactly at the corner, 798 + 2 = 800 and 597 + 3 = 600, the last position
    // that still counts as inside.
    EXPECT_EQ(copy->ReadPixels(798, 597, 2, 3, rectangle.data()), RenderTexture::kDone);
    const uint32_t argb = renderer->GetClearColor();
    // Pixels arrive lowest byte first: blue, green, red, alpha. For this clear colour byte 0 is 0
    // and bytes 2 and 3 are 255, repeated for each of the six pixels.
    for (std::size_t i = 0; i < rectangle.size(); ++i)
        EXPECT_EQ(rectangle[i], uint8_t(argb >> (8 * (i % 4)))) << i;
    // A texture never loaded is loaded by the resolve and copied into once it is made.
    auto* later = dynamic_cast<DX9::RenderTextureDX*>(manager->GetOrCreate("RenderTexture", "later"));
    device->ClearLog();
    renderer->ResolveTo(later);
    // The first resolve only starts the load; it neither waits nor copies.
    EXPECT_EQ(device->Count("StretchRect"), 0);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return later->GetLoadingState() == LS_LOADED; }));
    renderer->ProcessNotifications(true);
    renderer->ResolveTo(later);
    // One copy and not two: the earlier request wasn't kept for later, so a caller has to resolve
    // again once the texture is ready.
    EXPECT_EQ(device->Count("StretchRect"), 1);
    EXPECT_EQ(device->lastStretch[1], later->GetColorSurface(0));
}

TEST_F(RenderTextureDevice, ReadPixelsRefusesMisuseAndOnlyOutOfBoundsLogs)
{
    DX9::RenderTextureDX* color = Make("color", "Color", 0, 4.0f, 4.0f);
    DX9::RenderTextureDX* depth = Make("depth", "DepthStencil", 0, 4.0f, 4.0f);
    auto* unloaded = dynamic_cast<DX9::RenderTextureDX*>(manager->GetOrCreate("RenderTexture", "unloaded"));
    // Room for the whole 4 x 4 texture at four bytes a pixel.
    uint8_t bytes[64] = {};
    TestSupport::LogCapture log;
    EXPECT_EQ(depth->ReadPixels(0, 0, 1, 1, bytes), RenderTexture::kFailed);
    EXPECT_EQ(unloaded->ReadPixels(0, 0, 1, 1, bytes), RenderTexture::kFailed);
    int32_t offThread = 0;
    // Joined at once, so the result and the captured log are complete before they're checked.
    // Reading off the main thread fails even for a good rectangle.
    std::thread([&] { offThread = color->ReadPixels(0, 0, 1, 1, bytes); }).join();
    EXPECT_EQ(offThread, RenderTexture::kFailed);
    // The three refusals above are silent; only a rectangle outside the texture is logged.
    EXPECT_FALSE(log.Has("ERROR"));
    EXPECT_EQ(color->ReadPixels(0, 0, 4, 4, bytes), RenderTexture::kDone);
    const struct {
        // On a 4 x 4 texture the first two end at 5, the next two start below 0. In the last,
        // 0x7FFFFFFF + 2 overflows 32 bits, so a plain sum of x and width could wrap to a negative
        // number and look as if it were inside.
        int32_t x, y, width, height;
    } outside[] = {{3, 0, 2, 1}, {0, 3, 1, 2}, {-1, 0, 1, 1}, {0, -1, 1, 1}, {0x7FFFFFFF, 0, 2, 1}};
    for (const auto& c : outside) {
        // A fresh capture for each rectangle, so one logged error can't satisfy the check for the
        // others.
        TestSupport::LogCapture each;
        EXPECT_EQ(color->ReadPixels(c.x, c.y, c.width, c.height, bytes), RenderTexture::kFailed) << c.x << "," << c.y;
        EXPECT_TRUE(each.Has("Tessaly::DX9::RenderTextureDX::ReadPixels(434)->ERROR: Read out of bounds"));
    }
}

TEST_F(RenderTextureDevice, TheBackBufferWrapperTakesTheBackBufferAndRefusesReadsWhileMultisampled)
{
    Scriptable::SetAttributeValue(SValue(int32_t(4)), app, "AntiAliasing", 0);
    // Wraps the existing back buffer with no depth surface. It is ready and loaded from the start,
    // without a load or a notification run.
    DX9::InternalRenderTextureDX wrapper(device->GetBackBuffer(), 0);
    EXPECT_TRUE(wrapper.IsReady());
    EXPECT_EQ(wrapper.GetLoadingState(), LS_LOADED);
    EXPECT_EQ(wrapper.GetWidth(), renderer->GetWidth());
    EXPECT_EQ(wrapper.GetSampleCount(), 4);
    EXPECT_EQ(wrapper.GetColorSurface(0), device->GetBackBuffer());
    uint8_t bytes[4] = {};
    // One pixel at the origin is inside the surface, so the refusal comes from the four samples
    // and not from the bounds.
    EXPECT_EQ(wrapper.ReadPixels(0, 0, 1, 1, bytes), RenderTexture::kFailed);
    // Unload and a device reset leave the wrapped surface alone.
    wrapper.Unload();
    // The wrapper must not drop the handle as an ordinary render texture does when the device is
    // lost.
    wrapper.OnDeviceLost();
    EXPECT_EQ(wrapper.GetColorSurface(0), device->GetBackBuffer());
    EXPECT_TRUE(wrapper.IsReady());
}

TEST_F(RenderTextureDevice, AttributesSetTheSamplerValuesTheShadowFlagAndTheSampleCount)
{
    auto* texture = dynamic_cast<DX9::RenderTextureDX*>(manager->GetOrCreate("RenderTexture", "attributes"));
    ASSERT_NE(texture, nullptr);
    // Created under the key "RenderTexture", yet it reports the name of the DX9 class.
    EXPECT_STREQ(texture->GetTypeName(), "RenderTextureDX");
    Scriptable::SetAttributeValue(SValue("ClampWarp"), texture, "Addressing", 0);
    EXPECT_EQ(texture->GetAddressing(), 3u);
    // A number outside the known modes is ignored and the previous value, 3, stays.
    Scriptable::SetAttributeValue(SValue(int32_t(7)), texture, "Addressing", 0);
    EXPECT_EQ(texture->GetAddressing(), 3u);
    Scriptable::SetAttributeValue(SValue("Anisotropic"), texture, "Filtering", 0);
    EXPECT_EQ(texture->GetFilter(), 4u);
    // Pairs of requested and stored counts. The request is rounded down to a power of two and held
    // between 1 and 16: 3 gives 2, 12 gives 8, 0 gives 1 and 40 gives 16.
    const int32_t samples[][2] = {{0, 1}, {1, 1}, {3, 2}, {12, 8}, {16, 16}, {40, 16}};
    for (const auto& s : samples) {
        Scriptable::SetAttributeValue(SValue(s[0]), texture, "AntiAliasing", 0);
        EXPECT_EQ(texture->AntiAliasing, s[1]) << s[0];
    }
    for (const char* format : {"ShadowMap", "Shadow Cubemap"}) {
        Scriptable::SetAttributeValue(SValue(format), texture, "Format", 0);
        EXPECT_TRUE(texture->IsShadow()) << format;
    }
    Scriptable::SetAttributeValue(SValue("HDR_64"), texture, "Format", 0);
    // The same texture was a shadow format just before, so this proves that the flag is cleared
    // again and not only set.
    EXPECT_FALSE(texture->IsShadow());
    // A shadow cube map samples with point filtering whatever Filtering says.
    DX9::RenderTextureDX* cube = Make("shadowcube", "Shadow Cubemap", 0, 32.0f, 32.0f);
    Scriptable::SetAttributeValue(SValue("Linear"), cube, "Filtering", 0);
    // The filter is checked after a full release and remake, so that the point filter is shown to
    // hold with "Linear" already set when the objects are made.
    cube->OnDeviceLost();
    cube->OnDeviceReset();
    EXPECT_EQ(cube->GetFilter(), 0u);
    // The script method must be callable on a texture that was not loaded here, and it returns
    // nothing.
    EXPECT_TRUE(Scriptable::CallMethod(texture, "Resolve", 0, nullptr).IsVoid());
}
