// Shared by the font tests: the two test fonts (the built-in block at 14, the sample file at 20),
// their bytes, and a FreeType face opened independently of the back end to check its records.
#pragma once
#include "engine/font/BuiltInFont.h"
#include "engine/font/IFontFT.h"
#include "engine/resource/CompressedBlock.h"
#include "engine/runtime/memory/AlignedMemory.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace FontTest {

inline std::vector<uint8_t> SampleFontBytes()
{
    std::ifstream in(TESSALY_FONT_SAMPLE, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    return std::vector<uint8_t>(text.begin(), text.end());
}

inline std::vector<uint8_t> BuiltInFontBytes()
{
    void* buffer = nullptr;
    uint32_t size = 0;
    if (!Tessaly::UncompressBlock(Tessaly::kBuiltInFontBlock, Tessaly::kBuiltInFontBlockSize, &buffer, &size))
        return {};
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    std::vector<uint8_t> out(bytes, bytes + size);
    Tessaly::AlignedFree(buffer);
    return out;
}

// One of the two test fonts: its file bytes and pixel size.
struct TestFont {
    const char* name;
    std::vector<uint8_t> (*bytes)();
    int size;
};
inline const TestFont kTestFonts[] = {{"built-in at 14", &BuiltInFontBytes, 14}, {"sample at 20", &SampleFontBytes, 20}};

// A new back end loaded from the font's bytes (as a compressed block); the caller deletes it.
inline Tessaly::IFontFT* LoadFont(const TestFont& font)
{
    std::vector<uint8_t> block;
    const std::vector<uint8_t> bytes = font.bytes();
    EXPECT_TRUE(Tessaly::CompressBlock(bytes.data(), bytes.size(), 1, block)) << font.name;
    auto* back = new Tessaly::IFontFT();
    EXPECT_TRUE(back->LoadFromMemory(block.data(), block.size(), font.size, 0)) << font.name;
    return back;
}

// FreeType's own rendering of the font, for checking the records against.
class Reference {
public:
    explicit Reference(const TestFont& font) : bytes_(font.bytes())
    {
        FT_Init_FreeType(&library_);
        FT_New_Memory_Face(library_, bytes_.data(), FT_Long(bytes_.size()), 0, &face_);
        FT_Set_Pixel_Sizes(face_, 0, FT_UInt(font.size));
    }
    ~Reference()
    {
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    // The rendered glyph slot of a character code.
    FT_GlyphSlot Render(uint16_t code)
    {
        FT_Load_Glyph(face_, FT_Get_Char_Index(face_, code), FT_LOAD_RENDER);
        return face_->glyph;
    }

private:
    std::vector<uint8_t> bytes_;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

} // namespace FontTest
