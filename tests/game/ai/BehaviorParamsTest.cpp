// The parameter readers: the number at the front of a comma list, the split into items, clamping.
#include "game/ai/BehaviorParams.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <string>
#include <vector>

// An empty item is dropped, so "1,,2" gives two items, and an opening bracket or quote without its
// partner runs to the end of the text.
TEST(BehaviorParams, SplitParamsKeepsBracketsAndQuotesWholeAndItemsTheirBlanks)
{
    struct Case {
        std::string text;
        std::vector<std::string> items;
    } cases[] = {
        {"", {}},
        {"5", {"5"}},
        {"1, 2.5, 3", {"1", " 2.5", " 3"}},
        {"(1,2)", {"1,2"}},
        {"(1,2),3", {"1,2", "3"}},
        {"'a,b',c", {"a,b", "c"}},
        {",3", {"3"}},
        {"1,,2", {"1", "2"}},
        {"1\n2", {"1", "2"}},
        {"(1,2", {"1,2"}},
        {"'open", {"open"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitParams(c.text), c.items) << c.text;
}

TEST(BehaviorParams, TheNumberReadersTakeTheFrontItemAndAnswerTheRest)
{
    // Unlike the split, an empty front item counts here: ",3" reads as 0 and leaves "3". Text
    // after the digits is skipped up to the comma, and -4.75 as an integer is cut toward zero to
    // -4.
    struct Case {
        std::string text;
        float value;
        int32_t integer;
        std::string rest;
    } cases[] = {
        {"2.5", 2.5f, 2, ""},
        {",3", 0.0f, 0, "3"},
        {"  7x,8,9", 7.0f, 7, "8,9"},
        {"junk", 0.0f, 0, ""},
        {"-4.75,", -4.75f, -4, ""},
        {"", 0.0f, 0, ""},
    };
    for (const Case& c : cases) {
        // Starting from 99 proves that junk and empty text still write a 0.
        float value = 99.0f;
        int32_t integer = 99;
        EXPECT_EQ(ParseFloatParam(c.text, value), c.rest) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(ParseIntParam(c.text, integer), c.rest) << c.text;
        EXPECT_EQ(integer, c.integer) << c.text;
    }
}

TEST(BehaviorParams, NumbersBeyondTheirTypeAreClampedAndTheTextEndsWhereItsViewEnds)
{
    int32_t integer = 0;
    // Twenty digits overflow even 64 bits, while the negative number below overflows only 32.
    ParseIntParam("99999999999999999999", integer);
    EXPECT_EQ(integer, INT32_MAX);
    ParseIntParam("-99999999999", integer);
    EXPECT_EQ(integer, INT32_MIN);
    float value = 0.0f;
    ParseFloatParam("1e300", value);
    EXPECT_EQ(value, FLT_MAX);
    ParseFloatParam("-1e300", value);
    EXPECT_EQ(value, -FLT_MAX);
    // Only the viewed part is read: "12" of "123".
    const std::string text = "123";
    // The 3 lies directly behind the view, so reading on to the terminator would give 123.
    ParseIntParam(std::string_view(text).substr(0, 2), integer);
    EXPECT_EQ(integer, 12);
}
