// The game's font text: fonts hold one byte per character, Latin-1 plus the Polish and Czech letters
// in spare byte values. FontCharacterMap turns wide (UTF-16) and UTF-8 text into that 8-bit text;
// the Game owns one and offers its conversions as Game::WideToFontText and Game::Utf8ToFontText.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace Tessaly {

class FontCharacterMap {
public:
    // Every code point 0-255 maps to itself, then the Polish and Czech letters to their bytes.
    FontCharacterMap();

    // Each character in order: U+FEFF is dropped, a code point up to 255 is its own byte (the map
    // is not asked), any other is the map's byte or '?'. The whole text is converted.
    std::string WideToFontText(std::u16string_view text) const;
    // The UTF-8 text decoded by Utf8ToWide, then WideToFontText.
    std::string Utf8ToFontText(std::string_view text) const;

    // The map's byte for a code point; -1 when it holds none.
    int Find(char16_t codePoint) const;
    std::size_t Size() const { return bytes_.size(); }

private:
    std::map<char16_t, uint8_t> bytes_;
};

// UTF-8 to UTF-16, the whole text: an invalid or cut-off sequence (overlong forms, surrogate code
// points, values beyond U+10FFFF, stray continuation bytes) gives one U+FFFD and decoding goes on
// after it; a character beyond U+FFFF gives a surrogate pair.
std::u16string Utf8ToWide(std::string_view text);

} // namespace Tessaly
