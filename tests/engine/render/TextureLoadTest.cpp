// The file texture's attributes and load step on this thread, with the capability record set by
// the test: size rules, quality, device limits, compression and mipmaps, the separate alpha file
// and its errors, and the manager's quality with its reload.
#include "TextureTestSupport.h"

#include "engine/asset/TextureImage.h"
#include "engine/asset/TextureQuality.h"

#include <gtest/gtest.h>

using namespace Tessaly;
using TextureTest::Tga;

namespace {

// In R, G, B, A order. Files of three channels drop the 200.
const uint8_t kOrange[4] = {255, 128, 0, 200};

class TextureLoad : public TextureTest::TextureFixture {
protected:
    // Goes through the attribute system, which converts names such as "Clamp" and reacts to
    // changes, for example with a reload. Tests that assign a field directly do so before the
    // load, when there is nothing to reload yet.
    void Set(Scriptable* object, const char* name, const SValue& value)
    {
        Scriptable::SetAttributeValue(value, object, name, 0);
    }
};

// Filter and addressing are both checked after each change, so a setting that disturbs the other
// one is caught.
TEST_F(TextureLoad, FilteringAndAddressingSetTheSamplerBytes)
{
    Texture* texture = NewTexture("t", "t.tga");
    // The rows run in order on one texture and build on each other: addressing stays 3 through the
    // filtering rows because "ClampWarp" came last. Numbers beyond the range end at the highest
    // value, 7 as 3 and 9 as 4.
    const struct {
        const char* attribute;
        SValue value;
        int filter;
        int addressing;
    } cases[] = {
        {"Addressing", SValue("Clamp"), 1, 1},      {"Addressing", SValue(int32_t(7)), 1, 3},
        {"Addressing", SValue("Wrap"), 1, 0},       {"Addressing", SValue("ClampWarp"), 1, 3},
        {"Filtering", SValue("Point"), 0, 3},       {"Filtering", SValue("Anisotropic"), 4, 3},
        {"Filtering", SValue(int32_t(9)), 4, 3},    {"Filtering", SValue("Linear"), 1, 3},
    };
    for (const auto& c : cases) {
        Set(texture, c.attribute, c.value);
        EXPECT_EQ(texture->GetFilter(), uint32_t(c.filter)) << c.attribute << " " << c.value.ToStdString();
        EXPECT_EQ(texture->GetAddressing(), uint32_t(c.addressing)) << c.attribute << " " << c.value.ToStdString();
    }
}

TEST_F(TextureLoad, SizeRulesQualityLimitsCompressionAndMipmaps)
{
    // One row holds every setting that influences the result, so nothing carries over from the row
    // before, although manager and capability record are shared.
    struct Case {
        const char* label;
        uint16_t width, height;
        int channels;
        // Index of the size step: 0 keeps the size, 1 halves it, 2 quarters it and 3 divides it by
        // eight. No side ends below 4, so 8 x 32 at step 2 becomes 4 x 8, and 2 x 2 at step 1 is
        // even raised to 4 x 4.
        int inGameSize;
        // Quality 2 keeps the size, 1 halves and 0 quarters a side, but a side of 8 is left alone:
        // 64 x 8 becomes 32 x 8 or 16 x 8. The in-game step differs here, as it does take 8 down
        // to 4.
        int quality;
        // 0 is "false", 1 "true" and 2 "Normal". With 1, three channels give DXT1, while a fourth
        // channel or an alpha file gives DXT5; 2 gives DXT5Normal.
        int compression;
        bool alphaFile;
        bool ignoreQuality;
        bool disableMipmaps;
        // With 0 the device offers no DXT, and the image stays RGBA8 whatever the texture allows.
        uint8_t dxt;
        // The limit applies to each side by itself, so 128 x 64 under a limit of 32 becomes 32 x
        // 32 and loses its proportions.
        uint32_t maxSize;
        uint16_t outWidth, outHeight;
        uint8_t outFormat;
        // 0: the full chain of the resulting size.
        uint8_t outMips;
    };
    // The 102 x 102 row is the one whose size alone rules out both compression and mipmaps: it
    // allows both, yet stays RGBA8 with a single level.
    const Case cases[] = {
        {"50% of 2 x 2", 2, 2, 4, 1, 2, 1, false, false, false, 1, 4096, 4, 4, DXT5, 0},
        {"50% of 8", 8, 8, 4, 1, 2, 0, false, false, false, 1, 4096, 4, 4, RGBA8, 0},
        {"25% below 16", 8, 32, 4, 2, 2, 0, false, false, false, 1, 4096, 4, 8, RGBA8, 0},
        {"12% of 64", 64, 32, 4, 3, 2, 0, false, false, false, 1, 4096, 8, 4, RGBA8, 0},
        {"quality 0 of 64 x 8", 64, 8, 4, 0, 0, 0, false, false, false, 1, 4096, 16, 8, RGBA8, 0},
        {"quality 1 of 64 x 8", 64, 8, 4, 0, 1, 0, false, false, false, 1, 4096, 32, 8, RGBA8, 0},
        {"quality 0 ignored", 64, 8, 4, 0, 0, 0, false, true, false, 1, 4096, 64, 8, RGBA8, 0},
        {"device limit", 128, 64, 4, 0, 2, 0, false, false, false, 1, 32, 32, 32, RGBA8, 0},
        {"102 x 102", 102, 102, 3, 0, 2, 1, false, false, false, 1, 4096, 102, 102, RGBA8, 1},
        {"RGB true", 128, 128, 3, 0, 2, 1, false, false, false, 1, 4096, 128, 128, DXT1, 0},
        {"RGB with alpha file", 128, 128, 3, 0, 2, 1, true, false, false, 1, 4096, 128, 128, DXT5, 0},
        {"RGB Normal", 128, 128, 3, 0, 2, 2, false, false, false, 1, 4096, 128, 128, DXT5Normal, 0},
        {"RGB false", 128, 128, 3, 0, 2, 0, false, false, false, 1, 4096, 128, 128, RGBA8, 0},
        {"no DXT on the device", 128, 128, 3, 0, 2, 1, false, false, false, 0, 4096, 128, 128, RGBA8, 0},
        {"mipmaps disabled", 128, 128, 4, 0, 2, 1, false, false, true, 1, 4096, 128, 128, DXT5, 1},
        {"RGBA true", 64, 64, 4, 0, 2, 1, false, false, false, 1, 4096, 64, 64, DXT5, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Built before n is incremented below, so the file and the texture of a case share one
        // number, and no case meets the texture of another.
        const std::string file = "c" + std::to_string(n) + ".tga";
        tree.WriteLoose(file, Tga(c.width, c.height, c.channels, kOrange));
        if (c.alphaFile)
            tree.WriteLoose("a" + file, Tga(c.width, c.height, 3, kOrange));
        Texture* texture = NewTexture(("t" + std::to_string(n++)).c_str(), file.c_str());
        if (c.alphaFile)
            texture->FileNameAlpha = ("a" + file).c_str();
        texture->InGameTextureSize = c.inGameSize;
        texture->AllowCompression = c.compression;
        texture->IgnoreQuality = c.ignoreQuality;
        texture->DisableMipmaps = c.disableMipmaps;
        // Assigned directly, not through Set, and before the load that reads it. The two
        // capability values must likewise be in place by then.
        manager->Quality = c.quality;
        caps->DxtCompression = c.dxt;
        caps->MaxTextureSize = c.maxSize;
        LoadNow(texture);
        // Fatal, because the checks below read through the image pointer.
        ASSERT_NE(texture->GetImage(), nullptr) << c.label;
        EXPECT_EQ(texture->GetLoadingState(), LS_LOADED) << c.label;
        EXPECT_EQ(texture->m_width, c.outWidth) << c.label;
        EXPECT_EQ(texture->m_height, c.outHeight) << c.label;
        EXPECT_EQ(texture->m_depth, 1) << c.label;
        EXPECT_EQ(texture->GetFormat(), c.outFormat) << c.label;
        // The chain is computed from the expected size, not the file's, since levels are counted
        // after shrinking.
        const int mips = c.outMips ? c.outMips : TextureImage::MaxMipCount(c.outWidth, c.outHeight, 1, Kind2D);
        EXPECT_EQ(texture->GetLevelCount(), uint32_t(mips)) << c.label;
        EXPECT_EQ(texture->GetImage()->width, c.outWidth) << c.label;
        // The load step only queues the texture with the manager; no device texture is made in
        // this test.
        EXPECT_TRUE(manager->IsOnUpdateList(texture)) << c.label;
    }
}

TEST_F(TextureLoad, AlphaFileBecomesTheAlphaChannelAndRgbKeepsThreeChannels)
{
    // Keeps the images uncompressed, so that the bytes below can be read as R, G, B, A.
    caps->DxtCompression = 0;
    // The channels differ on purpose: the alpha must come out as 255, and 9 or 77 would show that
    // the wrong channel was taken.
    const uint8_t grey[4] = {9, 9, 77, 255};
    tree.WriteLoose("c.tga", Tga(4, 4, 3, kOrange));
    tree.WriteLoose("a.tga", Tga(4, 4, 4, grey));
    Texture* rgb = NewTexture("rgb", "c.tga");
    LoadNow(rgb);
    EXPECT_EQ(rgb->GetChannelCount(), 4) << "reformatted to the native RGBA8";
    Texture* texture = NewTexture("alpha", "c.tga");
    texture->FileNameAlpha = "a.tga";
    LoadNow(texture);
    ASSERT_NE(texture->GetImage(), nullptr);
    const uint8_t* pixel = texture->GetImage()->GetImage(0);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 128);
    EXPECT_EQ(pixel[2], 0);
    EXPECT_EQ(pixel[3], 255) << "the alpha image's last channel";
    // With no colour file, the alpha file alone supplies the size and the alpha channel.
    Texture* alphaOnly = NewTexture("alpha only", "");
    alphaOnly->FileNameAlpha = "a.tga";
    LoadNow(alphaOnly);
    ASSERT_NE(alphaOnly->GetImage(), nullptr);
    EXPECT_EQ(alphaOnly->m_width, 4);
    EXPECT_EQ(alphaOnly->GetImage()->GetImage(0)[3], 255);
}

TEST_F(TextureLoad, EachFailureLogsItsLineAndLeavesALoadedTextureWithoutImage)
{
    tree.WriteLoose("c.tga", Tga(8, 8, 4, kOrange));
    tree.WriteLoose("strip.tga", Tga(24, 4, 4, kOrange));
    tree.WriteLoose("small.tga", Tga(4, 4, 4, kOrange));
    // The file, type and tile settings lead to one failure per row, and the row says whether an
    // image survives it.
    struct Case {
        const char* file;
        const char* alpha;
        int type;
        // Used for both directions of VolumeDimensions. It matters in the volume rows, where 300
        // lies above the range and 0.5 below it.
        float tiles;
        // Some lines contain the texture's name, which is "case" plus the row's index, so adding a
        // row in front of them changes the text they must expect.
        const char* line;
        // True just for the cube with an alpha file: the error is logged, the alpha file is left
        // out and the cube is still built. Alpha of a different size, by contrast, costs the
        // texture its image.
        bool image;
    };
    const Case cases[] = {
        {"missing.tga", "", 0, 1, "Tessaly::Texture::onLoad(117)->ERROR: Image not found 'missing.tga'", false},
        {"c.tga", "gone.tga", 0, 1, "Tessaly::Texture::onLoad(127)->ERROR: Image not found 'gone.tga'", false},
        {"c.tga", "small.tga", 0, 1,
         "Tessaly::Texture::onLoad(146)->ERROR: Different image dimenstions (8,8) <-> (4,4) 'c.tga' <-> 'small.tga'",
         false},
        {"strip.tga", "small.tga", 2, 1,
         "Tessaly::Texture::onLoad(152)->ERROR: Cubemaps and volumemaps doesn't support separated alpha channel 'case3'",
         true},
        {"", "small.tga", 1, 1,
         "Tessaly::Texture::onLoad(160)->ERROR: Alpha only cubemaps and volumemaps are not supported 'case4'", false},
        {"c.tga", "", 1, 300, "VolumeDimensions (300,300) out of 1..255 'case5'", false},
        {"c.tga", "", 1, 0.5f, "VolumeDimensions (0.5,0.5) out of 1..255 'case6'", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Made anew for each case, so a line logged by an earlier row can't satisfy a later one.
        TestSupport::LogCapture log;
        Texture* texture = NewTexture(("case" + std::to_string(n++)).c_str(), c.file);
        texture->FileNameAlpha = c.alpha;
        texture->TextureType = c.type;
        texture->VolumeDimensions = Vector2{c.tiles, c.tiles};
        LoadNow(texture);
        EXPECT_TRUE(log.Has(c.line)) << c.line;
        EXPECT_EQ(texture->GetImage() != nullptr, c.image) << c.line;
        // The state is LS_LOADED after a failure too, so only the null image tells that loading
        // went wrong.
        EXPECT_EQ(texture->GetLoadingState(), LS_LOADED) << c.line;
    }
    // A texture with neither file is no error: it ends without an image and logs nothing as one.
    TestSupport::LogCapture quiet;
    Texture* empty = NewTexture("no files", "");
    LoadNow(empty);
    EXPECT_EQ(empty->GetImage(), nullptr);
    EXPECT_EQ(quiet.CountContaining("ERROR"), 0);
}

TEST_F(TextureLoad, VolumesAndCubesFromOneImageAreNeverCompressedVolumes)
{
    tree.WriteLoose("grid.tga", Tga(8, 4, 4, kOrange));
    tree.WriteLoose("strip.tga", Tga(24, 4, 4, kOrange));
    Texture* volume = NewTexture("volume", "grid.tga");
    volume->TextureType = Texture::TYPE_3D;
    // Two tiles across and one down cut the 8 x 4 image into 8 / 2 = 4 by 4 / 1 = 4 texels, with 2
    // * 1 = 2 slices.
    volume->VolumeDimensions = Vector2{2.0f, 1.0f};
    LoadNow(volume);
    ASSERT_NE(volume->GetImage(), nullptr);
    EXPECT_EQ(volume->GetKind(), Kind3D);
    EXPECT_EQ(volume->m_width, 4);
    EXPECT_EQ(volume->m_depth, 2);
    // The volume stays RGBA8 under the same default settings that turn the cube below into DXT5.
    EXPECT_EQ(volume->GetFormat(), RGBA8);
    Texture* cube = NewTexture("cube", "strip.tga");
    cube->TextureType = Texture::TYPE_CUBEMAP;
    LoadNow(cube);
    ASSERT_NE(cube->GetImage(), nullptr);
    EXPECT_EQ(cube->GetKind(), KindCube);
    // The 24 x 4 strip holds six faces side by side, 24 / 6 = 4 texels wide.
    EXPECT_EQ(cube->m_width, 4);
    EXPECT_EQ(cube->GetFormat(), DXT5);
}

TEST_F(TextureLoad, ChangedAttributesReloadALoadedTexture)
{
    tree.WriteLoose("c.tga", Tga(4, 4, 4, kOrange));
    // Setting a value the texture already has causes no reload, except for FileName, which reloads
    // even with the same name. TextureSizePS3 and IgnoreQuality cause none even when changed.
    const struct {
        const char* name;
        SValue value;
        bool reloads;
    } cases[] = {
        {"AllowCompression", SValue("true"), false},     {"AllowCompression", SValue("Normal"), true},
        {"DisableMipmaps", SValue(false), false},        {"DisableMipmaps", SValue(true), true},
        {"InGameTextureSize", SValue("100%"), false},    {"InGameTextureSize", SValue("50%"), true},
        {"TextureType", SValue("2D"), false},            {"TextureType", SValue("Cubemap"), true},
        {"VolumeDimensions", SValue(Vector2{1, 1}), true}, {"FileName", SValue("c.tga"), true},
        {"TextureSizePS3", SValue("50%"), false},        {"IgnoreQuality", SValue(true), false},
    };
    for (const auto& c : cases) {
        // The texture is named after the attribute, so two rows for one attribute ask for the same
        // texture. The row without a reload must come first, or its check would find the reload of
        // the other still pending.
        Texture* texture = NewTexture(c.name, "c.tga");
        LoadNow(texture);
        Set(texture, c.name, c.value);
        EXPECT_EQ(texture->IsReloadPending(), c.reloads) << c.name << " " << c.value.ToStdString();
    }
}

TEST_F(TextureLoad, QualityReloadsTexturesThatDoNotIgnoreItAndFeedsTheImageLoaders)
{
    tree.WriteLoose("c.tga", Tga(4, 4, 4, kOrange));
    Texture* plain = NewTexture("plain", "c.tga");
    Texture* exempt = NewTexture("exempt", "c.tga");
    exempt->IgnoreQuality = true;
    LoadNow(plain);
    LoadNow(exempt);
    EXPECT_EQ(GetTextureQuality(), 2);
    Set(manager, "Quality", SValue(int32_t(2)));
    EXPECT_FALSE(plain->IsReloadPending()) << "unchanged";
    // Values below the range become 0. The same number must reach GetTextureQuality, which the
    // image loaders read.
    Set(manager, "Quality", SValue(int32_t(-3)));
    EXPECT_EQ(manager->Quality, 0);
    EXPECT_EQ(GetTextureQuality(), 0);
    EXPECT_TRUE(plain->IsReloadPending());
    EXPECT_FALSE(exempt->IsReloadPending());
    Set(manager, "AntiAliasing", SValue(int32_t(5)));
    EXPECT_EQ(manager->AntiAliasing, 2);
    EXPECT_TRUE(exempt->IsReloadPending()) << "AntiAliasing reloads everything";
    // TearDown calls Uninit once more after this, so a second call must do no harm.
    manager->Uninit();
    EXPECT_EQ(GetTextureQuality(), 2) << "the seam's default once the manager is gone";
}

} // namespace
