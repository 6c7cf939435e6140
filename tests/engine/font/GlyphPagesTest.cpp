// The shared glyph pages on the recording device: a text over two pages binds each page once and
// draws one batch per page; sixteen full pages leave a new character uncached and silent; the
// low-memory profile makes no page; a destroyed font frees its glyphs and lowers the first page;
// Update uploads a dirty page once and the ready flag follows the page textures.
#include "FontTestSupport.h"
#include "RendererFixture.h"
#include "ShaderTestSupport.h"
#include "TextureTestSupport.h"

#include "engine/asset/ImageBlitter.h"
#include "engine/asset/TextureImage.h"
#include "engine/font/GlyphPages.h"
#include "engine/render/DynamicTexture.h"
#include "tests/support/LogCapture.h"

#include <filesystem>
#include <string>
#include <vector>

using namespace Tessaly;

namespace {

void WithTextures(PluginNode* root)
{
    TestSupport::WithFilesAndJobs(root);
    TextureTest::RegisterTextureClasses(root);
}

class FontPages : public TestSupport::RendererFixture {
protected:
    void SetUp() override
    {
        TestSupport::g_shaderBase = base = TestSupport::NewShaderBase();
        registerFirst = &WithTextures;
        Boot(true);
        GlyphPages::Init();
    }
    void TearDown() override
    {
        GlyphPages::Release();
        RendererFixture::TearDown();
        std::filesystem::remove_all(base);
    }
    IFontFT* Load14() { return FontTest::LoadFont(FontTest::kTestFonts[0]); }
    // Fills a page with one 500 x 500 block (the font's glyphs then find no room beside it).
    static void PutBlock()
    {
        std::vector<uint8_t> pixels(500u * 500u * 4u, 0x40);
        GlyphPages::Place place;
        ASSERT_TRUE(GlyphPages::Put(500, 500, pixels.data(), place));
    }
    // Loads the page texture and puts it on the device.
    void LoadPageTexture(int page)
    {
        DynamicTexture* texture = GlyphPages::Take().textures[std::size_t(page)];
        ASSERT_NE(texture, nullptr);
        ASSERT_TRUE(texture->onLoad());
        renderer->ProcessNotifications(true);
        ASSERT_TRUE(texture->IsDeviceReady());
    }
    static long TakenOn(int page)
    {
        const ImageBlitter* blitter = GlyphPages::Blitter(page);
        long count = 0;
        for (int y = 0; y < blitter->height; ++y)
            for (int x = 0; x < blitter->width; ++x)
                count += blitter->IsTaken(x, y);
        return count;
    }

    std::string base;
};

TEST_F(FontPages, ATextOverTwoPagesBindsEachPageOnceAndDrawsOneBatchPerPage)
{
    // At 90 pixels the 82 preloaded glyphs fill more than one page.
    auto* font = new IFontFT();
    ASSERT_TRUE(font->LoadFromMemory(kBuiltInFontBlock, kBuiltInFontBlockSize, 90, 0));
    ASSERT_EQ(GlyphPages::Count(), 2);
    char onFirst = 0, onSecond = 0;
    for (const auto& [code, glyph] : font->GetGlyphs()) {
        if (code == 0)
            continue;
        (glyph.page == 0 ? onFirst : onSecond) = char(code);
    }
    ASSERT_TRUE(onFirst && onSecond);
    LoadPageTexture(0);
    LoadPageTexture(1);
    platform::gpu::RecordingDevice* device = TestSupport::g_recording;
    const int binds = device->Count("SetTexture");
    const std::size_t draws = device->draws.size();
    const char text[] = {onFirst, onSecond, onFirst, onSecond, onFirst, 0};
    font->DrawText(text, Vector4{1, 1, 1, 1}, Vector2{10, 10}, false);
    EXPECT_EQ(device->Count("SetTexture") - binds, 2);
    ASSERT_EQ(device->draws.size() - draws, 2u);
    EXPECT_EQ(device->draws[draws].primitives, 6u) << "three glyphs on the first page";
    EXPECT_EQ(device->draws[draws + 1].primitives, 4u);
    font->Delete();
}

TEST_F(FontPages, WithSixteenFullPagesANewCharacterIsNotCachedAndDrawsNothingSilently)
{
    for (int i = 0; i < GlyphPages::kMaxPages; ++i)
        PutBlock();
    for (int i = 0; i < GlyphPages::kMaxPages; ++i)
        GlyphPages::Blitter(i)->MarkRect(0, 0, 512, 512, true);
    TestSupport::LogCapture log;
    IFontFT* font = Load14();
    EXPECT_EQ(GlyphPages::Count(), GlyphPages::kMaxPages);
    EXPECT_TRUE(font->GetGlyphs().empty());
    EXPECT_GT(font->GetCapHeight(), 0) << "set from the M bitmap even without room";
    const std::size_t draws = TestSupport::g_recording->draws.size();
    EXPECT_EQ(font->MeasureText("#"), 0);
    EXPECT_EQ(font->DrawText("#", Vector4{1, 1, 1, 1}, Vector2{10, 10}, true), 0.0f);
    EXPECT_EQ(font->FindGlyph('#'), nullptr);
    EXPECT_EQ(TestSupport::g_recording->draws.size(), draws);
    EXPECT_TRUE(log.Lines().empty());
    font->Delete();
}

// The low-memory profile makes pages up to its own smaller limit: a font's text measures and draws;
// once that many pages are full, a new character is not cached.
TEST_F(FontPages, TheLowMemoryProfileMakesPagesUpToItsOwnLimit)
{
    app->LowMemoryProfile = true;
    IFontFT* font = Load14();
    EXPECT_EQ(GlyphPages::Count(), 1);
    EXPECT_FALSE(font->GetGlyphs().empty());
    EXPECT_GT(font->MeasureText("Hello"), 0);
    font->Delete();
    GlyphPages::Release();
    GlyphPages::Init();
    for (int i = 0; i < GlyphPages::kLowMemoryPages; ++i) {
        ASSERT_NO_FATAL_FAILURE(PutBlock());
        ASSERT_NE(GlyphPages::Blitter(i), nullptr);
        GlyphPages::Blitter(i)->MarkRect(0, 0, 512, 512, true);
    }
    IFontFT* crowded = Load14();
    EXPECT_EQ(GlyphPages::Count(), GlyphPages::kLowMemoryPages);
    EXPECT_TRUE(crowded->GetGlyphs().empty());
    crowded->Delete();
}

TEST_F(FontPages, DestroyingAFontFreesItsGlyphsAndTheNextSearchStartsAtTheLowestPageFreed)
{
    IFontFT* font = Load14();
    ASSERT_EQ(GlyphPages::Count(), 1);
    const std::vector<std::pair<uint16_t, GlyphRecord>> glyphs(font->GetGlyphs().begin(), font->GetGlyphs().end());
    PutBlock();
    ASSERT_EQ(GlyphPages::Count(), 2);
    ASSERT_EQ(GlyphPages::FirstPage(), 1);
    GlyphPages::UploadDirty();
    font->Delete();
    EXPECT_EQ(GlyphPages::FirstPage(), 0);
    EXPECT_TRUE(GlyphPages::IsDirty(0));
    EXPECT_EQ(TakenOn(0), 0);
    const TextureImage* page = GlyphPages::Image(0);
    for (const auto& [code, glyph] : glyphs)
        for (int y = glyph.y; y < glyph.y + glyph.height; ++y)
            for (int x = glyph.x; x < glyph.x + glyph.width; ++x)
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(page->pixels[(std::size_t(y) * 512 + x) * 4 + k], 0) << "code " << code;
    std::vector<uint8_t> pixels(10u * 10u * 4u, 0xFF);
    GlyphPages::Place place;
    ASSERT_TRUE(GlyphPages::Put(10, 10, pixels.data(), place));
    EXPECT_EQ(place.page, 0);
}

TEST_F(FontPages, UpdateUploadsADirtyPageOnceAndTheReadyFlagFollowsThePageTextures)
{
    IFontFT* font = Load14();
    ASSERT_TRUE(GlyphPages::IsDirty(0));
    font->Update();
    EXPECT_FALSE(GlyphPages::IsDirty(0));
    EXPECT_FALSE(font->IsReady()) << "the page texture is not loaded";
    LoadPageTexture(0);
    platform::gpu::RecordingDevice* device = TestSupport::g_recording;
    font->CacheGlyph('#');
    ASSERT_TRUE(GlyphPages::IsDirty(0));
    const int uploads = device->Count("UploadTexture");
    for (int frame = 0; frame < 3; ++frame) {
        font->Update();
        renderer->ProcessNotifications(true);
    }
    EXPECT_EQ(device->Count("UploadTexture") - uploads, 1);
    font->Update();
    EXPECT_TRUE(font->IsReady());
    font->Delete();
}

} // namespace
