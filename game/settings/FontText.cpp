#include "game/settings/FontText.h"

namespace Tessaly {

namespace {

constexpr char16_t kByteOrderMark = 0xFEFF;
constexpr char16_t kReplacement = 0xFFFD;

// A run of letters that take consecutive bytes from `firstByte` on.
struct LetterRun {
    uint8_t firstByte;
    std::u16string_view letters;
};

// ą Ć ę Ł ń ó ś Ź Ż; Ą ć Ę ł Ń Ó Ś; ź ż; Č Ď Ě Ň Ř Š Ť Ů Ý Ž; č ď ě ň ř š ť ů ý ž.
constexpr LetterRun kLetterRuns[] = {
    {16, u"\u0105\u0106\u0119\u0141\u0144\u00F3\u015B\u0179\u017B"},
    {25, u"\u0104\u0107\u0118\u0142\u0143\u00D3\u015A"},
    {14, u"\u017A\u017C"},
    {128, u"\u010C\u010E\u011A\u0147\u0158\u0160\u0164\u016E\u00DD\u017D"},
    {138, u"\u010D\u010F\u011B\u0148\u0159\u0161\u0165\u016F\u00FD\u017E"},
};

bool IsContinuation(uint8_t byte)
{
    return (byte & 0xC0) == 0x80;
}

void AppendCodePoint(std::u16string& out, uint32_t codePoint)
{
    if (codePoint <= 0xFFFF) {
        out += char16_t(codePoint);
        return;
    }
    codePoint -= 0x10000;
    out += char16_t(0xD800 + (codePoint >> 10));
    out += char16_t(0xDC00 + (codePoint & 0x3FF));
}

// Decodes one sequence at `at`: its code point, or U+FFFD for an invalid one; `at` moves past the
// bytes it used (at least one).
uint32_t DecodeOne(std::string_view text, std::size_t& at)
{
    const uint8_t lead = uint8_t(text[at++]);
    if (lead < 0x80)
        return lead;
    int extra = 0;
    uint32_t codePoint = 0;
    // The allowed range of the second byte keeps out overlong forms, surrogates and values
    // beyond U+10FFFF.
    uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        codePoint = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        codePoint = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return kReplacement;
    }
    for (int i = 0; i < extra; ++i) {
        if (at >= text.size())
            return kReplacement;
        const uint8_t byte = uint8_t(text[at]);
        if (!IsContinuation(byte) || (i == 0 && (byte < low || byte > high)))
            return kReplacement;
        codePoint = (codePoint << 6) | (byte & 0x3F);
        ++at;
    }
    return codePoint;
}

} // namespace

FontCharacterMap::FontCharacterMap()
{
    for (int code = 0; code <= 255; ++code)
        bytes_[char16_t(code)] = uint8_t(code);
    for (const LetterRun& run : kLetterRuns)
        for (std::size_t i = 0; i < run.letters.size(); ++i)
            bytes_[run.letters[i]] = uint8_t(run.firstByte + i);
}

int FontCharacterMap::Find(char16_t codePoint) const
{
    auto it = bytes_.find(codePoint);
    return it == bytes_.end() ? -1 : int(it->second);
}

std::string FontCharacterMap::WideToFontText(std::u16string_view text) const
{
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c == kByteOrderMark)
            continue;
        if (c <= 255) {
            out += char(uint8_t(c));
            continue;
        }
        const int byte = Find(c);
        out += byte < 0 ? '?' : char(uint8_t(byte));
    }
    return out;
}

std::string FontCharacterMap::Utf8ToFontText(std::string_view text) const
{
    return WideToFontText(Utf8ToWide(text));
}

std::u16string Utf8ToWide(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();)
        AppendCodePoint(out, DecodeOne(text, at));
    return out;
}

} // namespace Tessaly
