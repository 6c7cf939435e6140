// Feeds arbitrary bytes to the FreeType back end as a TrueType file: the load (face, pixel size,
// the preloaded glyphs into the pages), then measuring and wrapping a fixed text.
#include "engine/font/GlyphPages.h"
#include "engine/font/IFontFT.h"
#include "engine/resource/CompressedBlock.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    Tessaly::GlyphPages::Init();
    std::vector<uint8_t> block;
    if (!Tessaly::CompressBlock(data, size, 1, block))
        return 0;
    auto* font = new Tessaly::IFontFT();
    if (font->LoadFromMemory(block.data(), block.size(), 14, 0)) {
        font->MeasureText("The quick brown fox\njumps over the lazy dog.");
        font->WrapText("The quick brown fox jumps over the lazy dog.", 60.0f);
    }
    font->Delete();
    return 0;
}
