// The pre-converted ".ctx" file: level skipping by quality with the small-size rules, the
// exemptions, the exact-length boundary and the refused headers.
#include "TextureTestSupport.h"

#include "engine/asset/TextureImage.h"
#include "engine/render/CachedTextureFile.h"
#include "engine/runtime/app/Application.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Tessaly;
using TextureTest::ByteAt;
using TextureTest::Ctx;

namespace {

// The tests share one file name and one quality setting on the manager, so a texture has to be
// loaded before the next TextureWith call replaces both.
class CachedTexture : public TextureTest::TextureFixture {
protected:
    // A texture of "t.png" whose ".ctx" file is `file`.
    Texture* TextureWith(const std::string& file, int quality, bool ignoreQuality = false)
    {
        tree.WriteLoose("t.png.ctx", file);
        manager->Quality = quality;
        // Names run t0, t1 and so on, so each call gets a texture of its own although all of them
        // read the same t.png.ctx.
        Texture* texture = NewTexture(("t" + std::to_string(count_++)).c_str(), "t.png");
        texture->IgnoreQuality = ignoreQuality;
        return texture;
    }
    int count_ = 0;
};

TEST_F(CachedTexture, QualitySkipsLevelsUnlessASideIsSmall)
{
    struct Case {
        const char* label;
        uint16_t width, height;
        uint8_t format, mips;
        int quality;
        bool ignoreQuality;
        uint16_t outWidth, outHeight;
        uint8_t outMips;
        uint64_t skipped;
    };
    // Quality 0 drops up to two levels and quality 1 drops one. For 256 x 256 DXT1 that is 64 x 64
    // blocks of 8 bytes, 32768, then 32 x 32 blocks, 8192, leaving 7 of 9 levels. A smaller side
    // below 16 stops all skipping and one below 32 allows a single level, so 64 x 16 loses just
    // its first 4096 bytes. A chain of two levels stays whole.
    const Case cases[] = {
        {"256 DXT1 quality 0", 256, 256, DXT1, 9, 0, false, 64, 64, 7, 32768 + 8192},
        {"256 DXT1 quality 1", 256, 256, DXT1, 9, 1, false, 128, 128, 8, 32768},
        {"256 DXT1 quality 2", 256, 256, DXT1, 9, 2, false, 256, 256, 9, 0},
        {"64 x 8 quality 0: below 16", 64, 8, RGBA8, 4, 0, false, 64, 8, 4, 0},
        {"64 x 16 quality 0: below 32", 64, 16, RGBA8, 5, 0, false, 32, 8, 4, 64 * 16 * 4},
        {"32 x 32 quality 0", 32, 32, BGRA8, 6, 0, false, 8, 8, 4, (32 * 32 + 16 * 16) * 4},
        {"two levels never", 256, 256, DXT5, 2, 0, false, 256, 256, 2, 0},
        {"IgnoreQuality", 256, 256, DXT1, 9, 0, true, 256, 256, 9, 0},
    };
    for (const Case& c : cases) {
        // The payload is exactly as long as the full chain, so the bytes kept and the bytes
        // skipped must add up to it.
        const uint64_t whole = TextureImage::DataSize(c.width, c.height, 1, c.format, Kind2D, c.mips);
        Texture* texture = TextureWith(Ctx(c.width, c.height, 1, Kind2D, c.format, c.mips, whole), c.quality,
                                       c.ignoreQuality);
        // Made anew for each case, so an error line counts only against the case that wrote it.
        TestSupport::LogCapture log;
        ASSERT_TRUE(texture->_LoadCachedImage()) << c.label;
        const TextureImage* image = texture->GetImage();
        EXPECT_EQ(image->width, c.outWidth) << c.label;
        EXPECT_EQ(image->height, c.outHeight) << c.label;
        EXPECT_EQ(image->mipCount, c.outMips) << c.label;
        EXPECT_EQ(image->format, c.format) << c.label;
        const uint64_t kept = image->GetDataSize(image->mipCount);
        EXPECT_EQ(kept, whole - c.skipped) << c.label;
        // Payload byte i is ByteAt(i), so the first kept byte must be ByteAt(skipped); the right
        // sizes read from a wrong offset would fail here. The loop stops at the first mismatch,
        // giving one failure per case instead of thousands.
        bool same = true;
        for (uint64_t i = 0; i < kept && same; ++i)
            same = image->pixels[i] == ByteAt(c.skipped + i);
        EXPECT_TRUE(same) << c.label << ": the data starts " << c.skipped << " bytes in";
        EXPECT_EQ(log.CountContaining("ERROR"), 0) << c.label;
    }
}

TEST_F(CachedTexture, AFileExactlyLongEnoughLoadsAndOneByteShortFallsBackToTheImageFiles)
{
    // The plain arithmetic: 256 x 256 DXT5 is 65536 bytes at level 0 and 16384 at level 1.
    const uint64_t skip = 65536 + 16384;
    // Seven levels from 64 x 64 down to 1 x 1 take 4096 + 1024 + 256 + 64 + 3 * 16 = 5488 bytes,
    // as the levels below 4 x 4 still fill a whole block. The shortest file that loads therefore
    // has 81920 + 5488 = 87408 payload bytes.
    const uint64_t kept = TextureImage::DataSize(64, 64, 1, DXT5, Kind2D, 7);
    for (int shortBy : {0, 1}) {
        Texture* texture = TextureWith(Ctx(256, 256, 1, Kind2D, DXT5, 9, skip + kept - shortBy), 0);
        TestSupport::LogCapture log;
        EXPECT_EQ(texture->_LoadCachedImage(), shortBy == 0) << shortBy;
        EXPECT_EQ(log.Has("Tessaly::Texture::_LoadCachedImage(494)->ERROR: Error loading t.png.ctx"), shortBy == 1);
        if (shortBy == 1) {
            // Runs the whole load instead of the cached step alone. Only the .ctx file was
            // written, so the search for t.png itself fails and its error line proves that the
            // search took place.
            LoadNow(texture);
            EXPECT_TRUE(log.Has("Tessaly::Texture::onLoad(117)->ERROR: Image not found 't.png'"))
                << "the image files are tried next";
        }
    }
}

TEST_F(CachedTexture, UndefinedHeadersAreRefusedWithTheErrorLine)
{
    struct Case {
        const char* label;
        uint16_t width, height, depth;
        uint8_t kind, format, mips;
    };
    // Each case breaks one header field and keeps the others valid. A 4 x 4 image has three levels
    // (4, 2, 1), so four is the first count too many.
    const Case cases[] = {
        {"kind 3", 4, 4, 1, 3, RGBA8, 1},         {"format 6", 4, 4, 1, Kind2D, 6, 1},
        {"no level", 4, 4, 1, Kind2D, RGBA8, 0},  {"too many levels", 4, 4, 1, Kind2D, RGBA8, 4},
        {"2D of depth 2", 4, 4, 2, Kind2D, RGBA8, 1}, {"cube of depth 2", 4, 4, 2, KindCube, RGBA8, 1},
        {"zero width", 0, 4, 1, Kind2D, RGBA8, 1},
    };
    for (const Case& c : cases) {
        // 100000 bytes is far more than a 4 x 4 image needs and quality 2 skips nothing, so the
        // header alone causes the refusal.
        Texture* texture = TextureWith(Ctx(c.width, c.height, c.depth, c.kind, c.format, c.mips, 100000), 2);
        TestSupport::LogCapture log;
        EXPECT_FALSE(texture->_LoadCachedImage()) << c.label;
        EXPECT_TRUE(log.Has("Error loading t.png.ctx")) << c.label;
        EXPECT_EQ(texture->GetImage(), nullptr) << c.label;
    }
    // The header is 25 bytes long; cutting the file to 24 leaves it incomplete.
    Texture* header = TextureWith(Ctx(4, 4, 1, Kind2D, RGBA8, 1, 0).substr(0, 24), 2);
    TestSupport::LogCapture log;
    EXPECT_FALSE(header->_LoadCachedImage());
    EXPECT_TRUE(log.Has("Error loading t.png.ctx")) << "a header one byte short";
}

TEST_F(CachedTexture, VolumesKeepADepthOfOneAndTheLowMemoryProfileOpensNoFile)
{
    // Quality 1 drops one level, which halves the depth along with the sides: 64 becomes 32 and 7
    // levels become 6.
    const uint64_t whole = TextureImage::DataSize(64, 64, 64, RGBA8, Kind3D, 7);
    Texture* volume = TextureWith(Ctx(64, 64, 64, Kind3D, RGBA8, 7, whole), 1);
    ASSERT_TRUE(volume->_LoadCachedImage());
    EXPECT_EQ(volume->GetImage()->depth, 32);
    EXPECT_EQ(volume->GetImage()->mipCount, 6);

    // A valid file, 4 * 4 * 4 = 64 bytes, so that only the profile can stop it from loading.
    Texture* plain = TextureWith(Ctx(4, 4, 1, Kind2D, RGBA8, 1, 64), 2);
    auto* application = new Application();
    application->LowMemoryProfile = true;
    EXPECT_FALSE(plain->_LoadCachedImage());
    // With the application gone the same texture loads the same file, which pins the earlier
    // refusal on the profile.
    application->Delete();
    EXPECT_TRUE(plain->_LoadCachedImage());
}

TEST_F(CachedTexture, ALoadedFileSkipsEveryConversion)
{
    // With a single level, quality 0 has nothing to skip, so a width other than 64 could only come
    // from a later conversion.
    Texture* texture = TextureWith(Ctx(64, 64, 1, Kind2D, RGBA8, 1, 64 * 64 * 4), 0);
    texture->InGameTextureSize = 3;
    LoadNow(texture);
    EXPECT_EQ(texture->m_width, 64) << "no size rule";
    EXPECT_EQ(texture->GetFormat(), RGBA8) << "no compression";
    EXPECT_EQ(texture->GetLevelCount(), 1u) << "no mipmaps";
    EXPECT_EQ(texture->TextureType, int32_t(Kind2D));
}

TEST(CachedTextureLayoutTest, ShortAndEmptyInputsAreRefused)
{
    CachedTextureLayout layout;
    // All zeros but of full header length: 24 bytes fail on length, while 25 get past that check
    // and fail on the zero width and height.
    const uint8_t header[25] = {};
    EXPECT_FALSE(ParseCachedTexture(nullptr, 0, 2, false, layout));
    EXPECT_FALSE(ParseCachedTexture(header, 24, 2, false, layout));
    EXPECT_FALSE(ParseCachedTexture(header, 25, 2, false, layout)) << "a zero side";
}

} // namespace
