// The font resource and the font manager on the recording device: the built-in fonts after start,
// the sample data's font, a file no back end reads, SuperSample's range, the pages released at
// shutdown (holding their textures until then; one made after the texture manager stopped too), a
// reload that frees the old back end's glyphs, and a widget's text layout following the text, the
// wrapping width and the font's reloads.
#include "FontTreeFixture.h"

#include "engine/asset/ImageBlitter.h"
#include "engine/font/GlyphPages.h"
#include "engine/font/IFontFT.h"
#include "engine/font/TextLayout.h"
#include "engine/resource/ResourceLoader.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace Tessaly;

namespace {

class FontManagerTest : public FontTest::FontTree {
protected:
    void SetUp() override { StartTree(false); }
    static long TakenEverywhere()
    {
        long count = 0;
        for (int page = 0; page < GlyphPages::Count(); ++page) {
            const ImageBlitter* blitter = GlyphPages::Blitter(page);
            for (int y = 0; y < blitter->height; ++y)
                for (int x = 0; x < blitter->width; ++x)
                    count += blitter->IsTaken(x, y);
        }
        return count;
    }
};

TEST_F(FontManagerTest, AfterStartTheThreeBuiltInFontsLoadFromTheBuiltInBlockAtTheirSizes)
{
    ASSERT_EQ(fonts->GetBackEnds().size(), 1u);
    EXPECT_STREQ(fonts->GetBackEnds()[0]->GetTypeKey(), "IFontFT");
    const struct {
        const char* name;
        int size;
    } cases[] = {{"internal/font14", 14}, {"internal/font10", 10}, {"internal/font8", 8}};
    for (const auto& c : cases) {
        Font* font = FindFont(c.name);
        ASSERT_NE(font, nullptr) << c.name;
        EXPECT_EQ(font->Size, c.size) << c.name;
        EXPECT_EQ(font->FileName.Length(), 0) << c.name;
        EXPECT_FALSE(font->IsSaveable()) << c.name;
        ASSERT_TRUE(Ready(font)) << c.name;
        auto* backEnd = dynamic_cast<IFontFT*>(font->GetBackEnd());
        ASSERT_NE(backEnd, nullptr) << c.name;
        EXPECT_EQ(backEnd->GetPixelSize(), c.size) << c.name;
        EXPECT_EQ(font->GetLineHeight(), float(c.size)) << c.name;
        EXPECT_EQ(backEnd->GetGlyphs().size(), 82u) << c.name;
    }
}

TEST_F(FontManagerTest, TheSampleFontReadsItsFileAtSize20)
{
    Font* font = FindFont("sample/body");
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(font->FileName.c_str(), "fonts/sample.ttf");
    EXPECT_EQ(font->Size, 20);
    ASSERT_TRUE(Ready(font));
    EXPECT_EQ(font->GetLineHeight(), 20.0f);
    EXPECT_GT(font->MeasureText("Hello"), 40);
}

TEST_F(FontManagerTest, AFileNoBackEndTakesGivesNoBackEndSoMeasuresZeroAndWrapsNothing)
{
    auto* font = dynamic_cast<Font*>(fonts->GetOrCreate("Font", "plain"));
    ASSERT_NE(font, nullptr);
    SetFontFileName(font, SValue("fonts/sample.otf"));
    font->Load();
    ASSERT_TRUE(FramesUntil([&] { return font->GetLoadingState() == LS_LOADED; }));
    EXPECT_EQ(font->GetBackEnd(), nullptr);
    EXPECT_EQ(font->MeasureText("Hello"), 0);
    EXPECT_EQ(font->WrapText("Hello there", 5.0f), "Hello there");
    EXPECT_EQ(font->GetLineHeight(), 0.0f);
    font->DrawText("Hello", Vector4{1, 1, 1, 1}, Vector2{0, 0}, true);
}

TEST_F(FontManagerTest, SuperSampleIsKeptWithinZeroToTwoAndEachChangeReloads)
{
    Font* font = FindFont("internal/font10");
    ASSERT_TRUE(Ready(font));
    const struct {
        int value;
        int stored;
    } cases[] = {{5, 2}, {-1, 0}, {1, 1}};
    for (const auto& c : cases) {
        Scriptable::SetAttributeValue(SValue(c.value), font, "SuperSample", 0);
        EXPECT_EQ(font->SuperSample, c.stored) << c.value;
        EXPECT_TRUE(font->IsReloadPending() || font->GetLoadingState() != LS_LOADED) << c.value;
        ASSERT_TRUE(Ready(font)) << c.value;
        EXPECT_EQ(dynamic_cast<IFontFT*>(font->GetBackEnd())->GetSuperSample(), c.stored) << c.value;
    }
}

TEST_F(FontManagerTest, AReloadMakesANewBackEndAndFreesTheOldOnesGlyphs)
{
    for (const char* name : {"internal/font14", "internal/font10", "internal/font8"})
        ASSERT_TRUE(Ready(FindFont(name))) << name;
    Font* font = FindFont("internal/font14");
    const long before = TakenEverywhere();
    SetFontSize(font, SValue(14));
    EXPECT_TRUE(font->IsReloadPending() || font->GetLoadingState() != LS_LOADED);
    ASSERT_TRUE(Ready(font));
    EXPECT_EQ(TakenEverywhere(), before) << "the new glyphs took the old ones' place";
}

TEST_F(FontManagerTest, UninitReleasesEveryPageAndItsTexture)
{
    ASSERT_TRUE(Ready(FindFont("internal/font14")));
    TextureManager* textures = TextureManager::Instance();
    ASSERT_GT(GlyphPages::Count(), 0);
    ASSERT_NE(textures->FindResource("_int/fnts/0"), nullptr);
    fonts->Uninit();
    EXPECT_EQ(GlyphPages::Count(), 0);
    EXPECT_EQ(GlyphPages::Image(0), nullptr);
    textures->Update();
    EXPECT_EQ(textures->FindResource("_int/fnts/0"), nullptr);
}

TEST_F(FontManagerTest, APageTextureTheTextureManagerDeletedFirstIsNotDeletedAgain)
{
    ASSERT_TRUE(Ready(FindFont("internal/font14")));
    Resource* page = TextureManager::Instance()->FindResource("_int/fnts/0");
    ASSERT_NE(page, nullptr);
    page->Delete();  // the texture manager deletes its textures when it goes first at shutdown
    TextureManager::Instance()->Update();
    // The loader destroys a deleted texture once nothing but its lists holds it: the page's
    // reference keeps it readable.
    for (int pass = 0; pass < 10; ++pass)
        ResourceLoader::Instance()->Update();
    ASSERT_TRUE(page->IsDeleted());
    EXPECT_FALSE(page->IsDestroyed());
    testing::internal::CaptureStderr();
    fonts->Uninit();
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(text.find("Trying to delete an object twice"), std::string::npos) << text;
    EXPECT_EQ(GlyphPages::Count(), 0);
}

// At shutdown the texture manager stops before the loader has drained: a font loading meanwhile
// makes a page whose texture the stopped manager lists. Releasing the pages deletes it at once;
// no texture manager Update comes any more.
TEST_F(FontManagerTest, APageMadeAfterTheTextureManagerStoppedIsDeletedWithThePages)
{
    ASSERT_TRUE(Ready(FindFont("internal/font14")));
    TextureManager* textures = TextureManager::Instance();
    textures->Stop();
    const int pages = GlyphPages::Count();
    // A glyph as large as a page takes a page of its own.
    const int side = GlyphPages::kPageSize - GlyphPages::kPadding - 1;
    const std::vector<uint8_t> pixels(std::size_t(side) * std::size_t(side) * 4, 0xFF);
    GlyphPages::Place place;
    ASSERT_TRUE(GlyphPages::Put(side, side, pixels.data(), place));
    ASSERT_EQ(place.page, pages);
    Resource* late = textures->FindResource(("_int/fnts/" + std::to_string(pages)).c_str());
    ASSERT_NE(late, nullptr);
    late->AddRef();
    fonts->Uninit();
    EXPECT_TRUE(late->IsDeleted());
    EXPECT_EQ(textures->GetResourceCount(), 0u);
    late->Release();
}

// A layout answers what the font answers now: after a new text, a new wrapping width, and a reload
// at another size.
TEST_F(FontManagerTest, ATextLayoutFollowsTheTextTheWidthAndTheFontsReload)
{
    Font* font = FindFont("sample/body");
    ASSERT_TRUE(Ready(font));
    TextLayout layout;
    EXPECT_EQ(layout.Width(font, "Hello"), float(font->MeasureText("Hello")));
    EXPECT_EQ(layout.Width(font, "Hello there"), float(font->MeasureText("Hello there")));
    EXPECT_EQ(layout.Fitted(font, "Hello there", 1000.0f), "Hello there");
    EXPECT_EQ(layout.Fitted(font, "Hello there", 30.0f), font->WrapText("Hello there", 30.0f));
    const float before = layout.Width(font, "Hello there");
    SetFontSize(font, SValue(40));
    ASSERT_TRUE(Ready(font));
    EXPECT_EQ(layout.Width(font, "Hello there"), float(font->MeasureText("Hello there")));
    EXPECT_GT(layout.Width(font, "Hello there"), before);
    EXPECT_EQ(layout.Fitted(font, "Hello there", 30.0f), font->WrapText("Hello there", 30.0f));
}

} // namespace
