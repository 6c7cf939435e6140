// The font back end's cached paths: MeasureText of a 55-character line with the built-in font
// against raw FreeType laying out the same line (character index, glyph load, advance), and
// DrawText of 100 such lines into the immediate renderer on the recording device against a plain
// loop emitting the same quads. Prints both ratios (CPU time; goals 0.1 and 1.5) and exits 1 above
// either.
#include "engine/font/BuiltInFont.h"
#include "engine/font/GlyphPages.h"
#include "engine/font/IFontFT.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/resource/CompressedBlock.h"
#include "engine/runtime/memory/AlignedMemory.h"
#include "RatioReporter.h"
#include "RecordingRenderer.h"
#include "TreeStop.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kLine = "The quick brown fox jumps over the lazy dog, 1234567890";
constexpr int kLines = 100;

Tessaly::IFontFT* g_font = nullptr;
FT_Library g_library = nullptr;
FT_Face g_face = nullptr;
std::vector<uint8_t> g_fontBytes;

// The renderer on the recording device, the glyph pages, the built-in font at 14 with the line's
// glyphs cached, and FreeType's own face of the same font.
void Boot()
{
    RecordingRenderer::Boot();
    Tessaly::GlyphPages::Init();
    g_font = new Tessaly::IFontFT();
    g_font->LoadFromMemory(Tessaly::kBuiltInFontBlock, Tessaly::kBuiltInFontBlockSize, 14, 0);
    g_font->MeasureText(kLine);
    void* buffer = nullptr;
    uint32_t size = 0;
    Tessaly::UncompressBlock(Tessaly::kBuiltInFontBlock, Tessaly::kBuiltInFontBlockSize, &buffer, &size);
    g_fontBytes.assign(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
    Tessaly::AlignedFree(buffer);
    FT_Init_FreeType(&g_library);
    FT_New_Memory_Face(g_library, g_fontBytes.data(), FT_Long(g_fontBytes.size()), 0, &g_face);
    FT_Set_Pixel_Sizes(g_face, 0, 14);
}

using RecordingRenderer::ClearDeviceLog;

void BM_MeasureText(benchmark::State& state)
{
    const EngineString line(kLine);
    for (auto _ : state)
        benchmark::DoNotOptimize(g_font->MeasureText(line));
}
BENCHMARK(BM_MeasureText);

void BM_FreeTypeLayout(benchmark::State& state)
{
    for (auto _ : state) {
        long pen = 0;
        for (const char* c = kLine; *c; ++c) {
            FT_Load_Glyph(g_face, FT_Get_Char_Index(g_face, FT_ULong(uint8_t(*c))), FT_LOAD_DEFAULT);
            pen += g_face->glyph->advance.x >> 6;
        }
        benchmark::DoNotOptimize(pen);
    }
}
BENCHMARK(BM_FreeTypeLayout);

void BM_DrawText(benchmark::State& state)
{
    const EngineString line(kLine);
    for (auto _ : state) {
        state.PauseTiming();
        ClearDeviceLog();
        state.ResumeTiming();
        for (int i = 0; i < kLines; ++i)
            g_font->DrawText(line, Tessaly::Vector4{1, 1, 1, 1}, Tessaly::Vector2{10, float(i * 14)}, true);
    }
}
BENCHMARK(BM_DrawText)->Unit(benchmark::kMicrosecond);

// The same quads from the same records, emitted straight into the immediate renderer.
void BM_PlainQuads(benchmark::State& state)
{
    Tessaly::ImmediateRenderer* immediate = Tessaly::ImmediateRenderer::Instance();
    std::vector<const Tessaly::GlyphRecord*> glyphs;
    for (const char* c = kLine; *c; ++c)
        glyphs.push_back(g_font->FindGlyph(uint8_t(*c)));
    for (auto _ : state) {
        state.PauseTiming();
        ClearDeviceLog();
        state.ResumeTiming();
        for (int i = 0; i < kLines; ++i) {
            immediate->Begin(3);
            float pen = 10;
            for (const Tessaly::GlyphRecord* g : glyphs) {
                const float x0 = pen + g->left, y0 = float(i * 14 + g->top), x1 = x0 + g->width, y1 = y0 + g->height;
                immediate->TexCoord(g->s0, g->t0);
                immediate->Vertex(x0, y0, 0);
                immediate->TexCoord(g->s1, g->t0);
                immediate->Vertex(x1, y0, 0);
                immediate->TexCoord(g->s0, g->t1);
                immediate->Vertex(x0, y1, 0);
                immediate->TexCoord(g->s0, g->t1);
                immediate->Vertex(x0, y1, 0);
                immediate->TexCoord(g->s1, g->t0);
                immediate->Vertex(x1, y0, 0);
                immediate->TexCoord(g->s1, g->t1);
                immediate->Vertex(x1, y1, 0);
                pen += g->advance;
            }
            immediate->End();
        }
    }
}
BENCHMARK(BM_PlainQuads)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    Boot();
    const int status = RunAndPrintRatios(
        argc, argv,
        {{"MeasureText / raw FreeType layout (55 characters, CPU time)", "BM_MeasureText", "BM_FreeTypeLayout", 0.1},
         {"DrawText / plain quads (100 lines, CPU time)", "BM_DrawText", "BM_PlainQuads", 1.5}},
        true);
    // The glyph pages (as the font manager releases them at its end), the font and FreeType's face
    // go before the renderer the pages' textures live on.
    g_font->ReleasePages();
    delete g_font;
    FT_Done_Face(g_face);
    FT_Done_FreeType(g_library);
    return StopTree(Tessaly::Plugins::Root(), status);
}
