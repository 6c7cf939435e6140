// The game's font text: wide and UTF-8 text turned into the fonts' one-byte characters.
#include "game/settings/FontText.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tessaly;

namespace {

std::string Bytes(std::initializer_list<int> values)
{
    std::string text;
    for (int v : values)
        text += char(uint8_t(v));
    return text;
}

} // namespace

TEST(FontText, MapHoldsLatin1AndTheThirtyEightLetters)
{
    FontCharacterMap map;
    EXPECT_EQ(map.Size(), 256u + 38u - 4u);  // ó, Ó, Ý and ý replace their own identity entries
    struct Row {
        char16_t codePoint;
        int byte;
    } rows[] = {{u'A', 'A'}, {0x0105, 16}, {0x017B, 24}, {0x0104, 25}, {0x015A, 31}, {0x017A, 14}, {0x017C, 15},
                {0x010C, 128}, {0x017D, 137}, {0x010D, 138}, {0x017E, 147}, {0x00F3, 21}, {0x00DD, 136},
                {0x20AC, -1}};
    for (const Row& row : rows)
        EXPECT_EQ(map.Find(row.codePoint), row.byte) << int(row.codePoint);
}

TEST(FontText, WideTextBecomesFontBytes)
{
    FontCharacterMap map;
    struct Row {
        std::u16string wide;
        std::string font;
    } rows[] = {
        {u"\u0141\u00F3d\u017A", Bytes({19, 243, 100, 14})},  // Łódź: ó keeps its Latin-1 byte
        {u"\u20AC", "?"},
        {u"\uFEFFab", "ab"},
        {u"a\uFEFFb", "ab"},
        {u"\u010Cesk\u00FD", Bytes({128, 'e', 's', 'k', 253})},
        {u"\u00D3\u00DD", Bytes({211, 221})},
        {u"", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(map.WideToFontText(row.wide), row.font);
}

TEST(FontText, Utf8IsDecodedWithReplacementsAndSurrogates)
{
    FontCharacterMap map;
    struct Row {
        std::string utf8;
        std::string font;
    } rows[] = {
        {"\xEF\xBB\xBF\xC5\x81\xC3\xB3" "d\xC5\xBA", Bytes({19, 243, 100, 14})},  // BOM, Łódź
        {"\xE2\x82\xAC", "?"},                  // euro sign
        {"\xF0\x9F\x98\x80", "??"},             // beyond U+FFFF: a surrogate pair
        {"a\xC3", "a?"},                        // cut off
        {"\xC0\xAF", "??"},                     // overlong
        {"\xED\xA0\x80z", "???z"},              // a surrogate code point, one replacement per byte
        {"\xE2\x82" "A", "?A"},                 // broken by a plain character, which survives
        {"\x80\xFF", "??"},                     // stray continuation, invalid byte
        {"\xF4\x90\x80\x80", "????"},           // beyond U+10FFFF
    };
    for (const Row& row : rows)
        EXPECT_EQ(map.Utf8ToFontText(row.utf8), row.font) << row.utf8;
    EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80"), std::u16string(u"\xD83D\xDE00"));
}

TEST(FontText, LongTextsAreConvertedWhole)
{
    FontCharacterMap map;
    std::string utf8;
    for (int i = 0; i < 5000; ++i)
        utf8 += "\xC5\x81z";  // Łz
    const std::string font = map.Utf8ToFontText(utf8);
    ASSERT_EQ(font.size(), 10000u);
    EXPECT_EQ(font.substr(9998), Bytes({19, 'z'}));
}
