// The sample data's GUI textures: the 53 files the game's screen holder preloads, in their final
// form, the minimap's frame and icons, and the lobby and loading pictures of the sample maps. Each
// file is a grid of cells; a cell is one opaque colour (alpha 255) that no other cell of these
// files has, unless its row says otherwise, so that a picture shows which file and which cell was
// drawn.
#pragma once
#include "tools/imagetool/SampleImages.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ImageTool {

// How a row's cells are coloured.
enum class GuiFill : uint8_t {
    Own,       // each cell a colour of its own
    Gradient,  // one cell: its own top colour blends line by line into its own bottom colour
    White,
    Red,
    Blue,
    ArrowGrid,  // cell (c, r) is (8c, 32r, 200)
    Dark,       // one dark cell, (36, 32, 44): a panel that coloured text is drawn over
    HitMark,    // transparent but for a small red-orange (255, 90, 40) wedge at the top edge's middle,
                // its point outward: the hit arrow turned toward the hit around the player
};

struct GuiTextureSample {
    // Lower case; ".tga" names are written as TGA, the rest as PNG.
    const char* name;
    uint16_t width;
    uint16_t height;
    // Cells across and down, numbered row by row.
    uint8_t columns;
    uint8_t rows;
    GuiFill fill;
    // Cells (bit i for cell i) drawn as a ring `ringWidth` pixels wide around a transparent
    // inside (alpha 0) instead of solid.
    uint32_t ringCells;
    uint8_t ringWidth;
    // Every cell drawn as a grenade (a round body under a fuse block) on a clear ground instead of
    // solid; the cell's centre stays opaque.
    bool grenadeCells = false;
};

// Every row: the 53 holder files (entries 26 and 27 share one file), the minimap's two files, then
// the maps' pictures.
const std::vector<GuiTextureSample>& GuiTextureTable();
// The colour of cell `cell` of row `row` of the table on picture line `y` (only a gradient
// depends on it): R, G, B.
void GuiCellColor(std::size_t row, uint32_t cell, uint32_t y, uint8_t* rgb);
// The table's files, encoded; a file is empty when it could not be encoded.
std::vector<SampleFile> BuildGuiTextures();

} // namespace ImageTool
