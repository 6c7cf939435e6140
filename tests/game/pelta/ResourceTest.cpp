// The sprite framework's resources: one object per name and registry, the kinds that answer null,
// font handles, paths under the base folder, and images from textures found by name at once or
// from GUI textures once loaded, with the wait bounded while the loader is paused.
#include "PeltaFixture.h"

#include "engine/render/BaseTexture.h"
#include "engine/resource/FileSystem.h"
#include "engine/resource/ResourceLoader.h"
#include "game/pelta/Font.h"
#include "game/pelta/Image.h"
#include "game/pelta/SpriteFL2.h"
#include "tests/support/LogCapture.h"

#include <cstdio>
#include <cstdlib>

using namespace PeltaFramework;

namespace {

class PeltaResources : public PeltaTest::PeltaTree {
protected:
    void SetUp() override { StartRecording(); }
    void TearDown() override
    {
        // The wait is a setting of the class, not of the tree, so it would carry over into later
        // tests. Restoring it here works even when a failed ASSERT has ended the test early.
        Resource::SetImageWaitForTests(Resource::kImageWaitMs);
        PeltaTree::TearDown();
    }
    // Stops the tree and starts a new one, as a program going back to its menu does.
    void Restart()
    {
        // The base class's TearDown is called directly, so the image wait stays as the test set
        // it. `root` named the old tree and is cleared before a new one is made.
        PeltaTree::TearDown();
        root = nullptr;
        StartRecording();
    }
};

// Counts its unloads.
class CountingResource : public Resource {
public:
    CountingResource() : Resource("FONT") {}
    void Unload() override { ++unloads; }
    int unloads = 0;
};

} // namespace

TEST(PeltaRegistry, OneNameIsOneObjectPerRegistryAndTwoAcrossRegistries)
{
    ResourceRegistry first;
    ResourceRegistry second;
    Resource* a = Resource::Get(first, "FONT", "menu");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->name, "menu");
    EXPECT_EQ(a->kind, "FONT");
    EXPECT_EQ(Resource::Get(first, "FONT", "menu"), a);
    EXPECT_EQ(Resource::Get(first, "IMAGE", "menu"), a) << "a stored name answers whatever its kind";
    Resource* b = Resource::Get(second, "FONT", "menu");
    EXPECT_NE(b, a);
    EXPECT_NE(Resource::Get(first, "FONT", "Menu"), a) << "names are compared byte by byte";
    // These are "menu" and "Menu"; the repeated asks added nothing.
    EXPECT_EQ(first.Size(), 2u);
}

TEST(PeltaRegistry, KindsThatAreNotImagesFontsOrSpritesGiveNullAndStoreNothing)
{
    ResourceRegistry registry;
    // Kinds are matched exactly, so the lower-case "spritefl2" and "image" fail although
    // "SPRITEFL2" and "IMAGE" are known. All the asks share one name: had one been stored, the
    // next would have been answered with it.
    for (const char* kind : {"TILES", "SPRITE", "SPRITEFL", "SOUND", "MUSIC", "OBJ3D", "spritefl2", "image", ""}) {
        EXPECT_EQ(Resource::Get(registry, kind, "name"), nullptr) << kind;
        EXPECT_EQ(registry.Size(), 0u) << kind;
    }
}

TEST(PeltaRegistry, ReleaseLowersTheUseCountAndUnloadsAtZero)
{
    // Lives on the stack, so Release must unload it without deleting it; the test goes on reading
    // its counts after each call.
    CountingResource resource;
    EXPECT_EQ(resource.name, "NOT defined.");
    resource.useCount = 2;
    Resource::Release(&resource);
    EXPECT_EQ(resource.useCount, 1);
    EXPECT_EQ(resource.unloads, 0);
    Resource::Release(&resource);
    EXPECT_EQ(resource.useCount, 0);
    EXPECT_EQ(resource.unloads, 1);
    Resource::Release(&resource);  // nobody counted it: released again, unloaded again
    EXPECT_EQ(resource.useCount, 0);
    EXPECT_EQ(resource.unloads, 2);
    Resource::Release(nullptr);
}

TEST(PeltaFontHandles, ANewNameTakesTheNextIndexAndAKnownNameItsOwn)
{
    // A handle holds the font's index in the upper 16 bits and the size in the lower 16. Earlier
    // tests may have taken indices, so only the step from A to B is checked, and no other new name
    // may be asked for between the two.
    const uint32_t a = Font::GetFontHandle("handles/A", 20);
    const uint32_t b = Font::GetFontHandle("handles/B", 20);
    const uint32_t index = a >> 16;
    EXPECT_EQ(a & 0xFFFF, 20u);
    EXPECT_EQ(b, 20u | (index + 1) << 16);
    EXPECT_EQ(Font::GetFontHandle("handles/A", 20), a);
    EXPECT_EQ(Font::GetFontHandle("handles/A", 31), 31u | index << 16);
}

TEST(PeltaFontHandles, TheFirstNamesOfAProcessAreIndexZeroThenOne)
{
    // The table is the process's, and earlier tests of this program made names: a child process
    // started afresh (not forked from this one) asks for its first names and prints what it got.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's standard error is matched: index 0 at size 20 is 20, index 1 is 1 * 65536 + 20 =
    // 65556, and the second ask for "A" gives 20 again.
    EXPECT_EXIT(
        {
            const uint32_t a = Font::GetFontHandle("A", 20);
            const uint32_t b = Font::GetFontHandle("B", 20);
            const uint32_t again = Font::GetFontHandle("A", 20);
            std::fprintf(stderr, "handles %u %u %u\n", a, b, again);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "handles 20 65556 20\n");
}

TEST_F(PeltaResources, MakePathLowersTheNameUnderTheBaseFolder)
{
    const std::string folder = Tessaly::FileSystem::ActiveBaseFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    // In ASCII '@' and '[' stand just outside 'A' to 'Z', and '`' just before 'a', so a range that
    // is off by one would change them. The extension is lowered too, and an empty name leaves only
    // the dot and the extension. The folder itself is expected unchanged, whatever its case.
    const struct {
        const char* name;
        const char* extension;
        const char* want;
    } cases[] = {{"gui/Flash/MainMenu", "ttr2", "gui/flash/mainmenu.ttr2"},
                 {"AZ@[`az", "TTR2", "az@[`az.ttr2"},
                 {"", "png", ".png"}};
    for (const auto& c : cases)
        EXPECT_EQ(Resource::MakePath(c.name, c.extension), folder + c.want) << c.name;
    // A name this long must come back whole, not cut to the size of some buffer, and opening its
    // path must answer null.
    const std::string longName(5000, 'N');
    const std::string path = Resource::MakePath(longName, "ttr2");
    EXPECT_EQ(path, folder + std::string(5000, 'n') + ".ttr2");
    EXPECT_EQ(Tessaly::FileSystem::Instance()->OpenHostFile(path.c_str(), 0), nullptr);
}

TEST_F(PeltaResources, AnImageTakesATextureFoundByNameWithoutWaiting)
{
    // Made but not loaded, under the very name the image asks for, so the image has no need of a
    // GUI texture.
    Tessaly::Resource* texture = Tessaly::TextureManager::Instance()->GetOrCreate("Texture", "sheets/found");
    ASSERT_NE(texture, nullptr);
    ResourceRegistry registry;
    auto* image = dynamic_cast<Image*>(Resource::Get(registry, "IMAGE", "sheets/found"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->textureId, int32_t(texture->GetSerial()));
    EXPECT_TRUE(image->Load());
    EXPECT_EQ(static_cast<Tessaly::BaseTexture*>(texture)->GetLoadingState(), Tessaly::LS_NONE)
        << "neither loaded nor waited for";
}

TEST_F(PeltaResources, AnImageOfAGUITextureIsMadeOnceItsLoadHasEnded)
{
    ResourceRegistry registry;
    auto* image = dynamic_cast<Image*>(Resource::Get(registry, "IMAGE", "gui/sample/sheet"));
    ASSERT_NE(image, nullptr);
    // The GUI texture goes by "_gui/", the image's name and ".png". That it is loaded already,
    // with no frame run since the ask, shows that Resource::Get waited for it.
    auto* texture = dynamic_cast<Tessaly::BaseTexture*>(
        Tessaly::TextureManager::Instance()->FindResource("_gui/gui/sample/sheet.png"));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetLoadingState(), Tessaly::LS_LOADED);
    EXPECT_EQ(image->textureId, int32_t(texture->GetSerial()));
    EXPECT_EQ(image->GetWidth(), 128);
    EXPECT_EQ(image->GetHeight(), 64);
    EXPECT_EQ(image->GetTextureWidth(), 128);
    EXPECT_EQ(image->GetTextureHeight(), 64);
    // The corners run top left, top right, bottom left, bottom right, so corner 3 carries the full
    // size and (1, 1), and corner 1 lies on the top edge with v = 0.
    const QuadVertex* quad = image->GetQuad();
    EXPECT_FLOAT_EQ(quad[3].x, 128.0f);
    EXPECT_FLOAT_EQ(quad[3].y, 64.0f);
    EXPECT_FLOAT_EQ(quad[3].u, 1.0f);
    EXPECT_FLOAT_EQ(quad[3].v, 1.0f);
    EXPECT_FLOAT_EQ(quad[1].v, 0.0f);
}

// A texture whose load has not ended may still be written by a loader thread (an image's wait for
// it can run out): the image reads its sizes only once it has loaded. Here a texture that loaded
// and was unloaded keeps the sizes of its last load.
TEST_F(PeltaResources, AnImageReadsTheSizesOfALoadedTextureOnly)
{
    ResourceRegistry registry;
    ASSERT_NE(Resource::Get(registry, "IMAGE", "gui/sample/sheet"), nullptr);
    auto* texture = dynamic_cast<Tessaly::BaseTexture*>(
        Tessaly::TextureManager::Instance()->FindResource("_gui/gui/sample/sheet.png"));
    ASSERT_NE(texture, nullptr);
    texture->Unload();
    ASSERT_NE(texture->GetLoadingState(), Tessaly::LS_LOADED);
    // Checked first, because if Unload cleared the sizes, the zeros expected below would prove
    // nothing.
    ASSERT_EQ(texture->GetWidth(), 128u) << "the fields of its last load";
    // A new image is handed the texture directly, without the load and the wait that Resource::Get
    // brings. It takes the id whatever the texture's state.
    Image image;
    image.TakeTexture(texture);
    EXPECT_EQ(image.textureId, int32_t(texture->GetSerial()));
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_EQ(image.GetTextureHeight(), 0);
}

TEST_F(PeltaResources, AnImageAskedForInANewTreeTakesThatTreesTextureAndStaysTheSameObject)
{
    // The registry belongs to the test and not to the tree, so the image outlives Restart while
    // its texture does not.
    ResourceRegistry registry;
    auto* image = dynamic_cast<Image*>(Resource::Get(registry, "IMAGE", "gui/sample/sheet"));
    ASSERT_NE(image, nullptr);
    const int32_t first = image->textureId;
    ASSERT_NE(first, -1);
    EXPECT_EQ(Resource::Get(registry, "IMAGE", "gui/sample/sheet"), image);
    EXPECT_EQ(image->textureId, first) << "a texture the manager holds is kept";
    Restart();
    EXPECT_EQ(Resource::Get(registry, "IMAGE", "gui/sample/sheet"), image);
    // Looked up in the new tree's manager instead of compared with `first`: an id left from the
    // old tree would find nothing, or a texture that fails the name check below.
    Tessaly::Resource* texture = Tessaly::TextureManager::Instance()->FindById(uint32_t(image->textureId));
    ASSERT_NE(texture, nullptr) << "the image's texture is one of this tree";
    EXPECT_STREQ(texture->GetName().c_str(), "_gui/gui/sample/sheet.png");
    EXPECT_EQ(image->GetWidth(), 128);
    EXPECT_EQ(image->GetTextureHeight(), 64);
}

TEST_F(PeltaResources, APausedLoaderEndsTheImagesWaitWithAnErrorNamingIt)
{
    Tessaly::ResourceLoader* loader = Tessaly::ResourceLoader::Instance();
    ASSERT_NE(loader, nullptr);
    // Paused before the image is asked for, so that its load cannot end; the wait of 50 ms then
    // runs out and keeps the test short.
    loader->PauseAll();
    Resource::SetImageWaitForTests(50);
    TestSupport::LogCapture log;
    ResourceRegistry registry;
    auto* image = dynamic_cast<Image*>(Resource::Get(registry, "IMAGE", "gui/sample/sheet"));
    // Resumed before the first ASSERT that follows, so that a failure there cannot leave the
    // loader paused.
    loader->ResumeAll();
    ASSERT_NE(image, nullptr);
    int errors = 0;
    for (const std::string& line : log.Lines())
        errors += line.find("ERROR") != std::string::npos && line.find("gui/sample/sheet") != std::string::npos;
    EXPECT_EQ(errors, 1);
    EXPECT_NE(image->textureId, -1);
    EXPECT_EQ(image->GetWidth(), 0) << "what the texture had";
}

TEST_F(PeltaResources, ASpritesImageComesFromTheSpritesRegistryAndCutsItsTiles)
{
    SpriteFL2 sprite;
    sprite.SetImage("gui/sample/sheet");
    ASSERT_NE(sprite.GetImage(), nullptr);
    SpriteFL2 other;
    other.SetImage("gui/sample/sheet");
    EXPECT_EQ(other.GetImage(), sprite.GetImage()) << "one registry of images for every sprite";
    TileFL2* blue = sprite.AddTile(64, 0, 64, 64, 32, 32);
    EXPECT_EQ(blue->TextureId(), sprite.GetImage()->textureId);
    // Each row is x, y, u, v. The pivot (32, 32) moves the 64 x 64 tile to -32 to 32 on both axes;
    // on the 128 x 64 sheet u runs from 64 / 128 = 0.5 to 128 / 128 = 1 and v from 0 to 64 / 64 =
    // 1.
    const float want[4][4] = {{-32, -32, 0.5f, 0}, {32, -32, 1, 0}, {-32, 32, 0.5f, 1}, {32, 32, 1, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(blue->quad[i].x, want[i][0]) << i;
        EXPECT_FLOAT_EQ(blue->quad[i].y, want[i][1]) << i;
        EXPECT_FLOAT_EQ(blue->quad[i].u, want[i][2]) << i;
        EXPECT_FLOAT_EQ(blue->quad[i].v, want[i][3]) << i;
    }
    // A sprite whose file is missing is stored empty, with one ERROR naming the path; at the default
    // threshold nothing else is written, on the log or on the standard output.
    TestSupport::LogCapture log;
    Tessaly::SetLogThreshold(Tessaly::LogLevel::Error);
    ResourceRegistry sprites;
    testing::internal::CaptureStdout();
    auto* missing = dynamic_cast<SpriteFL2*>(Resource::Get(sprites, "SPRITEFL2", "gui/flash/Missing"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(sprites.Size(), 1u);
    EXPECT_EQ(Resource::Get(sprites, "SPRITEFL2", "gui/flash/Missing"), missing);
    EXPECT_TRUE(missing->tiles.empty() && missing->animations.empty() && missing->objects.empty());
    // Still one after two asks: the second was answered from the registry without trying the file
    // again.
    EXPECT_EQ(log.CountContaining("ERROR"), 1);
    EXPECT_EQ(log.CountContaining("gui/flash/missing.ttr2"), 1);
    // The file's name is an info line.
    Tessaly::SetLogThreshold(Tessaly::LogLevel::Info);
    // A new name, because "gui/flash/Missing" is stored and would not open a file again. The count
    // is 1 since the earlier opening wrote no info line at the Error threshold.
    Resource::Get(sprites, "SPRITEFL2", "gui/flash/Other");
    EXPECT_EQ(log.CountContaining("Info: SpriteFL2 > Open file:"), 1);
}
