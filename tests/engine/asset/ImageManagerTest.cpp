/*
 * Loads, saves and checks pictures and textures through the image manager, using real sample
 * files. Each test starts with SetUp copying two samples into a temporary tree, starting the file
 * system and registering the asset classes, after which the tests reach the loaders by file name
 * through the manager. Pictures come from Load and textures from LoadTexture, and pixel results
 * are compared with the generated sample pattern. The low-memory test also depends on two settings
 * outside the manager: the texture quality source and the Application object.
 */
#include "AssetTestSupport.h"
#include "ResourceTestSupport.h"

#include "engine/asset/AssetRegistrations.h"
#include "engine/asset/ImageLoader.h"
#include "engine/asset/ImageLoaderTGA.h"
#include "engine/asset/ImageManager.h"
#include "engine/asset/TextureQuality.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/plugins/StartupRegistration.h"
#include "tools/imagetool/ImageInfo.h"
#include "tools/imagetool/SampleImages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

using namespace Tessaly;
using AssetTest::Bytes;
using AssetTest::Owned;

namespace {

// A file system over a temporary base folder holding two samples, and the image classes
// registered through the start-up tables.
class ImageManagerTest : public ResourceTest::FileSystemTest {
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        for (const char* name : {"png_rgba.png", "dds_dxt5.dds"}) {
            Bytes bytes = AssetTest::ReadSample(name);
            tree.WriteLoose(std::string("pics/") + name, std::string(bytes.begin(), bytes.end()));
        }
        StartFileSystem();
        StartupRegistration registration;
        AddAssetRegistrations(registration);
        // The registration table is a local that ends with SetUp, so what the tests use must be in
        // place under root by the time this call returns. Instance() is asked for the manager
        // after it for the same reason.
        registration.RegisterEnginePlugins(root);
        manager = ImageManager::Instance();
    }
    void TearDown() override
    {
        // The pointer stays null unless the test called UseLowMemoryProfile. The application is
        // deleted before the base class tears down its own state.
        if (application)
            application->Delete();
        FileSystemTest::TearDown();
    }
    void UseLowMemoryProfile()
    {
        // The object is handed to nobody, so creating it is enough for the manager to pick up the
        // profile. The fixture keeps one pointer for TearDown to delete, so call this at most once
        // in a test.
        application = new Application();
        application->LowMemoryProfile = true;
    }

    ImageManager* manager = nullptr;
    Application* application = nullptr;
};

TEST_F(ImageManagerTest, RegistersTheManagerItsLoadersAndThePrototypes)
{
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(root->Find("ImageManager"), manager);
    std::vector<std::string> keys;
    for (const auto& [key, child] : manager->GetChildren()) {
        keys.push_back(key);
        EXPECT_TRUE(child->GetFlags() & NODE_LOADER) << key;
    }
    // The comparison covers order as well as content: the children must come out in alphabetical
    // order, and an extra loader fails the test too.
    EXPECT_EQ(keys, (std::vector<std::string>{"ImageLoaderDDS", "ImageLoaderJPEG", "ImageLoaderPNG", "ImageLoaderTGA"}));
    EXPECT_NE(root->Find("Image"), nullptr);
    EXPECT_NE(root->Find("TextureImage"), nullptr);
}

TEST_F(ImageManagerTest, EachNameGoesToItsLoader)
{
    Owned<Image> image(manager->Load("pics/png_rgba.png"));
    ASSERT_TRUE(image);
    EXPECT_STREQ(image->GetTypeKey(), "Image");
    EXPECT_EQ(Bytes(image->pixels, image->pixels + image->PixelBytes()), ImageTool::SamplePattern(16, 16, 4));
    // The two entry points do not stand in for each other: a PNG asked for as a texture gives
    // null, and so does the DDS asked for as a picture further down.
    EXPECT_EQ(manager->LoadTexture("pics/png_rgba.png", true), nullptr);

    Owned<TextureImage> texture(manager->LoadTexture("pics/dds_dxt5.dds", true));
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->format, DXT5);
    EXPECT_EQ(texture->mipCount, 5);
    EXPECT_EQ(manager->Load("pics/dds_dxt5.dds"), nullptr);
}

TEST_F(ImageManagerTest, UnknownAndMissingNames)
{
    ResourceTest::LogRecorder log;
    // No registered loader takes .bmp. The empty log shows that the name is turned away before a
    // file lookup, which would have reported the file as not found, as it does for the PNG below.
    EXPECT_EQ(manager->Load("pics/photo.bmp"), nullptr);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(manager->Load("pics/missing.png"), nullptr);
    EXPECT_TRUE(log.Contains("Info: File not found: pics/missing.png"));
}

// The low-memory profile reads pictures as they are and every texture at the lowest quality, even
// one asked for at full quality with the settings' highest.
TEST_F(ImageManagerTest, LowMemoryProfileReadsTexturesAtTheLowestQuality)
{
    // Two reference loads come first: this one passes false and lets the source choose quality 0,
    // the next passes true. The source is process-wide state, so it is reset at once and the later
    // loads do not see it.
    SetTextureQualitySource([] { return 0; });
    Owned<TextureImage> lowest(manager->LoadTexture("pics/dds_dxt5.dds", false));
    SetTextureQualitySource(nullptr);
    Owned<TextureImage> full(manager->LoadTexture("pics/dds_dxt5.dds", true));
    ASSERT_TRUE(lowest && full);
    // If both references had equally many levels, the comparisons below would pass without the
    // profile having any effect.
    ASSERT_LT(lowest->mipCount, full->mipCount) << "the sample loses levels at the lowest quality";
    UseLowMemoryProfile();
    Owned<TextureImage> texture(manager->LoadTexture("pics/dds_dxt5.dds", true));
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->width, lowest->width);
    EXPECT_EQ(texture->height, lowest->height);
    EXPECT_EQ(texture->mipCount, lowest->mipCount);

    Owned<Image> image(manager->Load("pics/png_rgba.png"));
    ASSERT_TRUE(image);
    EXPECT_EQ(Bytes(image->pixels, image->pixels + image->PixelBytes()), ImageTool::SamplePattern(16, 16, 4));
}

// Relative names are written under the base folder, absolute ones where they say.
TEST_F(ImageManagerTest, WritersPutRelativeNamesUnderTheBaseFolder)
{
    Owned<Image> image(manager->Load("pics/png_rgba.png"));
    ASSERT_TRUE(image);
    // This loader is a separate object from the registered one; the file it writes is read back
    // through the manager, so both must agree on the folder.
    ImageLoaderTGA tga;
    ASSERT_TRUE(tga.Save("pics/copy.tga", image.get()));
    Owned<Image> back(manager->Load("pics/copy.tga"));
    ASSERT_TRUE(back);
    EXPECT_EQ(Bytes(back->pixels, back->pixels + back->PixelBytes()), ImageTool::SamplePattern(16, 16, 4));
    EXPECT_TRUE(ResourceTest::FileExistsAt(tree.Base() + "pics/copy.tga"));
}

// Loads on several threads at once share nothing but the loader map.
TEST_F(ImageManagerTest, ConcurrentLoadsDoNotInterfere)
{
    const Bytes expected = ImageTool::SamplePattern(16, 16, 4);
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                Owned<Image> image(manager->Load("pics/png_rgba.png"));
                Owned<TextureImage> texture(manager->LoadTexture("pics/dds_dxt5.dds", false));
                if (image && texture && Bytes(image->pixels, image->pixels + image->PixelBytes()) == expected)
                    good.fetch_add(1);
            }
        });
    // The threads capture locals by reference, so they must be joined before the count is read and
    // the locals go away. Four threads of ten rounds give 40, and a round counts only if both
    // loads succeed and the pixels match.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(good.load(), 40);
}

} // namespace
