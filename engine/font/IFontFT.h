// The FreeType font back end ("IFontFT", "IFontFreeType"): opens a TrueType font from memory,
// renders each character once into the shared glyph pages (white, with FreeType's coverage as
// alpha) and keeps a record per character; text is 8-bit, each byte one character code 0-255.
// Loads run on the resource loader's threads; drawing, measuring and wrapping run on the main
// thread once the load has completed. Glyph caching puts the bitmaps into the pages under the font
// lock; the destructor gives the font's glyph space back without waiting for it.
#pragma once
#include "engine/font/IFont.h"

#include <array>
#include <map>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace Tessaly {

// Where a character's bitmap lies in the glyph pages, and how it sits on the line.
struct GlyphRecord {
    uint16_t page = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    // The bitmap's left offset from the pen.
    int16_t left = 0;
    // Minus the bitmap's top offset above the base line: y grows downward.
    int16_t top = 0;
    // The horizontal advance in whole pixels.
    uint16_t advance = 0;
    float s0 = 0, t0 = 0, s1 = 0, t1 = 0;
};

class IFontFT : public IFont {
    TESSALY_CLASS(IFontFT)

public:
    // The codes a load caches: A-Z, 1-9, a-z, the punctuation below, then code 0.
    static constexpr int kPreloadCount = 82;
    static const uint16_t kPreloadCodes[kPreloadCount];

    IFontFT() = default;
    // Closes the face and gives this font's glyph space back to the pages.
    ~IFontFT() override;

    const char* GetTypeName() const override { return "IFontFreeType"; }
    // Uploads the dirty glyph pages and sets the ready flag from the page textures. Main thread.
    void Update() override;

    void InitPages() override;
    void ReleasePages() override;
    const char* GetFilter() const override { return "Font files(*.ttf)|*.ttf"; }
    bool TestData(const void* block, std::size_t size) override;
    // Whether ".ttf" or ".TTF" appears anywhere in the name.
    bool CanLoad(const char* name) const override;
    bool LoadFromMemory(const void* block, std::size_t size, int pixelSize, int superSample) override;
    bool LoadFromFile(const char* name, int pixelSize, int superSample) override;
    float DrawText(const EngineString& text, const Vector4& color, const Vector2& position, bool topAlign) override;
    int MeasureText(const EngineString& text) override;
    std::string WrapText(const EngineString& text, float maxWidth) override;
    float GetLineHeight() const override { return lineHeight_; }

    // Renders the character into the pages and records it; nothing when it is cached already, the
    // glyph cannot be rendered, or no page has room for it (the next use tries again).
    void CacheGlyph(uint16_t code);
    // The record of a cached character, or null.
    const GlyphRecord* FindGlyph(uint16_t code) const;
    const std::map<uint16_t, GlyphRecord>& GetGlyphs() const { return glyphs_; }
    int GetCapHeight() const { return capHeight_; }
    int GetPixelSize() const { return pixelSize_; }
    int GetSuperSample() const { return superSample_; }
    bool HasFace() const { return face_ != nullptr; }

private:
    // Takes the font data and opens it at `pixelSize`; false (no face) when it cannot.
    bool Load(std::vector<uint8_t> data, int pixelSize, int superSample);
    // Closes the face and the library and frees the data.
    void CloseFace();
    // Frees this font's glyphs from their pages and forgets them.
    void FreeGlyphs();
    // The text's bytes as codes, in this thread's scratch buffer, each code cached.
    const std::vector<uint16_t>& CachedCodes(const EngineString& text);

    EngineString name_;
    int pixelSize_ = 0;
    // Stored for the font; the drawing does not use it.
    int superSample_ = 0;
    FT_LibraryRec_* library_ = nullptr;
    FT_FaceRec_* face_ = nullptr;
    // The whole font file; FreeType reads the face from it.
    std::vector<uint8_t> data_;
    float lineHeight_ = 0.0f;
    int capHeight_ = 0;
    std::map<uint16_t, GlyphRecord> glyphs_;
    // The records of the byte codes (every code text gives today), looked up on each character
    // measured, wrapped or drawn without a search of the map; they point into `glyphs_`.
    std::array<const GlyphRecord*, 256> byteGlyphs_{};
    // The glyph pages' generation the glyphs were cached in.
    int pagesGeneration_ = 0;
};

} // namespace Tessaly
