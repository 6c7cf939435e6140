// Text drawn on OpenGL, headless at 800 x 600, as the widgets draw it: black clear, screen space,
// the basic shaders' textured variant with the vertex colour, alpha blending. "Hello" in white at
// (100, 100), top-aligned, lights only pixels inside its five glyph rectangles, each holding a
// white pixel; a second line sits one line height lower. Each case writes its PNG where it runs.
#include "FontTreeFixture.h"

#include "engine/font/IFontFT.h"
#include "engine/render/ShaderManager.h"

#include <cmath>

using namespace Tessaly;

namespace {

struct Rect {
    int x0, y0, x1, y1;
};

class FontGl : public FontTest::FontTree {
protected:
    void SetUp() override { StartTree(true); }
    // Two frames of the text (the first builds the shader variants), then the read-back.
    float Draw(Font* font, const char* text, const char* png)
    {
        float width = 0;
        for (int frame = 0; frame < 2; ++frame) {
            NewFrame();
            renderer->SetScreenSpace(true);
            renderer->SetBlendMode(1);
            ShaderManager::Instance()->SetBasicShaders(true, false, false);
            const float uvTransform[4] = {0, 0, 1, 1};
            const float white[4] = {1, 1, 1, 1};
            renderer->SetShaderConstantF(0, 44, uvTransform, 1);
            renderer->SetShaderConstantF(0, 45, white, 1);
            width = font->GetBackEnd()->DrawText(text, Vector4{1, 1, 1, 1}, Vector2{100, 100}, true);
            if (!TestSupport::WaitForShaderWork())
                ADD_FAILURE() << "shader work";
        }
        ReadBack(png);
        return width;
    }
    // The rectangles the glyph records give the text's characters on one line from (100, 100).
    static std::vector<Rect> Rectangles(const IFontFT* font, const char* text, float& pen)
    {
        std::vector<Rect> rects;
        pen = 0;
        for (const char* c = text; *c; ++c) {
            const GlyphRecord* glyph = font->FindGlyph(uint8_t(*c));
            const int x0 = int(pen) + glyph->left + 100;
            const int y0 = glyph->top + 100 + font->GetCapHeight();
            rects.push_back({x0, y0, x0 + glyph->width, y0 + glyph->height});
            pen += glyph->advance;
        }
        return rects;
    }
    bool Lit(uint32_t x, uint32_t y) const
    {
        const auto p = Pixel(x, y);
        return p[0] || p[1] || p[2];
    }
};

TEST_F(FontGl, HelloLightsOnlyItsGlyphRectanglesEachWithAWhitePixel)
{
    const struct {
        const char* font;
        const char* png;
    } cases[] = {{"internal/font14", "font14_hello.png"}, {"sample/body", "sample_hello.png"}};
    for (const auto& c : cases) {
        Font* font = FindFont(c.font);
        ASSERT_NE(font, nullptr) << c.font;
        ASSERT_TRUE(Ready(font)) << c.font;
        auto* backEnd = dynamic_cast<IFontFT*>(font->GetBackEnd());
        float pen = 0;
        const std::vector<Rect> rects = Rectangles(backEnd, "Hello", pen);
        EXPECT_EQ(Draw(font, "Hello", c.png), pen) << c.font;
        long outside = 0;
        std::vector<bool> white(rects.size(), false);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                bool inside = false;
                for (std::size_t i = 0; i < rects.size(); ++i) {
                    const Rect& r = rects[i];
                    if (int(x) < r.x0 || int(x) >= r.x1 || int(y) < r.y0 || int(y) >= r.y1)
                        continue;
                    inside = true;
                    const auto p = Pixel(x, y);
                    if (p[0] >= 250 && p[1] >= 250 && p[2] >= 250)
                        white[i] = true;
                }
                outside += !inside && Lit(x, y);
            }
        EXPECT_EQ(outside, 0) << c.font;
        for (std::size_t i = 0; i < rects.size(); ++i)
            EXPECT_TRUE(white[i]) << c.font << " glyph " << i;
    }
}

TEST_F(FontGl, ASecondLineSitsOneRoundedLineHeightLower)
{
    Font* font = FindFont("sample/body");
    ASSERT_TRUE(Ready(font));
    Draw(font, "Hello\nHello", "two_lines.png");
    const uint32_t step = uint32_t(std::lround(font->GetLineHeight()));
    const auto rowLit = [&](uint32_t y) {
        for (uint32_t x = 0; x < width; ++x)
            if (Lit(x, y))
                return true;
        return false;
    };
    uint32_t top = 0;
    while (top < height && !rowLit(top))
        ++top;
    ASSERT_GE(top, 90u);
    ASSERT_LE(top, 100u);
    // The band of one line height from the first lit row holds the first line; the next band
    // holds the same pixels.
    long first = 0;
    for (uint32_t y = top; y < top + step; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            first += Lit(x, y);
            ASSERT_EQ(Pixel(x, y), Pixel(x, y + step)) << x << ", " << y;
        }
    for (uint32_t y = top + 2 * step; y < height; ++y)
        ASSERT_FALSE(rowLit(y)) << y;
    EXPECT_GT(first, 50);
}

} // namespace
