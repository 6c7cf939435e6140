/*
 * Checks the height map tool from text description to output bytes: each test parses a
 * description, then either compares the built content at fixed byte offsets or expects a parse
 * error. Both byte tests assert the content's size before reading, because the two readers do no
 * bounds check of their own.
 */
#include "tools/hmaptool/HeightMapDescription.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace HeightMapTool;

namespace {

float FloatAt(const std::vector<uint8_t>& bytes, std::size_t offset)
{
    float value;
    // Copying avoids reading a float through a byte pointer, which would break aliasing and
    // alignment rules.
    std::memcpy(&value, &bytes[offset], 4);
    return value;
}

int32_t IntAt(const std::vector<uint8_t>& bytes, std::size_t offset)
{
    int32_t value;
    std::memcpy(&value, &bytes[offset], 4);
    return value;
}

} // namespace

TEST(HeightMapTool, ContentLaysOutHeaderHeightsThenWeights)
{
    HeightMapDescription d;
    std::string error;
    ASSERT_TRUE(ParseDescription("size 3 2\nramp 0 0 2 1 0 4 x\npoint 1 1 7 # spike\nlayer 2 2 0 2 1 0.5\n", d, error))
        << error;
    std::vector<uint8_t> content = BuildContent(d);
    // Each of the 6 vertices takes 20 bytes: a 4-byte height and four 4-byte layer weights.
    ASSERT_EQ(content.size(), 12u + 6 * 20);
    EXPECT_EQ(std::memcmp(content.data(), "QH01", 4), 0);
    EXPECT_EQ(IntAt(content, 4), 3);
    EXPECT_EQ(IntAt(content, 8), 2);
    // The ramp gives 0, 2, 4 in both rows; the later point replaces index 1 * 3 + 1 = 4 with 7.
    const float heights[6] = {0, 2, 4, 0, 7, 4};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(FloatAt(content, 12 + 4 * i), heights[i]) << i;
    // Vertex 2 (column 2, row 0): layer 0 stays 1, layer 2 is 0.5.
    EXPECT_EQ(FloatAt(content, 12 + 24 + 2 * 16), 1.0f);
    EXPECT_EQ(FloatAt(content, 12 + 24 + 2 * 16 + 8), 0.5f);
    EXPECT_EQ(FloatAt(content, 12 + 24 + 0 * 16 + 8), 0.0f);
}

TEST(HeightMapTool, DamagedFixturesChangeOnlyWhatTheySay)
{
    HeightMapDescription d;
    std::string error;
    ASSERT_TRUE(ParseDescription("size 2 2\nmagic QX\nheader 9 -1\ncut 10\n", d, error)) << error;
    std::vector<uint8_t> content = BuildContent(d);
    ASSERT_EQ(content.size(), 10u);
    EXPECT_EQ(std::memcmp(content.data(), "QX  ", 4), 0);
    // The second header integer starts at byte 8, so the cut at 10 leaves only half of it to read.
    EXPECT_EQ(IntAt(content, 4), 9);
}

TEST(HeightMapTool, BadDescriptionsNameTheLine)
{
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"height 3\n", "line 1: 'size' must come first"},
        {"size 4 4\nrect 0 0 4 1 2\n", "line 2: rect: a rectangle C0 R0 C1 R1 inside the grid"},
        {"size 4 4\n\nbogus\n", "line 3: unknown command 'bogus'"},
        {"size 4 4\nlayer 4 0 0 1 1 1\n", "line 2: layer K C0 R0 C1 R1 W with K in 0..3, the rectangle inside the grid"},
        {"size 4 4\nramp 0 0 1 1 0 1 y\n", "line 2: ramp C0 R0 C1 R1 H0 H1 x|z"},
        {"# nothing\n", "no 'size' line"},
    };
    for (const auto& c : cases) {
        HeightMapDescription d;
        std::string error;
        EXPECT_FALSE(ParseDescription(c.text, d, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}
