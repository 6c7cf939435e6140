// The device texture classes on the recording device: file textures load on loader threads and
// reach the device only from the main thread, compressed chains lose their two smallest levels,
// images in other formats reach the device as A8R8G8B8, colour textures hold their clamped pixel
// (also loaded again over their device texture), dynamic textures make their images outside their
// lock, and the device classes take the engine classes' keys.
#include "RendererFixture.h"
#include "TextureTestSupport.h"

#include "engine/asset/TextureImage.h"
#include "engine/render/ColorTexture.h"
#include "engine/render/DynamicTexture.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/dx9/ColorTextureDX.h"
#include "engine/render/dx9/TextureDX.h"
#include "engine/resource/FileSystem.h"
#include "engine/resource/INotify.h"
#include "engine/resource/ResourceLoader.h"
#include "engine/runtime/plugins/ProcessLocks.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace Tessaly;
using platform::gpu::RecordingDevice;
using platform::gpu::TextureFormat;

namespace {

std::string g_base;

// Registered before the renderer, as the program's start-up tables do.
void WithTextures(PluginNode* root)
{
    RegisterPluginObject(new FileSystem(g_base.c_str()), root);
    RegisterPlugin<ResourceLoader>(root);
    TextureTest::RegisterTextureClasses(root);
}

class TextureDevice : public TestSupport::RendererFixture {
protected:
    void SetUp() override
    {
        g_base = tree.Base();
        registerFirst = &WithTextures;
        Boot(true);
        device = TestSupport::g_recording;
        manager = TextureManager::Instance();
        ASSERT_NE(manager, nullptr);
    }
    // Loads on the loader's threads, then runs the queued notifications here.
    void LoadAndUpload(BaseTexture* texture)
    {
        texture->Load();
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return texture->GetLoadingState() == LS_LOADED; }));
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return renderer->Notifications().Size() > 0 || texture->IsDeviceReady(); }));
        renderer->ProcessNotifications(true);
    }
    // A dynamic texture kept loaded, loaded on the loader's threads; null when it did not load.
    DynamicTexture* LoadedDynamicTexture(const char* name)
    {
        auto* texture = dynamic_cast<DynamicTexture*>(manager->GetOrCreate("DynamicTexture", name));
        if (!texture)
            return nullptr;
        texture->SetKeepLoaded(true);
        texture->Load();
        // Let go by the loader's threads too: reference counts read after it hold still.
        return TestSupport::WaitUntil([&] {
                   return texture->GetLoadingState() == LS_LOADED && ResourceLoader::Instance()->IsLoaderIdle();
               })
                   ? texture
                   : nullptr;
    }
    // After a test that shut the tree down itself: the tree deleted, the device factory reset.
    void DeleteTheTree()
    {
        root->Delete();
        root = nullptr;
        platform::gpu::SetRenderDeviceFactory(nullptr);
    }
    const RecordingDevice::Texture* DeviceTexture(BaseTexture* texture) const
    {
        auto it = device->liveTextures.find(texture->GetDeviceTexture());
        return it == device->liveTextures.end() ? nullptr : &it->second;
    }

    ResourceTest::TempTree tree;
    RecordingDevice* device = nullptr;
    TextureManager* manager = nullptr;
};

TEST_F(TextureDevice, TheDeviceClassesTakeTheEngineKeys)
{
    auto* texture = manager->GetOrCreateTexture("t");
    EXPECT_NE(dynamic_cast<DX9::TextureDX*>(texture), nullptr);
    EXPECT_STREQ(texture->GetTypeName(), "TextureDX");
    auto* color = dynamic_cast<DX9::ColorTextureDX*>(manager->GetOrCreate("ColorTexture", "c"));
    ASSERT_NE(color, nullptr);
    EXPECT_STREQ(color->GetTypeName(), "ColorTextureDX");
    EXPECT_EQ(texture->GetNativeFormat(), BGRA8);
}

TEST_F(TextureDevice, ACompressedChainLosesItsTwoSmallestLevelsAndOnlyTheMainThreadTouchesTheDevice)
{
    const uint64_t bytes = TextureImage::DataSize(256, 256, 1, DXT5, Kind2D, 9);
    tree.WriteLoose("big.dds.ctx", TextureTest::Ctx(256, 256, 1, Kind2D, DXT5, 9, bytes));
    Texture* texture = manager->GetOrCreateTexture("big");
    texture->FileName = "big.dds";
    device->ClearLog();
    const std::size_t resources = renderer->GetResourceCount();
    LoadAndUpload(texture);
    const RecordingDevice::Texture* made = DeviceTexture(texture);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->description.levels, 7u);
    EXPECT_EQ(made->description.format, TextureFormat::DXT5);
    EXPECT_EQ(made->uploads.size(), 7u);
    EXPECT_EQ(made->uploads.at({0, 0}).size(), 65536u);
    EXPECT_EQ(made->uploads.at({0, 0})[100], TextureTest::ByteAt(100));
    EXPECT_EQ(made->uploads.at({6, 0}).size(), 16u) << "a 4 x 4 level is one whole block";
    EXPECT_EQ(device->CallsOffThread(std::this_thread::get_id()), 0);
    EXPECT_TRUE(texture->IsDeviceReady());
    EXPECT_EQ(texture->GetImage(), nullptr) << "freed once on the device";
    EXPECT_EQ(renderer->GetResourceCount(), resources + 1);
    texture->Unload();
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        if (ResourceLoader* loader = ResourceLoader::Instance())
            loader->Update();
        return texture->GetLoadingState() == LS_NONE;
    }));
    EXPECT_TRUE(device->liveTextures.empty());
    EXPECT_FALSE(texture->IsDeviceReady());
    EXPECT_EQ(renderer->GetResourceCount(), resources);
}

TEST_F(TextureDevice, AnRgbImageReachesTheDeviceAsBgra)
{
    const uint8_t rgb[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    std::string file = TextureTest::Ctx(2, 2, 1, Kind2D, RGB8, 1, 0);
    file.append(reinterpret_cast<const char*>(rgb), sizeof rgb);
    tree.WriteLoose("rgb.png.ctx", file);
    Texture* texture = manager->GetOrCreateTexture("rgb");
    texture->FileName = "rgb.png";
    LoadAndUpload(texture);
    const RecordingDevice::Texture* made = DeviceTexture(texture);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->description.format, TextureFormat::A8R8G8B8);
    const std::vector<uint8_t> expected = {30, 20, 10, 255, 60, 50, 40, 255, 90, 80, 70, 255, 120, 110, 100, 255};
    EXPECT_EQ(made->uploads.at({0, 0}), expected);
}

TEST_F(TextureDevice, AColourTextureHoldsItsClampedPixel)
{
    const struct {
        Vector4 color;
        std::vector<uint8_t> bgra;
    } cases[] = {
        {{1.0f, 0.5f, 0.0f, 1.0f}, {0, 127, 255, 255}},
        {{1.5f, -0.5f, 0.25f, 2.0f}, {63, 0, 255, 255}},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto* texture = dynamic_cast<ColorTexture*>(manager->GetOrCreate("ColorTexture", std::to_string(n++).c_str()));
        ASSERT_NE(texture, nullptr);
        texture->Color = c.color;
        LoadAndUpload(texture);
        const RecordingDevice::Texture* made = DeviceTexture(texture);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->description.width, 1u);
        EXPECT_EQ(made->uploads.at({0, 0}), c.bgra);
        EXPECT_EQ(texture->GetFormat(), BGRA8);
    }
}

TEST_F(TextureDevice, DynamicImagesOfTheStagingSizeAreCopiedWholeAndCubesGetNoPixels)
{
    auto* texture = dynamic_cast<DynamicTexture*>(manager->GetOrCreate("DynamicTexture", "d"));
    ASSERT_NE(texture, nullptr);
    texture->m_width = texture->m_height = 128;
    texture->m_depth = 1;
    texture->Load();  // the loader's own load, never one beside it
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return texture->GetLoadingState() == LS_LOADED; }));
    TextureImage* image = TextureImage::New();
    ASSERT_TRUE(image->Create(128, 128, 1, BGRA8, Kind2D, 1));
    for (std::size_t i = 0; i < image->LevelImageSize(0); ++i)
        image->pixels[i] = uint8_t(i * 7);
    texture->SetImage(image);
    renderer->ProcessNotifications(true);
    const RecordingDevice::Texture* made = DeviceTexture(texture);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->description.usage, platform::gpu::TextureUsage::Dynamic);
    const std::vector<uint8_t>& uploaded = made->uploads.at({0, 0});
    EXPECT_TRUE(std::equal(uploaded.begin(), uploaded.end(), image->pixels)) << "byte for byte";
    EXPECT_FALSE(texture->IsUploadQueued());

    auto* cube = dynamic_cast<DynamicTexture*>(manager->GetOrCreate("DynamicTexture", "cube"));
    cube->Load();  // the loader's own load, never one beside it
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return cube->GetLoadingState() == LS_LOADED; }));
    TextureImage* faces = TextureImage::New();
    ASSERT_TRUE(faces->Create(4, 4, 1, BGRA8, KindCube, 1));
    cube->SetImage(faces);
    renderer->ProcessNotifications(true);
    const RecordingDevice::Texture* cubeMade = DeviceTexture(cube);
    ASSERT_NE(cubeMade, nullptr);
    EXPECT_EQ(cubeMade->description.kind, platform::gpu::TextureKind::Cube);
    EXPECT_TRUE(cubeMade->uploads.empty());
    image->Delete();
    faces->Delete();
}

TEST_F(TextureDevice, EnsureImageClampsToTheDeviceAndScalesTheOldImageIntoANewSize)
{
    auto* texture = dynamic_cast<DynamicTexture*>(manager->GetOrCreate("DynamicTexture", "d"));
    renderer->GetCaps()->MaxTextureSize = 64;
    texture->m_width = 100;
    texture->m_height = 8;
    texture->m_depth = 1;
    texture->EnsureImage();
    ASSERT_NE(texture->GetStagingImage(), nullptr);
    EXPECT_EQ(texture->GetStagingImage()->width, 64);
    texture->GetStagingImage()->pixels[0] = 77;
    texture->m_width = 32;
    texture->EnsureImage();
    EXPECT_EQ(texture->GetStagingImage()->width, 32);
    EXPECT_EQ(texture->GetStagingImage()->pixels[0], 77) << "copied scaled from the old image";
    texture->m_width = 0;
    texture->EnsureImage();
    EXPECT_EQ(texture->m_width, 32) << "a zero side comes from the staging image";
    EXPECT_EQ(texture->GetWidth(), 32u);
}

} // namespace

// A load over a device texture left from an earlier load is no refusal (the loader would ask again
// at once, on and on): the texture keeps its device texture and takes its current colour.
TEST_F(TextureDevice, AColourTextureLoadedOverItsDeviceTextureKeepsItAndTakesItsColour)
{
    auto* texture = dynamic_cast<ColorTexture*>(manager->GetOrCreate("ColorTexture", "again"));
    ASSERT_NE(texture, nullptr);
    LoadAndUpload(texture);
    const auto first = texture->GetDeviceTexture();
    ASSERT_NE(DeviceTexture(texture), nullptr);
    texture->Color = Vector4(0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_TRUE(texture->onLoad());
    renderer->ProcessNotifications(true);
    EXPECT_EQ(texture->GetDeviceTexture(), first);
    const RecordingDevice::Texture* made = DeviceTexture(texture);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->uploads.at({0, 0}), (std::vector<uint8_t>{255, 0, 0, 255}));
}

// SetImage makes the staging image it needs before it takes the dynamic-texture lock: making an
// image takes the plug-in registry's lock, and a device reset takes the dynamic-texture lock under
// the renderer's resource list.
TEST_F(TextureDevice, SetImageHoldsNoDynamicTextureLockWhileItMakesItsStagingImage)
{
    auto* texture = dynamic_cast<DynamicTexture*>(manager->GetOrCreate("DynamicTexture", "fresh"));
    ASSERT_NE(texture, nullptr);
    TextureImage* image = TextureImage::New();
    ASSERT_TRUE(image->Create(16, 16, 1, BGRA8, Kind2D, 1));
    ICriticalSection& registry = GetProcessLock(ProcessLock::Plugins);
    ICriticalSection& dynamic = GetProcessLock(ProcessLock::DynamicTexture);
    registry.Lock();
    std::thread setter([&] { texture->SetImage(image); });
    // The setter waits for the registry to make its image.
    const bool waits = TestSupport::WaitUntil([&] { return registry.LockCount() == 2; });
    const bool free = dynamic.TryLock(0);
    if (free)
        dynamic.Unlock();
    registry.Unlock();
    setter.join();
    EXPECT_TRUE(waits);
    EXPECT_TRUE(free) << "the setter held the dynamic-texture lock while it waited";
    ASSERT_NE(texture->GetStagingImage(), nullptr);
    EXPECT_EQ(texture->GetStagingImage()->width, 16);
    image->Delete();
}

TEST_F(TextureDevice, AnUploadStillQueuedAtShutdownHoldsNeitherTheTextureNorItsStagingImage)
{
    DynamicTexture* texture = LoadedDynamicTexture("video");
    ASSERT_NE(texture, nullptr);
    TextureImage* frame = TextureImage::New();
    ASSERT_TRUE(frame->Create(16, 16, 1, BGRA8, Kind2D, 1));
    // The last frame's image: its upload is queued and the frame that would run it never comes.
    texture->SetImage(frame);
    frame->Delete();
    ASSERT_TRUE(texture->IsUploadQueued());
    const TextureImage* staging = texture->GetStagingImage();
    ASSERT_NE(staging, nullptr);
    root->Stop();
    root->Uninit();
    // Deleted with its manager, the texture keeps no upload that would leave it busy through the
    // loader's shutdown passes (counted there as a leak).
    EXPECT_FALSE(texture->IsUploadQueued());
    EXPECT_TRUE(texture->IsIdle());
    root->onAllPluginsUninit();
    EXPECT_FALSE(PluginNode::IsLive(staging)) << "the staging image outlived the loader's shutdown";
    EXPECT_FALSE(PluginNode::IsLive(texture)) << "the queued upload still held the texture";
    DeleteTheTree();
}

TEST_F(TextureDevice, AnUploadDroppedWhileItsRunIsUnderWayGivesItsReferenceBackOnce)
{
    DynamicTexture* texture = LoadedDynamicTexture("page");
    ASSERT_NE(texture, nullptr);
    renderer->ProcessNotifications(true);
    const int32_t held = texture->GetRefCount();
    TextureImage* image = TextureImage::New();
    ASSERT_TRUE(image->Create(16, 16, 1, BGRA8, Kind2D, 1));
    texture->SetImage(image);
    image->Delete();
    ASSERT_TRUE(texture->IsUploadQueued());
    EXPECT_EQ(texture->GetRefCount(), held + 1) << "the queued upload's reference";
    // The queue's run has taken the entry when an unload drops the upload: the drop gives the
    // reference back, and the run then finds nothing to do.
    auto* device = dynamic_cast<INotify*>(texture);
    ASSERT_NE(device, nullptr);
    texture->SetKeepLoaded(false);
    texture->Unload();
    EXPECT_FALSE(texture->IsUploadQueued());
    device->Notify(0);
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        ResourceLoader::Instance()->Update();
        return texture->GetLoadingState() == LS_NONE && ResourceLoader::Instance()->IsLoaderIdle();
    }));
    EXPECT_EQ(texture->GetRefCount(), held);
}

TEST_F(TextureDevice, FileAndRenderTexturesDropTheirQueuedDeviceStepWhenUnloaded)
{
    const uint64_t bytes = TextureImage::DataSize(4, 4, 1, BGRA8, Kind2D, 1);
    tree.WriteLoose("small.png.ctx", TextureTest::Ctx(4, 4, 1, Kind2D, BGRA8, 1, bytes));
    Texture* file = manager->GetOrCreateTexture("small");
    ASSERT_NE(file, nullptr);
    file->FileName = "small.png";
    auto* target = dynamic_cast<RenderTexture*>(manager->GetOrCreate("RenderTexture", "target"));
    ASSERT_NE(target, nullptr);
    const std::initializer_list<BaseTexture*> textures{file, target};
    for (BaseTexture* texture : textures)
        texture->Load();
    // Loaded (and let go by the loader's threads), each with its device step queued to a frame
    // that never comes (a quit): the queued entry would hold its texture through the shutdown.
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        return file->GetLoadingState() == LS_LOADED && target->GetLoadingState() == LS_LOADED &&
               ResourceLoader::Instance()->IsLoaderIdle();
    }));
    ASSERT_EQ(renderer->Notifications().Size(), 2u);
    for (BaseTexture* texture : textures)
        texture->Unload();
    EXPECT_EQ(renderer->Notifications().Size(), 0u) << "the queued device steps were dropped";
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        ResourceLoader::Instance()->Update();
        return file->GetLoadingState() == LS_NONE && target->GetLoadingState() == LS_NONE;
    }));
    for (BaseTexture* texture : textures)
        EXPECT_TRUE(texture->IsIdle()) << texture->GetName().c_str();
}
