/*
 * Runs the DDS, TGA, PNG and JPEG loaders, and the TGA and JPEG writers, on generated samples, on
 * small files built here byte by byte and on samples with header fields overwritten. Good files
 * are compared with the pattern functions of ImageTool or with bytes worked out by hand. Refused
 * files must give null or false, and where a log line is expected LogRecorder must have caught it.
 * Those lines are compared as text, including the number in parentheses, so a change to either in
 * a loader has to be repeated here.
 */
#include "AssetTestSupport.h"
#include "ResourceTestSupport.h"

#include "engine/asset/ImageLoaderDDS.h"
#include "engine/asset/ImageLoaderJPEG.h"
#include "engine/asset/ImageLoaderPNG.h"
#include "engine/asset/ImageLoaderTGA.h"
#include "engine/asset/TextureQuality.h"
#include "tools/imagetool/ImageInfo.h"
#include "tools/imagetool/SampleImages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <zlib.h>
// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>

using namespace Tessaly;
using AssetTest::Bytes;
using AssetTest::LevelBytes;
using AssetTest::Owned;
using AssetTest::ReadSample;

namespace {

void PutWord(Bytes& bytes, std::size_t offset, uint32_t value)
{
    // The low byte goes first, as DDS headers store their fields. Nothing checks the range: offset
    // + 4 must not pass the end of the bytes.
    for (int k = 0; k < 4; ++k)
        bytes[offset + k] = uint8_t(value >> (8 * k));
}

// A DDS file of DXT1 blocks whose level L is filled with the byte L + 1.
Bytes DxtDds(uint32_t width, uint32_t height, uint32_t levels, const char* fourCC = "DXT1", bool mipFlag = true)
{
    // The magic word takes 4 bytes and the header 124, so the pixel data starts at 128.
    Bytes file(128, 0);
    // Stored low byte first, this number reads in the file as the letters D, D, S and a space.
    PutWord(file, 0, 0x20534444);
    PutWord(file, 4, 124);
    // 0x20000 says that the level count at offset 28 is valid. Without it the count is still
    // written, so a test can check that the loader goes by the flag.
    PutWord(file, 8, 0x1007 | (mipFlag ? 0x20000 : 0));
    PutWord(file, 12, height);
    PutWord(file, 16, width);
    PutWord(file, 28, levels);
    PutWord(file, 76, 32);
    PutWord(file, 80, 0x4);
    std::memcpy(file.data() + 84, fourCC, 4);
    for (uint32_t level = 0; level < levels; ++level) {
        // Each side halves on its own and stops at 1: level 5 of 32 x 16 is 1 x 1, though 16 >> 5
        // is 0.
        uint32_t w = std::max(width >> level, 1u), h = std::max(height >> level, 1u);
        file.insert(file.end(), TextureImage::ImageSize(DXT1, w, h), uint8_t(level + 1));
    }
    return file;
}

Bytes Cut(Bytes bytes, std::size_t length)
{
    bytes.resize(length);
    return bytes;
}

Bytes TgaHeader(uint8_t type, uint16_t width, uint16_t height, uint8_t bits, uint8_t descriptor)
{
    // The 18 bytes of a TGA header without an identifier or a colour map; tests that need a map
    // patch its fields in. Width and height are stored low byte first: 20000 becomes 0x20, 0x4E.
    return {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height),
            uint8_t(height >> 8), bits, descriptor};
}

Bytes Pixels(const Image* image)
{
    // A null image gives an empty vector, so a failed load shows up as a mismatch in the caller's
    // comparison and not as a read through null.
    return image ? Bytes(image->pixels, image->pixels + image->PixelBytes()) : Bytes();
}

class DdsLoaderTest : public testing::Test {
protected:
    // The quality source is set through a free function and not on the loader, so it would outlast
    // the test that set it; the reset keeps it out of the next one.
    void TearDown() override { SetTextureQualitySource(nullptr); }
    TextureImage* Load(const Bytes& file, bool fullQuality = false)
    {
        return loader.LoadTexture(file.data(), file.size(), fullQuality);
    }
    ImageLoaderDDS loader;
};

TEST_F(DdsLoaderTest, QualitySkipsTheLargestLevels)
{
    const Bytes file = ReadSample("dds_dxt1.dds");
    // `skipped` is the size of the levels left out at the front. The 256 x 256 level has 64 x 64
    // blocks of 8 bytes, 32768 in all, and the 128 x 128 level has 8192; quality 0 leaves out
    // both, so 9 levels become 7.
    struct Case {
        int quality;
        bool fullQuality;
        uint16_t side;
        uint8_t levels;
        std::size_t skipped;
    } cases[] = {{0, false, 64, 7, 32768 + 8192}, {1, false, 128, 8, 32768}, {0, true, 256, 9, 0}, {2, false, 256, 9, 0}};
    for (const Case& c : cases) {
        // The lambda captures nothing, so the value it returns must have static storage. It is set
        // anew for each case before the load.
        static int quality;
        quality = c.quality;
        SetTextureQualitySource([] { return quality; });
        Owned<TextureImage> image(Load(file, c.fullQuality));
        ASSERT_TRUE(image) << c.quality;
        EXPECT_EQ(image->width, c.side);
        EXPECT_EQ(image->height, c.side);
        EXPECT_EQ(image->mipCount, c.levels);
        EXPECT_EQ(image->format, DXT1);
        // The size of all kept levels together, so the comparison also proves that the smaller
        // levels follow in the file's order, starting right after the skipped bytes.
        const std::size_t bytes = std::size_t(image->GetDataSize(image->mipCount));
        EXPECT_EQ(Bytes(image->pixels, image->pixels + bytes),
                  Bytes(file.begin() + 128 + c.skipped, file.begin() + 128 + c.skipped + bytes));
    }
}

TEST_F(DdsLoaderTest, SmallImagesKeepMoreLevels)
{
    // Quality 0 drops two levels of the 256 x 256 sample, but only one of 32 x 16 and none of 16 x
    // 8. The fill byte shows which level of the file became level 0.
    SetTextureQualitySource([] { return 0; });
    Owned<TextureImage> wide(Load(DxtDds(32, 16, 6)));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->width, 16);
    EXPECT_EQ(wide->height, 8);
    EXPECT_EQ(LevelBytes(*wide.get(), 0), Bytes(TextureImage::ImageSize(DXT1, 16, 8), 2));  // the file's second level

    Owned<TextureImage> small(Load(DxtDds(16, 8, 5)));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, 16);
    EXPECT_EQ(LevelBytes(*small.get(), 0), Bytes(TextureImage::ImageSize(DXT1, 16, 8), 1));

    // The file holds five levels, but its header lacks the flag for the count, so only one may
    // come out.
    Owned<TextureImage> flagless(Load(DxtDds(16, 16, 5, "DXT1", false)));
    ASSERT_TRUE(flagless);
    EXPECT_EQ(flagless->mipCount, 1);
}

TEST_F(DdsLoaderTest, RefusalsAreLogged)
{
    ResourceTest::LogRecorder log;
    // A 16 x 16 image has five levels down to 1 x 1 (16, 8, 4, 2, 1), so a claim of 6 is one too
    // many.
    Bytes tooManyLevels = DxtDds(16, 16, 5);
    PutWord(tooManyLevels, 28, 6);
    Bytes zeroWidth = DxtDds(16, 16, 1);
    PutWord(zeroWidth, 16, 0);
    Bytes huge = DxtDds(16, 16, 1);
    PutWord(huge, 12, 0x40000000);
    Bytes badMagic = DxtDds(4, 4, 1);
    badMagic[0] = 'X';
    // One 4 x 4 block makes a file of 136 bytes, which is stretched to 140. A DX10 file needs a
    // further header of 20 bytes after the first 128, so anything under 148 is too short to hold
    // it.
    Bytes dx10Short = DxtDds(4, 4, 1, "DX10");
    dx10Short.resize(140);
    struct Case {
        Bytes file;
        const char* line;
    } cases[] = {
        {DxtDds(8, 8, 1, "DXT3"), "Tessaly::ImageLoaderDDS::LoadTexture(198)->ERROR: Invalid dds format"},
        {Cut(DxtDds(8, 8, 1), 100),
         "Tessaly::ImageLoaderDDS::LoadTexture(117)->ERROR: File too short"},
        {dx10Short, "Tessaly::ImageLoaderDDS::LoadTexture(135)->ERROR: File too short"},
        {badMagic, "Tessaly::ImageLoaderDDS::LoadTexture(121)->ERROR: Invalid dds file"},
        {Cut(DxtDds(8, 8, 2), DxtDds(8, 8, 2).size() - 1),
         "Tessaly::ImageLoaderDDS::LoadTexture(257)->ERROR: Invalid dds file"},
        {tooManyLevels, "Tessaly::ImageLoaderDDS::LoadTexture(210)->ERROR: Invalid mip count"},
        {zeroWidth, "Tessaly::ImageLoaderDDS::LoadTexture(205)->ERROR: Invalid dds size"},
        {huge, "Tessaly::ImageLoaderDDS::LoadTexture(205)->ERROR: Invalid dds size"},
    };
    // Full quality is asked for, so the quality setting has no say in which check refuses the
    // file.
    for (const Case& c : cases) {
        EXPECT_EQ(Load(c.file, true), nullptr) << c.line;
        EXPECT_TRUE(log.Contains(c.line)) << c.line;
    }
    EXPECT_EQ(loader.Load(DxtDds(8, 8, 1).data(), 200), nullptr);
}

// Each load asks for full quality, so no level is left out and level 0 is the largest one in the
// file.
TEST_F(DdsLoaderTest, UncompressedForms)
{
    // 24-bit RGB comes out R, G, B, like the TGA of the same pattern.
    Owned<TextureImage> rgb(Load(ReadSample("dds_rgb24.dds"), true));
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->format, RGB8);
    EXPECT_EQ(LevelBytes(*rgb.get(), 0), ImageTool::SamplePattern(8, 4, 3));

    Owned<TextureImage> rgba(Load(ReadSample("dds_dx10_28.dds"), true));
    ASSERT_TRUE(rgba);
    EXPECT_EQ(rgba->format, RGBA8);
    EXPECT_EQ(LevelBytes(*rgba.get(), 0), ImageTool::SamplePattern(8, 8, 4));

    Owned<TextureImage> volume(Load(ReadSample("dds_volume.dds"), true));
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->kind, Kind3D);
    EXPECT_EQ(volume->depth, 4);
    EXPECT_EQ(volume->mipCount, 3);
    EXPECT_EQ(LevelBytes(*volume.get(), 0, 0)[0], ImageTool::SamplePattern(8, 8, 3)[0]);

    Owned<TextureImage> cube(Load(ReadSample("dds_cube.dds"), true));
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->kind, KindCube);
    EXPECT_EQ(cube->mipCount, 4);
}

TEST(TgaLoader, BottomUpRowsComeOutTopFirstInRgbOrder)
{
    // Descriptor 0 leaves the 0x20 bit clear, which in TGA means that the bottom row is stored
    // first.
    Bytes file = TgaHeader(2, 2, 2, 24, 0);
    // File rows: bottom row (1, 2, 3) (4, 5, 6), then top row (7, 8, 9) (10, 11, 12), each B, G, R.
    file.insert(file.end(), {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10});
    ImageLoaderTGA loader;
    Owned<Image> image(loader.Load(file.data(), file.size()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->channels, 3);
    EXPECT_EQ(Pixels(image.get()), (Bytes{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));
}

TEST(TgaLoader, SamplesMatchThePattern)
{
    ImageLoaderTGA loader;
    const Bytes rgb = ImageTool::SamplePattern(8, 4, 3), rgba = ImageTool::SamplePattern(8, 4, 4);
    for (const char* name : {"tga_type2_24_bottom.tga", "tga_type2_24_top.tga"}) {
        // The bytes of both ReadSample calls are gone once this statement ends, while the pixels
        // are read after it, so the image must hold its own copy.
        Owned<Image> image(loader.Load(ReadSample(name).data(), ReadSample(name).size()));
        EXPECT_EQ(Pixels(image.get()), rgb) << name;
    }
    for (const char* name : {"tga_type2_32_bottom.tga", "tga_type2_32_top.tga"}) {
        Owned<Image> image(loader.Load(ReadSample(name).data(), ReadSample(name).size()));
        EXPECT_EQ(Pixels(image.get()), rgba) << name;
    }
    Owned<Image> mapped(loader.Load(ReadSample("tga_type1.tga").data(), ReadSample("tga_type1.tga").size()));
    ASSERT_TRUE(mapped);
    uint8_t expected[3];
    ImageTool::SamplePaletteColor(ImageTool::SamplePaletteIndex(5, 2), expected);
    // Pixel (5, 2) of an image 8 wide with 3 bytes per pixel starts at byte (2 * 8 + 5) * 3 = 63.
    EXPECT_EQ(Bytes(mapped->pixels + (2 * 8 + 5) * 3, mapped->pixels + (2 * 8 + 5) * 3 + 3),
              Bytes(expected, expected + 3));
    // Run-length files hold the pattern of (x / 3, y).
    Owned<Image> runs(loader.Load(ReadSample("tga_type10.tga").data(), ReadSample("tga_type10.tga").size()));
    ASSERT_TRUE(runs);
    uint8_t rgbaAt[4];
    // The last pixel of the second row in an image 12 wide, at byte (12 + 11) * 3 = 69. Its colour
    // is that of column 11 / 3 = 3, and it comes right only if the runs before it were given their
    // exact lengths.
    ImageTool::SampleColor(11 / 3, 1, rgbaAt);
    EXPECT_EQ(Bytes(runs->pixels + (12 + 11) * 3, runs->pixels + (12 + 11) * 3 + 3), Bytes(rgbaAt, rgbaAt + 3));
}

TEST(TgaLoader, RefusalsAreLogged)
{
    ResourceTest::LogRecorder log;
    Bytes map32 = TgaHeader(1, 2, 1, 8, 0x20);
    // Byte 1 announces a colour map, byte 5 gives its length of 2 entries and byte 7 the 32 bits
    // of each entry.
    map32[1] = 1, map32[5] = 2, map32[7] = 32;
    map32.insert(map32.end(), {1, 2, 3, 4, 5, 6, 7, 8, 1, 0});  // entries B, G, R, A; indices 1, 0
    Bytes map16 = map32;
    map16[7] = 16;
    Bytes outside = map32;
    // The last pixel now asks for entry 2 of a map that holds only 0 and 1.
    outside[outside.size() - 1] = 2;
    Bytes longRun = TgaHeader(10, 2, 1, 24, 0x20);
    longRun.insert(longRun.end(), {0xFF, 1, 2, 3});  // a run of 128 for 2 pixels
    struct Case {
        Bytes file;
        const char* line;  // null: the file loads
    } cases[] = {
        {map32, nullptr},
        {longRun, nullptr},
        {map16, "Tessaly::ImageLoaderTGA::Load(82)->ERROR: Invalid colour map"},
        {outside, "Tessaly::ImageLoaderTGA::Load(84)->ERROR: Colour index outside the map"},
        {TgaHeader(0, 2, 2, 24, 0), "Tessaly::ImageLoaderTGA::Load(48)->ERROR: No image data"},
        {TgaHeader(2, 2, 2, 8, 0), "Tessaly::ImageLoaderTGA::Load(60)->ERROR: Unsupported pixel depth 8"},
        {TgaHeader(2, 2, 2, 24, 0), "Tessaly::ImageLoaderTGA::Load(80)->ERROR: File too short"},
        {TgaHeader(2, 20000, 2, 24, 0), "Tessaly::ImageLoaderTGA::Load(65)->ERROR: Invalid image size"},
    };
    ImageLoaderTGA loader;
    for (const Case& c : cases) {
        Owned<Image> image(loader.Load(c.file.data(), c.file.size()));
        EXPECT_EQ(bool(image), c.line == nullptr) << (c.line ? c.line : "loads");
        if (c.line) {
            EXPECT_TRUE(log.Contains(c.line)) << c.line;
        }
    }
    Owned<Image> mapped(loader.Load(map32.data(), map32.size()));
    // Index 1 comes first and picks the entry 5, 6, 7, 8, stored as B, G, R, A, hence 7, 6, 5. The
    // map's alpha is dropped.
    EXPECT_EQ(Pixels(mapped.get()), (Bytes{7, 6, 5, 3, 2, 1}));
    Owned<Image> run(loader.Load(longRun.data(), longRun.size()));
    // The run of 128 is cut at the image's 2 pixels, and the file still loads.
    EXPECT_EQ(Pixels(run.get()), (Bytes{3, 2, 1, 3, 2, 1}));
}

class WriterTest : public testing::Test {
protected:
    // The entries of the temporary folder (a writer leaves no temporary file behind).
    std::vector<std::string> Entries()
    {
        std::vector<std::string> names;
        if (DIR* dir = opendir(tree.Root().c_str())) {
            while (dirent* entry = readdir(dir))
                if (entry->d_name[0] != '.')
                    names.push_back(entry->d_name);
            closedir(dir);
        }
        // readdir gives no fixed order, and the caller compares with a list in alphabetical order.
        std::sort(names.begin(), names.end());
        return names;
    }
    ResourceTest::TempTree tree;
};

TEST_F(WriterTest, TgaWritesTopDownTrueColour)
{
    ImageLoaderTGA loader;
    for (uint16_t channels : {3, 4}) {
        Bytes pixels = ImageTool::SamplePattern(4, 2, channels);
        Owned<Image> image(AssetTest::MakeImage(4, 2, channels, pixels));
        const std::string path = tree.Root() + "out.tga";
        ASSERT_TRUE(loader.Save(path.c_str(), image.get()));
        Bytes file = ImageTool::ReadWholeFile(path);
        // Just the 18 header bytes and the raw pixels: no identifier, no run lengths and no
        // footer.
        ASSERT_EQ(file.size(), 18u + pixels.size());
        EXPECT_EQ(file[16], channels * 8);
        // 0x20 marks the top row as stored first; the low four bits give the number of alpha bits,
        // 8 with four channels.
        EXPECT_EQ(file[17], channels == 4 ? 0x28 : 0x20);
        EXPECT_EQ(file[18], pixels[2]);  // B, G, R(, A)
        EXPECT_EQ(file[20], pixels[0]);
        if (channels == 4) {
            EXPECT_EQ(file[21], pixels[3]);
        }
        Owned<Image> back(loader.Load(file.data(), file.size()));
        EXPECT_EQ(Pixels(back.get()), pixels);
    }
    // Both passes save to the same path, so one out.tga remains, and any further name would be
    // something the writer left behind. This test does not write base itself.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"base", "out.tga"}));

    ResourceTest::LogRecorder log;
    Owned<Image> grey(AssetTest::MakeImage(4, 2, 1, Bytes(8, 1)));
    EXPECT_FALSE(loader.Save((tree.Root() + "grey.tga").c_str(), grey.get()));
    EXPECT_TRUE(log.Contains("Tessaly::ImageLoaderTGA::Save(115)->ERROR: Only 3 or 4 channels of 8 bits are saved"));
    EXPECT_FALSE(loader.Save((tree.Root() + "x.tga").c_str(), nullptr));
    EXPECT_TRUE(log.Contains("Tessaly::ImageLoaderTGA::Save(112)->ERROR: Invalid image"));
}

TEST_F(WriterTest, JpegRoundTrip)
{
    ImageLoaderJPEG loader;
    Bytes pixels(16 * 16 * 3, 0);
    // One flat colour leaves JPEG little to lose, so the tolerance of 6 per byte only has to cover
    // rounding and the change of colour space.
    for (std::size_t i = 0; i < pixels.size(); i += 3)
        pixels[i] = 200, pixels[i + 1] = 60, pixels[i + 2] = 30;
    Owned<Image> image(AssetTest::MakeImage(16, 16, 3, pixels));
    const std::string path = tree.Root() + "out.jpg";
    ASSERT_TRUE(loader.Save(path.c_str(), image.get()));
    Bytes file = ImageTool::ReadWholeFile(path);
    Owned<Image> back(loader.Load(file.data(), file.size()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 16);
    EXPECT_EQ(back->channels, 3);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        EXPECT_NEAR(back->pixels[i], pixels[i], 6) << i;

    ResourceTest::LogRecorder log;
    Owned<Image> rgba(AssetTest::MakeImage(2, 2, 4, Bytes(16, 1)));
    EXPECT_FALSE(loader.Save(path.c_str(), rgba.get()));
    EXPECT_TRUE(log.Contains("Tessaly::ImageLoaderJPEG::Save(140)->ERROR: Invalid image"));
    // The image is the one that was saved above without trouble, so only the missing folder can
    // make this save fail.
    EXPECT_FALSE(loader.Save((tree.Root() + "missing/out.jpg").c_str(), image.get()));
    EXPECT_TRUE(log.Contains("Tessaly::ImageLoaderJPEG::Save(159)->ERROR: Cannot open " + tree.Root() +
                             "missing/out.jpg file for writting"));
}

TEST(PngLoader, ExpandsPaletteAndGrey)
{
    ImageLoaderPNG loader;
    // The file's bytes are freed when the lambda returns, so the image may not point into them.
    // The caller owns the result.
    auto load = [&](const char* name) {
        Bytes file = ReadSample(name);
        return loader.Load(file.data(), file.size());
    };
    Owned<Image> rgba(load("png_rgba.png"));
    EXPECT_EQ(Pixels(rgba.get()), ImageTool::SamplePattern(16, 16, 4));
    Owned<Image> rgb(load("png_rgb.png"));
    EXPECT_EQ(Pixels(rgb.get()), ImageTool::SamplePattern(16, 8, 3));

    Owned<Image> palette(load("png_palette4.png"));
    ASSERT_TRUE(palette);
    EXPECT_EQ(palette->channels, 3);
    uint8_t entry[3];
    ImageTool::SamplePaletteColor(ImageTool::SamplePaletteIndex(9, 3), entry);
    // Pixel (9, 3) of an image 16 wide starts at byte (3 * 16 + 9) * 3 = 171.
    EXPECT_EQ(Bytes(palette->pixels + (3 * 16 + 9) * 3, palette->pixels + (3 * 16 + 9) * 3 + 3), Bytes(entry, entry + 3));

    Owned<Image> grey1(load("png_grey1.png"));
    ASSERT_TRUE(grey1);
    // The two values of 1-bit grey must stretch to 0 and 255, each repeated for the three
    // channels: the first pixel is black, the second white.
    EXPECT_EQ(Bytes(grey1->pixels, grey1->pixels + 6), (Bytes{0, 0, 0, 255, 255, 255}));
    Owned<Image> grey8(load("png_grey8.png"));
    ASSERT_TRUE(grey8);
    // The + 1 picks the middle one of the pixel's three bytes, so this also shows that the grey
    // value is copied past the first channel.
    EXPECT_EQ(grey8->pixels[(2 * 16 + 3) * 3 + 1], ImageTool::SampleGrey(3, 2));

    ResourceTest::LogRecorder log;
    EXPECT_EQ(load("png_rgb16.png"), nullptr);
    EXPECT_TRUE(log.Contains("Tessaly::ImageLoaderPNG::Load(113)->ERROR: 16-bit PNG not supported"));
    EXPECT_EQ(load("png_grey_alpha.png"), nullptr);
    // The words are the same as for the 16-bit file above; only the number in parentheses tells
    // the two refusals apart.
    EXPECT_TRUE(log.Contains("Tessaly::ImageLoaderPNG::Load(192)->ERROR: 16-bit PNG not supported"));
    const Bytes notPng = ReadSample("tga_type1.tga");
    EXPECT_EQ(loader.Load(notPng.data(), notPng.size()), nullptr);
    // The two refusals above wrote one line each, so a file that is not a PNG at all must be
    // turned down without a line.
    EXPECT_EQ(log.Lines().size(), 2u);
}

TEST(JpegLoader, GreyFilesComeOutAsRgb)
{
    ImageLoaderJPEG loader;
    Bytes file = ReadSample("jpeg_grey.jpg");
    Owned<Image> grey(loader.Load(file.data(), file.size()));
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->channels, 3);
    const uint8_t* p = grey->pixels + (5 * 16 + 7) * 3;
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);
    // JPEG is lossy, so the grey value may be a few steps off, while the three channels must still
    // agree exactly.
    EXPECT_NEAR(p[0], ImageTool::SampleGrey(7, 5), 8);
}

// A CMYK JPEG of 8 x 8 pixels, written with libjpeg.
Bytes CmykJpeg()
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // The error manager has to be in place before jpeg_create_compress, which already reports its
    // errors through it.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 libjpeg allocates the memory itself, and the caller has to
    // free it.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = 8;
    info.image_height = 8;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    // The defaults depend on the input colour space, so that must be set first.
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    // One row of 8 pixels with 4 channels; the same row is written 8 times, and libjpeg advances
    // next_scanline after each.
    Bytes row(32, 100);
    while (info.next_scanline < 8) {
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Buffer and size are final only after jpeg_finish_compress, which flushes the last bytes and
    // may have moved the buffer, so the copy waits until here.
    Bytes bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// The 8-bit grey PNG sample claiming a width of 20000 (its header checksum made right again).
Bytes WidePng()
{
    Bytes file = ReadSample("png_grey8.png");
    // The PNG width is stored at bytes 16 to 19, high byte first. 20000 is 0x4E20, so it fits in
    // the last two.
    file[18] = uint8_t(20000 >> 8);
    file[19] = uint8_t(20000 & 0xFF);
    // The checksum covers the chunk's 4 type bytes and 13 data bytes, 17 from offset 12, and is
    // stored right after them at 29, high byte first. Left stale, it could get the file refused
    // before its width is looked at.
    const uint32_t crc = uint32_t(crc32(0, file.data() + 12, 17));
    for (int k = 0; k < 4; ++k)
        file[29 + k] = uint8_t(crc >> (24 - 8 * k));
    return file;
}

// The colour JPEG sample claiming a height of 20000 in its frame header.
Bytes TallJpeg()
{
    Bytes file = ReadSample("jpeg_colour.jpg");
    // Looks for the first baseline (0xC0) or progressive (0xC2) frame header. After the two marker
    // bytes come two of length and one of precision, so the height is at i + 5 and i + 6, high
    // byte first. The loop bound keeps both inside the file.
    for (std::size_t i = 0; i + 8 < file.size(); ++i)
        if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2)) {
            file[i + 5] = uint8_t(20000 >> 8);
            file[i + 6] = uint8_t(20000 & 0xFF);
            break;
        }
    return file;
}

TEST(ImageLoaders, DecodersRefuseWhatTheyCannotHold)
{
    ResourceTest::LogRecorder log;
    ImageLoaderJPEG jpeg;
    ImageLoaderPNG png;
    // The wide and tall files only claim their size; their pixel data is still that of the small
    // samples, so the refusal has to come from the header.
    const Bytes cmyk = CmykJpeg(), wide = WidePng(), tall = TallJpeg();
    EXPECT_EQ(jpeg.Load(cmyk.data(), cmyk.size()), nullptr);
    EXPECT_TRUE(log.Contains("Tessaly::ImageLoaderJPEG::Load(96)->ERROR: CMYK JPEG not supported"));
    EXPECT_EQ(jpeg.Load(tall.data(), tall.size()), nullptr);
    EXPECT_TRUE(log.Contains("Tessaly::ImageLoaderJPEG::Load(99)->ERROR: Image too large"));
    EXPECT_EQ(png.Load(wide.data(), wide.size()), nullptr);
    EXPECT_TRUE(log.Contains("Tessaly::ImageLoaderPNG::Load(120)->ERROR: Image too large"));
}

TEST(ImageLoaders, CanLoadAndFilters)
{
    ImageLoaderDDS dds;
    ImageLoaderPNG png;
    ImageLoaderTGA tga;
    ImageLoaderJPEG jpeg;
    // The order matters: `accepting` in the rows below is an index into this array.
    const ImageLoader* loaders[] = {&dds, &png, &tga, &jpeg};
    struct Case {
        const char* name;
        int accepting;  // index into loaders, -1 none
    } cases[] = {
        {"a.dds", 0}, {"A.DDS", 0}, {"a.png", 1}, {"b/c.PNG", 1}, {"a.tga", 2}, {"a.jpg", 3}, {"a.JPG", 3},
        {"a.Jpg", -1}, {"a.Png", -1}, {"a.png.bak", -1}, {"a.bmp", -1}, {"a.png.png", -1}, {"", -1},
    };
    // Each name is put to all four loaders, so a row also proves that no second loader accepts it.
    // Extensions pass in all small or all capital letters; mixed case is refused, and so is
    // a.png.png although a.png passes.
    for (const Case& c : cases)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(loaders[i]->CanLoad(c.name), i == c.accepting) << c.name << " by " << i;
    EXPECT_STREQ(dds.GetFilter(), "DDS files(*.dds)|*.dds");
    EXPECT_STREQ(jpeg.GetFilter(), "JPEG files(*.jpg)|*.jpg");
    for (const ImageLoader* loader : loaders)
        EXPECT_TRUE(loader->GetFlags() & NODE_LOADER);
}

} // namespace
