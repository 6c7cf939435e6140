// The manager's text services: measuring without a font back end, wrapping at the width's edge,
// the queued items of AddText (sub-unit positions and pivots ignored) and of DrawText under each
// alignment flag (later tests win) and at scales other than 1, on the recording device.
#include "PeltaFixture.h"

#include "game/screens/GameFonts.h"

using namespace PeltaFramework;

namespace {

// Size 20 in the plain menu font.
constexpr uint32_t kMenu20 = 20;

class PeltaText : public PeltaTest::PeltaTree {
protected:
    void SetUp() override
    {
        // The device has to be started before the font can become ready, and the font must be
        // ready before Width is called, as the expected positions are worked out from its
        // measurements. A failed assertion here keeps the test body from running.
        StartRecording();
        ASSERT_TRUE(Ready(GetMenuFont(20, false)));
    }
    // The tests take their widths from the manager's own measuring, so they hold for whatever font
    // is loaded and check the placing, not the glyphs.
    float Width(const std::string& text) { return manager->MeasureText(text, kMenu20).width; }
    std::string Wrap(const std::string& text, int32_t width, int32_t* lines)
    {
        return manager->WrapText(kMenu20, text, width, lines);
    }
};

Transform At(float x, float y)
{
    Transform t;
    t.positionX = x;
    t.positionY = y;
    return t;
}

} // namespace

// There is no fixture here, so the manager is made by the first GetInstance and destroyed at the
// end, to leave no queued texts for the next test.
TEST(PeltaTextWithoutFonts, MeasuresZeroAndQueuesEveryLineAtOnePlace)
{
    Manager* manager = Manager::GetInstance();
    const TextSize size = manager->MeasureText("two\nlines", kMenu20);
    EXPECT_EQ(size.width, 0.0f);
    EXPECT_EQ(size.lineHeight, 0.0f);
    // Right alignment moves a line left by its width. With a width and line height of 0 neither
    // line moves, and the second lands on the first.
    const uint32_t flags = 0x02;
    manager->DrawText(kMenu20, "two\nlines", &flags, At(700, 400));
    ASSERT_EQ(manager->GetTexts().size(), 2u);
    for (const TextItem& item : manager->GetTexts()) {
        EXPECT_FLOAT_EQ(item.transform.positionX, 700.0f);
        EXPECT_FLOAT_EQ(item.transform.positionY, 400.0f);
    }
    EXPECT_EQ(manager->GetTexts()[0].text, "two\n") << "a line keeps its newline";
    EXPECT_EQ(manager->GetTexts()[1].text, "lines");
    EXPECT_EQ(manager->WrapText(kMenu20, "", 10, nullptr), "");
    Manager::DestroyInstance();
}

TEST(PeltaTextWithoutFonts, AddTextIgnoresPositionsAndPivotsOfLessThanAUnit)
{
    Manager* manager = Manager::GetInstance();
    manager->PushMatrix();
    // The items' positions are relative to this matrix, so the table's expected values start from
    // 100, 50.
    manager->ApplyTransform(At(100, 50), false);
    manager->SetColor(0.5f, 1, 0, 0);
    // A position is dropped when both its parts are below 1 in size; if one reaches 1, both count:
    // 0.6, 2.0 moves to 100.6, 52. The pivot follows the same rule by itself and is subtracted: 5
    // - 1 gives 104.
    const struct {
        float x, y, pivotX, pivotY;
        float wantX, wantY;
    } cases[] = {{0.6f, 0.4f, 0, 0, 100, 50},   {1.0f, 0.0f, 0, 0, 101, 50},     {-0.9f, 0.9f, 0, 0, 100, 50},
                 {0.6f, 2.0f, 0, 0, 100.6f, 52}, {0, 0, 0.9f, -0.9f, 100, 50},    {0, 0, 2.0f, 0.5f, 98, 49.5f},
                 {5, 0, 1.0f, 0, 104, 50}};
    for (const auto& c : cases) {
        Transform t = At(c.x, c.y);
        t.pivotX = c.pivotX;
        t.pivotY = c.pivotY;
        manager->AddText(kMenu20, "text", t);
        const TextItem& item = manager->GetTexts().back();
        EXPECT_FLOAT_EQ(item.transform.positionX, c.wantX) << c.x << ", " << c.y << " pivot " << c.pivotX;
        EXPECT_FLOAT_EQ(item.transform.positionY, c.wantY) << c.x << ", " << c.y << " pivot " << c.pivotX;
        EXPECT_FLOAT_EQ(item.color.a, 0.5f);
        // AddText must leave both stacks as it found them. The matrix depth of 1 is the push
        // above; the state depth is 1 without any push.
        EXPECT_EQ(manager->GetMatrixDepth(), 1u);
        EXPECT_EQ(manager->GetStateDepth(), 1u);
    }
    Transform turned = At(10, 0);
    turned.rotationZ = 90;
    turned.scaleX = 2;
    turned.scaleY = 3;
    turned.pivotX = 4;
    manager->AddText(kMenu20, "turned", turned);
    const Transform& t = manager->GetTexts().back().transform;
    EXPECT_NEAR(t.rotationZ, 90.0f, 1e-4f);
    EXPECT_NEAR(t.scaleX, 2.0f, 1e-4f);
    EXPECT_NEAR(t.scaleY, 3.0f, 1e-4f);
    EXPECT_NEAR(t.positionX, 110.0f, 1e-4f);
    // The pivot of 4 is scaled by 2 to 8 and turned by 90 degrees onto the y axis, so it takes 8
    // from y and nothing from x: 110, 42. The y scale of 3 has no effect on it, as the pivot's y
    // is 0.
    EXPECT_NEAR(t.positionY, 50.0f - 8.0f, 1e-4f) << "the pivot goes back along the turned, scaled x axis";
    manager->PopMatrix();
    Manager::DestroyInstance();
}

TEST_F(PeltaText, WrapTextBreaksWhereTheNextWordWouldPassTheWidth)
{
    // This is the width of the two words without a blank. "aa bb" still fits in it, so the blank
    // between them is not counted against the limit, and one unit less forces the break.
    const int32_t both = int32_t(Width("aabb"));
    // The line count is the number of newlines in the result plus one, so the empty line before a
    // word that is too wide counts as well.
    const struct {
        const char* text;
        int32_t width;
        const char* want;
        int32_t lines;
    } cases[] = {
        {"aa bb", both, "aa bb", 1},
        {"aa bb", both - 1, "aa\nbb", 2},
        {"aa  bb", both - 1, "aa\nbb", 2},       // the pending blanks go with the break
        {"aa\tbb", both, "aa\tbb", 1},
        {"aa \nbb", 1000, "aa bb\n", 2},         // a newline takes effect once the next word is placed
        {"aa\nbb cc", 1000, "aabb\n cc", 2},     // the blank after the break starts the line
        {"aabb", 1, "\naabb", 2},                // a first word too wide: after an empty line
        {"aa bb", 1, "\naa\nbb", 3},
        {"  aa", both, "  aa", 1},
    };
    for (const auto& c : cases) {
        // No wrap can give -1, so a count that was never written fails the check.
        int32_t lines = -1;
        EXPECT_EQ(Wrap(c.text, c.width, &lines), c.want) << c.text << " in " << c.width;
        EXPECT_EQ(lines, c.lines) << c.text << " in " << c.width;
    }
    // An empty text returns without writing the count, so a caller has to set it beforehand.
    int32_t untouched = 42;
    EXPECT_EQ(Wrap("", 10, &untouched), "");
    EXPECT_EQ(untouched, 42);
}

TEST_F(PeltaText, DrawTextAlignsEachLineByItsOwnWidthAndTheLaterFlagWins)
{
    const std::string text = "Wide line\nab";
    // The newline is measured too, because a queued line keeps it.
    const float wide = Width("Wide line\n");
    const float narrow = Width("ab");
    const float line = manager->MeasureText(text, kMenu20).lineHeight;
    // These guard the table: with no real line height, or with lines of equal width, different
    // alignments would expect the same places and prove nothing.
    ASSERT_GT(line, 1.0f);
    ASSERT_GT(wide, narrow + 2);
    // The vertical offsets are cut to whole units, so a line height of 25 gives 12 and 25.
    const float half = float(int32_t(line * 0.5f));
    const float full = float(int32_t(line));
    // 0x01 is left, 0x02 right, 0x04 top and 0x08 bottom; 0x10 centres both ways, but a flag for
    // one direction replaces the centring in that direction. So 0x12 is right and centred
    // vertically. The vertical offset is that of one line however many there are: with 0x08 the
    // second line starts at the point itself, give or take the cut.
    const struct {
        uint32_t flags;
        float x0, x1;  // the lines' left ends
        float y0;      // the first line's top
    } cases[] = {
        {0x00, 700, 700, 400},
        {0x01, 700, 700, 400},
        {0x02, 700 - wide, 700 - narrow, 400},
        {0x03, 700, 700, 400},  // left tested after right
        {0x12, 700 - wide, 700 - narrow, 400 - half},
        {0x10, 700 - wide / 2, 700 - narrow / 2, 400 - half},
        {0x08, 700, 700, 400 - full},
        {0x18, 700 - wide / 2, 700 - narrow / 2, 400 - full},
        {0x0C, 700, 700, 400},  // top tested after bottom
        {0x14, 700 - wide / 2, 700 - narrow / 2, 400},
    };
    for (const auto& c : cases) {
        manager->DrawText(kMenu20, text, &c.flags, At(700, 400));
        ASSERT_EQ(manager->GetTexts().size(), 2u);
        const Transform& first = manager->GetTexts()[0].transform;
        const Transform& second = manager->GetTexts()[1].transform;
        EXPECT_NEAR(first.positionX, c.x0, 1e-3f) << std::hex << c.flags;
        EXPECT_NEAR(second.positionX, c.x1, 1e-3f) << std::hex << c.flags;
        EXPECT_NEAR(first.positionY, c.y0, 1e-3f) << std::hex << c.flags;
        EXPECT_NEAR(second.positionY, c.y0 + line, 1e-3f) << std::hex << c.flags;
        EXPECT_EQ(manager->GetMatrixDepth(), 0u);
        EXPECT_EQ(manager->GetStateDepth(), 1u);
        // Render empties the queue; without it the next case would find four texts instead of two.
        manager->Render();
    }
    // Scaled, the lines are a scaled line height apart and the bottom offset scales too.
    Transform big = At(100, 300);
    big.scaleY = 2;
    const uint32_t bottom = 0x08;
    manager->DrawText(kMenu20, text, &bottom, big);
    // The cut to whole units comes after the scaling: a line height of 10.6 would give 21 at scale
    // 2, not 20. The step to the second line is not cut.
    EXPECT_NEAR(manager->GetTexts()[0].transform.positionY, 300 - float(int32_t(2 * line)), 1e-3f);
    EXPECT_NEAR(manager->GetTexts()[1].transform.positionY, 300 - float(int32_t(2 * line)) + 2 * line, 1e-3f);
    manager->Render();
}

TEST_F(PeltaText, AScaledTextLandsWhereItWouldAtScaleOneScaledAboutItsAlignedPoint)
{
    const float wide = Width("Wide line");
    ASSERT_GT(wide, 10.0f);
    // The left end is 700 less the scale times the offset at scale 1, which is the full width for
    // right and half of it for centred: 0x10 at 0.5 gives 0.5 * 0.5 = 0.25 of the width. Several
    // scales are used so that a formula that happens to fit at 2 fails at 0.5 or 3.
    const struct {
        uint32_t flags;
        float scale;
        float x;  // the line's left end
    } cases[] = {
        {0x02, 2.0f, 700 - 2 * wide},    {0x02, 0.5f, 700 - 0.5f * wide}, {0x02, 3.0f, 700 - 3 * wide},
        {0x10, 2.0f, 700 - wide},        {0x10, 0.5f, 700 - 0.25f * wide}, {0x01, 2.0f, 700},
        {0x02, 1.0f, 700 - wide},
    };
    for (const auto& c : cases) {
        Transform t = At(700, 400);
        t.scaleX = t.scaleY = c.scale;
        manager->DrawText(kMenu20, "Wide line", &c.flags, t);
        ASSERT_EQ(manager->GetTexts().size(), 1u);
        const Transform& placed = manager->GetTexts()[0].transform;
        EXPECT_NEAR(placed.positionX, c.x, 1e-3f) << std::hex << c.flags << " at scale " << c.scale;
        EXPECT_NEAR(placed.scaleX, c.scale, 1e-5f);
        manager->Render();
    }
}
