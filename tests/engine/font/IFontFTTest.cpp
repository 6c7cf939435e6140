// The FreeType back end over the built-in font at 14 and the sample font at 20: the preloaded
// codes, the cap height, each record against FreeType's own rendering and the page pixels,
// measuring per line, wrapping per character, and the refusals (names, damaged blocks, sizes).
#include "FontTestSupport.h"

#include "engine/asset/TextureImage.h"
#include "engine/font/GlyphPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

using namespace Tessaly;
using FontTest::kTestFonts;

namespace {

class FontMetrics : public testing::Test {
protected:
    void SetUp() override { GlyphPages::Init(); }
    void TearDown() override { GlyphPages::Release(); }
};

TEST_F(FontMetrics, ALoadCachesThe82PreloadedCodesWithCodeZeroAndNotTheDigitZero)
{
    for (const auto& test : kTestFonts) {
        IFontFT* font = FontTest::LoadFont(test);
        EXPECT_EQ(font->GetGlyphs().size(), 82u) << test.name;
        for (uint16_t code : IFontFT::kPreloadCodes)
            EXPECT_NE(font->FindGlyph(code), nullptr) << test.name << " code " << code;
        EXPECT_NE(font->FindGlyph(0), nullptr) << test.name;
        EXPECT_EQ(font->FindGlyph('0'), nullptr) << test.name;
        EXPECT_EQ(font->GetLineHeight(), float(test.size)) << test.name;
        font->Delete();
    }
}

TEST_F(FontMetrics, EachRecordMatchesFreeTypesBitmapAndItsPagePixels)
{
    for (const auto& test : kTestFonts) {
        IFontFT* font = FontTest::LoadFont(test);
        FontTest::Reference reference(test);
        const TextureImage* page = GlyphPages::Image(0);
        ASSERT_NE(page, nullptr);
        for (const auto& [code, glyph] : font->GetGlyphs()) {
            const FT_GlyphSlot slot = reference.Render(code);
            const std::string at = std::string(test.name) + " code " + std::to_string(code);
            EXPECT_EQ(glyph.page, 0) << at;
            EXPECT_GE(glyph.x, 2) << at;
            EXPECT_GE(glyph.y, 2) << at;
            EXPECT_EQ(glyph.width, slot->bitmap.width) << at;
            EXPECT_EQ(glyph.height, slot->bitmap.rows) << at;
            EXPECT_EQ(glyph.left, slot->bitmap_left) << at;
            EXPECT_EQ(glyph.top, -slot->bitmap_top) << at;
            EXPECT_EQ(glyph.advance, slot->advance.x >> 6) << at;
            EXPECT_FLOAT_EQ(glyph.s0, glyph.x / 512.0f) << at;
            EXPECT_FLOAT_EQ(glyph.t0, glyph.y / 512.0f) << at;
            EXPECT_FLOAT_EQ(glyph.s1, (glyph.x + glyph.width) / 512.0f) << at;
            EXPECT_FLOAT_EQ(glyph.t1, (glyph.y + glyph.height) / 512.0f) << at;
            for (unsigned y = 0; y < glyph.height; ++y)
                for (unsigned x = 0; x < glyph.width; ++x) {
                    const uint8_t* pixel = page->pixels + ((glyph.y + y) * 512u + glyph.x + x) * 4;
                    const uint8_t coverage = slot->bitmap.buffer[y * unsigned(slot->bitmap.pitch) + x];
                    ASSERT_EQ(pixel[3], coverage) << at << " at " << x << ", " << y;
                    ASSERT_EQ(pixel[0] & pixel[1] & pixel[2], 255) << at;
                }
        }
        EXPECT_EQ(font->GetCapHeight(), font->FindGlyph('M')->height) << test.name;
        EXPECT_GT(font->GetCapHeight(), test.size / 2) << test.name;
        font->Delete();
    }
}

TEST_F(FontMetrics, MeasureTextTakesTheWidestLineAndTheLastCharactersInk)
{
    for (const auto& test : kTestFonts) {
        IFontFT* font = FontTest::LoadFont(test);
        const auto advance = [&](char c) { return int(font->FindGlyph(uint8_t(c))->advance); };
        const auto ink = [&](char c) { return font->FindGlyph(uint8_t(c))->width + font->FindGlyph(uint8_t(c))->left; };
        const struct {
            const char* text;
            int expected;
        } cases[] = {
            {"", 0},
            {"c", ink('c')},
            {"ab\nc", std::max(advance('a') + advance('b'), ink('c'))},
            {"c\nab", std::max(advance('c'), advance('a') + ink('b'))},
            {"a\r\nWWW", std::max(advance('a'), 2 * advance('W') + ink('W'))},
            {"ab\n", advance('a') + advance('b')},
        };
        for (const auto& c : cases)
            EXPECT_EQ(font->MeasureText(c.text), c.expected) << test.name << " '" << c.text << "'";
        font->Delete();
    }
}

TEST_F(FontMetrics, WrapTextBreaksPerCharacterAndTheWrappedCharacterStartsTheNewLine)
{
    // The built-in font is monospaced: 8 pixels a character at 14.
    IFontFT* font = FontTest::LoadFont(kTestFonts[0]);
    ASSERT_EQ(font->FindGlyph('a')->advance, 8);
    const struct {
        const char* text;
        float maxWidth;
        const char* expected;
    } cases[] = {
        {"abcdef", 20, "ab\ncd\nef"},
        {"abcdef", 100, "abcdef"},
        {"ab\ncdef", 20, "ab\ncd\nef"},
        {"", 20, ""},
    };
    for (const auto& c : cases) {
        const std::string wrapped = font->WrapText(c.text, c.maxWidth);
        EXPECT_EQ(wrapped, c.expected) << c.text << " at " << c.maxWidth;
        std::size_t start = 0;
        while (start <= wrapped.size()) {
            const std::size_t end = std::min(wrapped.find('\n', start), wrapped.size());
            EXPECT_LE(font->MeasureText(wrapped.substr(start, end - start)), c.maxWidth) << c.text;
            start = end + 1;
        }
    }
    // A long text wraps whole: every character is kept, one break per two characters.
    const std::string longText(30000, 'a');
    const std::string wrapped = font->WrapText(longText, 20);
    EXPECT_EQ(std::count(wrapped.begin(), wrapped.end(), 'a'), 30000);
    EXPECT_EQ(std::count(wrapped.begin(), wrapped.end(), '\n'), 14999);
    font->Delete();
}

TEST_F(FontMetrics, NamesFilterAndDataTestsAnswerAsTheBackEndReadsThem)
{
    IFontFT font;
    const struct {
        const char* name;
        bool loads;
    } names[] = {{"fonts/a.ttf", true},   {"A.TTF", true},       {"a.ttf.bak", true}, {"a.Ttf", false},
                 {"fonts/a.otf", false},  {"", false},           {nullptr, false}};
    for (const auto& n : names)
        EXPECT_EQ(font.CanLoad(n.name), n.loads) << (n.name ? n.name : "null");
    EXPECT_STREQ(font.GetFilter(), "Font files(*.ttf)|*.ttf");
    EXPECT_TRUE(font.TestData(kBuiltInFontBlock, kBuiltInFontBlockSize));
    std::vector<uint8_t> damaged(kBuiltInFontBlock, kBuiltInFontBlock + kBuiltInFontBlockSize);
    damaged[40] ^= 0x5A;
    damaged[41] ^= 0xA5;
    EXPECT_FALSE(font.TestData(damaged.data(), damaged.size())) << "a damaged stream";
    EXPECT_FALSE(font.TestData(kBuiltInFontBlock, 100)) << "a cut block";
    std::vector<uint8_t> notAFont;
    const std::string text(1000, 'x');
    ASSERT_TRUE(CompressBlock(text.data(), text.size(), 1, notAFont));
    EXPECT_FALSE(font.TestData(notAFont.data(), notAFont.size())) << "a block that holds no font";
    EXPECT_FALSE(font.LoadFromMemory(notAFont.data(), notAFont.size(), 14, 0));
    EXPECT_FALSE(font.HasFace());
    EXPECT_EQ(font.MeasureText("abc"), 0);
}

TEST_F(FontMetrics, ASizeBelowOneFailsTheLoad)
{
    for (int size : {0, -3}) {
        IFontFT font;
        EXPECT_FALSE(font.LoadFromMemory(kBuiltInFontBlock, kBuiltInFontBlockSize, size, 0)) << size;
        EXPECT_FALSE(font.HasFace()) << size;
        EXPECT_TRUE(font.GetGlyphs().empty()) << size;
    }
    IFontFT font;
    EXPECT_TRUE(font.LoadFromMemory(kBuiltInFontBlock, kBuiltInFontBlockSize, 1, 0));
}

// A load replaces the glyphs of the last one: the records found are the new size's, and after a
// load that fails none is found, the byte codes (looked up apart from the map) included.
TEST_F(FontMetrics, AReloadAnswersTheNewGlyphsAndAFailedOneAnswersNone)
{
    IFontFT font;
    ASSERT_TRUE(font.LoadFromMemory(kBuiltInFontBlock, kBuiltInFontBlockSize, 14, 0));
    const uint16_t small = font.FindGlyph('M')->height;
    ASSERT_TRUE(font.LoadFromMemory(kBuiltInFontBlock, kBuiltInFontBlockSize, 28, 0));
    ASSERT_NE(font.FindGlyph('M'), nullptr);
    EXPECT_EQ(font.FindGlyph('M'), &font.GetGlyphs().at('M'));
    EXPECT_GT(font.FindGlyph('M')->height, small);
    EXPECT_FALSE(font.LoadFromMemory(kBuiltInFontBlock, kBuiltInFontBlockSize, 0, 0));
    for (uint16_t code : {uint16_t('M'), uint16_t(0)})
        EXPECT_EQ(font.FindGlyph(code), nullptr) << code;
}

// A glyph page takes a bitmap whose window (the bitmap and its margin) fits an empty page.
TEST(GlyphPagesFit, TheBitmapAndItsMarginFitAnEmptyPage)
{
    const struct {
        int64_t w, h;
        bool fits;
    } cases[] = {{0, 0, true},      {507, 508, true},  {508, 508, false}, {507, 509, false},
                 {-1, 10, false},   {10, -1, false},   {4087, 9176, false}, {int64_t(1) << 40, 1, false}};
    for (const auto& c : cases)
        EXPECT_EQ(GlyphPages::Fits(c.w, c.h), c.fits) << c.w << " x " << c.h;
}

// The sample font with its head table claiming `unitsPerEm` units to the em: a damaged font whose
// glyphs render 128 times their size at 2048 / 16.
std::vector<uint8_t> WithUnitsPerEm(std::vector<uint8_t> bytes, uint16_t unitsPerEm)
{
    auto read16 = [&bytes](std::size_t at) { return uint16_t(bytes.at(at) << 8 | bytes.at(at + 1)); };
    auto read32 = [&bytes](std::size_t at) {
        return uint32_t(bytes.at(at)) << 24 | uint32_t(bytes.at(at + 1)) << 16 | uint32_t(bytes.at(at + 2)) << 8 |
               bytes.at(at + 3);
    };
    for (std::size_t table = 0, count = read16(4); table < count; ++table) {
        const std::size_t entry = 12 + 16 * table;
        if (std::string(bytes.begin() + std::ptrdiff_t(entry), bytes.begin() + std::ptrdiff_t(entry + 4)) == "head") {
            const std::size_t field = read32(entry + 8) + 18;
            bytes.at(field) = uint8_t(unitsPerEm >> 8);
            bytes.at(field + 1) = uint8_t(unitsPerEm);
            return bytes;
        }
    }
    ADD_FAILURE() << "the sample font has no head table";
    return bytes;
}

// The process's peak resident memory in kB since ResetPeakMemory; -1 when it cannot be read.
long PeakMemoryKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

bool ResetPeakMemory()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return bool(clear.flush());
}

// A damaged font whose glyphs render thousands of pixels on a side still loads, quickly: the glyphs
// that cannot fit a page are refused by their box before FreeType renders them (a bitmap of 8 MB
// and its copy of 30 MB each), and the small ones are kept.
TEST_F(FontMetrics, AGlyphTooLargeForAPageIsRefusedBeforeItIsRendered)
{
    const std::vector<uint8_t> damaged = WithUnitsPerEm(FontTest::SampleFontBytes(), 16);
    std::vector<uint8_t> block;
    ASSERT_TRUE(CompressBlock(damaged.data(), damaged.size(), 1, block));
    IFontFT font;
    ASSERT_TRUE(ResetPeakMemory());
    const long before = PeakMemoryKb();
    ASSERT_TRUE(font.LoadFromMemory(block.data(), block.size(), 24, 0));
    const long grown = PeakMemoryKb() - before;
    EXPECT_LT(grown, 16 * 1024) << "kB of peak memory for the load";
    EXPECT_EQ(font.FindGlyph('M'), nullptr);
    EXPECT_EQ(font.FindGlyph('W'), nullptr);
    ASSERT_NE(font.FindGlyph('.'), nullptr);
    EXPECT_GT(font.FindGlyph('.')->width, 100);
}

} // namespace
