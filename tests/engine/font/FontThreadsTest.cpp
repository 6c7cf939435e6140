// Fonts loading on the loader's threads (adding glyph pages) while the main thread draws and
// updates: eight sample fonts of different sizes over 200 frames. Run under ThreadSanitizer by
// scripts/test-threads.
#include "FontTreeFixture.h"

#include "engine/font/GlyphPages.h"

#include <string>
#include <vector>

using namespace Tessaly;

namespace {

class FontThreads : public FontTest::FontTree {};

TEST_F(FontThreads, EightFontsLoadOnLoaderThreadsWhileTheMainThreadDrawsAndUpdates)
{
    StartTree(false);
    std::vector<Font*> loading;
    for (int i = 0; i < 8; ++i) {
        auto* font = dynamic_cast<Font*>(fonts->GetOrCreate("Font", ("threads/" + std::to_string(i)).c_str()));
        ASSERT_NE(font, nullptr);
        font->FileName = "fonts/sample.ttf";
        font->Size = 16 + 10 * i;
        font->Load();
        loading.push_back(font);
    }
    Font* body = FindFont("internal/font14");
    for (int frame = 0; frame < 200; ++frame) {
        Frame();
        body->DrawText("Hello, world", Vector4{1, 1, 1, 1}, Vector2{10, 10}, true);
        Font* other = loading[std::size_t(frame) % loading.size()];
        other->DrawText("Hello", Vector4{1, 1, 1, 1}, Vector2{10, 40}, false);
        other->MeasureText("Hello");
    }
    for (Font* font : loading)
        ASSERT_TRUE(Ready(font)) << font->Size;
    EXPECT_GT(GlyphPages::Count(), 1);
    for (Font* font : loading)
        EXPECT_GT(font->MeasureText("Hello"), font->Size) << font->Size;
}

} // namespace
