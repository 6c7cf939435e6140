// The HUD drawing operations' vertices on the recording device (the program's tree over the
// sample packs), and text fitting with a font of 10 pixels a character.
#include "GameSessionFixture.h"

#include "engine/font/Font.h"
#include "engine/render/ImmediateRenderer.h"
#include "game/screens/HUDDrawing.h"
#include "tests/support/LoadedTexture.h"

namespace {

// A font whose every character is 10 pixels wide.
class TenPixelFont : public Font {
public:
    int MeasureText(const EngineString& text) override { return 10 * text.Length(); }
};

struct Expected {
    float x, y, u, v;
};

class HUDDrawing : public GameSession {
protected:
    std::vector<ImmediateRenderer::BatchVertex> Batch() const
    {
        ImmediateRenderer* immediate = ImmediateRenderer::Instance();
        return {immediate->GetBatch(), immediate->GetBatch() + immediate->GetCount()};
    }
    void ExpectBatch(const std::vector<Expected>& expected, float depth, const char* what)
    {
        const auto batch = Batch();
        ASSERT_EQ(batch.size(), expected.size()) << what;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            EXPECT_NEAR(batch[i].x, expected[i].x, 1e-4f) << what << " " << i;
            EXPECT_NEAR(batch[i].y, expected[i].y, 1e-4f) << what << " " << i;
            EXPECT_NEAR(batch[i].uv[0][0], expected[i].u, 1e-6f) << what << " " << i;
            EXPECT_NEAR(batch[i].uv[0][1], expected[i].v, 1e-6f) << what << " " << i;
            EXPECT_FLOAT_EQ(batch[i].z, depth) << what << " " << i;
        }
    }
};

} // namespace

TEST_F(HUDDrawing, ScreenQuadsSnapDownAndShiftHalfAPixelOnlyWhereTheDeviceNeedsIt)
{
    ASSERT_NE(ImmediateRenderer::Instance(), nullptr);
    DrawScreenQuad({10.7f, -0.2f}, {20.9f, 5.5f});
    ExpectBatch({{10, -1, 0, 0}, {30, -1, 1, 0}, {10, 4, 0, 1}, {30, 4, 1, 1}}, 0.5f, "snapped");
    Renderer::Instance()->GetCaps()->HalfTexelOffset = 1;
    DrawScreenQuadUV({10.7f, -0.2f}, {20.9f, 5.5f}, {0.25f, 0.5f, 0.75f, 1.0f});
    ExpectBatch({{9.5f, -1.5f, 0.25f, 0.5f}, {29.5f, -1.5f, 0.75f, 0.5f}, {9.5f, 3.5f, 0.25f, 1}, {29.5f, 3.5f, 0.75f, 1}},
                0.5f, "half pixel");
    Renderer::Instance()->GetCaps()->HalfTexelOffset = 0;
}

TEST_F(HUDDrawing, CellsBarsAndRotatedQuadsAreTwoTrianglesAtTheGlobalDepth)
{
    SetQuadDepth(0.6f);
    DrawSpriteCell(2, 100, 50, 20, 10, 3, 1, 3);
    const float third = 1.0f / 3.0f;
    ExpectBatch({{90, 45, 2 * third, third}, {110, 45, 1, third}, {90, 55, 2 * third, 2 * third},
                 {110, 45, 1, third}, {90, 55, 2 * third, 2 * third}, {110, 55, 1, 2 * third}},
                0.6f, "cell");
    DrawBarQuad(1, 100, 50, 20, 10, 0.3f);
    ExpectBatch({{0, 15, 0.25f, 0}, {30, 15, 0.325f, 0}, {0, 25, 0.25f, 1},
                 {30, 15, 0.325f, 0}, {0, 25, 0.25f, 1}, {30, 25, 0.325f, 1}},
                0.6f, "bar");
    DrawRotatedQuadDepth(0, 0, 2, 4, float(M_PI / 2));
    ExpectBatch({{-2, 1, 0, 0}, {-2, -1, 1, 0}, {2, 1, 0, 1}, {-2, -1, 1, 0}, {2, 1, 0, 1}, {2, -1, 1, 1}}, 0.6f, "rotated");
    DrawRotatedQuad(0, 0, 2, 4, 0);
    EXPECT_FLOAT_EQ(Batch()[0].z, 0.5f);
    SetQuadDepth(0.5f);
}

TEST_F(HUDDrawing, ANineSliceNarrowerThanTwoCornersGivesItsMiddleANegativeWidth)
{
    DrawQuad({0, 0}, {1, 1});
    DrawNineSlice(nullptr, 0, 100, 100);  // nothing without a texture: the last batch stays
    EXPECT_EQ(Batch().size(), 4u);
    // Not yet ready to draw (loaded, no device object): nothing either.
    BaseTexture* texture = TestSupport::LoadedTexture(48, 30, false);
    DrawNineSlice(texture, 5, 20, 40);
    EXPECT_EQ(Batch().size(), 4u);
    texture->m_deviceReady.store(1);
    DrawNineSlice(texture, 5, 20, 40);
    const auto batch = Batch();
    ASSERT_EQ(batch.size(), 54u);
    const float f = 48 * 0.33f;
    const float g = 30 * 0.33f;
    // The centre (fifth quad): from x + f to x + width - f, which lies left of it.
    EXPECT_FLOAT_EQ(batch[24].x, 5 + f);
    EXPECT_FLOAT_EQ(batch[25].x, 5 + f + (20 - 2 * f));
    EXPECT_LT(batch[25].x, batch[24].x);
    EXPECT_FLOAT_EQ(batch[24].y, g);
    EXPECT_FLOAT_EQ(batch[24].uv[0][0], 0.33f);
    // The bottom right corner (fourth quad) ends at the panel's corner.
    EXPECT_FLOAT_EQ(batch[23].x, 25.0f);
    EXPECT_FLOAT_EQ(batch[23].y, 40.0f);
    EXPECT_NEAR(batch[23].uv[0][0], 0.99f, 1e-6f);
    texture->Delete();
}

TEST_F(HUDDrawing, TextIsFittedToAWidthWithTwoDotsWhenCut)
{
    TenPixelFont font;
    const std::string longText(2000, 'w');
    const struct {
        std::string text;
        float width;
        std::string fitted;
    } cases[] = {
        {"ABCDEFGHI", 55, "ABC.."},  // five kept, the last two become dots
        {"ABCDEFGHI", 50, "AB.."},   // reaching the width is not fitting
        {"ABC", 100, "ABC"},         // fits: unchanged, no dots
        {"ABC", 10, ""},             // even the first character reaches the width
        {"ABC", 25, "A."},           // two kept: only the last becomes a dot
        {longText, 1e9f, longText},  // any length
        {longText, 19995, std::string(1997, 'w') + ".."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitTextToWidth(&font, c.text, c.width), c.fitted) << c.text.substr(0, 12) << " " << c.width;
    EXPECT_EQ(FitTextToWidth(nullptr, "ABC", 1), "ABC");
}
