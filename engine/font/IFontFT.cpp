/*
 * Reads fonts with FreeType and draws their text as textured triangles. Load opens the face over
 * bytes it keeps in data_ and caches a preset list of characters; others are rendered when a text
 * first needs them. CacheGlyph renders one glyph, has GlyphPages place it and records its place
 * and metrics. Measuring, wrapping and drawing each start with CachedCodes, then look glyphs up
 * with FindGlyph. The pages are shared between fonts, so each object gives its places back in
 * FreeGlyphs, under the generation it took in Load.
 */
#include "engine/font/IFontFT.h"

#include "engine/font/GlyphPages.h"
#include "engine/render/DynamicTexture.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/resource/CompressedBlock.h"
#include "engine/resource/File.h"
#include "engine/resource/FileSystem.h"
#include "engine/runtime/memory/AlignedMemory.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Tessaly {
namespace {

// Inflates a compressed block into `out`; false for a damaged block.
bool InflateFontBlock(const void* block, std::size_t size, std::vector<uint8_t>& out)
{
    void* buffer = nullptr;
    uint32_t length = 0;
    if (!UncompressBlock(block, size, &buffer, &length))
        return false;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    out.assign(bytes, bytes + length);
    AlignedFree(buffer);
    return true;
}

// Coverage 0-255 of one bitmap pixel in the modes FreeType renders to.
uint8_t CoverageAt(const FT_Bitmap& bitmap, const uint8_t* row, unsigned x)
{
    // A font's embedded bitmaps keep their own pixel mode, so gray is not the only case; an
    // unlisted mode gives 0, an invisible glyph.
    switch (bitmap.pixel_mode) {
    case FT_PIXEL_MODE_GRAY:
        return row[x];
    case FT_PIXEL_MODE_MONO:
        // Eight pixels to a byte, leftmost in the highest bit: x = 10 reads byte 1, bit 5.
        return (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
    case FT_PIXEL_MODE_BGRA:
        return row[x * 4 + 3];
    default:
        return 0;
    }
}

// The bitmap as 4-byte pixels: white with the coverage as alpha.
std::vector<uint8_t> WhiteWithCoverage(const FT_Bitmap& bitmap)
{
    // Every byte starts at 255 and only the fourth of each pixel is overwritten: in a bitmap 5
    // wide, x = 2, y = 1 writes byte 31.
    std::vector<uint8_t> pixels(std::size_t(bitmap.width) * bitmap.rows * 4, 255);
    for (unsigned y = 0; y < bitmap.rows; ++y) {
        const uint8_t* row = bitmap.buffer + std::ptrdiff_t(y) * bitmap.pitch;
        if (bitmap.pitch < 0)
            row = bitmap.buffer + std::ptrdiff_t(bitmap.rows - 1 - y) * -bitmap.pitch;
        for (unsigned x = 0; x < bitmap.width; ++x)
            pixels[(std::size_t(y) * bitmap.width + x) * 4 + 3] = CoverageAt(bitmap, row, x);
    }
    return pixels;
}

thread_local std::vector<uint16_t> t_fontCodes;

} // namespace

const uint16_t IFontFT::kPreloadCodes[kPreloadCount] = {
    'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U',
    'V', 'W', 'X', 'Y', 'Z', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f', 'g',
    'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', '(', ')',
    '[', ']', '{', '}', '.', ',', ';', ':', '?', '!', '-', '_', '+', '*', '=', '<', '>', '"', 0,
};

IFontFT::~IFontFT()
{
    CloseFace();
    FreeGlyphs();
}

void IFontFT::CloseFace()
{
    // The face goes before the library that owns it, and data_ last, because a memory face reads
    // from those bytes without copying them.
    if (face_)
        FT_Done_Face(face_);
    if (library_)
        FT_Done_FreeType(library_);
    face_ = nullptr;
    library_ = nullptr;
    data_.clear();
    data_.shrink_to_fit();
}

void IFontFT::FreeGlyphs()
{
    // Queued, not waited for: the space of every glyph comes back, those of no size included
    // (they still hold their margin).
    for (const auto& [code, glyph] : glyphs_)
        GlyphPages::Free(pagesGeneration_, glyph.page, glyph.x, glyph.y, glyph.width, glyph.height);
    glyphs_.clear();
    // These entries point into glyphs_, so they are cleared with it.
    byteGlyphs_.fill(nullptr);
}

void IFontFT::InitPages()
{
    GlyphPages::Init();
}

void IFontFT::ReleasePages()
{
    GlyphPages::Release();
}

bool IFontFT::TestData(const void* block, std::size_t size)
{
    std::vector<uint8_t> data;
    if (!InflateFontBlock(block, size, data))
        return false;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library))
        return false;
    FT_Face face = nullptr;
    const bool opened = FT_New_Memory_Face(library, data.data(), FT_Long(data.size()), 0, &face) == 0;
    if (face)
        FT_Done_Face(face);
    FT_Done_FreeType(library);
    return opened;
}

bool IFontFT::CanLoad(const char* name) const
{
    return name && (std::strstr(name, ".ttf") || std::strstr(name, ".TTF"));
}

bool IFontFT::LoadFromMemory(const void* block, std::size_t size, int pixelSize, int superSample)
{
    std::vector<uint8_t> data;
    if (!InflateFontBlock(block, size, data))
        return false;
    return Load(std::move(data), pixelSize, superSample);
}

bool IFontFT::LoadFromFile(const char* name, int pixelSize, int superSample)
{
    // Opened without the font lock: the file system serves any thread, and the only lock taken
    // under the font lock is the dynamic-texture lock.
    FileSystem* fileSystem = FileSystem::Instance();
    File* file = fileSystem && name ? fileSystem->OpenFile(name, 1) : nullptr;
    if (!file)
        return false;
    std::vector<uint8_t> data(file->GetLength());
    // An empty file or a short read counts as a failure; the file object is deleted either way.
    const bool read = !data.empty() && file->Read(uint32_t(data.size()), data.data()) == data.size();
    file->Delete();
    return read && Load(std::move(data), pixelSize, superSample);
}

bool IFontFT::Load(std::vector<uint8_t> data, int pixelSize, int superSample)
{
    CloseFace();
    // Must run before pagesGeneration_ is overwritten below, since the old glyphs belong to the
    // table of the old generation.
    FreeGlyphs();
    name_ = "";
    superSample_ = superSample;
    pixelSize_ = pixelSize;
    data_ = std::move(data);
    lineHeight_ = float(pixelSize);
    capHeight_ = 0;
    pagesGeneration_ = GlyphPages::Generation();
    // Each step runs only if the one before it succeeded, and sizes below 1 are refused; on
    // failure CloseFace undoes the part that was opened and the object stays without glyphs.
    bool opened = pixelSize >= 1 && FT_Init_FreeType(&library_) == 0;
    opened = opened && FT_New_Memory_Face(library_, data_.data(), FT_Long(data_.size()), 0, &face_) == 0;
    opened = opened && FT_Set_Pixel_Sizes(face_, 0, FT_UInt(pixelSize)) == 0;
    if (!opened) {
        CloseFace();
        return false;
    }
    for (uint16_t code : kPreloadCodes)
        CacheGlyph(code);
    return true;
}

void IFontFT::CacheGlyph(uint16_t code)
{
    // A glyph that fails to load or to find a place leaves no record, so it is tried again by the
    // next text that contains it.
    if (!face_ || FindGlyph(code))
        return;
    // Loaded without rendering: a damaged font's glyph can be thousands of pixels on a side, and is
    // refused by its box before its bitmap (and the copy of four bytes a pixel) is made.
    if (FT_Load_Glyph(face_, FT_Get_Char_Index(face_, code), FT_LOAD_DEFAULT))
        return;
    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(face_->glyph, &glyph))
        return;
    FT_BBox box{};
    FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_PIXELS, &box);
    if (!GlyphPages::Fits(int64_t(box.xMax) - box.xMin, int64_t(box.yMax) - box.yMin) ||
        FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1)) {
        // FT_Glyph_To_Bitmap replaces the outline and frees it only on success, so this call
        // releases whichever glyph is held.
        FT_Done_Glyph(glyph);
        return;
    }
    const auto* bitmapGlyph = reinterpret_cast<FT_BitmapGlyph>(glyph);
    const FT_Bitmap& bitmap = bitmapGlyph->bitmap;
    const std::vector<uint8_t> pixels = WhiteWithCoverage(bitmap);
    const int width = int(bitmap.width);
    const int rows = int(bitmap.rows);
    // Put takes the font lock itself and makes a page without it.
    GlyphPages::Place place;
    if (GlyphPages::Put(width, rows, pixels.data(), place)) {
        const float side = float(GlyphPages::kPageSize);
        GlyphRecord record;
        record.page = uint16_t(place.page);
        record.x = uint16_t(place.x);
        record.y = uint16_t(place.y);
        record.width = uint16_t(width);
        record.height = uint16_t(rows);
        record.left = int16_t(bitmapGlyph->left);
        // FreeType measures top upwards from the base line, while y grows downwards here: a top of
        // 9 is stored as -9.
        record.top = int16_t(-bitmapGlyph->top);
        // The advance is in 64ths of a pixel: 640 becomes 10, and a fraction is dropped.
        record.advance = uint16_t(face_->glyph->advance.x >> 6);
        record.s0 = float(place.x) / side;
        record.t0 = float(place.y) / side;
        record.s1 = float(place.x + width) / side;
        record.t1 = float(place.y + rows) / side;
        const GlyphRecord* stored = &(glyphs_[code] = record);
        if (code < byteGlyphs_.size())
            byteGlyphs_[code] = stored;
    }
    // The bitmap height of M stands for the height of capitals, which DrawText uses for topAlign.
    if (code == 'M')
        capHeight_ = rows;
    FT_Done_Glyph(glyph);
}

const GlyphRecord* IFontFT::FindGlyph(uint16_t code) const
{
    if (code < byteGlyphs_.size())
        return byteGlyphs_[code];
    auto found = glyphs_.find(code);
    return found == glyphs_.end() ? nullptr : &found->second;
}

// Each byte of the text becomes one code, 0 to 255. The whole text is cached first, so that
// callers only have to look glyphs up. The returned buffer belongs to the thread and is
// overwritten by the next call on it.
const std::vector<uint16_t>& IFontFT::CachedCodes(const EngineString& text)
{
    std::vector<uint16_t>& codes = t_fontCodes;
    codes.clear();
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.c_str());
    codes.assign(bytes, bytes + text.Length());
    for (uint16_t code : codes)
        CacheGlyph(code);
    return codes;
}

void IFontFT::Update()
{
    // Upload first, so that readiness is judged with the new images handed over; the pages are
    // shared, so one font's call also uploads glyphs cached by others.
    GlyphPages::UploadDirty();
    ready_.store(GlyphPages::TexturesReady() ? 1 : 0);
}

int IFontFT::MeasureText(const EngineString& text)
{
    const std::vector<uint16_t>& codes = CachedCodes(text);
    int widest = 0;
    int width = 0;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] == 10) {
            width = 0;
            continue;
        }
        if (codes[i] == 13)
            continue;
        const GlyphRecord* glyph = FindGlyph(codes[i]);
        if (!glyph)
            continue;
        // The last character of the text counts to the right edge of its bitmap instead of its
        // advance: two glyphs of advance 8, width 6 and left 1 measure 8 + 7 = 15.
        width += i + 1 == codes.size() ? glyph->width + glyph->left : glyph->advance;
        widest = std::max(widest, width);
    }
    return widest;
}

std::string IFontFT::WrapText(const EngineString& text, float maxWidth)
{
    const std::vector<uint16_t>& codes = CachedCodes(text);
    std::string wrapped;
    wrapped.reserve(codes.size() + codes.size() / 8);
    float width = 0;
    for (uint16_t code : codes) {
        const GlyphRecord* glyph = FindGlyph(code);
        const float advance = glyph ? glyph->advance : 0;
        const float extent = glyph ? float(glyph->width + glyph->left) : 0;
        // With maxWidth 20, advance 8 and extent 7, the third character gives 7 + 16 = 23 and
        // wraps; a line break already in the text only resets the width.
        if (maxWidth < extent + width) {
            // The wrapped character starts the new line, so its advance is the line's width.
            width = code == 10 ? 0 : advance;
            if (code != 10)
                wrapped.push_back('\n');
        } else {
            width = code == 10 ? 0 : width + advance;
        }
        wrapped.push_back(char(code));
    }
    return wrapped;
}

float IFontFT::DrawText(const EngineString& text, const Vector4& color, const Vector2& position, bool topAlign)
{
    const std::vector<uint16_t>& codes = CachedCodes(text);
    ImmediateRenderer* immediate = ImmediateRenderer::Instance();
    Renderer* renderer = Renderer::Instance();
    if (!immediate || !renderer)
        return 0;
    immediate->ColorV(color);
    const RendererCaps* caps = renderer->GetCaps();
    const float h = caps && caps->HalfTexelOffset ? -0.5f : 0.0f;
    // y grows downwards, so with topAlign the base line is moved down by the capital height and
    // position.y becomes the top of the capitals.
    const float c = topAlign ? float(capHeight_) + h : h;
    renderer->SetCullMode(0);
    const float lineStep = std::round(lineHeight_);
    std::size_t toDraw = 0;
    for (uint16_t code : codes)
        toDraw += code != 10 && code != 13 && FindGlyph(code);
    // Taken after CachedCodes, so that a page made for this text is included.
    const GlyphPages::Snapshot pages = GlyphPages::Take();
    float widest = 0;
    // One pass over the text per page, because a batch is drawn with one texture; toDraw ends the
    // passes once every counted glyph is out.
    for (int page = 0; page < pages.count && toDraw > 0; ++page) {
        float pen = 0;
        float line = 0;
        bool started = false;
        for (uint16_t code : codes) {
            if (code == 10) {
                pen = 0;
                line += lineStep;
                continue;
            }
            const GlyphRecord* glyph = code == 13 ? nullptr : FindGlyph(code);
            if (!glyph)
                continue;
            if (glyph->page != page) {
                // This glyph belongs to another page's pass, but its advance still moves the pen
                // so that later glyphs land in the right place.
                pen += glyph->advance;
                continue;
            }
            // The batch is opened at the first glyph found, so a page without any costs no texture
            // change.
            if (!started) {
                DynamicTexture* texture = pages.textures[std::size_t(page)];
                if (texture) {
                    if (texture->GetLoadingState() != LS_LOADED)
                        texture->Load();
                    texture->SetIdleTime(0.0f);
                }
                renderer->SetTexture(0, texture);
                immediate->Begin(3);
                started = true;
            }
            const float x0 = pen + glyph->left + position.x + h;
            const float y0 = glyph->top + line + position.y + c;
            const float x1 = x0 + glyph->width;
            const float y1 = y0 + glyph->height;
            const float corners[6][4] = {{x0, y0, glyph->s0, glyph->t0}, {x1, y0, glyph->s1, glyph->t0},
                                         {x0, y1, glyph->s0, glyph->t1}, {x0, y1, glyph->s0, glyph->t1},
                                         {x1, y0, glyph->s1, glyph->t0}, {x1, y1, glyph->s1, glyph->t1}};
            for (const auto& corner : corners) {
                immediate->TexCoord(corner[2], corner[3]);
                immediate->Vertex(corner[0], corner[1], 0);
            }
            pen += glyph->advance;
            widest = std::max(widest, pen);
            --toDraw;
        }
        if (started)
            immediate->End();
    }
    return widest;
}

} // namespace Tessaly
